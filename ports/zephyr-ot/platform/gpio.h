// GPIO pins of the processor's single bank.
#pragma once

#include <cstdint>

#include "ports/zephyr-ot/platform/device.h"

typedef uint32_t gpio_flags_t;
typedef uint8_t gpio_pin_t;

enum : gpio_flags_t {
    GPIO_INPUT = 1u << 16,
    GPIO_OUTPUT = 1u << 17,
    GPIO_OUTPUT_INIT_LOW = 1u << 18,
    GPIO_OUTPUT_INIT_HIGH = 1u << 19,
    GPIO_PULL_UP = 1u << 4,
    GPIO_PULL_DOWN = 1u << 5,
    GPIO_SINGLE_ENDED = 1u << 1,
    GPIO_LINE_OPEN_DRAIN = 1u << 2,
    GPIO_OPEN_DRAIN = GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN,
    GPIO_ACTIVE_HIGH = 0,
    GPIO_DISCONNECTED = 0,
    GPIO_OUTPUT_LOW = GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW,
    GPIO_OUTPUT_HIGH = GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH,
};

constexpr int GPIO_PIN_COUNT = 30;
extern const device gpio0_device;

// Errors are negative errno values: -EINVAL for a pin outside the bank,
// -ENOTSUP for a pull both up and down (the pad has one of each, but
// enabling both is not a configuration the driver accepts).
int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_pin_set(const device *port, gpio_pin_t pin, int value);
// The level at the pad: what the pin drives, else what drives it from
// outside (a wired pin or the control socket), else its pull; a floating
// input reads low.
int gpio_pin_get(const device *port, gpio_pin_t pin);
typedef uint32_t gpio_port_value_t;
int gpio_port_get_raw(const device *port, gpio_port_value_t *value);

// Pin-change interrupts: callbacks registered on the bank run in interrupt
// context for each enabled edge of their pins.
struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const device *port, gpio_callback *cb, uint32_t pins);
struct gpio_callback {
    gpio_callback *next;
    gpio_callback_handler_t handler;
    uint32_t pin_mask;
};
typedef uint32_t gpio_flags_int_t;
enum : gpio_flags_t {
    GPIO_INT_DISABLE = 1u << 21,
    GPIO_INT_EDGE_RISING = 1u << 22,
    GPIO_INT_EDGE_FALLING = 1u << 23,
    GPIO_INT_EDGE_BOTH = GPIO_INT_EDGE_RISING | GPIO_INT_EDGE_FALLING,
};
inline void gpio_init_callback(gpio_callback *cb, gpio_callback_handler_t handler, uint32_t pin_mask) {
    cb->next = nullptr;
    cb->handler = handler;
    cb->pin_mask = pin_mask;
}
int gpio_add_callback(const device *port, gpio_callback *cb);
int gpio_remove_callback(const device *port, gpio_callback *cb);
int gpio_pin_interrupt_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
