// Processor pins: constant objects naming a pin of a GPIO controller.
#pragma once

#include "py/obj.h"

struct device;

struct mcu_pin_obj_t {
    kv_obj_base_t base;
    const device *port;  // the platform GPIO controller
    uint8_t number;      // the pin on that controller
};

extern const kv_obj_type_t mcu_pin_type;

// TypeError naming arg_name unless obj is a Pin.
const mcu_pin_obj_t *validate_obj_is_pin(kv_obj_t obj, qstr arg_name);
const mcu_pin_obj_t *validate_obj_is_free_pin(kv_obj_t obj, qstr arg_name);
// None gives null.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(kv_obj_t obj, qstr arg_name);
void assert_pin_free(const mcu_pin_obj_t *pin);

// The port's side.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
// The pin's first name in the board's table (0 when it has none), and its
// name in the processor's table.
qstr common_hal_mcu_pin_board_name(const mcu_pin_obj_t *pin);
qstr common_hal_mcu_pin_mcu_name(const mcu_pin_obj_t *pin);
