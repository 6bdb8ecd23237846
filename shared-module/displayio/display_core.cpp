// The display core: rotation, the root group and the refresh cycle shared by
// every display kind.
#include "shared-module/displayio/display_core.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"

// Holds a display's geometry, rotation, root group and refresh state, and cuts areas into pieces
// that fit the transfer buffer. Construction and rotation set the panel area and the transform
// handed to the root group. A refresh runs between start and finish: the caller takes the dirty
// areas, clips each one, plans its strips and has the group tree render every strip into the
// buffer. full_refresh and refresh_in_progress tie these steps together, so a successful start has
// to be matched by a finish before another can begin. Manual refreshes can also be paced against
// the last refresh time.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->colorspace = _displayio_colorspace_t{};
    self->colorspace.depth = uint8_t(color_depth);
    self->colorspace.grayscale = grayscale;
    // Leaves the top color_depth bits of an 8-bit luma: with 4-bit gray the shift is 4, so luma
    // 0xB7 becomes 0xB.
    self->colorspace.grayscale_bit = uint8_t(8 - color_depth);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->colorspace.dither = false;
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->full_refresh = true;
    self->refresh_in_progress = false;
    self->width = width;
    self->height = height;
    self->area.next = nullptr;
    // Reads width, height and current_group, so these must be set first.
    displayio_display_core_set_rotation(self, rotation);
    supervisor_start_terminal(width, height);
}

// Expects width and height to be the logical size for the new rotation already; it does not swap
// them. The panel area is then derived by swapping them back for 90 and 270. For example, 90
// degrees with a logical 128 by 296 gives an area of 296 by 128.
void displayio_display_core_set_rotation(displayio_display_core_t *self, int rotation) {
    rotation %= 360;
    // The remainder keeps the sign of its operand, so -90 stays -90 here and becomes 270.
    if (rotation < 0) {
        rotation += 360;
    }
    self->rotation = uint16_t(rotation);
    displayio_buffer_transform_t &t = self->transform;
    t.x = 0;
    t.y = 0;
    t.scale = 1;
    t.dx = 1;
    t.dy = 1;
    t.mirror_x = false;
    t.mirror_y = false;
    t.transpose_xy = false;
    if (rotation == 180) {
        t.mirror_x = true;
        t.mirror_y = true;
    } else if (rotation == 90) {
        t.transpose_xy = true;
        t.mirror_x = true;
    } else if (rotation == 270) {
        t.transpose_xy = true;
        t.mirror_y = true;
    }
    self->area.x1 = 0;
    self->area.y1 = 0;
    self->area.next = nullptr;
    if (t.transpose_xy) {
        self->area.x2 = int16_t(self->height);
        self->area.y2 = int16_t(self->width);
    } else {
        self->area.x2 = int16_t(self->width);
        self->area.y2 = int16_t(self->height);
    }
    t.width = uint16_t(self->area.x2);
    t.height = uint16_t(self->area.y2);
    // A mirrored axis starts at the far edge and steps backwards; this needs the area computed
    // above. At 90 degrees with an area 296 wide, x is 296 and dx is -1.
    if (t.mirror_x) {
        t.x = uint16_t(self->area.x2);
        t.dx = -1;
    }
    if (t.mirror_y) {
        t.y = uint16_t(self->area.y2);
        t.dy = -1;
    }
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, &self->transform);
    }
}

// Setting the same root again succeeds without forcing a redraw. The refusal comes before anything
// is changed, so on false the old root stays shown.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root_group) {
    if (root_group == self->current_group) {
        return true;
    }
    if (root_group != nullptr && root_group->in_group) {
        return false;
    }
    if (self->current_group != nullptr) {
        // Detached, so the old root's members no longer point at this
        // display's transform.
        displayio_group_update_transform(self->current_group, nullptr);
        self->current_group->in_group = false;
    }
    if (root_group != nullptr) {
        displayio_group_update_transform(root_group, &self->transform);
        root_group->in_group = true;
    }
    self->current_group = root_group;
    // The new root has to replace whatever the old one left on the panel, so its own dirty areas
    // would not be enough.
    self->full_refresh = true;
    return true;
}

uint16_t displayio_display_core_get_width(const displayio_display_core_t *self) {
    return self->width;
}

uint16_t displayio_display_core_get_height(const displayio_display_core_t *self) {
    return self->height;
}

// The time stamped here is provisional; finishing the refresh overwrites it.
bool displayio_display_core_start_refresh(displayio_display_core_t *self) {
    if (self->refresh_in_progress) {
        return false;
    }
    self->refresh_in_progress = true;
    self->last_refresh = supervisor_ticks_ms64();
    return true;
}

void displayio_display_core_finish_refresh(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = supervisor_ticks_ms64();
}

// The full-panel result points into the display itself, so it is valid only as long as the display
// and changes with its rotation.
const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self) {
    if (self->current_group == nullptr) {
        return nullptr;
    }
    if (self->full_refresh) {
        self->area.next = nullptr;
        return &self->area;
    }
    return displayio_group_get_refresh_areas(self->current_group, nullptr);
}

namespace {

// Division truncates toward zero, so this rounds down only for values that are not negative.
// Clipping to a panel area that starts at 0 ensures that.
int16_t round_down(int16_t v, int unit) {
    return int16_t(v / unit * unit);
}
int16_t round_up(int16_t v, int unit) {
    return int16_t((v + unit - 1) / unit * unit);
}

}  // namespace

