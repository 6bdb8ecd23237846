// digitalio.DigitalInOut: one pin as a digital input or output.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

// Defines the state of a digital pin object and the port functions that act on it. The caller
// provides the object's storage, construct ties it to a pin, and the switch functions then choose
// input with a pull or output with a level and drive mode. Operations that can be refused return a
// digitalinout_result_t, so turning a refusal into a Python error is left to the caller.
enum digitalio_direction_t { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 };
enum digitalio_drive_mode_t { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 };
enum digitalio_pull_t { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 };
// OK is 0, so a plain truth test on a result is true for failure, not success.
enum digitalinout_result_t { DIGITALINOUT_OK = 0, DIGITALINOUT_PIN_BUSY = 1, DIGITALINOUT_INVALID_PULL = 2 };

// Begins with the base so that a pointer to it can serve as a Python object.
struct digitalio_digitalinout_obj_t {
    kv_obj_base_t base;
    const mcu_pin_obj_t *pin;  // null when deinitialised
    digitalio_direction_t direction;
    bool value;  // the last level written
    digitalio_drive_mode_t drive_mode;
    digitalio_pull_t pull;
};

extern const kv_obj_type_t digitalio_digitalinout_type;
extern const kv_obj_type_t digitalio_direction_type;
extern const kv_obj_type_t digitalio_drive_mode_type;
extern const kv_obj_type_t digitalio_pull_type;
extern const kv_obj_module_t kv_module_digitalio;

// Fills in an object that already exists; the result must be checked before the object is used,
// since the pin may be busy.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
// Takes the first level together with the drive mode, so the caller needs no separate set_value
// call.
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);
