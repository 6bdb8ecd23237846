// The platform's flash driver and flash map: named partitions of the board's
// 8 MiB external flash, read, written (programmed) and erased through the
// driver. Offsets of the flash_area_* calls are relative to the partition.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct flash_dev;  // the flash controller behind a partition

struct flash_area {
    uint8_t fa_id;
    off_t fa_off;    // start on the chip
    size_t fa_size;  // bytes
    const char *fa_label;
    const flash_dev *fa_dev;
};

struct flash_parameters {
    size_t write_block_size;  // smallest programmable unit
    uint8_t erase_value;
};

struct flash_pages_info {
    off_t start_offset;  // of the erase page, from the start of the chip
    size_t size;
    uint32_t index;
};

// Partition numbers of the board's flash map.
enum : uint8_t {
    FLASH_AREA_BOOT = 0,           // second-stage boot loader, 256 bytes at 0
    FLASH_AREA_FIRMWARE = 1,       // the firmware image
    FLASH_AREA_NVM = 2,            // 4 KiB of non-volatile user bytes
    FLASH_AREA_OSTREL = 3,         // the user's drive, label "ostrel"
    FLASH_AREA_DRIVE_JOURNAL = 4,  // 4 KiB: the drive's page write-back records
};

// 0, or a negative errno (-ENOENT for an unknown partition, -ENODEV when the
// chip is missing).
int flash_area_open(uint8_t id, const flash_area **fa);
void flash_area_close(const flash_area *fa);
int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len);
// Programs bytes (bits can only go from 1 to 0); any length and alignment.
int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len);
// off and len must be multiples of the erase-page size.
int flash_area_erase(const flash_area *fa, off_t off, size_t len);
const flash_dev *flash_area_get_device(const flash_area *fa);

const flash_parameters *flash_get_parameters(const flash_dev *dev);
int flash_get_page_info_by_offs(const flash_dev *dev, off_t offset, flash_pages_info *info);
