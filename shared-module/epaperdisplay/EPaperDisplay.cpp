// EPaperDisplay: start sequence, one or two bit planes, refresh sequence,
// then the panel is busy until its busy pin (or the refresh time) says it is
// done, and the stop sequence puts it to sleep.
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"

#include <string.h>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

// Drives an e-paper panel through a whole update: reset and start sequence, image planes sent
// strip by strip, refresh sequence, a busy period, then the stop sequence. Refresh returns while
// the panel is still drawing; the background step later notices the end through the busy pin or
// elapsed time and sends the stop sequence. The refreshing flag marks that period, and the core's
// last refresh time is the point it is measured from. Waiting loops run background work and give
// up on a pending exception, which the helper below detects.
bool interrupted() {
    return KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL;
}

// The type of the embedded pin object doubles as the flag for its presence: construction sets it
// to NoneType when there is no usable busy pin, and release does so again.
bool has_busy_pin(const epaperdisplay_epaperdisplay_obj_t *self) {
    return self->busy.base.type == &digitalio_digitalinout_type;
}

// busy_state is the level that means busy, so panels of either polarity work. Callers must check
// has_busy_pin first.
bool panel_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_value(&self->busy) == self->busy_state;
}

// A panel that never leaves busy (a broken or unwired busy line) must not
// hold the board for ever: waits give up this long after they start, and
// the background step ends a refresh this long after it was started.
uint32_t busy_limit_ms(const epaperdisplay_epaperdisplay_obj_t *self) {
    return uint32_t(self->refresh_time) + 2000;
}

// Returns at once without a busy pin; the delays written into the sequence are then the only
// waiting. It also returns on a timeout or a pending exception without telling the caller which
// one ended it.
void wait_for_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!has_busy_pin(self)) {
        return;
    }
    uint64_t start = supervisor_ticks_ms64();
    while (panel_busy(self) && !interrupted() && supervisor_ticks_ms64() - start <= busy_limit_ms(self)) {
        background_callback_run_all();
    }
}

// Sends packed records: a command byte, a length byte whose top bit announces a delay, the data,
// then the optional delay byte. With the two-byte header, the bytes 0x06 0x83 a b c 20 send
// command 0x06 with three data bytes, wait 20 ms and advance by 2 + 3 + 1 = 6.
void send_command_sequence(epaperdisplay_epaperdisplay_obj_t *self, bool should_wait_for_busy, const uint8_t *sequence,
                           uint32_t length) {
    uint32_t i = 0;
    uint32_t header = self->two_byte_sequence_length ? 3 : 2;
    // The whole header must lie inside the sequence before its length bytes are read; an empty
    // sequence sends nothing.
    while (i + header <= length) {
        const uint8_t *record = sequence + i;
        uint32_t data_size = self->two_byte_sequence_length ? record[2] : (record[1] & 0x7Fu);
        bool delay = (record[1] & 0x80) != 0;
        const uint8_t *data = record + header;
        if (i + header + data_size + (delay ? 1 : 0) > length) {
            break;  // a record that runs past the end is not sent
        }
        while (!displayio_display_bus_begin_transaction(&self->bus) && !interrupted()) {
            background_callback_run_all();
        }
        if (interrupted()) {
            break;
        }
        displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, self->chip_select, record, 1);
        displayio_display_bus_send(&self->bus, DISPLAY_DATA, self->chip_select, data, data_size);
        displayio_display_bus_end_transaction(&self->bus);
        uint32_t delay_ms = 0;
        if (delay) {
            // The delay byte sits directly after the data. 255 is a special value for 500 ms, so
            // the longest ordinary delay is 254 ms.
            delay_ms = data[data_size];
            if (delay_ms == 255) {
                delay_ms = 500;
            }
        }
        kv_hal_delay_ms(delay_ms);
        // Asked for only with the start sequence, where the panel must be ready for the next
        // command. After the refresh sequence the panel stays busy for the whole redraw, and
        // waiting here would block the caller.
        if (should_wait_for_busy) {
            wait_for_busy(self);
        }
        if (interrupted()) {
            break;
        }
        i += header + data_size + (delay ? 1 : 0);
    }
}

