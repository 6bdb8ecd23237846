// The USB console interface cdc_acm_0 as a UART device: received data waits
// in the class's own buffer and the interrupt callback, run from the system
// work-queue thread, reads it out; output is polled byte by byte.
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"

#include <pthread.h>

#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/uart.h"

namespace {

constexpr size_t RX_BUFFER_SIZE = 256;

void run_callback(k_work *);
void run_callback_entry(k_work *w) {
    run_callback(w);
}

struct cdc_acm_t {
    pthread_mutex_t m;
    uint8_t rx[RX_BUFFER_SIZE];
    size_t rx_start;
    size_t rx_len;
    bool rx_enabled;
    uart_irq_callback_user_data_t cb;
    void *cb_data;
    k_work work;
    void (*tx_sink)(const uint8_t *, size_t);
};
bool host_input_ended;
cdc_acm_t acm = {
    PTHREAD_MUTEX_INITIALIZER, {}, 0, 0, false, nullptr, nullptr, {run_callback_entry, nullptr, false}, nullptr};

void run_callback(k_work *) {
    // The callback reads the buffer out; it runs again while data remains
    // and receiving stays enabled.
    for (;;) {
        pthread_mutex_lock(&acm.m);
        bool pending = acm.rx_len > 0 && acm.rx_enabled && acm.cb != nullptr;
        uart_irq_callback_user_data_t cb = acm.cb;
        void *data = acm.cb_data;
        pthread_mutex_unlock(&acm.m);
        if (!pending) {
            return;
        }
        cb(&cdc_acm_0_device, data);
    }
}

}  // namespace

const device cdc_acm_0_device = {"cdc_acm_0", nullptr, &acm};

size_t cdc_acm_rx_room() {
    pthread_mutex_lock(&acm.m);
    size_t room = RX_BUFFER_SIZE - acm.rx_len;
    pthread_mutex_unlock(&acm.m);
    return room;
}

size_t cdc_acm_host_send(const uint8_t *data, size_t len) {
    pthread_mutex_lock(&acm.m);
    size_t n = 0;
    while (n < len && acm.rx_len < RX_BUFFER_SIZE) {
        acm.rx[(acm.rx_start + acm.rx_len) % RX_BUFFER_SIZE] = data[n++];
        acm.rx_len++;
    }
    pthread_mutex_unlock(&acm.m);
    if (n > 0) {
        k_work_submit(&acm.work);
    }
    return n;
}

void cdc_acm_set_tx_sink(void (*sink)(const uint8_t *data, size_t len)) {
    acm.tx_sink = sink;
}

int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    if (dev != &cdc_acm_0_device) {
        return -1;
    }
    pthread_mutex_lock(&acm.m);
    acm.cb = cb;
    acm.cb_data = user_data;
    pthread_mutex_unlock(&acm.m);
    return 0;
}

void uart_irq_rx_enable(const device *dev) {
    if (dev != &cdc_acm_0_device) {
        return;
    }
    pthread_mutex_lock(&acm.m);
    acm.rx_enabled = true;
    bool pending = acm.rx_len > 0;
    pthread_mutex_unlock(&acm.m);
    if (pending) {
        k_work_submit(&acm.work);
    }
}

void uart_irq_rx_disable(const device *dev) {
    if (dev == &cdc_acm_0_device) {
        pthread_mutex_lock(&acm.m);
        acm.rx_enabled = false;
        pthread_mutex_unlock(&acm.m);
    }
}

int uart_irq_update(const device *) {
    return 1;
}

int uart_irq_rx_ready(const device *dev) {
    if (dev != &cdc_acm_0_device) {
        return 0;
    }
    pthread_mutex_lock(&acm.m);
    int ready = acm.rx_len > 0 && acm.rx_enabled;
    pthread_mutex_unlock(&acm.m);
    return ready;
}

int uart_fifo_read(const device *dev, uint8_t *rx_data, int size) {
    if (dev != &cdc_acm_0_device) {
        return 0;
    }
    pthread_mutex_lock(&acm.m);
    int n = 0;
    while (n < size && acm.rx_len > 0) {
        rx_data[n++] = acm.rx[acm.rx_start];
        acm.rx_start = (acm.rx_start + 1) % RX_BUFFER_SIZE;
        acm.rx_len--;
    }
    pthread_mutex_unlock(&acm.m);
    return n;
}

void uart_poll_out(const device *dev, unsigned char out_char) {
    if (dev == &cdc_acm_0_device && acm.tx_sink != nullptr) {
        acm.tx_sink(&out_char, 1);
    }
}

bool device_is_ready(const device *dev) {
    return dev != nullptr;
}

void cdc_acm_host_input_end() {
    host_input_ended = true;
}

bool cdc_acm_host_input_ended() {
    if (!host_input_ended) {
        return false;
    }
    pthread_mutex_lock(&acm.m);
    bool empty = acm.rx_len == 0;
    pthread_mutex_unlock(&acm.m);
    return empty;
}
