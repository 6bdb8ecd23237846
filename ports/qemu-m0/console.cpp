// The emulated board's console: output through semihosting on the host's
// stdout, no input. Output is a host program's: the CR that newline cooking
// adds before each LF is dropped again, as the host program does.
#include "py/kvprint.h"
#include "py/runtime.h"
#include "semihost.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/sys_stdio.h"
#include "shared/runtime/uncooked_output.h"

namespace {

int stdout_fd = -1;
char buf[256];
size_t buf_len;

void flush_buf() {
    if (buf_len > 0) {
        if (stdout_fd < 0) {
            stdout_fd = semihost_open(":tt", 4);  // mode "w": the host's stdout
        }
        semihost_write(stdout_fd, buf, buf_len);
        buf_len = 0;
    }
}

void out(const char *s, size_t len) {
    while (len > 0) {
        if (buf_len == sizeof(buf)) {
            flush_buf();
        }
        size_t n = sizeof(buf) - buf_len < len ? sizeof(buf) - buf_len : len;
        memcpy(buf + buf_len, s, n);
        buf_len += n;
        s += n;
        len -= n;
    }
}

uncooked_output_t output = {out, false};

}  // namespace

void kv_hal_stdout_tx_strn(const char *str, size_t len) { uncooked_write(&output, str, len); }

void m0_console_flush() {
    uncooked_flush(&output);
    flush_buf();
}

int kv_hal_stdin_rx_chr() {
    return 4;  // no input: reads as Ctrl-D
}

uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags) {
    (void)poll_flags;
    return 0;
}

void kv_hal_set_interrupt_char(int c) { (void)c; }
