// Supervisor ticks, the counted 1 ms tick and the delay that keeps
// background work running.
#include "supervisor/shared/tick.h"

#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

#include "supervisor/shared/subsystems.h"

namespace {
// Derives milliseconds from the port's raw ticks and shares one tick interrupt among counted
// users. supervisor_tick does little in the interrupt and queues supervisor_background_tick, which
// leaves display and drive work to the background queue.
int tick_enable_count;
background_callback_t tick_callback;
volatile uint64_t last_finished_tick;

void supervisor_background_tick(void *) {
    displayio_background();
    filesystem_background();
    last_finished_tick = port_get_raw_ticks(nullptr);
}
}  // namespace

uint64_t supervisor_ticks_ms64() {
    // 512 raw ticks give 512 * 1000 / 1024 = 500 ms.
    return (port_get_raw_ticks(nullptr) * 1000) >> 10;
}
uint32_t supervisor_ticks_ms32() {
    return uint32_t(supervisor_ticks_ms64());
}

void supervisor_enable_tick() {
    // With interrupts off, the count and the port's tick state change together.
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick() {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        tick_enable_count--;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_tick() {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void kv_hal_delay_ms(uint32_t ms) {
    uint64_t start_sub;
    uint8_t sub;
    // A tick has 32 subticks, so times here count 1/32768 s; a delay of 10 ms is 327 of them.
    start_sub = (port_get_raw_ticks(&sub) << 5) | sub;
    uint64_t end = start_sub + uint64_t(ms) * 32768 / 1000;
    for (;;) {
        uint64_t now = (port_get_raw_ticks(&sub) << 5) | sub;
        if (now >= end || KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL) {
            break;
        }
        background_callback_run_all();
        // Background work may have raised an exception, so it is checked again before sleeping.
        if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL) {
            break;
        }
        uint64_t remaining = end - now;
        // With less than a whole tick left the loop polls, as the wake-up is set in whole ticks.
        if (remaining >= 32) {
            port_interrupt_after_ticks(uint32_t(remaining / 32));
            port_idle_until_interrupt();
        }
    }
}
