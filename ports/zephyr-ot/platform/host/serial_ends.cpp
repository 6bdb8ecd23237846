// Pseudo-terminals for the hardware UART and the USB data port. The UART's
// pty is its pair of wires (the UART model paces both directions); the data
// port's pty is a USB host's serial device: the reader offers bytes to the
// CDC-ACM class only while it has room and only once the USB start-up has
// registered the interface.
#include "ports/zephyr-ot/platform/host/serial_ends.h"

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
#include "ports/zephyr-ot/platform/uart0_line.h"
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"

namespace {

struct end_t {
    int fd;
    char path[64];
    volatile bool stalled;
};
end_t uart_end = {-1, "", false};
end_t data_end = {-1, "", false};

bool open_pty(end_t *e, int handed_over) {
    int m = handed_over;
    if (m < 0) {
        m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
            perror("ostrel: pseudo-terminal");
            return false;
        }
        // Raw, as a serial port starts: terminal programs set it up.
        int s = open(ptsname(m), O_RDWR | O_NOCTTY);
        if (s >= 0) {
            termios t;
            if (tcgetattr(s, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(s, TCSANOW, &t);
            }
            close(s);
        }
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    e->fd = m;
    const char *name = ptsname(m);
    snprintf(e->path, sizeof(e->path), "%s", name != nullptr ? name : "");
    return true;
}

void announce(const char *what, const char *port, const end_t *e, bool fresh, bool to_stderr) {
    if (fresh) {
        FILE *f = to_stderr ? stderr : stdout;
        fprintf(f, "ostrel: %s on %s\n", what, e->path);
        fflush(f);
    }
    char fields[128];
    snprintf(fields, sizeof(fields), "\"port\":\"%s\",\"path\":\"%s\"", port, e->path);
    board_event("serial_port", fields);
}

void data_tx_sink(const uint8_t *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(data_end.fd, data, len);
        if (n > 0) {
            data += n;
            len -= size_t(n);
            data_end.stalled = false;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN && !data_end.stalled) {
            // A host that stops reading holds the port back for a while,
            // then loses what it does not read.
            pollfd p = {data_end.fd, POLLOUT, 0};
            if (poll(&p, 1, 500) > 0) {
                continue;
            }
            data_end.stalled = true;
        }
        return;
    }
}

void *data_reader(void *) {
    uint8_t buf[64];
    for (;;) {
        if (!cdc_acm_class_registered(CDC_ACM_DATA)) {
            // The port does not exist for the host yet.
            usleep(50000);
            continue;
        }
        size_t room = cdc_acm_rx_room(CDC_ACM_DATA);
        if (room == 0) {
            usleep(1000);
            continue;
        }
        pollfd p = {data_end.fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = read(data_end.fd, buf, room < sizeof(buf) ? room : sizeof(buf));
        if (n > 0) {
            cdc_acm_host_send(buf, size_t(n), CDC_ACM_DATA);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // No terminal program holds the other side open yet.
            usleep(20000);
        }
    }
    return nullptr;
}

}  // namespace

bool serial_end_uart_start(int fd, bool announce_to_stderr) {
    if (!open_pty(&uart_end, fd)) {
        return false;
    }
    announce("UART0", "uart0", &uart_end, fd < 0, announce_to_stderr);
    uart0_attach_line(uart_end.fd);
    return true;
}

bool serial_end_data_start(int fd, bool announce_to_stderr) {
    if (!open_pty(&data_end, fd)) {
        return false;
    }
    announce("data port", "cdc_acm_1", &data_end, fd < 0, announce_to_stderr);
    cdc_acm_set_tx_sink(data_tx_sink, CDC_ACM_DATA);
    pthread_t t;
    platform_thread_create(&t, data_reader, nullptr);
    return true;
}

int serial_end_uart_fd() {
    return uart_end.fd;
}
int serial_end_data_fd() {
    return data_end.fd;
}
const char *serial_end_uart_path() {
    return uart_end.path;
}
const char *serial_end_data_path() {
    return data_end.path;
}
