// The port's SPI bus object.
#pragma once

#include "ports/zephyr-ot/platform/spi.h"
#include "shared-bindings/busio/SPI.h"

struct busio_spi_obj_t {
    kv_obj_base_t base;
    const device *spi_device;
    k_mutex mutex;
    bool has_lock;
    // Two slots, because the driver recognises settings by address: active_config, 0 or 1, picks
    // the current one.
    spi_config config[2];
    uint8_t active_config;
    k_poll_signal signal;
};

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const device *dev);
