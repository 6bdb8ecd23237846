// A display whose controller takes pixels through a RAM window: set the
// column and row window, then stream the pixels after a RAM-write command.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"

struct busdisplay_busdisplay_obj_t {
    kv_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    // Its type is the none type when there is no backlight pin.
    digitalio_digitalinout_obj_t backlight_inout;
    uint64_t last_refresh_call;
    kv_float_t current_brightness;  // negative: never set
    uint16_t brightness_command;    // DISPLAY_NO_COMMAND: none
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh;
    bool backlight_on_high;
};

void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self);
void release_busdisplay(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self);
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self);
