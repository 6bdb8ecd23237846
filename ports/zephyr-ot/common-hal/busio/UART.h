// The port's UART object: a platform UART device with a receive queue that
// the device's interrupt callback fills. The USB serial ports (console and
// data) are the same object with another type.
#pragma once

#include "ports/zephyr-ot/platform/device.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "shared-bindings/busio/UART.h"

struct busio_uart_obj_t {
    kv_obj_base_t base;
    const device *uart_device;  // null once deinitialised
    k_msgq msgq;
    char *msgq_buffer;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    volatile bool rx_paused;
    // Only the console turns the interrupt character into a
    // KeyboardInterrupt; the other ports carry every byte value as data.
    bool interrupt_char;
};

// Makes self a UART over dev with a receive queue of rx_size one-byte
// messages in rx_buffer (which must outlive the object).
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const kv_obj_type_t *type, const device *dev,
                                                 char *rx_buffer, uint32_t rx_size, bool interrupt_char);
// The receive callback every UART object registers with its device.
void common_hal_busio_uart_rx_callback(const device *dev, void *user_data);