bool displayio_display_core_clip_area(const displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(area, &self->area, clipped)) {
        return false;
    }
    clipped->next = nullptr;
    const _displayio_colorspace_t &cs = self->colorspace;
    // Several pixels share a byte here, and a partly covered byte could not be sent without its
    // neighbours. The rounding follows the overlap, so the result may pass the panel edge: at 1
    // bit per pixel and one byte per cell, x2 of 122 becomes 128.
    if (cs.depth < 8) {
        int ppb = (8 / cs.depth) * cs.bytes_per_cell;
        if (cs.pixels_in_byte_share_row) {
            clipped->x1 = round_down(clipped->x1, ppb);
            clipped->x2 = round_up(clipped->x2, ppb);
        } else {
            clipped->y1 = round_down(clipped->y1, ppb);
            clipped->y2 = round_up(clipped->y2, ppb);
        }
    }
    return !displayio_area_empty(clipped);
}

bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer) {
    if (self->current_group == nullptr) {
        return false;
    }
    return displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
}

namespace {

// The division drops any remainder, so a 24-bit pixel counts as one per word although it takes
// only 3 bytes.
uint32_t pixels_per_word(const _displayio_colorspace_t &cs) {
    return cs.depth >= 32 ? 1 : 32 / cs.depth;
}

// Rows that must travel together: 8 / depth when a byte holds a column of
// pixels, else 1.
uint32_t row_unit(const _displayio_colorspace_t &cs) {
    return cs.depth < 8 && !cs.pixels_in_byte_share_row ? 8 / cs.depth : 1;
}

}  // namespace

// The widest area of which one row unit still fits the buffer. At 16 bits that is 128 * 2 = 256
// pixels; at 1 bit with bytes holding columns it is 4096 / 8 = 512, since eight rows must fit
// together.
uint16_t displayio_display_core_max_strip_width(const displayio_display_core_t *self) {
    const _displayio_colorspace_t &cs = self->colorspace;
    return uint16_t(DISPLAYIO_BUFFER_WORDS * pixels_per_word(cs) / row_unit(cs));
}

// An area that fits the buffer goes out as one strip. Otherwise, at 1 bit per pixel, 400 by 300
// pixels give 4096 / 400 = 10 rows, 30 strips and 4000 / 32 = 125 words each.
displayio_strips_t displayio_display_core_plan_strips(const displayio_display_core_t *self,
                                                      const displayio_area_t *clipped) {
    const _displayio_colorspace_t &cs = self->colorspace;
    uint32_t ppw = pixels_per_word(cs);
    uint32_t pixels_per_buffer = DISPLAYIO_BUFFER_WORDS * ppw;
    uint32_t width = displayio_area_width(clipped);
    uint32_t height = displayio_area_height(clipped);
    uint32_t rows = height;
    if (width * height > pixels_per_buffer) {
        // width is at most displayio_display_core_max_strip_width, so at
        // least one unit of rows fits.
        uint32_t unit = row_unit(cs);
        // Dividing and multiplying by the unit keeps a strip from splitting a byte that holds a
        // column: width 200 allows 20 rows, which become 16 with a unit of 8.
        rows = pixels_per_buffer / width / unit * unit;
        if (rows == 0) {
            rows = unit;
        }
    }
    displayio_strips_t s;
    s.rows = uint16_t(rows);
    s.count = uint16_t((height + rows - 1) / rows);
    s.words = uint16_t((rows * width + ppw - 1) / ppw);
    return s;
}

uint32_t displayio_display_core_strip_bytes(const displayio_display_core_t *self, uint32_t pixels) {
    uint8_t depth = self->colorspace.depth;
    // Below 8 bits the count must fill whole bytes, because a remainder is dropped; the widening
    // in the clip step provides for this. At 4 bits, 100 pixels are 50 bytes.
    return depth < 8 ? pixels / (8 / depth) : pixels * depth / 8;
}

// Clearing in_group lets the group be shown or nested elsewhere afterwards.
void displayio_display_core_release(displayio_display_core_t *self) {
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, nullptr);
        self->current_group->in_group = false;
    }
    self->current_group = nullptr;
}

// Reports the root group to the collector, so it stays alive while only the display refers to it.
void displayio_display_core_collect_ptrs(displayio_display_core_t *self) {
    gc_collect_root(reinterpret_cast<void **>(&self->current_group), 1);
}

bool displayio_display_core_pace_refresh(const displayio_display_core_t *self, bool auto_refresh,
                                         bool *first_manual_refresh, uint64_t *last_refresh_call,
                                         uint32_t target_ms_per_frame, uint32_t maximum_ms_per_real_frame) {
    if (!auto_refresh && !*first_manual_refresh && target_ms_per_frame != DISPLAYIO_NO_FRAME_LIMIT) {
        uint64_t now = supervisor_ticks_ms64();
        uint64_t since_real_refresh = now - self->last_refresh;
        if (since_real_refresh > maximum_ms_per_real_frame) {
            kv_raise_RuntimeError(KV_ERROR_TEXT("Below minimum frame rate"));
        }
        uint64_t since_last_call = now - *last_refresh_call;
        *last_refresh_call = now;
        // The call time was stored just above, so a caller that is turned away here can try again
        // at once and is measured from this call.
        if (since_last_call > target_ms_per_frame) {
            return false;
        }
        // Frame boundaries are counted from the last real refresh. With a target of 50 ms and 120
        // ms elapsed, 50 - 20 = 30 ms remain; exactly on a boundary a whole frame is waited.
        uint64_t remaining = target_ms_per_frame - (since_real_refresh % target_ms_per_frame);
        while (supervisor_ticks_ms64() - *last_refresh_call < remaining) {
            // Lets a pending exception end the wait instead of holding it until the boundary.
            kv_handle_pending(true);
            background_callback_run_all();
        }
    }
    if (*first_manual_refresh) {
        // Pacing starts from this call: the next one is measured from here.
        *last_refresh_call = supervisor_ticks_ms64();
    }
    *first_manual_refresh = false;
    return true;
}
