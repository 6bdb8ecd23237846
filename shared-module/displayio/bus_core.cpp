// The display-bus record and the RAM-window protocol of the controllers.
#include "shared-module/displayio/bus_core.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-module/displayio/display_core.h"

// Copies the controller's settings, then binds the operations for the bus type, so later calls go
// through the stored pointers without testing the type again. The bus object is stored last: when
// the type is refused, self->bus keeps its earlier value.
void displayio_display_bus_construct(displayio_display_bus_t *self, kv_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t column_command,
                                     uint16_t row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian) {
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = column_command;
    self->row_command = row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
    if (kv_obj_is_type(bus, &fourwire_fourwire_type)) {
        self->bus_reset = common_hal_fourwire_fourwire_reset;
        self->bus_free = common_hal_fourwire_fourwire_bus_free;
        self->begin_transaction = common_hal_fourwire_fourwire_begin_transaction;
        self->send = common_hal_fourwire_fourwire_send;
        self->end_transaction = common_hal_fourwire_fourwire_end_transaction;
        self->collect_ptrs = common_hal_fourwire_fourwire_collect_ptrs;
    } else if (kv_obj_is_type(bus, &i2cdisplaybus_i2cdisplaybus_type)) {
        self->bus_reset = common_hal_i2cdisplaybus_i2cdisplaybus_reset;
        self->bus_free = common_hal_i2cdisplaybus_i2cdisplaybus_bus_free;
        self->begin_transaction = common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction;
        self->send = common_hal_i2cdisplaybus_i2cdisplaybus_send;
        self->end_transaction = common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction;
        self->collect_ptrs = common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs;
    } else {
        kv_raise_ValueError(KV_ERROR_TEXT("Unsupported display bus type"));
    }
    // Neither bus type brings a flush function, and displayio_display_bus_flush does nothing on
    // null. Code that wants one has to set it after construction.
    self->flush = nullptr;
    self->bus = bus;
}

bool displayio_display_bus_is_free(displayio_display_bus_t *self) {
    return self->bus_free(self->bus);
}

// False means the bus was not taken: send nothing and do not call end_transaction, as send_axis
// does.
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    return self->begin_transaction(self->bus);
}

void displayio_display_bus_end_transaction(displayio_display_bus_t *self) {
    self->end_transaction(self->bus);
}

void displayio_display_bus_send(displayio_display_bus_t *self, display_byte_type_t type,
                                display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length) {
    self->send(self->bus, type, chip_select, data, length);
}

