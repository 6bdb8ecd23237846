// The port's I2C bus object.
#pragma once

#include "ports/zephyr-ot/platform/device.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "shared-bindings/busio/I2C.h"

struct busio_i2c_obj_t {
    kv_obj_base_t base;
    const device *i2c_device;
    k_mutex mutex;
    // True while the mutex is held through this object; try_lock and unlock keep the two in step.
    bool has_lock;
};

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *dev);
