// The static display and display-bus slots: a display set up by a program
// lives here, outside the interpreter's heap, so it keeps showing the
// console after the program ends. One display and one bus at a time.
#pragma once

#include "py/obj.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"
#include "supervisor/shared/display.h"

// The first word is the type: null or the none type means free.
union primary_display_bus_t {
    kv_obj_base_t bus_base;
    fourwire_fourwire_obj_t fourwire_bus;
    i2cdisplaybus_i2cdisplaybus_obj_t i2cdisplay_bus;
};

union primary_display_t {
    kv_obj_base_t display_base;
    busdisplay_busdisplay_obj_t display;
    epaperdisplay_epaperdisplay_obj_t epaper_display;
};

extern primary_display_bus_t display_buses[1];
extern primary_display_t displays[1];
extern int8_t primary_display_number;  // -1: none, else 0

// The free slot, cleared and typed as none; RuntimeError when occupied.
primary_display_t *allocate_display_or_raise();
primary_display_bus_t *allocate_display_bus_or_raise();
bool displayio_display_slot_free();

void common_hal_displayio_release_displays();
kv_obj_t common_hal_displayio_get_primary_display();
void common_hal_displayio_set_primary_display(kv_obj_t new_primary_display);
void common_hal_displayio_auto_primary_display();

// From the supervisor's background tick: the background step of the display
// in the slot (nothing while an interrupt or a reload is pending).
void displayio_background();
// After each program run: keeps the display working without the heap and
// shows the console again.
void reset_displays();
void displayio_gc_collect();

// The one transfer buffer and coverage mask of the display refreshes, in
// static memory: a refresh runs from background work at any safe point of
// the program, where the stack has only its last kilobyte to spare. One
// refresh runs at a time (refresh_in_progress and the bus lock).
extern uint32_t displayio_transfer_buffer[];
extern uint32_t displayio_transfer_mask[];