namespace {

uint16_t swap16(uint16_t v) {
    return uint16_t((v >> 8) | (v << 8));
}

// One axis of the window: the command, its start and end (inclusive)
// coordinates, then the optional set-current command with the start.
void send_axis(displayio_display_bus_t *self, display_chip_select_behavior_t chip_select, uint16_t command,
               uint16_t ram_size, uint16_t start, uint16_t end, bool is_row, uint16_t set_current_command) {
    if (!displayio_display_bus_begin_transaction(self)) {
        return;
    }
    // Room for the longest message: one command byte and two 16-bit coordinates.
    uint8_t data[5];
    uint8_t *params = data;
    uint32_t length = 0;
    display_byte_type_t params_type = DISPLAY_DATA;
    // Either the command leads the coordinates in one buffer that is sent wholly as command bytes,
    // or it goes out alone here and the coordinates follow as data.
    if (self->data_as_commands) {
        data[length++] = uint8_t(command);
        params = data + 1;
        params_type = DISPLAY_COMMAND;
    } else {
        uint8_t c = uint8_t(command);
        self->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
    }
    uint32_t param_length;
    // The size of the controller's RAM, not the coordinate, decides the width, so an axis has the
    // same message length for every window.
    if (ram_size < 256) {
        params[0] = uint8_t(start);
        params[1] = uint8_t(end);
        param_length = 2;
    } else {
        // The bytes below are written high first, so swapping the value beforehand puts the low
        // byte first: 0x0140 goes out as 01 40 normally and as 40 01 here.
        if (self->address_little_endian) {
            start = swap16(start);
            end = swap16(end);
        }
        params[0] = uint8_t(start >> 8);
        params[1] = uint8_t(start);
        params[2] = uint8_t(end >> 8);
        params[3] = uint8_t(end);
        param_length = 4;
    }
    length += param_length;
    const uint8_t *out = data;
    if (!self->data_as_commands) {
        out = params;
    }
    // Replaces the message built above, and only the start coordinate is sent. Page 3 becomes
    // 0xB3; column 0x45 becomes 0x14 (high nibble) and 0x05 (low nibble). The page has to be
    // 0..15, or its bits would run into the 0xB0 of the command.
    if (self->SH1107_addressing) {
        // Page addressing: a column is two nibble commands, a page one.
        if (is_row) {
            data[0] = uint8_t(0xB0 | start);
            length = 1;
        } else {
            data[0] = uint8_t(0x10 | ((start >> 4) & 0x0F));
            data[1] = uint8_t(start & 0x0F);
            length = 2;
        }
        out = data;
        params_type = DISPLAY_COMMAND;
    }
    self->send(self->bus, params_type, chip_select, out, length);
    displayio_display_bus_end_transaction(self);
    // A second transaction, after the window's own has ended. If the bus cannot be taken now, the
    // window has been sent but the current position has not.
    if (set_current_command != DISPLAY_NO_COMMAND) {
        if (!displayio_display_bus_begin_transaction(self)) {
            return;
        }
        uint8_t c = uint8_t(set_current_command);
        self->send(self->bus, DISPLAY_COMMAND, chip_select, &c, 1);
        // Half of the parameters is the start coordinate alone: one byte of two, or two of four.
        self->send(self->bus, DISPLAY_DATA, chip_select, params, param_length / 2);
        displayio_display_bus_end_transaction(self);
    }
}

}  // namespace

void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *display,
                                                const displayio_area_t *area) {
    // The offsets move the area to where the panel begins in controller RAM. They are signed, but
    // the sums are stored unsigned, so offset plus edge must not be negative.
    uint16_t x1 = uint16_t(self->colstart + area->x1);
    uint16_t x2 = uint16_t(self->colstart + area->x2);
    uint16_t y1 = uint16_t(self->rowstart + area->y1);
    uint16_t y2 = uint16_t(self->rowstart + area->y2);
    const _displayio_colorspace_t &cs = display->colorspace;
    // Below 8 bits several pixels share a byte, and the controller is addressed in those units
    // along the packed axis. At depth 1 with one byte per cell, ppb is 8 and rows 16..32 become
    // 2..4. The division truncates, so edges have to be multiples of ppb: an end of 20 would also
    // become 2 and cut rows off.
    if (cs.depth < 8) {
        uint16_t ppb = uint16_t((8 / cs.depth) * cs.bytes_per_cell);
        if (cs.pixels_in_byte_share_row) {
            x1 /= ppb;
            x2 /= ppb;
        } else {
            y1 /= ppb;
            y2 /= ppb;
        }
    }
    display_chip_select_behavior_t chip_select = self->data_as_commands || self->always_toggle_chip_select
                                                     ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                                     : CHIP_SELECT_UNTOUCHED;
    // Controllers take an inclusive end, hence the minus one: units 2..4 are sent as 2 and 3. The
    // area must not be empty, or the end would fall before the start.
    send_axis(self, chip_select, self->column_command, self->ram_width, x1, uint16_t(x2 - 1), false,
              self->set_current_column_command);
    send_axis(self, chip_select, self->row_command, self->ram_height, y1, uint16_t(y2 - 1), true,
              self->set_current_row_command);
}

void displayio_display_bus_flush(displayio_display_bus_t *self) {
    if (self->flush != nullptr) {
        self->flush(self->bus);
    }
}

// Reports the bus object, then lets the bus report what it holds, since a bus in the static slot
// is not a heap block the collector would scan. The null test covers a zeroed record whose
// constructor has not run.
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self) {
    gc_collect_root(reinterpret_cast<void **>(&self->bus), 1);
    if (self->collect_ptrs != nullptr) {
        self->collect_ptrs(self->bus);
    }
}
