// UART devices with interrupt-driven receive and polled output: the board's
// hardware UART (uart0, interrupt context) and the two USB CDC-ACM
// interfaces (cdc_acm_0 console, cdc_acm_1 data; their callbacks run in the
// system work-queue thread). Each device's api is a uart_driver_api; the
// functions below dispatch through it.
#pragma once

#include <cstdint>

#include "ports/zephyr-ot/platform/device.h"

typedef void (*uart_irq_callback_user_data_t)(const device *dev, void *user_data);

enum uart_config_parity : uint8_t {
    UART_CFG_PARITY_NONE = 0,
    UART_CFG_PARITY_ODD = 1,
    UART_CFG_PARITY_EVEN = 2,
};
enum uart_config_stop_bits : uint8_t {
    UART_CFG_STOP_BITS_1 = 1,
    UART_CFG_STOP_BITS_2 = 3,
};
enum uart_config_data_bits : uint8_t {
    UART_CFG_DATA_BITS_7 = 2,
    UART_CFG_DATA_BITS_8 = 3,
};
enum uart_config_flow_control : uint8_t {
    UART_CFG_FLOW_CTRL_NONE = 0,
};

struct uart_config {
    uint32_t baudrate;
    uint8_t parity;
    uint8_t stop_bits;
    uint8_t data_bits;
    uint8_t flow_ctrl;
};

struct uart_driver_api {
    int (*irq_callback_set)(const device *dev, uart_irq_callback_user_data_t cb, void *user_data);
    void (*irq_rx_enable)(const device *dev);
    void (*irq_rx_disable)(const device *dev);
    int (*irq_rx_ready)(const device *dev);
    int (*fifo_read)(const device *dev, uint8_t *rx_data, int size);
    void (*poll_out)(const device *dev, unsigned char out_char);
    int (*configure)(const device *dev, const uart_config *cfg);
    int (*config_get)(const device *dev, uart_config *cfg);
};

int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data);
void uart_irq_rx_enable(const device *dev);
void uart_irq_rx_disable(const device *dev);
// Starts processing of pending interrupts; 1 when there is something to do.
int uart_irq_update(const device *dev);
int uart_irq_rx_ready(const device *dev);
// Reads up to size bytes of received data; returns the count.
int uart_fifo_read(const device *dev, uint8_t *rx_data, int size);
// Blocks while the transmitter has no room.
void uart_poll_out(const device *dev, unsigned char out_char);
// 0, -EINVAL for a setting the device cannot take, -ENOSYS when the device
// has no line settings.
int uart_configure(const device *dev, const uart_config *cfg);
int uart_config_get(const device *dev, uart_config *cfg);

// The hardware UART on TX/RX (GPIO 0 and 1).
extern const device uart0_device;
// The USB console interface.
extern const device cdc_acm_0_device;
// The USB data interface.
extern const device cdc_acm_1_device;
