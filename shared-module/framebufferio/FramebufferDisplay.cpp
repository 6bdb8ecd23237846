// FramebufferDisplay: renders dirty areas into the frame buffer's memory
// strip by strip, then asks the frame buffer to push the changed rows.
#include "shared-bindings/framebufferio/FramebufferDisplay.h"

#include <string.h>

#include "py/gc.h"
#include "py/kvport.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Asks the frame buffer through an optional protocol method; a null method means the default given
// as absent.
template <typename T>
T answer(kv_obj_t fb, T (*fn)(kv_obj_t), T absent) {
    return fn != nullptr ? fn(fb) : absent;
}

// Panel rows: the logical width when the panel is turned a quarter.
uint16_t panel_rows(const framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.rotation == 90 || self->core.rotation == 270 ? self->core.width : self->core.height;
}

// Copies the rendered strip (rows one after the other in the buffer) into
// the memory, marking each panel row it touches. Never writes past the
// memory the frame buffer reported.
void copy_strip(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *strip, uint8_t *dirty_rows) {
    uint32_t depth = self->core.colorspace.depth;
    // The division needs strips whose rows fill whole bytes: 16 pixels at depth 1 make 2 bytes, 10
    // pixels at depth 16 make 20.
    uint32_t row_bytes = uint32_t(displayio_area_width(strip)) * depth / 8;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(displayio_transfer_buffer);
    uint8_t *memory = static_cast<uint8_t *>(self->bufinfo.buf);
    for (int32_t y = strip->y1; y < strip->y2; y++, src += row_bytes) {
        // With depth 16, a stride of 640 and no first pixel offset, a strip starting at x 10 in
        // row 2 lands at 1280 + 20 = 1300.
        size_t offset = self->first_pixel_offset + size_t(y) * self->row_stride + size_t(strip->x1) * depth / 8;
        // A row that starts beyond the memory is skipped and stays unmarked; one that runs over
        // the end is cut short below but still marked.
        if (offset >= self->bufinfo.len) {
            continue;
        }
        size_t n = row_bytes;
        if (n > self->bufinfo.len - offset) {
            n = self->bufinfo.len - offset;
        }
        memcpy(memory + offset, src, n);
        // The lowest bit stands for the first row of a byte: row 10 sets bit 2 of byte 1.
        dirty_rows[y / 8] = uint8_t(dirty_rows[y / 8] | (1u << (y % 8)));
    }
}

// Cuts the area into columns no wider than the core allows, then each column into strips planned
// to fit the transfer buffer. Each strip is rendered and copied out before the next one reuses the
// same buffer and mask.
void refresh_area(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *clipped, uint8_t *dirty_rows) {
    uint16_t max_width = displayio_display_core_max_strip_width(&self->core);
    for (int32_t x = clipped->x1; x < clipped->x2; x += max_width) {
        displayio_area_t chunk = *clipped;
        chunk.x1 = int16_t(x);
        // The last column keeps the x2 of the clipped area and may be narrower.
        if (x + max_width < clipped->x2) {
            chunk.x2 = int16_t(x + max_width);
        }
        displayio_strips_t strips = displayio_display_core_plan_strips(&self->core, &chunk);
        for (uint16_t k = 0; k < strips.count; k++) {
            displayio_area_t strip = chunk;
            strip.y1 = int16_t(chunk.y1 + k * strips.rows);
            // The last strip keeps the chunk's y2: 20 rows in strips of 8 become rows 0 to 7, 8 to
            // 15 and 16 to 19.
            if (strip.y1 + strips.rows < chunk.y2) {
                strip.y2 = int16_t(strip.y1 + strips.rows);
            }
            // One mask bit a pixel, with the + 1 covering a partly used word: 100 pixels take 4
            // words, and 64 pixels take 3, one of them spare.
            uint32_t mask_words = displayio_area_size(&strip) / 32 + 1;
            memset(displayio_transfer_mask, 0, mask_words * sizeof(uint32_t));
            // Mask and buffer are shared by all strips, so both are cleared to keep the previous
            // strip's pixels out of this one.
            memset(displayio_transfer_buffer, 0, strips.words * sizeof(uint32_t));
            displayio_display_core_fill_area(&self->core, &strip, displayio_transfer_mask, displayio_transfer_buffer);
            copy_strip(self, &strip, dirty_rows);
            // Lets pending background work run between strips, since a full redraw can take long.
            background_callback_run_all();
        }
    }
}

