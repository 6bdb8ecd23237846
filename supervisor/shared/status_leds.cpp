// The status LED: colours shown on the board's one-colour LED.
#include "supervisor/shared/status_leds.h"

#include "supervisor/port.h"

namespace {
// Reduces colours to on or off: whatever is not black after scaling lights the LED.
// new_status_color stores the colour even while the LED is inactive, so status_led_init can start
// it in the latest state.
uint32_t current_status_color;
bool status_led_init_in_progress;
bool status_led_active;
uint8_t rgb_status_brightness = 255;
}  // namespace

void status_led_init() {
    // Stops a nested call made while the port is still setting up the LED.
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    port_status_led_init(color_brightness(current_status_color, 255) != 0);
    status_led_active = true;
    status_led_init_in_progress = false;
}

void status_led_deinit() {
    port_status_led_deinit();
    status_led_active = false;
}

uint32_t color_brightness(uint32_t color, uint8_t brightness) {
    // Each channel is scaled alone, rounding down: 0x30 at brightness 128 gives 48 * 128 / 255 =
    // 24.
    uint32_t r = ((color >> 16) & 0xff) * brightness / 255;
    uint32_t g = ((color >> 8) & 0xff) * brightness / 255;
    uint32_t b = (color & 0xff) * brightness / 255;
    return (r << 16) | (g << 8) | b;
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    current_status_color = rgb;
    if (status_led_active) {
        // The LED's brightness is fixed at full on this board.
        port_status_led_set(color_brightness(rgb, 255) != 0);
    }
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
}
uint8_t get_status_brightness() {
    return 255;
}
