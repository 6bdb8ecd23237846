// The drive as the USB mass-storage disk "OSTREL".
#pragma once

// Registers the disk with the platform's disk-access layer (USB start-up).
// 0, or the platform's negative errno.
int usb_disk_register();
