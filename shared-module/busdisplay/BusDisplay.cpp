// BusDisplay: the init sequence, the refresh strip by strip through the RAM
// window, frame pacing, brightness and rotation.
#include "shared-bindings/busdisplay/BusDisplay.h"

#include <string.h>

#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Polled by the bus wait in send_init_sequence, which would otherwise spin for as long as the bus
// stays taken.
bool interrupted() {
    return KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL;
}

// Each entry is a command byte, a length byte, the data and, when the top bit of the length byte
// is set, one delay byte. The bytes 0x11 0x80 0x78 give command 0x11, no data and a delay of 120
// ms, and i moves on by 3. The loop condition checks only the two header bytes against len, so
// data and delay byte must lie inside seq; displayio_sequence_is_whole tests for that.
void send_init_sequence(busdisplay_busdisplay_obj_t *self, const uint8_t *seq, uint32_t len) {
    uint32_t i = 0;
    while (i + 2 <= len) {
        uint8_t command = seq[i];
        uint8_t data_size = seq[i + 1] & 0x7F;
        bool delay = (seq[i + 1] & 0x80) != 0;
        const uint8_t *data = seq + i + 2;
        // The bus is taken anew for each command and given back before the delay, so it is not
        // held while the panel settles. Background work keeps running during the wait.
        while (!displayio_display_bus_begin_transaction(&self->bus)) {
            if (interrupted()) {
                kv_raise_RuntimeError_varg(KV_ERROR_TEXT("Interrupted while setting up %q"), KV_QSTR_BusDisplay);
            }
            background_callback_run_all();
        }
        if (self->bus.data_as_commands) {
            // 127 is the most that the seven length bits can give, so command and data fit
            // together whatever the sequence holds.
            uint8_t full[1 + 127];
            full[0] = command;
            memcpy(full + 1, data, data_size);
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, full,
                                       1u + data_size);
        } else {
            displayio_display_bus_send(&self->bus, DISPLAY_COMMAND,
                                       data_size > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED, &command,
                                       1);
            displayio_display_bus_send(&self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, data, data_size);
        }
        displayio_display_bus_end_transaction(&self->bus);
        // Without the delay flag a command still gets 10 ms before the next one.
        uint32_t delay_ms = 10;
        if (delay) {
            // The delay byte sits right behind the data. It counts milliseconds up to 254; 255
            // stands for 500, which a single byte could not hold.
            delay_ms = data[data_size];
            if (delay_ms == 255) {
                delay_ms = 500;
            }
        }
        kv_hal_delay_ms(delay_ms);
        i += 2u + data_size + (delay ? 1u : 0u);
    }
}

// The type field doubles as the flag: construct keeps the pin type only once the pin is claimed,
// and release_busdisplay puts the none type back. The rest of backlight_inout means something only
// while this is true.
bool has_backlight(const busdisplay_busdisplay_obj_t *self) {
    return self->backlight_inout.base.type == &digitalio_digitalinout_type;
}

// One strip: render, set the window, stream the pixels. False when the bus
// could not be taken (the rest of the area waits for the next refresh).
bool send_strip(busdisplay_busdisplay_obj_t *self, const displayio_area_t *strip, uint32_t words) {
    uint32_t pixels = displayio_area_size(strip);
    // One bit per pixel. The added word covers the remainder of the division: 100 pixels need 4
    // words, and an exact 64 get 3, one more than needed.
    uint32_t mask_words = pixels / 32 + 1;
    // Both buffers still hold the strip before this one. Mask bits left set would count pixels as
    // drawn already, and old pixels would show where no layer draws.
    memset(displayio_transfer_mask, 0, mask_words * sizeof(uint32_t));
    memset(displayio_transfer_buffer, 0, words * sizeof(uint32_t));
    displayio_display_core_fill_area(&self->core, strip, displayio_transfer_mask, displayio_transfer_buffer);
    // The window has to be in place before the RAM-write command, because the pixels after that
    // command fill it.
    displayio_display_bus_set_region_to_update(&self->bus, &self->core, strip);
    if (!displayio_display_bus_begin_transaction(&self->bus)) {
        return false;
    }
    // A controller that takes its data as commands gets the pixels with no RAM-write command ahead
    // of them.
    if (!self->bus.data_as_commands) {
        displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &self->write_ram_command,
                                   1);
    }
    // The length comes from the pixel count and not from words, which is rounded up to whole words
    // and would send padding.
    displayio_display_bus_send(&self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED,
                               reinterpret_cast<const uint8_t *>(displayio_transfer_buffer),
                               displayio_display_core_strip_bytes(&self->core, pixels));
    displayio_display_bus_end_transaction(&self->bus);
    // Callbacks run only after the transaction has ended, so one that needs the bus does not find
    // it held by this strip. Running them here also keeps a long refresh from starving other work.
    background_callback_run_all();
    return true;
}

