// fourwire.FourWire.
#pragma once

#include "shared-module/displayio/bus_core.h"
#include "shared-module/fourwire/FourWire.h"

extern const kv_obj_type_t fourwire_fourwire_type;

// Each pin argument is null, a pin or a DigitalInOut (pin_obj).
void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, kv_obj_t command,
                                            kv_obj_t chip_select, kv_obj_t reset, uint32_t baudrate, uint8_t polarity,
                                            uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
// Moves what lives on the interpreter's heap (the SPI object, outputs the
// program made) into this record, which outlives the heap.
void fourwire_fourwire_reset(fourwire_fourwire_obj_t *self);

// The bus operations (display_bus_* signatures).
bool common_hal_fourwire_fourwire_reset(kv_obj_t self);
bool common_hal_fourwire_fourwire_bus_free(kv_obj_t self);
bool common_hal_fourwire_fourwire_begin_transaction(kv_obj_t self);
void common_hal_fourwire_fourwire_send(kv_obj_t self, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t length);
void common_hal_fourwire_fourwire_end_transaction(kv_obj_t self);
void common_hal_fourwire_fourwire_collect_ptrs(kv_obj_t self);