bool start_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // The bus is tested first, because the core's start sets its in-progress flag and a refusal
    // after that would leave the flag set. On success the caller must go on to finish_refresh,
    // which clears it.
    if (!displayio_display_bus_is_free(&self->bus) || !displayio_display_core_start_refresh(&self->core)) {
        return false;
    }
    // The reset and the start-up delay come before the start sequence, which sets up the panel
    // anew for each refresh.
    self->bus.bus_reset(self->bus.bus);
    kv_hal_delay_ms(self->start_up_time_ms);
    send_command_sequence(self, true, self->start_sequence, self->start_sequence_len);
    return true;
}

// Starts the panel's own redraw and returns without waiting for it. The tick enabled here is
// paired with the disable in end_refresh.
void finish_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    send_command_sequence(self, false, self->refresh_sequence, self->refresh_sequence_len);
    supervisor_enable_tick();
    self->refreshing = true;
    // Stamps last_refresh after the sequence has gone out, so the background step measures the
    // redraw time from here.
    displayio_display_core_finish_refresh(&self->core);
}

void end_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    supervisor_disable_tick();
    // Cleared before the stop sequence, which may run background work while it waits for the bus;
    // a background step reached from there then returns at once instead of ending the refresh
    // twice.
    self->refreshing = false;
    send_command_sequence(self, false, self->stop_sequence, self->stop_sequence_len);
}

// Six- and seven-colour panels are cleaned to one colour before each
// image.
void clean_area(epaperdisplay_epaperdisplay_obj_t *self) {
    uint16_t width = displayio_display_core_get_width(&self->core);
    uint16_t height = displayio_display_core_get_height(&self->core);
    // These panels use 4 bits per pixel, so a byte holds two.
    uint32_t row_bytes = width / 2;
    uint8_t *row = reinterpret_cast<uint8_t *>(displayio_transfer_buffer);
    uint32_t room = DISPLAYIO_BUFFER_WORDS * 4;
    // Fills the whole 512-byte transfer buffer once, and every row is then sent from it. A row of
    // 600 bytes goes out as 512 and then 88.
    memset(row, 0x77, room);
    if (!start_refresh(self)) {
        return;
    }
    if (displayio_display_bus_begin_transaction(&self->bus)) {
        uint8_t command = uint8_t(self->write_black_ram_command);
        displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
        displayio_display_bus_end_transaction(&self->bus);
        for (uint16_t y = 0; y < height; y++) {
            if (!displayio_display_bus_begin_transaction(&self->bus)) {
                break;
            }
            for (uint32_t sent = 0; sent < row_bytes; sent += room) {
                uint32_t n = row_bytes - sent < room ? row_bytes - sent : room;
                displayio_display_bus_send(&self->bus, DISPLAY_DATA, self->chip_select, row, n);
            }
            displayio_display_bus_end_transaction(&self->bus);
        }
    }
    finish_refresh(self);
    // The cleaning is a complete refresh of its own, so the image can only follow once the panel
    // has finished it. The background step is called directly because it is what clears
    // refreshing.
    while (self->refreshing && !interrupted()) {
        background_callback_run_all();
        epaperdisplay_epaperdisplay_background(self);
    }
}

