// The console's host end. A reader thread plays the USB host sending: it
// offers bytes to the CDC-ACM class only while the class has room (USB
// flow control holds the rest back on the host side). A writer thread
// drains the board's output to the descriptor, so polled byte output does
// not cost a system call per byte.
#include "ports/zephyr-ot/platform/host/console_end.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-ot/platform/platform.h"
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"

namespace {

struct console_end_t {
    board_console_mode_t mode;
    int fd_in;
    int fd_out;
    bool saved_termios_valid;
    termios saved_termios;
    volatile bool input_ended;
    // Output ring, drained by the writer thread.
    pthread_mutex_t m;
    pthread_cond_t cv;
    uint8_t out[8192];
    size_t out_start;
    size_t out_len;
};
console_end_t con = {BOARD_CONSOLE_STDIO,      -1, -1, false, {}, false, PTHREAD_MUTEX_INITIALIZER,
                     PTHREAD_COND_INITIALIZER, {}, 0,  0};

void tx_sink(const uint8_t *data, size_t len) {
    pthread_mutex_lock(&con.m);
    for (size_t i = 0; i < len; i++) {
        while (con.out_len == sizeof(con.out)) {
            // Full: the host is slow; the board waits as on a full USB
            // endpoint (the writer gives up on a host that never reads).
            pthread_cond_wait(&con.cv, &con.m);
        }
        con.out[(con.out_start + con.out_len) % sizeof(con.out)] = data[i];
        con.out_len++;
    }
    pthread_cond_broadcast(&con.cv);
    pthread_mutex_unlock(&con.m);
}

// Writes all of data; false if the other side is gone or has not read for
// a long time (then the data is dropped, as a USB host that stopped reading
// loses it).
bool write_out(const uint8_t *data, size_t len) {
    int stalls = 0;
    while (len > 0) {
        ssize_t n = write(con.fd_out, data, len);
        if (n > 0) {
            data += n;
            len -= size_t(n);
            stalls = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p = {con.fd_out, POLLOUT, 0};
            if (poll(&p, 1, 100) == 0 && ++stalls >= 20) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

void *writer_thread(void *) {
    uint8_t chunk[1024];
    pthread_mutex_lock(&con.m);
    for (;;) {
        while (con.out_len == 0) {
            pthread_cond_wait(&con.cv, &con.m);
        }
        size_t n = 0;
        while (n < sizeof(chunk) && con.out_len > 0) {
            chunk[n++] = con.out[con.out_start];
            con.out_start = (con.out_start + 1) % sizeof(con.out);
            con.out_len--;
        }
        pthread_cond_broadcast(&con.cv);
        pthread_mutex_unlock(&con.m);
        write_out(chunk, n);
        pthread_mutex_lock(&con.m);
    }
    return nullptr;
}

void *reader_thread(void *) {
    uint8_t buf[64];
    for (;;) {
        size_t room = cdc_acm_rx_room();
        if (room == 0) {
            usleep(1000);
            continue;
        }
        pollfd p = {con.fd_in, POLLIN, 0};
        int r = poll(&p, 1, -1);
        if (r < 0) {
            continue;
        }
        ssize_t n = read(con.fd_in, buf, room < sizeof(buf) ? room : sizeof(buf));
        if (n > 0) {
            for (ssize_t i = 0; i < n; i++) {
                if (buf[i] == CONSOLE_POWER_OFF_KEY) {
                    cdc_acm_host_send(buf, size_t(i));
                    board_power_off(0);
                }
            }
            cdc_acm_host_send(buf, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (con.mode == BOARD_CONSOLE_PTY) {
            // No terminal program has the other side open: wait for one.
            usleep(20000);
            continue;
        }
        con.input_ended = true;
        cdc_acm_host_input_end();
        return nullptr;
    }
}

bool open_pty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        perror("ostrel: pseudo-terminal");
        return false;
    }
    // The line starts raw, as a USB serial port does: terminal programs set
    // it up as they like.
    const char *name = ptsname(m);
    int s = open(name, O_RDWR | O_NOCTTY);
    if (s >= 0) {
        termios t;
        if (tcgetattr(s, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(s, TCSANOW, &t);
        }
        close(s);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    con.fd_in = con.fd_out = m;
    return true;
}

}  // namespace

bool console_end_start(board_console_mode_t mode, int fd_in, int fd_out) {
    con.mode = mode;
    if (fd_in >= 0 && fd_out >= 0) {
        con.fd_in = fd_in;
        con.fd_out = fd_out;
    } else if (mode == BOARD_CONSOLE_PTY) {
        if (!open_pty()) {
            return false;
        }
    } else {
        con.fd_in = 0;
        con.fd_out = 1;
    }
    if (mode == BOARD_CONSOLE_TTY) {
        if (tcgetattr(0, &con.saved_termios) == 0) {
            con.saved_termios_valid = true;
            if (fd_in < 0) {
                termios raw = con.saved_termios;
                cfmakeraw(&raw);
                tcsetattr(0, TCSANOW, &raw);
            } else {
                // After a reset the terminal is already raw; the state to
                // restore at power-off was handed over.
                const char *v = getenv("OSTREL_BOARD_TERMIOS");
                if (v != nullptr && strlen(v) == 2 * sizeof(termios)) {
                    uint8_t *p = reinterpret_cast<uint8_t *>(&con.saved_termios);
                    for (size_t i = 0; i < sizeof(termios); i++) {
                        unsigned b;
                        sscanf(v + 2 * i, "%2x", &b);
                        p[i] = uint8_t(b);
                    }
                }
            }
            char hex[2 * sizeof(termios) + 1];
            const uint8_t *p = reinterpret_cast<const uint8_t *>(&con.saved_termios);
            for (size_t i = 0; i < sizeof(termios); i++) {
                snprintf(hex + 2 * i, 3, "%02x", p[i]);
            }
            setenv("OSTREL_BOARD_TERMIOS", hex, 1);
        }
    }
    if (mode == BOARD_CONSOLE_PTY && fd_in < 0) {
        printf("ostrel: console on %s\n", ptsname(con.fd_in));
        fflush(stdout);
    }
    cdc_acm_set_tx_sink(tx_sink);
    pthread_t t;
    platform_thread_create(&t, reader_thread, nullptr);
    platform_thread_create(&t, writer_thread, nullptr);
    return true;
}

int console_end_fd_in() {
    return con.fd_in;
}
int console_end_fd_out() {
    return con.fd_out;
}

void console_end_drain() {
    // Bounded: a host that does not read must not keep the board from
    // powering off or restarting. The count is read without the lock (this
    // may run in a fault handler, perhaps while the lock is held).
    for (int i = 0; i < 200; i++) {
        if (__atomic_load_n(&con.out_len, __ATOMIC_ACQUIRE) == 0) {
            break;
        }
        usleep(5000);
    }
    usleep(2000);
}

void console_end_restore() {
    console_end_drain();
    if (con.saved_termios_valid) {
        tcsetattr(0, TCSANOW, &con.saved_termios);
    }
}
