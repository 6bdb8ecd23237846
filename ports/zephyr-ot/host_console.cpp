// The host program's console on stdin and stdout.
#include "ports/zephyr-ot/host_console.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "py/runtime.h"
#include "shared/runtime/uncooked_output.h"

extern volatile int kv_interrupt_char;

namespace {

bool active;
void out(const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}
uncooked_output_t output = {out, false};

// Ctrl-C at the terminal: a keyboard interrupt while code runs, the
// terminal's usual meaning otherwise.
void on_sigint(int sig) {
    // The interpreter sets this variable to 3 while Ctrl-C is to interrupt the running code.
    if (kv_interrupt_char == 3) {
        kv_sched_keyboard_interrupt();
        return;
    }
    // Raising the signal again under its default action ends the process as killed by SIGINT,
    // which a calling shell can see.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void host_console_set_active(bool on) {
    active = on;
    if (on) {
        struct sigaction sa = {};
        sa.sa_handler = on_sigint;
        sigemptyset(&sa.sa_mask);
        // Without SA_RESTART in the flags, a signal makes a blocked read return, so
        // host_console_read can act on the interrupt.
        sigaction(SIGINT, &sa, nullptr);
    }
}

bool host_console_active() {
    return active;
}

size_t host_console_bytes_available() {
    pollfd p = {0, POLLIN, 0};
    // Tells only whether input is ready, not how many bytes.
    return poll(&p, 1, 0) == 1 ? 1 : 0;
}

int host_console_read() {
    host_console_flush();
    unsigned char c;
    for (;;) {
        ssize_t n = read(0, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n == 0) {
            return 4;
        }
        // Runs the interrupt that on_sigint scheduled; if it raises, the wait for input ends here.
        kv_handle_pending(true);
    }
}

void host_console_wait(unsigned ms) {
    host_console_flush();
    pollfd p = {0, POLLIN, 0};
    poll(&p, 1, int(ms));
}

void host_console_write(const char *str, size_t len) {
    uncooked_write(&output, str, len);
}

void host_console_flush() {
    uncooked_flush(&output);
    fflush(stdout);
}
