// The USB CDC-ACM interfaces cdc_acm_0 (console) and cdc_acm_1 (data) as
// UART devices: received data waits in the class's own buffer and the
// interrupt callback, run from the system work-queue thread, reads it out;
// output is polled byte by byte.
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"

#include <pthread.h>

#include <cerrno>

#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/uart.h"

namespace {

// Capacity of each receive ring; positions in it are taken modulo this value.
constexpr size_t RX_BUFFER_SIZE = 256;

// State of one port. The receive buffer is a ring: rx_start indexes the oldest byte, rx_len counts
// the bytes held, and the next free slot is (rx_start + rx_len) % RX_BUFFER_SIZE. The mutex m
// guards the ring, rx_enabled and the callback with its argument.
struct cdc_acm_t {
    pthread_mutex_t m;
    uint8_t rx[RX_BUFFER_SIZE];
    size_t rx_start;
    size_t rx_len;
    bool rx_enabled;
    bool registered;
    uart_irq_callback_user_data_t cb;
    void *cb_data;
    k_work work;
    // Runs on the thread that polls output out, with one byte per call; while null, output is
    // dropped.
    void (*tx_sink)(const uint8_t *, size_t);
    const device *dev;
};

void run_callback(k_work *w);

// Indexed by cdc_acm_iface_t, so the console entry must stay first. The initialisers are
// positional and must follow the field order of cdc_acm_t.
cdc_acm_t acm[2] = {
    {PTHREAD_MUTEX_INITIALIZER,
     {},
     0,
     0,
     false,
     false,
     nullptr,
     nullptr,
     {run_callback, nullptr, false},
     nullptr,
     &cdc_acm_0_device},
    {PTHREAD_MUTEX_INITIALIZER,
     {},
     0,
     0,
     false,
     false,
     nullptr,
     nullptr,
     {run_callback, nullptr, false},
     nullptr,
     &cdc_acm_1_device},
};
// Latched: set once by cdc_acm_host_input_end() and not cleared afterwards.
bool host_input_ended;

cdc_acm_t *of(const device *dev) {
    return static_cast<cdc_acm_t *>(dev->data);
}

// The handler gets only the work item, so the item's address tells which port it belongs to.
void run_callback(k_work *w) {
    cdc_acm_t *a = &acm[0].work == w ? &acm[0] : &acm[1];
    // The callback reads the buffer out; it runs again while data remains
    // and receiving stays enabled.
    for (;;) {
        pthread_mutex_lock(&a->m);
        bool pending = a->rx_len > 0 && a->rx_enabled && a->cb != nullptr;
        // Copied under the lock so that the function and its argument always belong together, even
        // if acm_callback_set() runs meanwhile.
        uart_irq_callback_user_data_t cb = a->cb;
        void *data = a->cb_data;
        pthread_mutex_unlock(&a->m);
        if (!pending) {
            return;
        }
        // Called with the mutex released, because the callback uses acm_rx_ready() and
        // acm_fifo_read(), which lock it themselves. The callback must read something or disable
        // receiving, otherwise this loop does not end.
        cb(a->dev, data);
    }
}

int acm_callback_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    cdc_acm_t *a = of(dev);
    pthread_mutex_lock(&a->m);
    a->cb = cb;
    a->cb_data = user_data;
    pthread_mutex_unlock(&a->m);
    return 0;
}

void acm_rx_enable(const device *dev) {
    cdc_acm_t *a = of(dev);
    pthread_mutex_lock(&a->m);
    a->rx_enabled = true;
    bool pending = a->rx_len > 0;
    pthread_mutex_unlock(&a->m);
    // Bytes that came in while receiving was disabled had their work item run without calling the
    // callback, so they are announced again here.
    if (pending) {
        k_work_submit(&a->work);
    }
}

void acm_rx_disable(const device *dev) {
    cdc_acm_t *a = of(dev);
    pthread_mutex_lock(&a->m);
    a->rx_enabled = false;
    pthread_mutex_unlock(&a->m);
}

