// The random source of the os module: the emulated board has none.
#include "shared-bindings/time/__init__.h"

bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length) {
    (void)buffer;
    (void)length;
    return false;
}
