// The hardware UART uart0: a 32-byte receive FIFO and a 32-byte transmit
// FIFO on a line that moves one frame (start bit, data bits, parity, stop
// bits) per frame time at the configured baud rate. The receive interrupt
// runs in interrupt context whenever a byte lands in the FIFO; a byte that
// finds the FIFO full is lost (overrun), as on the hardware. Polled output
// waits while the transmit FIFO is full, so a program writing faster than
// the line drains is held to the line's pace.
//
// The far end has a line speed of its own: a pseudo-terminal's, as the
// host program set it (pyserial's baudrate, a terminal program's speed).
// When the two ends disagree, each frame is received the way a UART
// receiver samples it: bit by bit in the middle of its own bit times, from
// the start bit's edge, so the bytes arrive garbled, as on real wires.
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "ports/zephyr-ot/platform/platform.h"
#include "ports/zephyr-ot/platform/uart.h"
#include "ports/zephyr-ot/platform/uart0_line.h"

namespace {

constexpr int FIFO_SIZE = 32;

struct fifo_t {
    uint8_t b[FIFO_SIZE];
    int start;
    int len;
};

bool fifo_put(fifo_t *f, uint8_t c) {
    if (f->len == FIFO_SIZE) {
        return false;
    }
    f->b[(f->start + f->len) % FIFO_SIZE] = c;
    f->len++;
    return true;
}

uint8_t fifo_take(fifo_t *f) {
    uint8_t c = f->b[f->start];
    f->start = (f->start + 1) % FIFO_SIZE;
    f->len--;
    return c;
}

struct uart0_t {
    pthread_mutex_t m;
    pthread_cond_t tx_cv;
    uart_config cfg;
    fifo_t rx;
    fifo_t tx;
    bool rx_enabled;
    uart_irq_callback_user_data_t cb;
    void *cb_data;
    int line_fd;
    bool tx_thread_started;
    uart0_stats_t stats;
};
uart0_t u = {PTHREAD_MUTEX_INITIALIZER,
             PTHREAD_COND_INITIALIZER,
             {115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE},
             {},
             {},
             false,
             nullptr,
             nullptr,
             -1,
             false,
             {}};

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleep_until(int64_t t) {
    timespec ts = {time_t(t / 1000000000), long(t % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// One frame's time on the line (called with the lock held).
int64_t frame_ns() {
    int bits = 1 + (u.cfg.data_bits == UART_CFG_DATA_BITS_7 ? 7 : 8) + (u.cfg.parity != UART_CFG_PARITY_NONE ? 1 : 0) +
               (u.cfg.stop_bits == UART_CFG_STOP_BITS_2 ? 2 : 1);
    return int64_t(bits) * 1000000000 / u.cfg.baudrate;
}

// The far end's line speed, or 0 when it cannot be told.
uint32_t far_end_baud(int fd) {
    termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        return 0;
    }
    static const struct {
        speed_t code;
        uint32_t baud;
    } speeds[] = {{B300, 300},         {B600, 600},         {B1200, 1200},       {B2400, 2400},      {B4800, 4800},
                  {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},    {B115200, 115200},
                  {B230400, 230400},   {B460800, 460800},   {B500000, 500000},   {B576000, 576000},  {B921600, 921600},
                  {B1000000, 1000000}, {B1500000, 1500000}, {B2000000, 2000000}, {B3000000, 3000000}};
    speed_t code = cfgetospeed(&t);
    for (const auto &s : speeds) {
        if (s.code == code) {
            return s.baud;
        }
    }
    return 0;
}

// The byte a receiver at rx_baud reads from a frame sent at tx_baud (data
// bits LSB first after the start bit, then the stop level).
uint8_t resample(uint8_t byte, int data_bits, uint32_t tx_baud, uint32_t rx_baud) {
    if (tx_baud == 0 || rx_baud == 0) {
        return byte;
    }
    uint32_t diff = tx_baud > rx_baud ? tx_baud - rx_baud : rx_baud - tx_baud;
    if (diff * 50 < tx_baud) {
        return byte;  // within 2%: every sample lands in its own bit
    }
    auto level_at = [&](double t) {
        int bit = int(t * tx_baud);  // 0 is the start bit
        if (bit == 0) {
            return 0;
        }
        if (bit <= data_bits) {
            return (byte >> (bit - 1)) & 1;
        }
        return 1;  // stop bit and idle line
    };
    uint8_t got = 0;
    for (int i = 0; i < data_bits; i++) {
        got = uint8_t(got | level_at((1.5 + i) / rx_baud) << i);
    }
    return got;
}

void rx_interrupt(void *) {
    pthread_mutex_lock(&u.m);
    bool run = u.rx_enabled && u.rx.len > 0 && u.cb != nullptr;
    uart_irq_callback_user_data_t cb = u.cb;
    void *data = u.cb_data;
    pthread_mutex_unlock(&u.m);
    if (run) {
        cb(&uart0_device, data);
    }
}

// Bytes arriving on RX: each lands in the FIFO one frame time after the one
// before it, and raises the receive interrupt.
void *rx_thread(void *) {
    int64_t line_free = 0;
    uint8_t buf[64];
    for (;;) {
        pollfd p = {u.line_fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            continue;
        }
        ssize_t n = read(u.line_fd, buf, sizeof(buf));
        if (n <= 0) {
            // No terminal program holds the other side open yet.
            usleep(20000);
            continue;
        }
        uint32_t far_baud = far_end_baud(u.line_fd);
        for (ssize_t i = 0; i < n; i++) {
            pthread_mutex_lock(&u.m);
            int64_t frame = frame_ns();
            uint32_t baud = u.cfg.baudrate;
            int data_bits = u.cfg.data_bits == UART_CFG_DATA_BITS_7 ? 7 : 8;
            pthread_mutex_unlock(&u.m);
            int64_t t = now_ns();
            line_free = (line_free > t ? line_free : t) + frame;
            sleep_until(line_free);
            uint8_t c = resample(buf[i], data_bits, far_baud, baud);
            pthread_mutex_lock(&u.m);
            u.stats.rx_bytes++;
            if (!fifo_put(&u.rx, c)) {
                u.stats.rx_overruns++;
            }
            pthread_mutex_unlock(&u.m);
            platform_run_as_isr(rx_interrupt, nullptr);
        }
    }
    return nullptr;
}

// The transmitter shifts one FIFO byte out per frame time.
void *tx_thread(void *) {
    int64_t line_free = 0;
    pthread_mutex_lock(&u.m);
    for (;;) {
        while (u.tx.len == 0) {
            pthread_cond_wait(&u.tx_cv, &u.m);
        }
        uint8_t c = u.tx.b[u.tx.start];
        int64_t t = now_ns();
        line_free = (line_free > t ? line_free : t) + frame_ns();
        int fd = u.line_fd;
        uint32_t baud = u.cfg.baudrate;
        int data_bits = u.cfg.data_bits == UART_CFG_DATA_BITS_7 ? 7 : 8;
        pthread_mutex_unlock(&u.m);
        sleep_until(line_free);
        if (fd >= 0) {
            c = resample(c, data_bits, baud, far_end_baud(fd));
            // A host end that does not read loses what does not fit.
            ssize_t w = write(fd, &c, 1);
            (void)w;
        }
        pthread_mutex_lock(&u.m);
        fifo_take(&u.tx);
        u.stats.tx_bytes++;
        pthread_cond_broadcast(&u.tx_cv);
    }
    return nullptr;
}

int u_callback_set(const device *, uart_irq_callback_user_data_t cb, void *user_data) {
    pthread_mutex_lock(&u.m);
    u.cb = cb;
    u.cb_data = user_data;
    pthread_mutex_unlock(&u.m);
    return 0;
}

void u_rx_enable(const device *) {
    pthread_mutex_lock(&u.m);
    u.rx_enabled = true;
    bool pending = u.rx.len > 0;
    pthread_mutex_unlock(&u.m);
    if (pending) {
        platform_run_as_isr(rx_interrupt, nullptr);
    }
}

void u_rx_disable(const device *) {
    pthread_mutex_lock(&u.m);
    u.rx_enabled = false;
    pthread_mutex_unlock(&u.m);
}

int u_rx_ready(const device *) {
    pthread_mutex_lock(&u.m);
    int ready = u.rx.len > 0;
    pthread_mutex_unlock(&u.m);
    return ready;
}

int u_fifo_read(const device *, uint8_t *rx_data, int size) {
    pthread_mutex_lock(&u.m);
    int n = 0;
    while (n < size && u.rx.len > 0) {
        rx_data[n++] = fifo_take(&u.rx);
    }
    pthread_mutex_unlock(&u.m);
    return n;
}

void u_poll_out(const device *, unsigned char c) {
    pthread_mutex_lock(&u.m);
    if (!u.tx_thread_started) {
        u.tx_thread_started = true;
        pthread_t t;
        platform_thread_create(&t, tx_thread, nullptr);
    }
    while (u.tx.len == FIFO_SIZE) {
        pthread_cond_wait(&u.tx_cv, &u.m);
    }
    fifo_put(&u.tx, c);
    pthread_cond_broadcast(&u.tx_cv);
    pthread_mutex_unlock(&u.m);
}

int u_configure(const device *, const uart_config *cfg) {
    // The divider reaches from 300 baud to the peripheral clock / 16.
    if (cfg->baudrate < 300 || cfg->baudrate > 7812500 || cfg->flow_ctrl != UART_CFG_FLOW_CTRL_NONE ||
        cfg->parity > UART_CFG_PARITY_EVEN ||
        (cfg->stop_bits != UART_CFG_STOP_BITS_1 && cfg->stop_bits != UART_CFG_STOP_BITS_2) ||
        (cfg->data_bits != UART_CFG_DATA_BITS_7 && cfg->data_bits != UART_CFG_DATA_BITS_8)) {
        return -EINVAL;
    }
    pthread_mutex_lock(&u.m);
    u.cfg = *cfg;
    pthread_mutex_unlock(&u.m);
    return 0;
}

int u_config_get(const device *, uart_config *cfg) {
    pthread_mutex_lock(&u.m);
    *cfg = u.cfg;
    pthread_mutex_unlock(&u.m);
    return 0;
}

const uart_driver_api uart0_api = {u_callback_set, u_rx_enable, u_rx_disable, u_rx_ready,
                                   u_fifo_read,    u_poll_out,  u_configure,  u_config_get};

}  // namespace

const device uart0_device = {"uart0", &uart0_api, &u};

void uart0_attach_line(int fd) {
    pthread_mutex_lock(&u.m);
    bool first = u.line_fd < 0;
    u.line_fd = fd;
    pthread_mutex_unlock(&u.m);
    if (first && fd >= 0) {
        pthread_t t;
        platform_thread_create(&t, rx_thread, nullptr);
    }
}

uart0_stats_t uart0_get_stats() {
    pthread_mutex_lock(&u.m);
    uart0_stats_t s = u.stats;
    s.baudrate = u.cfg.baudrate;
    pthread_mutex_unlock(&u.m);
    return s;
}