// One plane of one clipped area. False when the bus could not be taken.
bool send_plane(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *area, bool color_plane) {
    _displayio_colorspace_t &cs = self->core.colorspace;
    // Without a row command the panel has no window to set; the caller then passes the whole panel
    // area.
    if (self->bus.row_command != DISPLAY_NO_COMMAND) {
        displayio_display_bus_set_region_to_update(&self->bus, &self->core, area);
    }
    if (!displayio_display_bus_begin_transaction(&self->bus)) {
        return false;
    }
    uint8_t command = uint8_t(color_plane ? self->write_color_ram_command : self->write_black_ram_command);
    displayio_display_bus_send(&self->bus, DISPLAY_COMMAND, self->chip_select, &command, 1);
    displayio_display_bus_end_transaction(&self->bus);
    bool inverted = color_plane ? self->color_bits_inverted : self->black_bits_inverted;
    displayio_strips_t strips = displayio_display_core_plan_strips(&self->core, area);
    for (uint16_t k = 0; k < strips.count; k++) {
        displayio_area_t strip = *area;
        strip.y1 = int16_t(area->y1 + k * strips.rows);
        // The last strip keeps the area's own y2 and may be shorter. An area 128 wide and 250 high
        // at 1 bit per pixel gives strips of 32 rows, and the eighth has 250 - 224 = 26.
        if (strip.y1 + strips.rows < area->y2) {
            strip.y2 = int16_t(strip.y1 + strips.rows);
        }
        uint32_t pixels = displayio_area_size(&strip);
        // One word more than the whole words of pixels covers a remainder. A full strip of 4096
        // pixels clears 128 + 1 words, exactly the size of the mask.
        memset(displayio_transfer_mask, 0, (pixels / 32 + 1) * sizeof(uint32_t));
        // Packed pixels are ORed into the buffer, so bits left from the previous strip would show
        // through.
        memset(displayio_transfer_buffer, 0, strips.words * sizeof(uint32_t));
        bool render = true;
        // The plane selection is made by changing the shared colour space, so it is set again for
        // each strip and does not depend on what an earlier colour plane left there.
        if (!self->acep) {
            cs.grayscale_bit = 7;
            cs.grayscale = true;
        }
        if (color_plane) {
            if (self->grayscale) {
                // Two planes together carry two bits of luma: the black plane takes bit 7 and this
                // one bit 6. Luma 0x60 gives 0 in the first and 1 in the second.
                cs.grayscale_bit = 6;
            } else if (cs.tricolor) {
                cs.grayscale = false;
            } else if (!cs.sixcolor && !cs.sevencolor) {
                // There is nothing to draw for this plane, but its cleared buffer is still sent,
                // so the panel's colour memory is overwritten.
                render = false;
            }
        }
        if (render) {
            displayio_display_core_fill_area(&self->core, &strip, displayio_transfer_mask, displayio_transfer_buffer);
        }
        // Inverting after rendering also flips pixels that no layer covered, and the whole plane
        // keeps one polarity.
        if (inverted) {
            for (uint16_t w = 0; w < strips.words; w++) {
                displayio_transfer_buffer[w] = ~displayio_transfer_buffer[w];
            }
        }
        if (!displayio_display_bus_begin_transaction(&self->bus)) {
            return false;
        }
        displayio_display_bus_send(&self->bus, DISPLAY_DATA, self->chip_select,
                                   reinterpret_cast<const uint8_t *>(displayio_transfer_buffer),
                                   displayio_display_core_strip_bytes(&self->core, pixels));
        // The bus is given back between strips, so background work can run, and use the bus,
        // before the next one.
        displayio_display_bus_end_transaction(&self->bus);
        background_callback_run_all();
    }
    return true;
}

// Replaces a sequence on the interpreter's heap by a port-allocated copy and records ownership in
// bit `which`. Null, already owned and non-heap sequences keep their pointer. If the allocation
// fails the pointer becomes null, and the reset then sets the length to zero.
void keep_sequence(epaperdisplay_epaperdisplay_obj_t *self, int which, const uint8_t **seq, uint16_t len) {
    self->sequence_objs[which] = KV_OBJ_NULL;
    if (*seq == nullptr || (self->owned_sequences & (1u << which)) || !gc_ptr_on_heap(*seq)) {
        return;
    }
    uint8_t *copy = static_cast<uint8_t *>(port_malloc(len > 0 ? len : 1, false));
    if (copy != nullptr) {
        memcpy(copy, *seq, len);
        self->owned_sequences |= uint8_t(1u << which);
    }
    *seq = copy;
}

