// The processor's GPIO bank: per-pin direction and level. Outputs drive the
// models wired to them; inputs read what the outside world sets.
#include "ports/zephyr-ot/platform/gpio.h"

#include <cerrno>

#include "ports/zephyr-ot/platform/devices/status_led.h"

namespace {

struct pin_state_t {
    bool output;
    bool level;
};
pin_state_t pins[GPIO_PIN_COUNT];

void notify(gpio_pin_t pin) {
    if (pin == STATUS_LED_GPIO) {
        status_led_model_pin_changed(pins[pin].level, pins[pin].output);
    }
}

}  // namespace

const device gpio0_device = {"gpio0", nullptr, pins};

int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (port != &gpio0_device || pin >= GPIO_PIN_COUNT) {
        return -EINVAL;
    }
    pin_state_t &p = pins[pin];
    p.output = (flags & GPIO_OUTPUT) != 0;
    if (flags & GPIO_OUTPUT_INIT_HIGH) {
        p.level = true;
    } else if (flags & GPIO_OUTPUT_INIT_LOW) {
        p.level = false;
    }
    notify(pin);
    return 0;
}

int gpio_pin_set(const device *port, gpio_pin_t pin, int value) {
    if (port != &gpio0_device || pin >= GPIO_PIN_COUNT) {
        return -EINVAL;
    }
    pins[pin].level = value != 0;
    notify(pin);
    return 0;
}

int gpio_pin_get(const device *port, gpio_pin_t pin) {
    if (port != &gpio0_device || pin >= GPIO_PIN_COUNT) {
        return -EINVAL;
    }
    return pins[pin].level ? 1 : 0;
}
