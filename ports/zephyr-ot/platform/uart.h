// UART devices with interrupt-driven receive and polled output. The USB
// console (cdc_acm_0) is one of them.
#pragma once

#include <cstdint>

#include "ports/zephyr-ot/platform/device.h"

typedef void (*uart_irq_callback_user_data_t)(const device *dev, void *user_data);

int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data);
void uart_irq_rx_enable(const device *dev);
void uart_irq_rx_disable(const device *dev);
// Starts processing of pending interrupts; 1 when there is something to do.
int uart_irq_update(const device *dev);
int uart_irq_rx_ready(const device *dev);
// Reads up to size bytes of received data; returns the count.
int uart_fifo_read(const device *dev, uint8_t *rx_data, int size);
void uart_poll_out(const device *dev, unsigned char out_char);

// The USB console interface.
extern const device cdc_acm_0_device;
