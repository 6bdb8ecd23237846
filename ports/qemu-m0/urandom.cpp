// The emulated board has no hardware random source either.
#include "shared-bindings/time/__init__.h"

bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length) {
    (void)buffer;
    (void)length;
    return false;
}
