// The host program's console: output on the process's stdout, input from its
// stdin, and the interrupt character mapped to the terminal's SIGINT.
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "ports/zephyr-ot/host_console.h"
#include "py/kvprint.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/uncooked_output.h"

static void out(const char *str, size_t len) { fwrite(str, 1, len, stdout); }

static uncooked_output_t output = {out, false};

void kv_hal_stdout_tx_strn(const char *str, size_t len) { uncooked_write(&output, str, len); }

void host_console_flush() {
    uncooked_flush(&output);
    fflush(stdout);
}

int kv_hal_stdin_rx_chr() {
    host_console_flush();
    unsigned char c;
    for (;;) {
        ssize_t n = read(0, &c, 1);
        if (n == 1) {
            return c;
        }
        if (n == 0) {
            return 4;  // end of input reads as Ctrl-D
        }
        kv_handle_pending(true);
    }
}

uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags) {
    (void)poll_flags;
    return 0;
}

static void on_sigint(int) {
    kv_sched_keyboard_interrupt();
}

void kv_hal_set_interrupt_char(int c) {
    struct sigaction sa = {};
    sa.sa_handler = c == 3 ? on_sigint : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}
