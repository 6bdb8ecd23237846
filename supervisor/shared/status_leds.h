// The status LED: the supervisor's colours on the board's one-colour LED.
#pragma once

#include <cstdint>

// Colours are packed as 0xRRGGBB, the layout color_brightness splits. On a one-colour LED each of
// them except BLACK just means lit, so the blink counts give done, exception and safe mode
// different numbers.
constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t GREEN = 0x003000;
constexpr uint32_t RED = 0x300000;
constexpr uint32_t YELLOW = 0x303000;
constexpr uint32_t WHITE = 0x303030;

constexpr uint32_t ALL_DONE = GREEN;
constexpr uint32_t EXCEPTION = RED;
constexpr uint32_t SAFE_MODE = YELLOW;
constexpr uint32_t REPL_RUNNING = WHITE;

constexpr int ALL_DONE_BLINKS = 1;
constexpr int EXCEPTION_BLINKS = 2;
constexpr int SAFE_MODE_BLINKS = 3;

void status_led_init();
void status_led_deinit();
void new_status_color(uint32_t rgb);
uint32_t color_brightness(uint32_t color, uint8_t brightness);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness();
