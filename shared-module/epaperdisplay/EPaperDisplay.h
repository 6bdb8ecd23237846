// An electrophoretic panel: written plane by plane, told to update itself,
// busy for seconds, and rate-limited.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/bus_core.h"
#include "shared-module/displayio/display_core.h"

struct epaperdisplay_epaperdisplay_obj_t {
    kv_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    // An input on the busy pin; its type is the none type without one.
    digitalio_digitalinout_obj_t busy;
    uint32_t milliseconds_per_frame;
    const uint8_t *start_sequence;
    const uint8_t *stop_sequence;
    const uint8_t *refresh_sequence;
    uint16_t start_sequence_len;
    uint16_t stop_sequence_len;
    uint16_t refresh_sequence_len;
    uint16_t start_up_time_ms;
    uint16_t refresh_time;
    uint16_t write_black_ram_command;
    uint16_t write_color_ram_command;  // DISPLAY_NO_COMMAND: one plane
    bool busy_state;
    bool black_bits_inverted;
    bool color_bits_inverted;
    bool refreshing;
    bool grayscale;
    bool acep;
    bool two_byte_sequence_length;
    display_chip_select_behavior_t chip_select;
    // The sequences' objects while they live on the interpreter's heap
    // (reported to the collector); after a run the sequences are copies in
    // the port heap (owned bit per sequence: start, stop, refresh).
    kv_obj_t sequence_objs[3];
    uint8_t owned_sequences;
};

void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self);
void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self);
// For the wait at the end of a run: 0 unless the slot holds an e-paper
// display showing the console; else the milliseconds until it may refresh,
// or 0 after a refresh and 1 when the refresh was refused.
uint32_t maybe_refresh_epaperdisplay();
