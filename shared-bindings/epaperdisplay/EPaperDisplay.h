// epaperdisplay.EPaperDisplay.
#pragma once

#include "shared-module/epaperdisplay/EPaperDisplay.h"

// Declares the EPaperDisplay type and the routines that the Python bindings call on a display.
// Construction takes its many settings in one struct, which the binding fills with values it has
// already checked; the other routines work on the constructed display object, and refresh reports
// a refusal by returning false. Byte sequences pass as a pointer and a length.
extern const kv_obj_type_t epaperdisplay_epaperdisplay_type;

struct epaperdisplay_construct_args_t {
    kv_obj_t bus;
    // A bare pointer into a buffer that the struct does not own; whoever fills it must keep the
    // buffer's owner alive, and the same goes for the stop and refresh sequences.
    const uint8_t *start_sequence;
    uint16_t start_sequence_len;
    kv_float_t start_up_time;
    const uint8_t *stop_sequence;
    uint16_t stop_sequence_len;
    uint16_t width;
    uint16_t height;
    uint16_t ram_width;
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    // Already reduced to 0, 90, 180 or 270 by the constructor binding.
    uint16_t rotation;
    // A uint16_t because 256, one past the largest byte value, is accepted too.
    uint16_t set_column_window_command;
    uint16_t set_row_window_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    uint16_t write_black_ram_command;
    bool black_bits_inverted;
    uint16_t write_color_ram_command;
    bool color_bits_inverted;
    uint32_t highlight_color;
    uint32_t highlight_color2;
    const uint8_t *refresh_sequence;
    uint16_t refresh_sequence_len;
    kv_float_t refresh_time;
    const mcu_pin_obj_t *busy_pin;
    bool busy_state;
    kv_float_t seconds_per_frame;
    bool always_toggle_chip_select;
    bool grayscale;
    bool acep;
    bool spectra6;
    bool two_byte_sequence_length;
    bool address_little_endian;
};

void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *args);
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self);
uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self);
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self);
void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation);
bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self,
                                                           displayio_group_t *root_group);
void epaperdisplay_epaperdisplay_change_refresh_mode_parameters(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence, uint16_t length,
                                                                kv_float_t seconds_per_frame);
