// The flash drive: the FAT volume on the drive partition, mounted at "/"
// for the board's whole uptime, its first-use format, timed flushing, and
// the write arbitration between the USB host and Python code.
#pragma once

#include <cstdint>

struct fs_user_mount_t;
struct kv_vfs_mount_t;

// Mounts the drive (formatting it first when there is no file system and
// create_allowed, or always with force_create) and makes it the whole mount
// table. False when there is no usable drive.
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present();
fs_user_mount_t *filesystem_ostrel();  // the drive's volume, or null
// Before and after every run: writes everything back and frees the cache.
void filesystem_flush();
// Every 1 ms tick (interrupt context): the flush countdown.
void filesystem_tick();
// Background work: a flush the countdown asked for.
void filesystem_background();
fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_under_mount);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// Set while the drive holds blocks written since the last flush.
bool filesystem_is_dirty();
// Marks the drive dirty after a write (starts the timed flush).
void filesystem_note_write();

// FAT timestamps: a fixed time unless overridden (0 clears the override).
void filesystem_set_time_override(uint32_t fat_time);
