// The part every display kind shares: logical size and rotation, the
// transform from logical to panel coordinates, the root group and the
// refresh cycle's bookkeeping.
#pragma once

#include <stdint.h>

#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_display_core_t {
    displayio_group_t *current_group;  // the root shown, or null
    uint64_t last_refresh;             // ms tick of the last completed refresh
    displayio_buffer_transform_t transform;
    displayio_area_t area;  // the whole panel in panel coordinates; next stays null
    uint16_t width;         // logical size at the current rotation
    uint16_t height;
    uint16_t rotation;
    _displayio_colorspace_t colorspace;
    bool full_refresh;
    bool refresh_in_progress;
};

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation);
// False when the group is already shown (it is in a group or is another
// display's root).
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group);
uint16_t displayio_display_core_get_width(const displayio_display_core_t *self);
uint16_t displayio_display_core_get_height(const displayio_display_core_t *self);
// False (and nothing changes) while a refresh is in progress.
bool displayio_display_core_start_refresh(displayio_display_core_t *self);
void displayio_display_core_finish_refresh(displayio_display_core_t *self);
// A refresh target or minimum rate of "none".
constexpr uint32_t DISPLAYIO_NO_FRAME_LIMIT = 0xFFFFFFFFu;
// The pacing of a refresh asked for by the program (the same rule for every
// display kind): with auto-refresh off, after the first manual refresh and
// with a target, raises RuntimeError when the last real refresh is older
// than maximum_ms_per_real_frame, returns false when this call comes later
// than the target after the previous one, else waits (running background
// work) until the target's next frame boundary and returns true. The first
// manual refresh starts the clock.
bool displayio_display_core_pace_refresh(const displayio_display_core_t *self, bool auto_refresh,
                                         bool *first_manual_refresh, uint64_t *last_refresh_call,
                                         uint32_t target_ms_per_frame, uint32_t maximum_ms_per_real_frame);
// The root group's dirty areas, or the whole panel when a full refresh is
// due; null without a root group.
const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self);
// Clips to the panel and widens to whole bytes below 8 bits per pixel;
// false when nothing is left.
bool displayio_display_core_clip_area(const displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer);
// Release: the root group is no longer shown.
void displayio_display_core_release(displayio_display_core_t *self);
void displayio_display_core_collect_ptrs(displayio_display_core_t *self);

// The transfer buffer of one strip: 128 words of pixels and the coverage
// mask of the most pixels they can hold (1 bit per pixel), plus one word.
constexpr unsigned DISPLAYIO_BUFFER_WORDS = 128;
constexpr unsigned DISPLAYIO_MASK_WORDS = DISPLAYIO_BUFFER_WORDS * 32 / 32 + 1;

// Strips of an area no wider than displayio_display_core_max_strip_width:
// `count` strips of `rows` rows each (the last may have fewer), each needing
// `words` of the buffer. Wider areas are sent in column chunks of at most
// that width, each with its own window.
struct displayio_strips_t {
    uint16_t rows;
    uint16_t count;
    uint16_t words;
};
uint16_t displayio_display_core_max_strip_width(const displayio_display_core_t *self);
displayio_strips_t displayio_display_core_plan_strips(const displayio_display_core_t *self,
                                                      const displayio_area_t *clipped);
// Bytes on the wire for `pixels` pixels.
uint32_t displayio_display_core_strip_bytes(const displayio_display_core_t *self, uint32_t pixels);
