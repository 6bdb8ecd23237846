// Flash driver and flash map over the SPI NOR chip model.
#include "platform/flash_map.h"

#include <cerrno>

#include "platform/devices/spi_nor_flash.h"

struct flash_dev {
    flash_parameters params;
};

namespace {

const flash_dev nor_dev = {{1, 0xFF}};

// The partition table of the board. The drive's page write-back records take
// the last erase page below the non-volatile bytes, so the firmware partition
// ends 4 KiB earlier than a layout without them.
const flash_area areas[] = {
    {FLASH_AREA_BOOT, 0x000000, 0x100, "boot", &nor_dev},
    {FLASH_AREA_FIRMWARE, 0x000100, 0x17EF00, "firmware", &nor_dev},
    {FLASH_AREA_NVM, 0x180000, 0x1000, "nvm", &nor_dev},
    {FLASH_AREA_OSTREL, 0x181000, 0x67F000, "ostrel", &nor_dev},
    {FLASH_AREA_DRIVE_JOURNAL, 0x17F000, 0x1000, "drive-journal", &nor_dev},
};
// The checks repeat the table's numbers as literals, so a moved partition must be changed here
// too: 0x181000 + 0x67F000 = 0x800000, the 8 MiB chip size.
static_assert(0x181000 + 0x67F000 == SPI_NOR_SIZE, "the drive ends at the end of the chip");
static_assert(0x000100 + 0x17EF00 == 0x17F000, "the firmware ends where the records begin");

// Compares len with the room left after off instead of adding the two, so a huge len cannot wrap
// round and pass. An off equal to the partition size passes only with len 0.
bool in_area(const flash_area *fa, off_t off, size_t len) {
    return off >= 0 && (size_t)off <= fa->fa_size && len <= fa->fa_size - (size_t)off;
}

}  // namespace

// Searches by fa_id, so the table's order is free. An unknown id gives -ENOENT even with no chip
// open. On success *fa points into the static table, so closing has nothing to release.
int flash_area_open(uint8_t id, const flash_area **fa) {
    for (const flash_area &a : areas) {
        if (a.fa_id == id) {
            if (!spi_nor_is_open()) {
                return -ENODEV;
            }
            *fa = &a;
            return 0;
        }
    }
    return -ENOENT;
}

void flash_area_close(const flash_area *fa) {
    (void)fa;
}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    if (!in_area(fa, off, len)) {
        return -EINVAL;
    }
    return spi_nor_read((uint32_t)(fa->fa_off + off), dst, len);
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    if (!in_area(fa, off, len)) {
        return -EINVAL;
    }
    // The chip programs within one 256-byte page per command.
    uint32_t addr = (uint32_t)(fa->fa_off + off);
    const uint8_t *p = static_cast<const uint8_t *>(src);
    while (len > 0) {
        // Each pass stops at a page end, because the chip model wraps a longer program to the page
        // start. From chip address 0x1810F0, 288 bytes go as 16, 256 and 16. An error leaves the
        // earlier pages programmed.
        size_t room = SPI_NOR_PROGRAM_PAGE_SIZE - (addr % SPI_NOR_PROGRAM_PAGE_SIZE);
        size_t n = len < room ? len : room;
        int rc = spi_nor_program_page(addr, p, n);
        if (rc != 0) {
            return rc;
        }
        addr += n;
        p += n;
        len -= n;
    }
    return 0;
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    // Alignment is tested on the chip address: in the firmware partition, which starts at 0x100,
    // offset 0xF00 passes and 0 fails.
    if (!in_area(fa, off, len) || (fa->fa_off + off) % SPI_NOR_SECTOR_SIZE != 0 || len % SPI_NOR_SECTOR_SIZE != 0) {
        return -EINVAL;
    }
    for (size_t done = 0; done < len; done += SPI_NOR_SECTOR_SIZE) {
        int rc = spi_nor_erase_sector((uint32_t)(fa->fa_off + off + done));
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

const flash_dev *flash_area_get_device(const flash_area *fa) {
    return fa->fa_dev;
}

const flash_parameters *flash_get_parameters(const flash_dev *dev) {
    return &dev->params;
}

int flash_get_page_info_by_offs(const flash_dev *dev, off_t offset, flash_pages_info *info) {
    (void)dev;
    if (offset < 0 || (uint32_t)offset >= SPI_NOR_SIZE) {
        return -EINVAL;
    }
    // The offset counts from the chip's start: 0x181234 gives index 0x181 and start_offset
    // 0x181000.
    info->index = (uint32_t)offset / SPI_NOR_SECTOR_SIZE;
    info->start_offset = (off_t)info->index * SPI_NOR_SECTOR_SIZE;
    info->size = SPI_NOR_SECTOR_SIZE;
    return 0;
}
