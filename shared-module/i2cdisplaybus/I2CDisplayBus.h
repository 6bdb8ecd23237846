// A display bus over I2C: each transfer starts with a control byte that says
// whether commands or data follow.
#pragma once

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    kv_obj_base_t base;
    busio_i2c_obj_t *bus;  // the I2C object in use
    // The I2C object, when the one given lived on the interpreter's heap.
    alignas(8) uint8_t inline_bus[BUSIO_I2C_OBJ_ROOM];
    digitalio_digitalinout_obj_t *reset;  // null without a reset line
    digitalio_digitalinout_obj_t reset_io;
    uint16_t address;
    bool own_reset;
};
