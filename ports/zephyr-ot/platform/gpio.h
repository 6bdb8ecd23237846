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
    GPIO_OPEN_DRAIN = 1u << 1,
    GPIO_DISCONNECTED = 0,
    GPIO_OUTPUT_LOW = GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW,
    GPIO_OUTPUT_HIGH = GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH,
};

constexpr int GPIO_PIN_COUNT = 30;
extern const device gpio0_device;

int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags);
int gpio_pin_set(const device *port, gpio_pin_t pin, int value);
int gpio_pin_get(const device *port, gpio_pin_t pin);
