// The display-bus record: the bus object, its five operations, and how the
// controller takes a RAM window.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_display_core_t;

enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t { CHIP_SELECT_UNTOUCHED = 0, CHIP_SELECT_TOGGLE_EVERY_BYTE = 1 };

typedef bool (*display_bus_bus_reset)(kv_obj_t bus);
typedef bool (*display_bus_bus_free)(kv_obj_t bus);
typedef bool (*display_bus_begin_transaction)(kv_obj_t bus);
typedef void (*display_bus_send)(kv_obj_t bus, display_byte_type_t byte_type,
                                 display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length);
typedef void (*display_bus_end_transaction)(kv_obj_t bus);
typedef void (*display_bus_flush)(kv_obj_t bus);
typedef void (*display_bus_collect_ptrs)(kv_obj_t bus);

// A command that is not there.
constexpr uint16_t DISPLAY_NO_COMMAND = 256;

struct displayio_display_bus_t {
    kv_obj_t bus;  // a FourWire or an I2CDisplayBus
    display_bus_bus_reset bus_reset;
    display_bus_bus_free bus_free;
    display_bus_begin_transaction begin_transaction;
    display_bus_send send;
    display_bus_end_transaction end_transaction;
    display_bus_flush flush;
    display_bus_collect_ptrs collect_ptrs;
    uint16_t ram_width;  // below 256: one-byte window coordinates
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// Picks the operations by the bus object's type: ValueError for anything
// but a FourWire or an I2CDisplayBus.
void displayio_display_bus_construct(displayio_display_bus_t *self, kv_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart, uint16_t column_command,
                                     uint16_t row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
void displayio_display_bus_send(displayio_display_bus_t *self, display_byte_type_t type,
                                display_chip_select_behavior_t chip_select, const uint8_t *data, uint32_t length);
// Sends the column and row window of `area` (panel coordinates); stops
// silently when the bus cannot be taken.
void displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *display,
                                                const displayio_area_t *area);
void displayio_display_bus_flush(displayio_display_bus_t *self);
void displayio_display_bus_collect_ptrs(displayio_display_bus_t *self);
