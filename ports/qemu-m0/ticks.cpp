// The clock functions the time and random modules call, over the
// semihosting clock (centiseconds). Weak: the supervisor's own replace them.
#include "py/runtime.h"
#include "semihost.h"
#include "shared-bindings/time/__init__.h"

void kv_background_run_if_due();

__attribute__((weak)) uint64_t port_get_raw_ticks(uint8_t *subticks) {
    if (subticks != nullptr) {
        *subticks = 0;
    }
    return (uint64_t)semihost_clock_cs() * 1024 / 100;
}

__attribute__((weak)) uint64_t supervisor_ticks_ms64() {
    return port_get_raw_ticks(nullptr) * 1000 >> 10;
}

__attribute__((weak)) void kv_hal_delay_ms(kv_uint_t ms) {
    uint64_t end = supervisor_ticks_ms64() + ms;
    while (supervisor_ticks_ms64() < end && KV_STATE_THREAD(kv_pending_exception) == KV_OBJ_NULL) {
        kv_background_run_if_due();
    }
}

__attribute__((weak)) bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length) {
    (void)buffer;
    (void)length;
    return false;
}