// Draws whatever has changed and pushes it once. After start_refresh has succeeded, each way out
// must go through finish_refresh, including the one with nothing to draw.
void refresh_display(framebufferio_framebufferdisplay_obj_t *self) {
    const framebuffer_p_t *proto = self->framebuffer_protocol;
    proto->get_bufinfo(self->framebuffer, &self->bufinfo);
    // Without memory to draw into, the refresh is given up before it is started, so there is
    // nothing to finish.
    if (self->bufinfo.buf == nullptr || !displayio_display_core_start_refresh(&self->core)) {
        return;
    }
    const displayio_area_t *area = displayio_display_core_get_refresh_areas(&self->core);
    if (area == nullptr) {
        displayio_display_core_finish_refresh(&self->core);
        return;
    }
    uint16_t rows = panel_rows(self);
    uint8_t *dirty_rows = self->dirty_rows;
    // The bits are gathered over all areas of one refresh, so they are cleared once here and not
    // for each area. 240 rows take 30 bytes.
    memset(dirty_rows, 0, (rows + 7u) / 8);
    proto->get_bufinfo(self->framebuffer, &self->bufinfo);
    for (; area != nullptr; area = area->next) {
        displayio_area_t clipped;
        // False means that nothing of the area lies on the display.
        if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
            continue;
        }
        refresh_area(self, &clipped, dirty_rows);
    }
    // Comes after the last area so that the frame buffer gets complete rows, and before the
    // refresh is finished.
    proto->swapbuffers(self->framebuffer, dirty_rows);
    displayio_display_core_finish_refresh(&self->core);
}

}  // namespace

void common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           kv_obj_t framebuffer, uint16_t rotation, bool auto_refresh) {
    // Must be false before the call at the end, which enables the tick only when the setting
    // changes. If construction raises before that, no tick has been enabled.
    self->auto_refresh = false;
    self->framebuffer = framebuffer;
    // Raises when the object does not offer the frame buffer protocol, so proto is not null below.
    const auto *proto =
        static_cast<const framebuffer_p_t *>(kv_proto_get_or_throw(KV_QSTR_protocol_framebuffer, framebuffer));
    self->framebuffer_protocol = proto;
    uint16_t depth = uint16_t(answer(framebuffer, proto->get_color_depth, 16));
    // Without an answer from the frame buffer, depths below 8 bits count as grayscale.
    bool grayscale = proto->get_grayscale != nullptr ? proto->get_grayscale(framebuffer) : depth < 8;
    uint16_t width = uint16_t(proto->get_width(framebuffer));
    uint16_t height = uint16_t(proto->get_height(framebuffer));
    displayio_display_core_construct(&self->core, width, height, 0, depth, grayscale,
                                     answer(framebuffer, proto->get_pixels_in_byte_share_row, false),
                                     uint8_t(answer(framebuffer, proto->get_bytes_per_cell, 2)),
                                     answer(framebuffer, proto->get_reverse_pixels_in_byte, false),
                                     answer(framebuffer, proto->get_reverse_pixels_in_word, false));
    self->first_pixel_offset = uint16_t(answer(framebuffer, proto->get_first_pixel_offset, 0));
    int stride = answer(framebuffer, proto->get_row_stride, 0);
    // A stride of 0 stands for rows packed without gaps: 320 pixels at depth 16 give 640 bytes.
    self->row_stride = uint16_t(stride != 0 ? stride : width * depth / 8);
    proto->get_bufinfo(framebuffer, &self->bufinfo);
    // The last row needs its pixels but not the rest of its stride. For 320x240 at depth 16 with a
    // stride of 1024 and no offset, that is 1024 * 239 + 640 = 245376 bytes.
    size_t needed =
        size_t(self->row_stride) * (height > 0 ? height - 1 : 0) + self->first_pixel_offset + size_t(width) * depth / 8;
    if (self->bufinfo.len < needed) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d bytes long"), KV_QSTR_framebuffer, int(needed));
    }
    // One bit a panel row whichever way the panel is turned.
    self->dirty_rows = static_cast<uint8_t *>(port_malloc((uint32_t(width > height ? width : height) + 7) / 8));
    if (self->dirty_rows == nullptr) {
        kv_raise_type(&kv_type_MemoryError);
    }
    self->first_manual_refresh = !auto_refresh;
    self->native_frames_per_second = uint16_t(answer(framebuffer, proto->get_native_frames_per_second, 60));
    // A reported rate of 0 is replaced before the division below. At 60 frames a second the
    // interval is cut down from 16.7 to 16 ms.
    if (self->native_frames_per_second == 0) {
        self->native_frames_per_second = 60;
    }
    self->native_ms_per_frame = uint16_t(1000 / self->native_frames_per_second);
    self->last_refresh_call = 0;
    // Applied only now because the stride and size calculations above use the panel's unrotated
    // width and height.
    if (rotation != 0) {
        common_hal_framebufferio_framebufferdisplay_set_rotation(self, rotation);
    }
    displayio_display_core_set_root_group(&self->core, &ostrel_splash);
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, auto_refresh);
}

