// The supervisor's time base (ticks of 1/1024 s), the 1 ms tick and delays.
#pragma once

#include <cstdint>

uint64_t supervisor_ticks_ms64();
uint32_t supervisor_ticks_ms32();
// Counted requests for the 1 ms tick interrupt.
void supervisor_enable_tick();
void supervisor_disable_tick();
// Run by every tick expiry (interrupt context).
void supervisor_tick();
// A delay that keeps background work running and ends early on a pending
// exception.
void kv_hal_delay_ms(uint32_t ms);
