// Reloads and auto-reload.
#pragma once

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x01,
    AUTORELOAD_SUSPEND_USB = 0x04,
};

supervisor_run_reason_t supervisor_get_run_reason();
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// Stops running code with the reload request and wakes the main thread.
void reload_initiate(supervisor_run_reason_t reason);
// The host finished writing to the drive.
void autoreload_trigger();
void autoreload_enable();
void autoreload_disable();
bool autoreload_is_enabled();
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
bool autoreload_pending();
// A pending reload whose writes have settled (750 ms) and nothing suspends.
bool autoreload_ready();
// Milliseconds until autoreload_ready() may become true (a suspension is
// looked at again every 10 ms), UINT32_MAX when no reload is pending.
uint32_t autoreload_ms_until_ready();
void autoreload_reset();
