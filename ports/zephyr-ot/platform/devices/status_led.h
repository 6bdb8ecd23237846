// The board's status LED (one colour) on GPIO 13, through a resistor to
// ground: lit while the pin drives high.
#pragma once

constexpr int STATUS_LED_GPIO = 13;

bool status_led_model_is_on();
// Called by the GPIO bank when the pin's driven level changes.
void status_led_model_pin_changed(bool high, bool driven);
