// time: monotonic clocks from the supervisor tick, sleeping, calendar
// conversions. The clock functions of the supervisor and the port that this
// module and random rely on are declared here.
#pragma once

#include "py/obj.h"

// Supervisor ticks (1/1024 s) since start; subticks, if asked, receives the
// 1/32768-second remainder (0..31).
uint64_t port_get_raw_ticks(uint8_t *subticks);
uint64_t supervisor_ticks_ms64();
// A delay that keeps background work running and ends early when an
// exception becomes pending.
void kv_hal_delay_ms(kv_uint_t ms);
// Hardware random bytes; false when the port has no source.
bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length);

uint64_t common_hal_time_monotonic_ms();
void common_hal_time_delay_ms(kv_uint_t ms);

extern const kv_obj_type_t time_struct_time_type;
