// Reload requests and auto-reload.
#include "supervisor/shared/reload.h"

#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/subsystems.h"
#include "supervisor/shared/tick.h"

namespace {
// Turns writes to the drive into one reload request and tells when the writes have settled. The
// first trigger stops the running code; later ones only move the time stamp, which
// autoreload_ready() measures from. A stamp of 0 means nothing is pending.
supervisor_run_reason_t _run_reason;
bool autoreload_enabled;
volatile uint32_t autoreload_suspended;
volatile uint32_t last_autoreload_trigger;
}  // namespace

supervisor_run_reason_t supervisor_get_run_reason() {
    return _run_reason;
}
void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    _run_reason = reason;
}

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    board_note_reload(reason);
    // Stored before the wake-up, so the main task finds the exception when it runs.
    __atomic_store_n(const_cast<kv_obj_t *>(&KV_STATE_THREAD(kv_pending_exception)),
                     KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_reload_exception)), __ATOMIC_SEQ_CST);
    port_wake_main_task();
}

void autoreload_trigger() {
    // A trigger that comes while disabled or suspended is dropped, not kept for later.
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    bool was_pending = autoreload_pending();
    uint32_t now = supervisor_ticks_ms32();
    // A clock reading of exactly 0 would look like no reload, so it is stored as 1.
    last_autoreload_trigger = now == 0 ? 1 : now;
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

void autoreload_enable() {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable() {
    autoreload_enabled = false;
}
bool autoreload_is_enabled() {
    return autoreload_enabled;
}
void autoreload_suspend(uint32_t mask) {
    autoreload_suspended = autoreload_suspended | mask;
}
void autoreload_resume(uint32_t mask) {
    // Clears only the caller's bits: 0x05 resumed with 0x04 leaves 0x01, still suspended.
    autoreload_suspended = autoreload_suspended & ~mask;
}
bool autoreload_pending() {
    return last_autoreload_trigger != 0;
}

bool autoreload_ready() {
    if (last_autoreload_trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x00000200 is 768 ms, so
    // ready.
    return uint32_t(supervisor_ticks_ms32() - last_autoreload_trigger) > 750;
}

uint32_t autoreload_ms_until_ready() {
    if (last_autoreload_trigger == 0) {
        return UINT32_MAX;
    }
    uint32_t since = uint32_t(supervisor_ticks_ms32() - last_autoreload_trigger);
    // Matches the > 750 test above: at 750 one ms is left, at 751 none.
    uint32_t left = since > 750 ? 0 : 751 - since;
    return autoreload_suspended != 0 && left < 10 ? 10 : left;
}

void autoreload_reset() {
    last_autoreload_trigger = 0;
}
