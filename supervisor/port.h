// The port contract: what a port (the board's, the emulated Cortex-M0's, a
// test harness) provides to the interpreter and to the supervisor. The
// core's share of it is py/kvport.h (port memory, console); this header adds
// what only the supervisor uses. Each port defines every function once, in
// its own sources; nothing here has a default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/kvport.h"

// ---------------------------------------------------------------------------
// Start-up. Prepares the port (thread priority, tick timer); the result is
// the safe mode the port asks for (SAFE_MODE_NONE normally).
safe_mode_t port_init();

// ---------------------------------------------------------------------------
// Port memory (py/kvport.h has port_malloc, port_free, port_realloc and
// port_heap_get_largest_free_size).

// Sets the port heap up over the port's own RAM region. Allocation calls it
// if nobody did.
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

// ---------------------------------------------------------------------------
// Stack bounds of the thread that runs Python: the highest address (the
// collector scans the machine stack up to it) and the lowest usable one
// (the depth check keeps 1024 bytes above it).
char *port_stack_get_top();
char *port_stack_get_limit();

// ---------------------------------------------------------------------------
// Reset. A warm reboot of the board; does not return.
KV_NORETURN void reset_cpu();
// One word kept across warm resets (0 and ignored where the port has none).
uint32_t port_get_saved_word();
void port_set_saved_word(uint32_t word);

// ---------------------------------------------------------------------------
// Ticks and sleeping. Supervisor ticks are 1/1024 s; subticks (1/32768 s,
// 0..31) are the remainder within a tick.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// Asks for a wake-up after ticks supervisor ticks (the earliest request
// wins until the next idle).
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until the requested wake-up or until port_wake_main_task; forgets
// the request.
void port_idle_until_interrupt();
// Wakes the main thread from port_idle_until_interrupt; callable from any
// context.
void port_wake_main_task();

// ---------------------------------------------------------------------------
// Background work: the port's share of every background run (the
// supervisor calls it first each time it runs queued work, at every safe
// point of the virtual machine).
void port_background_task();
