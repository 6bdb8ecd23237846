// The mass-storage side of the USB stand-in: one unit serving a registered
// disk to the host. Every host command runs on the calling (mass-storage)
// thread; a write command ends with the disk's synchronise control, as the
// USB class does after the last block of each write.
#pragma once

#include <cstddef>
#include <cstdint>

// The unit's disk by name ("OSTREL"); false when none is registered.
bool usb_msc_attach(const char *disk_name);
bool usb_msc_present();
// The medium as the host sees it now.
uint64_t usb_msc_size_bytes();
bool usb_msc_write_protected();
// Byte ranges of any alignment (read-modify-write of partial sectors).
// 0, or a positive errno for the host (EIO, EPERM, EINVAL).
int usb_msc_read(uint64_t offset, void *buf, size_t len);
int usb_msc_write(uint64_t offset, const void *buf, size_t len);
int usb_msc_sync();