// Frees only the copies made by keep_sequence, but drops all three pointers. The array order must
// match the bit numbers used there: start 0, stop 1, refresh 2.
void free_sequences(epaperdisplay_epaperdisplay_obj_t *self) {
    const uint8_t **seqs[3] = {&self->start_sequence, &self->stop_sequence, &self->refresh_sequence};
    for (int i = 0; i < 3; i++) {
        if (self->owned_sequences & (1u << i)) {
            port_free(const_cast<uint8_t *>(*seqs[i]));
        }
        *seqs[i] = nullptr;
    }
    self->owned_sequences = 0;
}

}  // namespace

void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *a) {
    bool tricolor = a->highlight_color != 0;
    bool fourcolor = false;
    // A second highlight colour turns the three-colour mode into the four-colour one; the two are
    // never set together.
    if (a->highlight_color != 0 && a->highlight_color2 != 0) {
        tricolor = false;
        fourcolor = true;
    }
    self->acep = a->acep || a->spectra6;
    uint16_t depth = 1;
    bool core_grayscale = true;
    self->grayscale = a->grayscale;
    if (self->acep) {
        depth = 4;
        core_grayscale = false;
        self->grayscale = false;
    }
    // With a highlight colour but no command for a second plane, both bits of a pixel travel in
    // one plane, hence depth 2.
    if (a->highlight_color != 0 && a->write_color_ram_command == DISPLAY_NO_COMMAND) {
        depth = 2;
        core_grayscale = false;
        self->grayscale = false;
    }
    // Marks the pin as absent until it has been constructed further down.
    self->busy.base.type = &kv_type_NoneType;
    displayio_display_core_construct(&self->core, a->width, a->height, a->rotation, depth, core_grayscale, true, 1,
                                     true, true);
    _displayio_colorspace_t &cs = self->core.colorspace;
    cs.tricolor = tricolor;
    cs.fourcolor = fourcolor;
    cs.tricolor_hue = tricolor || fourcolor ? displayio_colorconverter_compute_hue(a->highlight_color) : 0;
    cs.fourcolor_hue = fourcolor ? displayio_colorconverter_compute_hue(a->highlight_color2) : 0;
    cs.sixcolor = a->spectra6;
    cs.sevencolor = a->acep;
    displayio_display_bus_construct(&self->bus, a->bus, a->ram_width, a->ram_height, a->colstart, a->rowstart,
                                    a->set_column_window_command, a->set_row_window_command,
                                    a->set_current_column_command, a->set_current_row_command, false,
                                    a->always_toggle_chip_select, false, a->address_little_endian);
    self->write_black_ram_command = a->write_black_ram_command;
    self->black_bits_inverted = a->black_bits_inverted;
    self->write_color_ram_command = a->write_color_ram_command;
    self->color_bits_inverted = a->color_bits_inverted;
    // Seconds become milliseconds in a 16-bit field, so the value must stay below 65.536 s: 15.5
    // becomes 15500.
    self->refresh_time = uint16_t(a->refresh_time * 1000);
    self->busy_state = a->busy_state;
    self->refreshing = false;
    self->milliseconds_per_frame = uint32_t(a->seconds_per_frame * 1000);
    self->chip_select = a->always_toggle_chip_select ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    self->two_byte_sequence_length = a->two_byte_sequence_length;
    self->start_sequence = a->start_sequence;
    self->start_sequence_len = a->start_sequence_len;
    self->stop_sequence = a->stop_sequence;
    self->stop_sequence_len = a->stop_sequence_len;
    self->refresh_sequence = a->refresh_sequence;
    self->refresh_sequence_len = a->refresh_sequence_len;
    self->start_up_time_ms = uint16_t(a->start_up_time * 1000);
    self->owned_sequences = 0;
    if (a->busy_pin != nullptr) {
        self->busy.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&self->busy, a->busy_pin) == DIGITALINOUT_OK) {
            common_hal_digitalio_digitalinout_switch_to_input(&self->busy, PULL_NONE);
            common_hal_never_reset_pin(a->busy_pin);
        } else {
            // If the pin cannot be taken, the display still works and judges the end of a refresh
            // by refresh_time.
            self->busy.base.type = &kv_type_NoneType;
        }
    }
    displayio_display_core_set_root_group(&self->core, &ostrel_splash);
}

