// A display bus over SPI: a data/command line, chip select and reset, or
// 9-bit three-wire SPI without a data/command line.
#pragma once

#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct fourwire_fourwire_obj_t {
    kv_obj_base_t base;
    busio_spi_obj_t *bus;  // the SPI object in use
    // The SPI object, when the one given lived on the interpreter's heap.
    alignas(8) uint8_t inline_bus[BUSIO_SPI_OBJ_ROOM];
    // The outputs, or null; own_* when this object made them (then they live
    // in the *_io records below).
    digitalio_digitalinout_obj_t *command;
    digitalio_digitalinout_obj_t *chip_select;
    digitalio_digitalinout_obj_t *reset;
    digitalio_digitalinout_obj_t command_io;
    digitalio_digitalinout_obj_t chip_select_io;
    digitalio_digitalinout_obj_t reset_io;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool own_command;
    bool own_chip_select;
    bool own_reset;
};