// False means that the pacing refused this call and nothing was drawn. True does not promise new
// pixels, since refresh_display can return early without reporting it.
bool common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                         uint32_t target_ms_per_frame,
                                                         uint32_t maximum_ms_per_real_frame) {
    if (!displayio_display_core_pace_refresh(&self->core, self->auto_refresh, &self->first_manual_refresh,
                                             &self->last_refresh_call, target_ms_per_frame,
                                             maximum_ms_per_real_frame)) {
        return false;
    }
    refresh_display(self);
    return true;
}

bool common_hal_framebufferio_framebufferdisplay_get_auto_refresh(framebufferio_framebufferdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool auto_refresh) {
    // Set again even when the mode stays manual, so switching auto refresh off a second time also
    // rearms the first manual refresh.
    self->first_manual_refresh = !auto_refresh;
    // Acting on changes alone keeps the enable and disable calls paired when the same value is set
    // twice.
    if (auto_refresh != self->auto_refresh) {
        if (auto_refresh) {
            supervisor_enable_tick();
        } else {
            supervisor_disable_tick();
        }
    }
    self->auto_refresh = auto_refresh;
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_width(framebufferio_framebufferdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_height(framebufferio_framebufferdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_framebufferio_framebufferdisplay_get_rotation(framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.rotation;
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation) {
    // The remainder keeps the sign of the input, so negative angles need the correction: -90
    // becomes 270, while 450 becomes 90.
    rotation %= 360;
    if (rotation < 0) {
        rotation += 360;
    }
    bool transposed = self->core.rotation == 90 || self->core.rotation == 270;
    bool will_be_transposed = rotation == 90 || rotation == 270;
    // Width and height trade places only between upright and quarter-turned positions. Going from
    // 90 to 270 keeps them, and going from 0 to 90 turns 320x240 into 240x320. The old rotation
    // has to be read before the core is given the new one.
    if (transposed != will_be_transposed) {
        uint16_t w = self->core.width;
        self->core.width = self->core.height;
        self->core.height = w;
    }
    displayio_display_core_set_rotation(&self->core, rotation);
    // Pixels now belong at other places in the memory, so tracking what changed is not enough.
    self->core.full_refresh = true;
    // The terminal is laid out again for the new size, but only when this display occupies the
    // first slot.
    if (self == &displays[0].framebuffer_display) {
        supervisor_start_terminal(self->core.width, self->core.height);
    }
    // Must follow set_rotation, which prepares the transform handed to the group here.
    if (self->core.current_group != nullptr) {
        displayio_group_update_transform(self->core.current_group, &self->core.transform);
    }
}

// A result of -1 means that the frame buffer has no brightness to report.
kv_float_t common_hal_framebufferio_framebufferdisplay_get_brightness(framebufferio_framebufferdisplay_obj_t *self) {
    const framebuffer_p_t *proto = self->framebuffer_protocol;
    return proto->get_brightness != nullptr ? proto->get_brightness(self->framebuffer) : -1.0f;
}

bool common_hal_framebufferio_framebufferdisplay_set_brightness(framebufferio_framebufferdisplay_obj_t *self,
                                                                kv_float_t brightness) {
    const framebuffer_p_t *proto = self->framebuffer_protocol;
    if (proto->set_brightness == nullptr) {
        return false;
    }
    proto->set_brightness(self->framebuffer, brightness);
    return true;
}

kv_obj_t common_hal_framebufferio_framebufferdisplay_get_framebuffer(framebufferio_framebufferdisplay_obj_t *self) {
    return self->framebuffer;
}

kv_obj_t common_hal_framebufferio_framebufferdisplay_get_root_group(framebufferio_framebufferdisplay_obj_t *self) {
    return self->core.current_group != nullptr ? KV_OBJ_FROM_PTR(self->core.current_group) : kv_const_none;
}

bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                displayio_group_t *root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

// Renders the row anew from the current group and does not read the frame buffer's memory. The row
// number and width are those of the rotated display, and mask_words counts 32-bit words, not
// bytes.
void common_hal_framebufferio_framebufferdisplay_fill_row(framebufferio_framebufferdisplay_obj_t *self, uint16_t y,
                                                          uint32_t *buffer, uint32_t *mask, size_t mask_words) {
    displayio_area_t row = {0, int16_t(y), int16_t(self->core.width), int16_t(y + 1), nullptr};
    memset(mask, 0, mask_words * sizeof(uint32_t));
    displayio_display_core_fill_area(&self->core, &row, mask, buffer);
}

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self) {
    // The comparison is strict, so an interval of 16 ms lets the next refresh start after 17 ms at
    // the earliest.
    if (self->auto_refresh && supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

// Auto refresh goes off first, which gives back the tick and keeps the background from drawing
// while the parts are taken down. The none type set at the end marks the object as no longer a
// display.
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self) {
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
    displayio_display_core_release(&self->core);
    port_free(self->dirty_rows);
    self->dirty_rows = nullptr;
    const framebuffer_p_t *proto = self->framebuffer_protocol;
    if (proto != nullptr && self->framebuffer != KV_OBJ_NULL) {
        // Also reached from the reset below when the frame buffer is already deinitialised, so a
        // protocol's deinit has to tolerate a second call.
        proto->deinit(self->framebuffer);
    }
    self->base.type = &kv_type_NoneType;
}

// Brings the display back to the console after a run: auto refresh on whatever the program chose,
// the terminal sized to the current rotation, and the splash group in place of the program's own.
void framebufferio_framebufferdisplay_reset(framebufferio_framebufferdisplay_obj_t *self) {
    const kv_obj_type_t *fb_type = KV_OBJ_TO_PTR<kv_obj_base_t>(self->framebuffer)->type;
    if (fb_type == nullptr || fb_type == &kv_type_NoneType) {
        // The frame buffer was deinitialised during the run.
        release_framebufferdisplay(self);
        return;
    }
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, true);
    supervisor_start_terminal(self->core.width, self->core.height);
    displayio_display_core_set_root_group(&self->core, &ostrel_splash);
    // The memory still holds the program's last picture, so everything is redrawn.
    self->core.full_refresh = true;
}

void framebufferio_framebufferdisplay_collect_ptrs(framebufferio_framebufferdisplay_obj_t *self) {
    // The display keeps a plain pointer to the frame buffer object, so it is reported here to keep
    // the collector from freeing it while the display is in use.
    gc_collect_root(reinterpret_cast<void **>(&self->framebuffer), 1);
    displayio_display_core_collect_ptrs(&self->core);
}
