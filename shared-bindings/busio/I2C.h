// busio.I2C: a bus of the board (board.I2C()); the port holds the object.
#pragma once

#include "py/obj.h"

struct busio_i2c_obj_t;

// Room for the port's bus object inside a record that outlives the
// interpreter's heap (a display bus slot); the port asserts that its object
// fits.
constexpr size_t BUSIO_I2C_OBJ_ROOM = 64;

extern const kv_obj_type_t busio_i2c_type;

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
// 0 or a positive errno (5, 16, 95).
uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out, size_t out_len,
                                        uint8_t *in, size_t in_len);
// As common_hal_busio_spi_move, for BUSIO_I2C_OBJ_ROOM bytes.
busio_i2c_obj_t *common_hal_busio_i2c_move(busio_i2c_obj_t *from, void *room);
