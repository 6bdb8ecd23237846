// The drive's disk operations for the USB host (they run on the
// mass-storage thread). The host and Python share the one FAT volume object;
// the writability flags keep at most one side writing, and a host write of
// the sector the volume holds in its window is copied into the window so
// that Python's view stays current.
#include "ports/zephyr-ot/supervisor/usb_disk.h"
#include "ports/zephyr-ot/supervisor/usb_cdc_serial.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "platform/diag.h"
#include "platform/disk_access.h"
#include "platform/usb_msc.h"
#include "supervisor/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/subsystems.h"

namespace {

bool locked = false;
volatile bool content_write = false;

int _zephyr_disk_init(disk_info *disk) {
    (void)disk;
    drive_diag("Initializing disk\n");
    return 0;
}

int _zephyr_disk_status(disk_info *disk) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_ostrel();
    if (vfs == nullptr) {
        drive_diag("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (filesystem_is_writable_by_usb(vfs)) {
        if (locked || blockdev_lock(vfs)) {
            locked = true;
            return DISK_STATUS_OK;
        }
        drive_diag("Status: Locked\n");
        return DISK_STATUS_WR_PROTECT;
    }
    drive_diag("Status: Read-only\n");
    return DISK_STATUS_WR_PROTECT;
}

uint32_t drive_sector_count(fs_user_mount_t *vfs) {
    LBA_t n = 0;
    disk_ioctl(vfs, GET_SECTOR_COUNT, &n);
    return n;
}

int _zephyr_disk_read(disk_info *disk, uint8_t *buf, uint32_t start, uint32_t count) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_ostrel();
    if (vfs == nullptr || (uint64_t)start + count > drive_sector_count(vfs)) {
        return -5;  // EIO
    }
    return disk_read(vfs, buf, start, count) == RES_OK ? 0 : -5;
}

int _zephyr_disk_write(disk_info *disk, const uint8_t *buf, uint32_t start, uint32_t count) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_ostrel();
    if (vfs == nullptr) {
        return -5;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    // A failed write is reported to the host, not passed off as done.
    DRESULT res = disk_write(vfs, buf, start, count);
    // The window sector may lie anywhere in a multi-sector write, not only
    // at its start.
    LBA_t win = vfs->fatfs.winsect;
    if (res == RES_OK && win != 0 && win >= start && win - start < count) {
        memcpy(vfs->fatfs.win, buf + (size_t)(win - start) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
    }
    if (start >= vfs->fatfs.fatbase) {
        content_write = true;
    }
    return res == RES_OK ? 0 : -5;
}

int _zephyr_disk_ioctl(disk_info *disk, uint8_t cmd, void *buf) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_ostrel();
    if (vfs == nullptr) {
        return -5;
    }
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT: {
            *static_cast<uint32_t *>(buf) = drive_sector_count(vfs);
            return 0;
        }
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            uint16_t size = 512;
            disk_ioctl(vfs, GET_SECTOR_SIZE, &size);
            *static_cast<uint32_t *>(buf) = size;
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC:
            disk_ioctl(vfs, CTRL_SYNC, nullptr);
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            if (content_write) {
                content_write = false;
                autoreload_trigger();
            }
            return 0;
        default:
            drive_diag("Unsupported disk ioctl %02x\n", cmd);
            return -134;  // ENOTSUP
    }
}

const disk_operations ostrel_disk_ops = {_zephyr_disk_init, _zephyr_disk_status, _zephyr_disk_read, _zephyr_disk_write,
                                         _zephyr_disk_ioctl};
disk_info ostrel_disk = {"OSTREL", &ostrel_disk_ops, nullptr};

}  // namespace

// USB start-up, the drive's part: the disk for the mass-storage unit.
void usb_init() {
    if (usb_disk_register() == 0) {
        usb_msc_attach("OSTREL");
    }
}

void usb_set_defaults() {
    usb_cdc_set_defaults();
}

int usb_disk_register() {
    int rc = disk_access_register(&ostrel_disk);
    if (rc != 0 && disk_access_find("OSTREL") != &ostrel_disk) {
        drive_diag("Failed to register disk access %d\n", rc);
        return rc;
    }
    return 0;
}
