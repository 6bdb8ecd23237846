// The port services of the emulated board: stack bounds from the linker
// script, reset as the end of the emulation, semihosting's clock.
#include "supervisor/port.h"
#include "semihost.h"

extern "C" char _heap_end[], _stack_top[];

safe_mode_t port_init() {
    return SAFE_MODE_NONE;
}

char *port_stack_get_top() {
    return _stack_top;
}

// The main stack runs from _heap_end up to _stack_top; the extra 1024 bytes
// keep room for the collector's scan and for the fault handlers.
char *port_stack_get_limit() {
    return _heap_end + 1024;
}

// The emulation ends: a reset has nothing to come back to.
void reset_cpu() {
    semihost_write0("m0: reset\n");
    semihost_exit(3);
}

uint32_t port_get_saved_word() {
    return 0;
}
void port_set_saved_word(uint32_t word) {
    (void)word;
}

// Semihosting's clock counts centiseconds.
uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t sub = static_cast<uint64_t>(semihost_clock_cs()) * 32768 / 100;
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>(sub & 31);
    }
    return sub >> 5;
}

// Nothing interrupts the emulated core: idling returns at once.
void port_interrupt_after_ticks(uint32_t ticks) {
    (void)ticks;
}
void port_idle_until_interrupt() {}
void port_wake_main_task() {}

void port_background_task() {}
