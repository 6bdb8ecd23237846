// FAT volumes (type VfsFat) over block devices, and their file objects.
#pragma once

#include "extmod/vfs.h"
#include "lib/fat/fat.h"
#include "py/obj.h"

// Block-device flags.
enum : uint16_t {
    KV_BLOCKDEV_FLAG_NATIVE = 0x01,    // native functions, no Python methods
    KV_BLOCKDEV_FLAG_FREE_OBJ = 0x02,  // the volume object was made by VfsFat
    KV_BLOCKDEV_FLAG_HAVE_IOCTL = 0x04,
    KV_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x08,  // the device holds no file system yet
    KV_BLOCKDEV_FLAG_USB_WRITABLE = 0x10,
    KV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20,
    KV_BLOCKDEV_FLAG_LOCKED = 0x40,  // held by the USB host
    KV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80,
};

// Block-device ioctl commands.
enum : uint32_t {
    KV_BLOCKDEV_IOCTL_INIT = 1,
    KV_BLOCKDEV_IOCTL_DEINIT = 2,
    KV_BLOCKDEV_IOCTL_SYNC = 3,
    KV_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    KV_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    KV_BLOCKDEV_IOCTL_BLOCK_ERASE = 6,
};

// Native block-device functions: each reports failure by its return value,
// 0 (or false), as its own contract below says.
typedef int (*kv_blockdev_native_rw_t)(void *dev, uint8_t *buf, uint32_t block, uint32_t count);
typedef int (*kv_blockdev_native_write_t)(void *dev, const uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*kv_blockdev_native_ioctl_t)(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out);

struct kv_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    // Python devices: bound method (function, self) then argument slots.
    kv_obj_t readblocks[4];
    kv_obj_t writeblocks[4];
    kv_obj_t ioctl[4];  // or, for the old protocol, sync (0..1) and count (2..3)
    // Native devices.
    void *native_dev;
    kv_blockdev_native_rw_t native_read;
    kv_blockdev_native_write_t native_write;
    kv_blockdev_native_ioctl_t native_ioctl;
};

struct fs_user_mount_t {
    kv_obj_base_t base;
    kv_vfs_blockdev_t blockdev;
    FATFS fatfs;
    int8_t lock_count;
};

extern const kv_obj_type_t kv_type_vfs_fat;
extern const kv_obj_type_t kv_type_vfs_fat_fileio;
extern const kv_obj_type_t kv_type_vfs_fat_textio;

// Block-device layer. Results: 0 on success or a negative errno; ioctl gives
// the integer answer, or -1 for None (no answer).
void kv_vfs_blockdev_init(kv_vfs_blockdev_t *bdev, kv_obj_t bdev_obj);
int kv_vfs_blockdev_read(kv_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks, uint8_t *buf);
int kv_vfs_blockdev_write(kv_vfs_blockdev_t *bdev, size_t block_num, size_t num_blocks, const uint8_t *buf);
kv_obj_t kv_vfs_blockdev_ioctl(kv_vfs_blockdev_t *bdev, uintptr_t cmd, uintptr_t arg);

KV_NORETURN void kv_raise_OSError_fresult(FRESULT res);
int kv_fresult_to_errno(FRESULT res);

// Whether Python code may write to the volume (the write arbitration with
// the USB host).
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);

// Operations of a volume; paths are relative to the volume (as the mount
// table lookup hands them out). All raise on failure.
kv_obj_t fat_vfs_open(fs_user_mount_t *vfs, const char *path, kv_obj_t mode_in);
kv_obj_t fat_vfs_ilistdir(fs_user_mount_t *vfs, const char *path, bool is_str);
void fat_vfs_mkdir(fs_user_mount_t *vfs, const char *path);
void fat_vfs_rmdir(fs_user_mount_t *vfs, const char *path);
void fat_vfs_remove(fs_user_mount_t *vfs, const char *path);
void fat_vfs_rename(fs_user_mount_t *vfs, const char *old_path, const char *new_path);
void fat_vfs_chdir(fs_user_mount_t *vfs, const char *path);
kv_obj_t fat_vfs_getcwd(fs_user_mount_t *vfs);
kv_obj_t fat_vfs_stat(fs_user_mount_t *vfs, const char *path);
kv_obj_t fat_vfs_statvfs(fs_user_mount_t *vfs);
void fat_vfs_utime(fs_user_mount_t *vfs, const char *path, kv_obj_t times);
kv_import_stat_t fat_vfs_import_stat(fs_user_mount_t *vfs, const char *path);
// The volume-level sync of os.sync(): the device's sync control.
void fat_vfs_sync(fs_user_mount_t *vfs);
// VfsFat.mount(readonly, mkfs).
void fat_vfs_mount(fs_user_mount_t *vfs, bool readonly, bool mkfs);

// Opens a file of a volume for reading as the compiler's byte reader.
void kv_reader_new_fat_file(kv_reader_t *reader, fs_user_mount_t *vfs, const char *path);
