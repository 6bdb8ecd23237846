// rotaryio.IncrementalEncoder: counts a quadrature encoder's steps.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

// Sets out what a port provides for a quadrature encoder. The struct is left incomplete, so the
// binding allocates it by the size function and handles it by pointer. Calls run from construct,
// through position and divisor, to deinit.
struct rotaryio_incrementalencoder_obj_t;

extern const kv_obj_type_t rotaryio_incrementalencoder_type;
extern const kv_obj_module_t kv_module_rotaryio;

// The object's size, for the binding's allocation.
size_t common_hal_rotaryio_incrementalencoder_size();
// The pins are two different, free ones; the binding checks this.
void common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                      const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b);
void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self);
bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self);
kv_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self);
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, kv_int_t position);
kv_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self);
// The binding passes only divisors from 1 to 127.
void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, kv_int_t divisor);
