// The drive as the FAT layer's block device: drive block 0 is a partition
// table made on the fly with one entry covering the flash blocks; drive
// block n >= 1 is flash block n - 1.
#include "supervisor/flash.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "supervisor/filesystem.h"

namespace {

void build_partition_table(uint8_t *buf) {
    uint32_t count = supervisor_flash_get_block_count();
    memset(buf, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *e = buf + 446;
    uint8_t chs = count == 0 ? 0x00 : 0xFF;
    e[0] = 0x00;  // not bootable
    e[1] = e[2] = e[3] = chs;
    e[4] = 0x06;  // FAT16 (the host probes the volume itself)
    e[5] = e[6] = e[7] = chs;
    const uint32_t first = 1;
    for (int i = 0; i < 4; i++) {
        e[8 + i] = (uint8_t)(first >> (8 * i));
        e[12 + i] = (uint8_t)(count >> (8 * i));
    }
    buf[510] = 0x55;
    buf[511] = 0xAA;
}

}  // namespace

int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(dest);
        // The blocks after the table continue from flash block 0.
        return count > 1 ? (int)supervisor_flash_read_blocks(dest + FILESYSTEM_BLOCK_SIZE, 0, count - 1) : 0;
    }
    return (int)supervisor_flash_read_blocks(dest, block - 1, count);
}

int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        // The partition table is made on the fly: a write of it alone is
        // ignored. A longer write starting there goes on with the blocks
        // after it only if it leaves the table as it is (a host writing
        // back a whole image it read); any other is refused.
        if (count == 1) {
            return 0;
        }
        uint8_t table[FILESYSTEM_BLOCK_SIZE];
        build_partition_table(table);
        if (memcmp(table, src, FILESYSTEM_BLOCK_SIZE) != 0) {
            return 1;
        }
        src += FILESYSTEM_BLOCK_SIZE;
        block = 1;
        count--;
    }
    filesystem_note_write();
    return (int)supervisor_flash_write_blocks(src, block - 1, count);
}

bool flash_ioctl(void *self, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)self;
    (void)arg;
    *out = 0;
    switch (cmd) {
        case KV_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case KV_BLOCKDEV_IOCTL_DEINIT:
        case KV_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case KV_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = 1 + supervisor_flash_get_block_count();
            return true;
        case KV_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = supervisor_flash_get_block_size();
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &kv_type_vfs_fat;
    vfs->blockdev.flags |= KV_BLOCKDEV_FLAG_NATIVE | KV_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = FILESYSTEM_BLOCK_SIZE;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    vfs->blockdev.native_dev = vfs;
    vfs->blockdev.native_read = flash_read_blocks;
    vfs->blockdev.native_write = flash_write_blocks;
    vfs->blockdev.native_ioctl = flash_ioctl;
}
