// A display over any frame buffer: memory laid out as the panel wants it
// plus a function that pushes it to the panel. Dirty areas are rendered
// strip by strip into the memory; the frame buffer is then told which rows
// changed.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

// The frame-buffer protocol, found through the protocol slot of the frame
// buffer's type. Optional functions may be null (the display's defaults
// apply).
struct framebuffer_p_t {
    uint16_t name;  // KV_QSTR_protocol_framebuffer
    void (*get_bufinfo)(kv_obj_t obj, kv_buffer_info_t *bufinfo);
    // dirty_rows: bit y % 8 of byte y / 8 for each panel row that changed.
    void (*swapbuffers)(kv_obj_t obj, uint8_t *dirty_rows);
    void (*deinit)(kv_obj_t obj);
    int (*get_width)(kv_obj_t obj);
    int (*get_height)(kv_obj_t obj);
    int (*get_bytes_per_cell)(kv_obj_t obj);
    int (*get_color_depth)(kv_obj_t obj);
    int (*get_first_pixel_offset)(kv_obj_t obj);
    bool (*get_grayscale)(kv_obj_t obj);
    int (*get_native_frames_per_second)(kv_obj_t obj);
    bool (*get_pixels_in_byte_share_row)(kv_obj_t obj);
    bool (*get_reverse_pixels_in_byte)(kv_obj_t obj);
    bool (*get_reverse_pixels_in_word)(kv_obj_t obj);
    int (*get_row_stride)(kv_obj_t obj);
    kv_float_t (*get_brightness)(kv_obj_t obj);
    bool (*set_brightness)(kv_obj_t obj, kv_float_t brightness);
};

struct framebufferio_framebufferdisplay_obj_t {
    kv_obj_base_t base;
    displayio_display_core_t core;
    kv_obj_t framebuffer;
    const framebuffer_p_t *framebuffer_protocol;
    kv_buffer_info_t bufinfo;
    uint64_t last_refresh_call;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint16_t first_pixel_offset;
    uint16_t row_stride;
    uint8_t *dirty_rows;  // one bit a panel row, in the port heap
    bool auto_refresh;
    bool first_manual_refresh;
};

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self);
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self);
void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self);
