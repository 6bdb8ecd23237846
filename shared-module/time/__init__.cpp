// The time module's clocks over the supervisor tick.
#include "shared-bindings/time/__init__.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms() {
    return supervisor_ticks_ms64();
}

void common_hal_time_delay_ms(kv_uint_t ms) {
    kv_hal_delay_ms(ms);
}
