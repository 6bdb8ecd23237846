// Control lines of the display buses and displays (data/command, chip
// select, reset, backlight): a pin or a DigitalInOut given by the program.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

// None gives null. A DigitalInOut is used as it is (*own false); a pin
// becomes an output in `room` (*own true) that survives the end of a run.
// Either is driven to `value`, push-pull.
digitalio_digitalinout_obj_t *displayio_output_claim(kv_obj_t pin_or_io, qstr arg_name,
                                                     digitalio_digitalinout_obj_t *room, bool value, bool *own);
// After a run: an output that lives on the interpreter's heap is copied into
// `room` and becomes own, so it outlives the heap.
void displayio_output_keep(digitalio_digitalinout_obj_t **io, digitalio_digitalinout_obj_t *room, bool *own);
// An own output is released (its pin reset); a borrowed one is left alone.
void displayio_output_release(digitalio_digitalinout_obj_t **io, bool *own);
