// What the supervisor asks of a port: start-up, time, sleeping, the kept
// word, stack bounds, the port heap, the console transport and the status
// LED pin. The interpreter core's share of the contract (port memory, the
// console, the fatal reset) is py/kvport.h. Each port defines every function
// once, in its own sources; nothing here has a default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/kvport.h"
#include "supervisor/shared/safe_mode.h"

// The board the port is built for: its name and processor for the banner
// and boot_out.txt, and the id reported to tools.
extern const char kv_board_name[];
extern const char kv_board_id[];
extern const char kv_mcu_name[];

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

// Stack bounds of the thread that runs Python: the highest address (the
// collector scans the machine stack up to it) and the lowest usable one
// (the depth check keeps 1024 bytes above it).
void *port_stack_get_limit();
void *port_stack_get_top();

// The port heap (py/kvport.h has port_malloc, port_free, port_realloc and
// port_heap_get_largest_free_size). The TLSF heap over one region is
// portable (supervisor/shared/port_heap.cpp); a port defines only
// port_heap_init(), which picks its region. Allocation sets the heap up if
// nobody did.
void port_heap_init();
// Sets it up over [start, start + size) instead; a region below 1024 bytes
// gives a heap without memory. Host programs use it to simulate another RAM.
void port_heap_init(void *start, size_t size);
// Bytes currently handed out (block sizes as the allocator rounds them) and
// their peak since the heap was set up.
size_t port_heap_used();
size_t port_heap_peak();
// Host tests swap in a heap over their own region and put the port's back
// afterwards; the allocator's state lives in its region, so the handle and
// the counters are all there is to keep.
struct port_heap_saved_t {
    void *heap;
    unsigned char pools;
    size_t used;
    size_t peak;
};
port_heap_saved_t port_heap_save();
void port_heap_restore(const port_heap_saved_t &saved);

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