int acm_rx_ready(const device *dev) {
    cdc_acm_t *a = of(dev);
    pthread_mutex_lock(&a->m);
    int ready = a->rx_len > 0 && a->rx_enabled;
    pthread_mutex_unlock(&a->m);
    return ready;
}

int acm_fifo_read(const device *dev, uint8_t *rx_data, int size) {
    cdc_acm_t *a = of(dev);
    pthread_mutex_lock(&a->m);
    int n = 0;
    // With rx_start 254, rx_len 4 and size 3, this takes slots 254, 255 and 0, leaving rx_start 1
    // and rx_len 1. An empty ring gives 0.
    while (n < size && a->rx_len > 0) {
        rx_data[n++] = a->rx[a->rx_start];
        a->rx_start = (a->rx_start + 1) % RX_BUFFER_SIZE;
        a->rx_len--;
    }
    pthread_mutex_unlock(&a->m);
    return n;
}

void acm_poll_out(const device *dev, unsigned char out_char) {
    cdc_acm_t *a = of(dev);
    if (a->registered && a->tx_sink != nullptr) {
        a->tx_sink(&out_char, 1);
    }
}

// The line coding a host sets has no effect on a USB serial port.
int acm_configure(const device *, const uart_config *cfg) {
    return cfg->baudrate == 0 ? -EINVAL : 0;
}

// Reports fixed settings, whatever acm_configure() was given.
int acm_config_get(const device *, uart_config *cfg) {
    *cfg =
        uart_config{115200, UART_CFG_PARITY_NONE, UART_CFG_STOP_BITS_1, UART_CFG_DATA_BITS_8, UART_CFG_FLOW_CTRL_NONE};
    return 0;
}

const uart_driver_api acm_api = {acm_callback_set, acm_rx_enable, acm_rx_disable, acm_rx_ready,
                                 acm_fifo_read,    acm_poll_out,  acm_configure,  acm_config_get};

}  // namespace

const device cdc_acm_0_device = {"cdc_acm_0", &acm_api, &acm[0]};
const device cdc_acm_1_device = {"cdc_acm_1", &acm_api, &acm[1]};

void cdc_acm_class_register(cdc_acm_iface_t iface) {
    acm[iface].registered = true;
}

bool cdc_acm_class_registered(cdc_acm_iface_t iface) {
    return acm[iface].registered;
}

size_t cdc_acm_rx_room(cdc_acm_iface_t iface) {
    cdc_acm_t *a = &acm[iface];
    pthread_mutex_lock(&a->m);
    size_t room = RX_BUFFER_SIZE - a->rx_len;
    pthread_mutex_unlock(&a->m);
    return room;
}

size_t cdc_acm_host_send(const uint8_t *data, size_t len, cdc_acm_iface_t iface) {
    cdc_acm_t *a = &acm[iface];
    pthread_mutex_lock(&a->m);
    size_t n = 0;
    // Stops when the ring is full instead of overwriting unread bytes: 300 bytes sent to an empty
    // ring store 256, and the caller must offer the other 44 again. With rx_start 250 and rx_len
    // 10, the next byte goes to slot 260 % 256 = 4.
    while (n < len && a->rx_len < RX_BUFFER_SIZE) {
        a->rx[(a->rx_start + a->rx_len) % RX_BUFFER_SIZE] = data[n++];
        a->rx_len++;
    }
    pthread_mutex_unlock(&a->m);
    if (n > 0) {
        k_work_submit(&a->work);
    }
    return n;
}

void cdc_acm_set_tx_sink(void (*sink)(const uint8_t *data, size_t len), cdc_acm_iface_t iface) {
    acm[iface].tx_sink = sink;
}

void cdc_acm_host_input_end() {
    host_input_ended = true;
}

bool cdc_acm_host_input_ended() {
    if (!host_input_ended) {
        return false;
    }
    pthread_mutex_lock(&acm[0].m);
    bool empty = acm[0].rx_len == 0;
    pthread_mutex_unlock(&acm[0].m);
    return empty;
}
