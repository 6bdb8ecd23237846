// The emulated board's console: output through semihosting on the host's
// stdout, no input. Output is a host program's: the CR that newline cooking
// adds before each LF is dropped again, as the host program does.
#include "py/kvprint.h"
#include "py/runtime.h"
#include "semihost.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/sys_stdio.h"
#include "shared/runtime/uncooked_output.h"
#include "supervisor/port.h"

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

// The supervisor's console writes through the port's transport.
void port_serial_write_substring(const char *str, size_t len) {
    uncooked_write(&output, str, len);
}

void m0_console_flush() {
    uncooked_flush(&output);
    flush_buf();
}

// No input: every read is Ctrl-D.
bool port_serial_connected() {
    return true;
}
size_t port_serial_bytes_available() {
    return 1;
}
char port_serial_read() {
    return 4;
}
bool port_serial_input_finished() {
    return false;
}
void port_serial_init() {}