// A clipped area, in column chunks no wider than the buffer holds, each
// chunk in strips of whole rows.
void refresh_area(busdisplay_busdisplay_obj_t *self, const displayio_area_t *clipped) {
    uint16_t max_width = displayio_display_core_max_strip_width(&self->core);
    // With a max_width of 100, an area from x 10 to 250 becomes the chunks 10 to 110, 110 to 210
    // and 210 to 250. The counter is 32 bits wide, so stepping past the right edge cannot wrap as
    // an int16_t would.
    for (int32_t x = clipped->x1; x < clipped->x2; x += max_width) {
        displayio_area_t chunk = *clipped;
        chunk.x1 = int16_t(x);
        if (x + max_width < clipped->x2) {
            chunk.x2 = int16_t(x + max_width);
        }
        displayio_strips_t strips;
        if (self->bus.SH1107_addressing) {
            // Page addressing: one page (8 rows) per window.
            strips.rows = 8;
            strips.count = uint16_t(displayio_area_height(&chunk) / 8);
            // This addressing is switched on only for a colour depth of 1, so a page takes 8 bits
            // per column: 128 columns make 1024 bits or 32 words.
            strips.words = uint16_t((8u * displayio_area_width(&chunk) + 31) / 32);
        } else {
            strips = displayio_display_core_plan_strips(&self->core, &chunk);
        }
        for (uint16_t k = 0; k < strips.count; k++) {
            displayio_area_t strip = chunk;
            strip.y1 = int16_t(chunk.y1 + k * strips.rows);
            // The last strip keeps the bottom edge of the chunk and may be shorter. Rows 0 to 50
            // in strips of 16 start at 0, 16, 32 and 48, and the last one ends at 50.
            if (strip.y1 + strips.rows < chunk.y2) {
                strip.y2 = int16_t(strip.y1 + strips.rows);
            }
            if (!send_strip(self, &strip, strips.words)) {
                return;
            }
        }
    }
}

void refresh_display(busdisplay_busdisplay_obj_t *self) {
    // The order matters: the core is asked to start only when the bus is free, and after a start
    // every path below reaches finish_refresh. Returning in between would leave the core with a
    // refresh begun but not ended.
    if (!displayio_display_bus_is_free(&self->bus) || !displayio_display_core_start_refresh(&self->core)) {
        return;
    }
    const displayio_area_t *area = displayio_display_core_get_refresh_areas(&self->core);
    for (; area != nullptr; area = area->next) {
        displayio_area_t clipped;
        // An area with no part on the display is skipped; the others are cut to fit.
        if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
            continue;
        }
        refresh_area(self, &clipped);
        displayio_display_bus_flush(&self->bus);
    }
    displayio_display_core_finish_refresh(&self->core);
}

}  // namespace

// Walks the entries without sending them and reports whether the last one ends exactly at length.
// With one-byte lengths, 0x11 0x80 alone fails: the flag promises a delay byte, so i becomes 3
// with a length of 2. An empty sequence is whole.
bool displayio_sequence_is_whole(const uint8_t *data, uint32_t length, bool two_byte_length) {
    uint32_t i = 0;
    while (i < length) {
        uint32_t header = two_byte_length ? 3 : 2;
        // The header must fit before its length byte is read.
        if (i + header > length) {
            return false;
        }
        uint32_t data_size = two_byte_length ? data[i + 2] : (data[i + 1] & 0x7Fu);
        bool delay = (data[i + 1] & 0x80) != 0;
        i += header + data_size + (delay ? 1 : 0);
        if (i > length) {
            return false;
        }
    }
    return true;
}

