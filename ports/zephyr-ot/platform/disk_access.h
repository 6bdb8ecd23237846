// The platform's disk-access layer: named disks whose operations the firmware
// provides, served to the USB host by the mass-storage class.
#pragma once

#include <cstdint>

struct disk_info;

struct disk_operations {
    int (*init)(disk_info *disk);
    int (*status)(disk_info *disk);
    int (*read)(disk_info *disk, uint8_t *buf, uint32_t start_sector, uint32_t count);
    int (*write)(disk_info *disk, const uint8_t *buf, uint32_t start_sector, uint32_t count);
    int (*ioctl)(disk_info *disk, uint8_t cmd, void *buf);
};

struct disk_info {
    const char *name;
    const disk_operations *ops;
    disk_info *next;
};

enum : int {
    DISK_STATUS_OK = 0x00,
    DISK_STATUS_UNINIT = 0x01,
    DISK_STATUS_NOMEDIA = 0x02,
    DISK_STATUS_WR_PROTECT = 0x04,
};

enum : uint8_t {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,  // buf: uint32_t
    DISK_IOCTL_GET_SECTOR_SIZE = 2,   // buf: uint32_t
    DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4,
    DISK_IOCTL_CTRL_SYNC = 5,
};

// 0, or a negative errno.
int disk_access_register(disk_info *disk);
disk_info *disk_access_find(const char *name);
