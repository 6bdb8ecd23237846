// The supervisor services of the emulated Cortex-M0 image: no clock, no
// sleep, no LED; the image runs one program and stops.
#include <cstdarg>

#include "semihost.h"
#include "supervisor/port.h"
#include "supervisor/shared/subsystems.h"

extern "C" char _heap_end[], _stack_top[];

namespace {
// No timer: time advances one sub-tick per reading, so delays end.
uint64_t fake_subticks;
uint32_t saved_word;
}  // namespace

safe_mode_t port_init() {
    return SAFE_MODE_NONE;
}
void reset_port() {}
// The emulation ends: a reset has nothing to come back to.
void reset_cpu() {
    semihost_write0("m0: reset\n");
    semihost_exit(3);
}
uint64_t port_get_raw_ticks(uint8_t *subticks) {
    fake_subticks++;
    if (subticks != nullptr) {
        *subticks = uint8_t(fake_subticks & 0x1f);
    }
    return fake_subticks >> 5;
}
void port_enable_tick() {}
void port_disable_tick() {}
void port_interrupt_after_ticks(uint32_t) {}
void port_idle_until_interrupt() {}
void port_wake_main_task() {}
void port_console_wait(uint32_t) {}
void port_console_notify_input() {}
// The main stack runs from _heap_end up to _stack_top (link.ld); the extra
// 1024 bytes keep room for the collector's scan and the fault handlers.
void *port_stack_get_top() {
    return _stack_top;
}
void *port_stack_get_limit() {
    return _heap_end + 1024;
}

uint32_t port_get_saved_word() {
    return saved_word;
}
void port_set_saved_word(uint32_t word) {
    saved_word = word;
}
void common_hal_mcu_disable_interrupts() {
    __asm volatile("cpsid i" ::: "memory");
}
void common_hal_mcu_enable_interrupts() {
    __asm volatile("cpsie i" ::: "memory");
}
void port_print_diagnostic(const char *, ...) {}
void port_power_off() {
    for (;;) {
    }
}

// Nobody watches the emulated board's lifecycle.
void board_note_safe_mode(safe_mode_t) {}
void board_note_reload(supervisor_run_reason_t) {}
