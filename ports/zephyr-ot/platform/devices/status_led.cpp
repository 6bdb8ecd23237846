// The status LED model: its level changes go to the device-event log.
#include "ports/zephyr-ot/platform/devices/status_led.h"

#include "ports/zephyr-ot/platform/platform.h"

namespace {
volatile bool led_on;
}

bool status_led_model_is_on() {
    return led_on;
}

void status_led_model_pin_changed(bool high, bool driven) {
    bool on = high && driven;
    if (on == led_on) {
        return;
    }
    led_on = on;
    board_event("led", on ? "\"on\":true" : "\"on\":false");
}
