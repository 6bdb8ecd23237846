// The USB console serial object: the console interface cdc_acm_0 as a UART
// with a 128-byte receive queue filled by the interrupt callback.
//
// The host program (`ostrel run`) has no board around it: there the console
// is the process's stdin and stdout (see host_console.h).
#include <cstring>

#include "ports/zephyr-ot/host_console.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/reboot.h"
#include "ports/zephyr-ot/platform/uart.h"
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"
#include "ports/zephyr-ot/supervisor/usb_cdc_serial.h"
#include "py/runtime.h"
#include "supervisor/port.h"

extern volatile int kv_interrupt_char;

namespace {
usb_cdc_serial_obj_t console_obj;
usb_cdc_serial_obj_t *usb_console;
}  // namespace

// Receive callback (system work-queue thread for the USB console; interrupt
// context for a hardware UART).
void usb_cdc_serial_rx_callback(const device *dev, void *user_data) {
    usb_cdc_serial_obj_t *self = static_cast<usb_cdc_serial_obj_t *>(user_data);
    bool got = false;
    while (uart_irq_update(dev) && uart_irq_rx_ready(dev)) {
        uint8_t c;
        if (uart_fifo_read(dev, &c, 1) != 1) {
            break;
        }
        got = true;
        if (int(c) == kv_interrupt_char) {
            k_msgq_purge(&self->msgq);
            kv_sched_keyboard_interrupt();
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        if (k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        }
    }
    if (got) {
        port_console_notify_input();
    }
}

void port_serial_init() {
    if (host_console_active()) {
        return;
    }
    usb_cdc_serial_obj_t *self = &console_obj;
    self->uart_device = &cdc_acm_0_device;
    self->msgq_buffer = static_cast<char *>(port_malloc(128, false));
    if (self->msgq_buffer == nullptr) {
        return;
    }
    k_msgq_init(&self->msgq, self->msgq_buffer, 1, 128);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    uart_irq_callback_user_data_set(self->uart_device, usb_cdc_serial_rx_callback, self);
    uart_irq_rx_enable(self->uart_device);
    usb_console = self;
}

bool port_serial_connected() {
    if (host_console_active()) {
        return true;
    }
    return usb_console != nullptr && device_is_ready(usb_console->uart_device);
}

size_t port_serial_bytes_available() {
    if (host_console_active()) {
        return host_console_bytes_available();
    }
    return usb_console != nullptr ? k_msgq_num_used_get(&usb_console->msgq) : 0;
}

char port_serial_read() {
    if (host_console_active()) {
        return char(host_console_read());
    }
    if (usb_console == nullptr) {
        return char(0xff);
    }
    uint8_t c;
    if (k_msgq_get(&usb_console->msgq, &c, usb_console->timeout) != 0) {
        return char(0xff);
    }
    usb_console->rx_paused = false;
    return char(c);
}

void port_serial_write_substring(const char *text, size_t length) {
    if (host_console_active()) {
        host_console_write(text, length);
        return;
    }
    if (usb_console == nullptr) {
        return;
    }
    for (size_t i = 0; i < length; i++) {
        uart_poll_out(usb_console->uart_device, static_cast<unsigned char>(text[i]));
    }
}

// The host program's stdin ends with Ctrl-D instead (host_console).
bool port_serial_input_finished() {
    return !host_console_active() && cdc_acm_host_input_ended();
}

void port_power_off() {
    sys_poweroff();
}