// Zero means a refresh may start now, which includes a display that has never refreshed.
uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->core.last_refresh == 0) {
        return 0;
    }
    // Unsigned 32-bit subtraction stays right when the low half of the tick wraps: from 0xFFFFFF00
    // to 0x00000100 is 0x200, or 512 ms.
    uint32_t elapsed = uint32_t(supervisor_ticks_ms64()) - uint32_t(self->core.last_refresh);
    return elapsed < self->milliseconds_per_frame ? self->milliseconds_per_frame - elapsed : 0;
}

// True means the image was sent or there was nothing to show; false means the caller should try
// again later. True does not mean the panel has finished drawing, which get_busy reports.
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    if (self->refreshing && has_busy_pin(self)) {
        // The panel may have finished since the last background step, so this gives it a chance to
        // end the old refresh before turning the caller away.
        epaperdisplay_epaperdisplay_background(self);
        if (self->refreshing) {
            return false;
        }
    }
    if (self->core.current_group == nullptr) {
        return true;
    }
    if (common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self) != 0) {
        return false;
    }
    if (!displayio_display_bus_is_free(&self->bus)) {
        return false;
    }
    // Taken before the cleaning pass, because that pass ends with the core's finish step, which
    // clears full_refresh; asking afterwards could yield only the dirty areas.
    const displayio_area_t *areas = displayio_display_core_get_refresh_areas(&self->core);
    if (areas == nullptr) {
        return true;
    }
    if (self->bus.row_command == DISPLAY_NO_COMMAND) {
        // Without a window the panel takes its whole image.
        self->core.area.next = nullptr;
        areas = &self->core.area;
    }
    if (self->acep) {
        clean_area(self);
    }
    // A cleaning pass cut short by an exception may leave the panel busy, so the image is not
    // started.
    if (interrupted()) {
        return false;
    }
    if (!start_refresh(self)) {
        return false;
    }
    uint16_t max_width = displayio_display_core_max_strip_width(&self->core);
    for (const displayio_area_t *area = areas; area != nullptr; area = area->next) {
        displayio_area_t clipped;
        if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
            continue;
        }
        if (displayio_area_width(&clipped) > max_width) {
            clipped.x2 = int16_t(clipped.x1 + max_width);  // wider than any strip: the rest is not drawn
        }
        // The second plane is sent only when the panel has a command for it. If the bus cannot be
        // taken for the first, the second is skipped too.
        int planes = self->write_color_ram_command == DISPLAY_NO_COMMAND ? 1 : 2;
        for (int plane = 0; plane < planes; plane++) {
            if (!send_plane(self, &clipped, plane == 1)) {
                break;
            }
        }
    }
    // Reached even when some planes were not sent, since the started refresh has to be closed for
    // the next one to begin.
    finish_refresh(self);
    return true;
}

// Runs the background step first, so the answer reflects the pin or the clock now and may itself
// trigger the stop sequence.
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    epaperdisplay_epaperdisplay_background(self);
    return self->refreshing;
}

void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation) {
    rotation %= 360;
    if (rotation < 0) {
        rotation += 360;
    }
    bool transposed = self->core.rotation == 90 || self->core.rotation == 270;
    bool will_be_transposed = rotation == 90 || rotation == 270;
    // Width and height swap only when the rotation crosses between upright and sideways. From 0 to
    // 90, 128 by 296 becomes 296 by 128; from 90 to 270 they stay. This must precede the core
    // call, which derives the panel area from them.
    if (transposed != will_be_transposed) {
        uint16_t w = self->core.width;
        self->core.width = self->core.height;
        self->core.height = w;
    }
    displayio_display_core_set_rotation(&self->core, rotation);
    self->core.full_refresh = true;
    // The terminal is laid out for the first display slot, so only that display's new size matters
    // to it.
    if (self == &displays[0].epaper_display) {
        supervisor_start_terminal(self->core.width, self->core.height);
    }
}

bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self,
                                                           displayio_group_t *root_group) {
    return displayio_display_core_set_root_group(&self->core, root_group);
}

void epaperdisplay_epaperdisplay_change_refresh_mode_parameters(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence, uint16_t length,
                                                                kv_float_t seconds_per_frame) {
    // An owned copy of the old start sequence is freed and its bit cleared, so the new pointer,
    // which belongs to the caller, is not freed later as if it were a copy.
    if (self->owned_sequences & 1u) {
        port_free(const_cast<uint8_t *>(self->start_sequence));
        self->owned_sequences &= uint8_t(~1u);
    }
    self->start_sequence = start_sequence;
    self->start_sequence_len = length;
    self->milliseconds_per_frame = uint32_t(seconds_per_frame * 1000);
}

void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!self->refreshing) {
        return;
    }
    bool done;
    if (has_busy_pin(self)) {
        // The time limit ends the refresh even if the line never leaves the busy level: with a
        // refresh time of 15000 ms it gives up after 17000.
        done = !panel_busy(self) || supervisor_ticks_ms64() - self->core.last_refresh > busy_limit_ms(self);
    } else {
        done = supervisor_ticks_ms64() - self->core.last_refresh > self->refresh_time;
    }
    if (done) {
        end_refresh(self);
    }
}

void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self) {
    // A redraw under way is brought to its end first, so the stop sequence is sent while the bus
    // and the sequences still exist.
    if (self->refreshing) {
        wait_for_busy(self);
        end_refresh(self);
    }
    displayio_display_core_release(&self->core);
    if (has_busy_pin(self)) {
        const mcu_pin_obj_t *pin = self->busy.pin;
        common_hal_digitalio_digitalinout_deinit(&self->busy);
        if (pin != nullptr) {
            reset_pin(pin);
        }
        self->busy.base.type = &kv_type_NoneType;
    }
    free_sequences(self);
}

void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self) {
    // The sequences outlive the heap they came from.
    keep_sequence(self, 0, &self->start_sequence, self->start_sequence_len);
    keep_sequence(self, 1, &self->stop_sequence, self->stop_sequence_len);
    keep_sequence(self, 2, &self->refresh_sequence, self->refresh_sequence_len);
    // A sequence whose copy failed is null; a zero length keeps send_command_sequence from reading
    // through it.
    if (self->start_sequence == nullptr) {
        self->start_sequence_len = 0;
    }
    if (self->stop_sequence == nullptr) {
        self->stop_sequence_len = 0;
    }
    if (self->refresh_sequence == nullptr) {
        self->refresh_sequence_len = 0;
    }
    // The program's root group lives on the heap that is going away, so the splash takes its place
    // and is drawn in full.
    displayio_display_core_set_root_group(&self->core, &ostrel_splash);
    self->core.full_refresh = true;
}

void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self) {
    displayio_display_core_collect_ptrs(&self->core);
    displayio_display_bus_collect_ptrs(&self->bus);
    gc_collect_root(reinterpret_cast<void **>(self->sequence_objs), 3);
    // Reads three pointers in a row starting at start_sequence, so the struct's field order
    // matters: the sequence pointers have to stay adjacent.
    gc_collect_root(const_cast<void **>(reinterpret_cast<const void *const *>(&self->start_sequence)), 3);
}

// Gives the milliseconds until the splash should be tried again, or 0 when there is nothing to
// wait for. Once the program has set its own root group, refreshing is left to it.
uint32_t maybe_refresh_epaperdisplay() {
    if (displays[0].display_base.type != &epaperdisplay_epaperdisplay_type) {
        return 0;
    }
    epaperdisplay_epaperdisplay_obj_t *self = &displays[0].epaper_display;
    if (self->core.current_group != &ostrel_splash) {
        return 0;
    }
    uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self);
    if (ms != 0) {
        return ms;
    }
    // A refusal, for example because the bus is taken, asks for another try after 1 ms.
    return common_hal_epaperdisplay_epaperdisplay_refresh(self) ? 0 : 1;
}
