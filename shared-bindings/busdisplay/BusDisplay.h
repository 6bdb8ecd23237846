// busdisplay.BusDisplay.
#pragma once

#include "shared-module/busdisplay/BusDisplay.h"

extern const kv_obj_type_t busdisplay_busdisplay_type;

struct busdisplay_construct_args_t {
    kv_obj_t bus;
    uint16_t width;
    uint16_t height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t rotation;
    uint16_t color_depth;
    bool grayscale;
    bool pixels_in_byte_share_row;
    uint8_t bytes_per_cell;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    uint8_t set_column_command;
    uint8_t set_row_command;
    uint8_t write_ram_command;
    const uint8_t *init_sequence;
    uint32_t init_sequence_len;
    const mcu_pin_obj_t *backlight_pin;  // null: none
    uint16_t brightness_command;
    kv_float_t brightness;
    bool single_byte_bounds;
    bool data_as_commands;
    bool auto_refresh;
    uint16_t native_frames_per_second;
    bool backlight_on_high;
    bool SH1107_addressing;
};

void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self,
                                                const busdisplay_construct_args_t *args);
// All ones: no limit.
constexpr uint32_t BUSDISPLAY_NO_FRAME_LIMIT = DISPLAYIO_NO_FRAME_LIMIT;
// RuntimeError when the frames come slower than maximum_ms_per_real_frame.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame);
bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh);
uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self);
uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation);
kv_float_t common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self);
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, kv_float_t brightness);
kv_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self);
kv_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self);
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root_group);
// Renders row y into buffer (the caller checked depth and size).
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint32_t *buffer,
                                               uint32_t *mask, size_t mask_words);

// Whether a command sequence's records all lie inside it (one or two
// length bytes per record).
bool displayio_sequence_is_whole(const uint8_t *data, uint32_t length, bool two_byte_length);
