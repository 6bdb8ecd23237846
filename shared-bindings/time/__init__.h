// time: monotonic clocks from the supervisor tick, sleeping, calendar
// conversions.
#pragma once

#include "py/obj.h"

// The hardware random source of the port; false when it has none (this
// board's port has none).
bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length);

uint64_t common_hal_time_monotonic_ms();
void common_hal_time_delay_ms(kv_uint_t ms);

extern const kv_obj_type_t time_struct_time_type;
