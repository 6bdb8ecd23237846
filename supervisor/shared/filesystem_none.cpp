// The drive before it is part of the build: always present, never dirty,
// nothing to flush and no USB. The drive's own sources replace this file.
#include "supervisor/shared/subsystems.h"

bool filesystem_init(bool, bool) {
    return true;
}
bool filesystem_present() {
    return true;
}
void filesystem_flush() {}
void filesystem_set_internal_concurrent_write_protection(bool) {}
void filesystem_set_internal_writable_by_usb(bool) {}
void filesystem_set_ignore_write_protection(bool) {}
void filesystem_tick() {}
void filesystem_background() {}
void usb_init() {}
void usb_set_defaults() {}
