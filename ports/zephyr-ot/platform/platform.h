// The stand-in platform's own services for its parts (kernel, drivers,
// device models, host ends). The port never includes this header.
#pragma once

#include <pthread.h>

#include <cstdint>

// Starts a platform thread. Platform threads block the signals that stand
// for processor faults and interrupts, so those always reach the firmware's
// main thread.
void platform_thread_create(pthread_t *thread, void *(*fn)(void *), void *arg);

// Runs fn in interrupt context (interrupts masked, k_is_in_isr true), as a
// device model's interrupt does.
void platform_run_as_isr(void (*fn)(void *), void *arg);

// The platform log (printk), or -1 when logging is off.
int platform_log_fd();

// Seconds since the board was powered on (resets do not restart it): the
// time stamp of device events.
double board_time();

// Moves the uptime clock forward to ms (the OS tick count and everything
// built on it: supervisor ticks, time.monotonic, supervisor.ticks_ms); false,
// and no change, when that would move it back. Waits already begun keep their
// length in real time.
bool platform_set_uptime_ms(int64_t ms);

// A device event: one JSON line {"t": ..., "event": type, <fields>} in the
// event log. fields is JSON object members without braces, or empty.
void board_event(const char *type, const char *fields);

// Restarts the firmware as a reset does: static state is lost, the flash,
// the no-init word, the models' state and the host ends stay. Callable from
// any thread and from a fault signal handler.
[[noreturn]] void board_restart(const char *reason);

// Powers the board off: the host program ends with the status.
[[noreturn]] void board_power_off(int status);

// Runs once the platform is up: the firmware's entry.
int ostrel_main();
