// busio.SPI: a bus of the board (board.SPI()); the port holds the object.
#pragma once

#include "py/obj.h"

struct busio_spi_obj_t;

// Room for the port's bus object inside a record that outlives the
// interpreter's heap (a display bus slot); the port asserts that its object
// fits.
constexpr size_t BUSIO_SPI_OBJ_ROOM = 96;

extern const kv_obj_type_t busio_spi_type;

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
// False on failure (OSError 5 for Python, after any pending exception).
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len);
// Tries to take the lock until it succeeds, timeout_ms passes or an
// exception is pending.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// Makes `room` (BUSIO_SPI_OBJ_ROOM bytes, word aligned) a bus object that
// drives the same controller as `from`, with its configuration, and marks
// `from` deinitialised. `from` must not hold the lock.
busio_spi_obj_t *common_hal_busio_spi_move(busio_spi_obj_t *from, void *room);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
