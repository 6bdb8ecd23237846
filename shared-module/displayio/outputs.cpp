// Control lines of the display buses and displays.
#include "shared-module/displayio/outputs.h"

#include "py/gc.h"
#include "py/runtime.h"

// Turns a pin or DigitalInOut argument into a driven output and tracks through the own flag who
// must release it. A claim borrows the program's object or builds one in the caller's room; keep
// moves a borrowed heap object into that room before the heap goes away; release undoes only what
// is owned.
digitalio_digitalinout_obj_t *displayio_output_claim(kv_obj_t pin_or_io, qstr arg_name,
                                                     digitalio_digitalinout_obj_t *room, bool value, bool *own) {
    *own = false;
    if (pin_or_io == kv_const_none || pin_or_io == KV_OBJ_NULL) {
        return nullptr;
    }
    digitalio_digitalinout_obj_t *io;
    if (kv_obj_is_type(pin_or_io, &digitalio_digitalinout_type)) {
        io = KV_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(pin_or_io);
        if (common_hal_digitalio_digitalinout_deinited(io)) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q is deinitialized"), arg_name);
        }
    } else {
        const mcu_pin_obj_t *pin = validate_obj_is_free_pin(pin_or_io, arg_name);
        io = room;
        // The room is not allocated by the interpreter, so its type has to be filled in by hand.
        io->base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(io, pin) != DIGITALINOUT_OK) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q in use"), arg_name);
        }
        *own = true;
    }
    common_hal_digitalio_digitalinout_switch_to_output(io, value, DRIVE_MODE_PUSH_PULL);
    common_hal_never_reset_pin(io->pin);
    return io;
}

void displayio_output_keep(digitalio_digitalinout_obj_t **io, digitalio_digitalinout_obj_t *room, bool *own) {
    // An absent, already owned or non-heap output needs no copy.
    if (*io == nullptr || *own || !gc_ptr_on_heap(*io)) {
        return;
    }
    *room = **io;
    *io = room;
    *own = true;
    if (room->pin != nullptr) {
        common_hal_never_reset_pin(room->pin);
    }
}

void displayio_output_release(digitalio_digitalinout_obj_t **io, bool *own) {
    if (*io != nullptr && *own) {
        // Read before the deinit, so the pin to reset is known whatever that call does to the
        // object.
        const mcu_pin_obj_t *pin = (*io)->pin;
        common_hal_digitalio_digitalinout_deinit(*io);
        if (pin != nullptr) {
            reset_pin(pin);
        }
    }
    *io = nullptr;
    *own = false;
}
