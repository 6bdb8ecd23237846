// busio.UART: the board's serial port (board.UART()); the USB serial ports
// of usb_cdc are the same object. Constructing one from pins is not
// supported on this port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct busio_uart_obj_t;

extern const kv_obj_type_t busio_uart_type;

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
void common_hal_busio_uart_deinit(busio_uart_obj_t *self);
// Up to len bytes, each waited for up to the timeout; stops at the first
// that does not arrive, or when an exception is pending (the caller raises
// it). Returns the count.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
// Every byte with the device's blocking output; returns len.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; a negative value means wait for ever (and reads back as -1).
kv_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, kv_float_t seconds);
kv_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, kv_float_t seconds);
// 0 when the device has no line settings (a USB serial port).
uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self);
// False when the device cannot run at that rate.
bool common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate);
bool common_hal_busio_uart_ready(busio_uart_obj_t *self);
