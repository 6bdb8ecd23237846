// The RP2040 port has no hardware random source: random falls back to the
// millisecond clock for its first seed.
#include "shared-bindings/time/__init__.h"

bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length) {
    (void)buffer;
    (void)length;
    return false;
}
