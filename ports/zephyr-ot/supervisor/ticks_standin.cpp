// STAND-IN until the supervisor's tick and delay land: the clock functions
// the time and random modules call, over the host's monotonic clock. Every
// definition is weak, so the supervisor's own replaces it at link time.
#include <time.h>

#include "py/runtime.h"
#include "shared-bindings/time/__init__.h"

void kv_background_run_if_due();

namespace {

// Sub-ticks (1/32768 s) since the first call.
uint64_t standin_subticks() {
    static struct timespec start;
    static bool started;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!started) {
        start = now;
        started = true;
    }
    int64_t ns = (int64_t)(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_nsec - start.tv_nsec);
    return (uint64_t)(ns * 32768 / 1000000000);
}

}  // namespace

__attribute__((weak)) uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t s = standin_subticks();
    if (subticks != nullptr) {
        *subticks = (uint8_t)(s & 31);
    }
    return s >> 5;
}

__attribute__((weak)) uint64_t supervisor_ticks_ms64() {
    return port_get_raw_ticks(nullptr) * 1000 >> 10;
}

// Waits in slices of at most 10 ms, running background work between them,
// and stops once an exception is pending.
__attribute__((weak)) void kv_hal_delay_ms(kv_uint_t ms) {
    uint64_t end = standin_subticks() + (uint64_t)ms * 32768 / 1000;
    for (;;) {
        kv_background_run_if_due();
        if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL) {
            return;
        }
        uint64_t now = standin_subticks();
        if (now >= end) {
            return;
        }
        uint64_t left_ns = (end - now) * 1000000000 / 32768;
        struct timespec slice = {0, (long)(left_ns < 10000000 ? left_ns : 10000000)};
        nanosleep(&slice, nullptr);
    }
}

// This board has no hardware random source.
__attribute__((weak)) bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length) {
    (void)buffer;
    (void)length;
    return false;
}
