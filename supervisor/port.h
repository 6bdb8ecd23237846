// What the supervisor asks of a port: start-up, time, sleeping, the kept
// word, stack bounds, the console transport and the status LED pin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/shared/safe_mode.h"

// Start-up: thread priority, the tick timer. The result becomes the safe
// mode (none on this port).
safe_mode_t port_init();
// Returns the port's devices to their start-up state between runs.
void reset_port();
// A warm reboot of the processor.
[[noreturn]] void reset_cpu();

// Supervisor ticks (1/1024 s) since start; subticks (1/32768 s) the
// remainder.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// The 1 ms tick interrupt (counted by the supervisor's tick layer).
void port_enable_tick();
void port_disable_tick();
// Asks for a wake-up after ticks supervisor ticks (the earliest request
// since the last idle wins).
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until the requested wake-up or until the main thread is woken.
void port_idle_until_interrupt();
// Wakes the main thread (callable from interrupt context).
void port_wake_main_task();
// Waits for console input, a wake-up or ms milliseconds. Console input does
// not end port_idle_until_interrupt; it ends this wait only.
void port_console_wait(uint32_t ms);
void port_console_notify_input();

// The word kept across warm resets (the safe-mode reason travels in it).
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t word);

void *port_stack_get_limit();
void *port_stack_get_top();

// Interrupt masking of the main thread, nesting.
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();

// The processor's unique id, 32 bytes (zero-filled past the platform's id).
void common_hal_mcu_processor_get_uid(uint8_t raw_id[32]);

// The console transport of the port: the USB console serial object.
void port_serial_init();
bool port_serial_connected();
size_t port_serial_bytes_available();
// The next byte (the object's timeout), or 0xFF without one.
char port_serial_read();
void port_serial_write_substring(const char *text, size_t length);
// True when the console's input has ended for good (a host script's input
// closed): a board waiting for input then powers off.
bool port_serial_input_finished();
[[noreturn]] void port_power_off();

// Low-level diagnostics on the platform log (not the Python console).
void port_print_diagnostic(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The status LED pin.
// on: the level the pin starts at.
void port_status_led_init(bool on);
void port_status_led_set(bool on);
void port_status_led_deinit();
