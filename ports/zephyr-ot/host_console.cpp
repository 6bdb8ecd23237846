// The host program's console: output on the process's stdout, input from its
// stdin, and the interrupt character mapped to the terminal's SIGINT.
//
// These definitions are weak so that the simulated board's own console
// takes their place when it is linked in.
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "ports/zephyr-ot/host_console.h"
#include "py/kvprint.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"

// The console layer cooks every bare line feed into CR LF for the board's
// terminal, sending the CR as a call of its own. A host program's stdout
// carries plain line feeds, so a lone CR is held back until the next write
// shows whether it was the cooked one (followed by LF) or the program's own.
static bool held_cr;

static void out(const char *str, size_t len) {
    if (len > 0) {
        fwrite(str, 1, len, stdout);
    }
}

__attribute__((weak)) void kv_hal_stdout_tx_strn(const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    if (held_cr) {
        held_cr = false;
        if (str[0] != '\n') {
            out("\r", 1);
        }
    }
    if (len == 1 && str[0] == '\r') {
        held_cr = true;
        return;
    }
    out(str, len);
}

void host_console_flush() {
    if (held_cr) {
        held_cr = false;
        out("\r", 1);
    }
    fflush(stdout);
}

__attribute__((weak)) int kv_hal_stdin_rx_chr() {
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

__attribute__((weak)) uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags) {
    (void)poll_flags;
    return 0;
}

static void on_sigint(int) {
    kv_sched_keyboard_interrupt();
}

__attribute__((weak)) void kv_hal_set_interrupt_char(int c) {
    struct sigaction sa = {};
    sa.sa_handler = c == 3 ? on_sigint : SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}
