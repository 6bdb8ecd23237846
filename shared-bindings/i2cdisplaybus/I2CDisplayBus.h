// i2cdisplaybus.I2CDisplayBus.
#pragma once

#include "shared-module/displayio/bus_core.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

extern const kv_obj_type_t i2cdisplaybus_i2cdisplaybus_type;

// ValueError when nothing answers at device_address.
void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, kv_obj_t reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
// Unlike the function below, this one takes the typed object and reports nothing.
void i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self);

// False when there is no reset pin; the Python method turns that into a RuntimeError.
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(kv_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(kv_obj_t self);
// False when the bus cannot be taken now, so the caller must try again. After true, the caller
// must finish with end_transaction.
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(kv_obj_t self);
// Call it between begin_transaction and end_transaction; several sends may share one transaction.
void common_hal_i2cdisplaybus_i2cdisplaybus_send(kv_obj_t self, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select, const uint8_t *data,
                                                 uint32_t length);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(kv_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(kv_obj_t self);
