// DigitalInOut over the platform's GPIO driver.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "ports/zephyr-ot/platform/gpio.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "py/objmodule.h"

// Drives one pin through the GPIO driver and keeps its direction, pull, drive mode and last
// written level in the object, where the getters find them; only the level of an input is read
// from the port. Construction binds the pin and makes it an input. The switch functions record the
// new direction and leave the hardware set-up to set_pull or set_drive_mode. A null pin marks the
// object as deinitialised, and the functions that reach the hardware use it unchecked, so callers
// test deinited first.
KV_REGISTER_MODULE(KV_QSTR_digitalio, kv_module_digitalio);

namespace {

// Each configuration is active high, so the logical level that gpio_pin_set takes and the raw
// level that get_value reads mean the same.
int configure(digitalio_digitalinout_obj_t *self, gpio_flags_t flags) {
    return gpio_pin_configure(self->pin->port, self->pin->number, flags | GPIO_ACTIVE_HIGH);
}

}  // namespace

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        return DIGITALINOUT_PIN_BUSY;
    }
    // The pin must be set before configure, which takes the port and number from it.
    self->pin = pin;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
    self->direction = DIRECTION_INPUT;
    if (configure(self, GPIO_INPUT) != 0) {
        // Null again, so that an object whose set-up failed reads as deinitialised.
        self->pin = nullptr;
        return DIGITALINOUT_PIN_BUSY;
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}

// Only drops the pin; the hardware keeps its last configuration until something else sets it.
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    self->pin = nullptr;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    return common_hal_digitalio_digitalinout_set_pull(self, pull);
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    digitalinout_result_t r = common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    if (r != DIGITALINOUT_OK) {
        return r;
    }
    // The configuration above drives the level held in self->value, so the requested level needs
    // its own write after it.
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int r = gpio_pin_set(self->pin->port, self->pin->number, value ? 1 : 0);
    if (r != 0) {
        printk("Failed to set value %d\n", r);
    }
    self->value = value;
}

// An output answers with the level last written, not the one on the wire: an open-drain pin set
// high reads true even while something outside holds it low.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    gpio_port_value_t raw;
    // A failed read gives false, which the caller cannot tell from a low pin.
    if (gpio_port_get_raw(self->pin->port, &raw) != 0) {
        return false;
    }
    // The port value holds one bit a pin; for pin 13 the shift brings bit 13 down to bit 0.
    return (raw >> self->pin->number) & 1u;
}

digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    // The pin keeps the level last written while its drive changes.
    gpio_flags_t flags = GPIO_OUTPUT | (self->value ? GPIO_OUTPUT_INIT_HIGH : GPIO_OUTPUT_INIT_LOW);
    if (drive_mode == DRIVE_MODE_OPEN_DRAIN) {
        flags |= GPIO_OPEN_DRAIN;
    }
    int r = configure(self, flags);
    if (r != 0) {
        printk("Failed to set drive mode %d\n", r);
        return DIGITALINOUT_PIN_BUSY;
    }
    // Recorded only once the driver has accepted it, so a failure leaves the old mode in place.
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

// Configures the pin as an input whatever the recorded direction, so it belongs to input pins.
// PULL_NONE adds no flag, and a refusal by the driver is reported as an invalid pull, with the old
// pull kept.
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    gpio_flags_t flags = GPIO_INPUT;
    if (pull == PULL_UP) {
        flags |= GPIO_PULL_UP;
    } else if (pull == PULL_DOWN) {
        flags |= GPIO_PULL_DOWN;
    }
    if (configure(self, flags) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