// The order of the steps counts. Core and bus come first, then the init sequence that needs the
// bus, then brightness, which may itself be a bus command, then the root group. Auto refresh is
// turned on last, so that no background refresh meets a display half set up.
void common_hal_busdisplay_busdisplay_construct(busdisplay_busdisplay_obj_t *self,
                                                const busdisplay_construct_args_t *args) {
    uint16_t ram_size = args->single_byte_bounds ? 255 : 256;
    // Stays negative when the brightness below cannot be set: no backlight and no command, or a
    // bus that is taken.
    self->current_brightness = -1.0f;
    self->backlight_inout.base.type = &kv_type_NoneType;
    displayio_display_core_construct(&self->core, args->width, args->height, args->rotation, args->color_depth,
                                     args->grayscale, args->pixels_in_byte_share_row, args->bytes_per_cell,
                                     args->reverse_pixels_in_byte, args->reverse_bytes_in_word);
    displayio_display_bus_construct(&self->bus, args->bus, ram_size, ram_size, args->colstart, args->rowstart,
                                    args->set_column_command, args->set_row_command, DISPLAY_NO_COMMAND,
                                    DISPLAY_NO_COMMAND, args->data_as_commands, false,
                                    args->SH1107_addressing && args->color_depth == 1, false);
    self->write_ram_command = args->write_ram_command;
    self->brightness_command = args->brightness_command;
    // Starts as false even when auto refresh is wanted, so that the setter at the end sees a
    // change and asks for the tick.
    self->auto_refresh = false;
    self->first_manual_refresh = !args->auto_refresh;
    self->native_frames_per_second = args->native_frames_per_second;
    // Rounded down, so 60 frames per second give 16 ms. The rate must not be zero.
    self->native_ms_per_frame = uint16_t(1000 / args->native_frames_per_second);
    self->backlight_on_high = args->backlight_on_high;
    self->last_refresh_call = 0;

    send_init_sequence(self, args->init_sequence, args->init_sequence_len);

    // A pin that is already in use raises no error: the display is built without a backlight, and
    // brightness falls back to the command if there is one.
    if (args->backlight_pin != nullptr && common_hal_mcu_pin_is_free(args->backlight_pin)) {
        self->backlight_inout.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&self->backlight_inout, args->backlight_pin) ==
            DIGITALINOUT_OK) {
            common_hal_digitalio_digitalinout_switch_to_output(&self->backlight_inout, false, DRIVE_MODE_PUSH_PULL);
            // Pin resets leave the backlight alone from here on; release_busdisplay hands the pin
            // back with reset_pin.
            common_hal_never_reset_pin(args->backlight_pin);
        } else {
            self->backlight_inout.base.type = &kv_type_NoneType;
        }
    }
    common_hal_busdisplay_busdisplay_set_brightness(self, args->brightness);
    // The console, unless another display shows it already.
    displayio_display_core_set_root_group(&self->core, &ostrel_splash);
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, args->auto_refresh);
}

// False means the pacing refused this call. True means only that a refresh was due:
// refresh_display may still draw nothing, for example when the bus is busy.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame) {
    if (!displayio_display_core_pace_refresh(&self->core, self->auto_refresh, &self->first_manual_refresh,
                                             &self->last_refresh_call, target_ms_per_frame,
                                             maximum_ms_per_real_frame)) {
        return false;
    }
    refresh_display(self);
    return true;
}

bool common_hal_busdisplay_busdisplay_get_auto_refresh(busdisplay_busdisplay_obj_t *self) {
    return self->auto_refresh;
}

void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool auto_refresh) {
    self->first_manual_refresh = !auto_refresh;
    // The tick is asked for or given up only on a real change, so enables and disables stay paired
    // however often the same value is set.
    if (auto_refresh != self->auto_refresh) {
        if (auto_refresh) {
            supervisor_enable_tick();
        } else {
            supervisor_disable_tick();
        }
    }
    self->auto_refresh = auto_refresh;
}

uint16_t common_hal_busdisplay_busdisplay_get_width(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_width(&self->core);
}

uint16_t common_hal_busdisplay_busdisplay_get_height(busdisplay_busdisplay_obj_t *self) {
    return displayio_display_core_get_height(&self->core);
}

uint16_t common_hal_busdisplay_busdisplay_get_rotation(busdisplay_busdisplay_obj_t *self) {
    return self->core.rotation;
}

