// The port services of the host program: the simulated board's stack
// bounds, reset, saved word, clock and sleep, on the host's threads and
// clocks.
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "supervisor/port.h"

namespace {

// Machine-stack room for Python recursion. Host frames are several times
// larger than the board's, so the host allows more than the board's 24288
// bytes of main-thread stack.
constexpr size_t HOST_STACK_LIMIT = 512 * 1024;

// The requested wake-up in supervisor ticks, or 0 for none.
uint64_t wake_at_tick;
volatile bool wake_requested;

}  // namespace

safe_mode_t port_init() {
    return SAFE_MODE_NONE;
}

// The top of the calling thread's stack: every frame that can hold an object
// lies below it.
char *port_stack_get_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

char *port_stack_get_limit() {
    return port_stack_get_top() - HOST_STACK_LIMIT - 1024;
}

void reset_cpu() {
    fputs("ostrel: board reset\n", stderr);
    fflush(stdout);
    abort();
}

// The simulated board keeps no word across resets.
uint32_t port_get_saved_word() {
    return 0;
}
void port_set_saved_word(uint32_t word) {
    (void)word;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t sub = static_cast<uint64_t>(now.tv_sec) * 32768 + static_cast<uint64_t>(now.tv_nsec) * 32768 / 1000000000;
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>(sub & 31);
    }
    return sub >> 5;
}

void port_interrupt_after_ticks(uint32_t ticks) {
    uint64_t at = port_get_raw_ticks(nullptr) + ticks;
    if (wake_at_tick == 0 || at < wake_at_tick) {
        wake_at_tick = at;
    }
}

// Sleeps in short steps until the requested tick or a wake-up; without a
// request it returns after one step, so a caller polling for work that no
// wake-up announces is not held up.
void port_idle_until_interrupt() {
    const struct timespec step = {0, 1000000};
    do {
        nanosleep(&step, nullptr);
    } while (!wake_requested && wake_at_tick != 0 && port_get_raw_ticks(nullptr) < wake_at_tick);
    wake_requested = false;
    wake_at_tick = 0;
}

void port_wake_main_task() {
    wake_requested = true;
}

void port_background_task() {}