// Any multiple of a turn is accepted: -90 becomes 270 and 450 becomes 90. The remainder of a
// negative number is negative in C++, hence the correction.
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation) {
    rotation %= 360;
    if (rotation < 0) {
        rotation += 360;
    }
    // Must be worked out before the core takes the new rotation. Width and height swap only
    // between upright and sideways: 320 by 240 turns into 240 by 320 from 0 to 90, but stays as it
    // is from 90 to 270.
    bool transposed = self->core.rotation == 90 || self->core.rotation == 270;
    bool will_be_transposed = rotation == 90 || rotation == 270;
    if (transposed != will_be_transposed) {
        uint16_t w = self->core.width;
        self->core.width = self->core.height;
        self->core.height = w;
    }
    displayio_display_core_set_rotation(&self->core, rotation);
    // Everything moves: the whole panel is drawn again.
    self->core.full_refresh = true;
    // Only the first display drives the size of the terminal.
    if (self == &displays[0].display) {
        supervisor_start_terminal(self->core.width, self->core.height);
    }
}

kv_float_t common_hal_busdisplay_busdisplay_get_brightness(busdisplay_busdisplay_obj_t *self) {
    return self->current_brightness;
}

// Prefers the backlight pin and falls back to the brightness command; with neither, or with the
// bus taken, it returns false and changes nothing. When the backlight is lit by a low level the
// value is inverted, so a brightness of 1.0 gives level 0.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, kv_float_t brightness) {
    kv_float_t level = self->backlight_on_high ? brightness : 1.0f - brightness;
    bool ok = false;
    if (has_backlight(self)) {
        // The pin knows only on and off, so the level is cut at 0.99 instead of being dimmed.
        common_hal_digitalio_digitalinout_set_value(&self->backlight_inout, level > 0.99f);
        ok = true;
    } else if (self->brightness_command != DISPLAY_NO_COMMAND) {
        ok = displayio_display_bus_begin_transaction(&self->bus);
        if (ok) {
            uint8_t command = uint8_t(self->brightness_command);
            // Scaled to one byte and rounded down: 0.5 gives 127.
            uint8_t value = uint8_t(level * 255);
            if (self->bus.data_as_commands) {
                uint8_t both[2] = {command, value};
                displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, both, 2);
            } else {
                displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &command, 1);
                displayio_display_bus_send(&self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, &value, 1);
            }
            displayio_display_bus_end_transaction(&self->bus);
        }
    }
    if (ok) {
        // Kept only after it was applied, and as the caller gave it, before any inversion.
        self->current_brightness = brightness;
    }
    return ok;
}

kv_obj_t common_hal_busdisplay_busdisplay_get_bus(busdisplay_busdisplay_obj_t *self) {
    return self->bus.bus;
}

kv_obj_t common_hal_busdisplay_busdisplay_get_root_group(busdisplay_busdisplay_obj_t *self) {
    return self->core.current_group != nullptr ? KV_OBJ_FROM_PTR(self->core.current_group) : kv_const_none;
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, displayio_group_t *root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

// Renders one row into the caller's memory without touching the bus. Only the mask is cleared
// here; pixels that no layer draws keep what the buffer held.
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint32_t *buffer,
                                               uint32_t *mask, size_t mask_words) {
    displayio_area_t row = {0, int16_t(y), int16_t(self->core.width), int16_t(y + 1), nullptr};
    memset(mask, 0, mask_words * sizeof(uint32_t));
    displayio_display_core_fill_area(&self->core, &row, mask, buffer);
}

void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self) {
    // The comparison is strict: with 16 ms per frame, the next refresh starts from 17 ms on.
    if (self->auto_refresh && supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        refresh_display(self);
    }
}

void release_busdisplay(busdisplay_busdisplay_obj_t *self) {
    // Comes first, so that the tick is given up and the background no longer draws from a core
    // that is being released.
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, false);
    displayio_display_core_release(&self->core);
    if (has_backlight(self)) {
        // Read before the deinit, after which the object need not name its pin any more.
        const mcu_pin_obj_t *pin = self->backlight_inout.pin;
        common_hal_digitalio_digitalinout_deinit(&self->backlight_inout);
        if (pin != nullptr) {
            reset_pin(pin);
        }
        self->backlight_inout.base.type = &kv_type_NoneType;
    }
}

// Puts the console back on the display: auto refresh is on whatever it was before, and the splash
// becomes the root group again.
void busdisplay_busdisplay_reset(busdisplay_busdisplay_obj_t *self) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, true);
    // Restarted at the display size; the text stays when the layout does.
    supervisor_start_terminal(self->core.width, self->core.height);
    displayio_display_core_set_root_group(&self->core, &ostrel_splash);
}

// The core holds the root group and the bus holds the bus object; both must be reported or the
// collector could free them while in use.
void busdisplay_busdisplay_collect_ptrs(busdisplay_busdisplay_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
}
