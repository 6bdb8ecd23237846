// The display and display-bus slots and what the supervisor asks of them:
// background refresh, the reset after each run, release, collector roots.
#include "shared-module/displayio/__init__.h"

#include <string.h>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/busdisplay/BusDisplay.h"
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "supervisor/shared/reload.h"

// Static storage starts zeroed, so before the first allocation the type word is null and slot_free
// already reports the slot as free.
primary_display_bus_t display_buses[1];
primary_display_t displays[1];
int8_t primary_display_number = -1;

uint32_t displayio_transfer_buffer[DISPLAYIO_BUFFER_WORDS];
uint32_t displayio_transfer_mask[DISPLAYIO_MASK_WORDS];

// The slots lie outside the interpreter's heap, so the heap objects they point to have to be
// reported to the collector through this hook.
KV_REGISTER_GC_ROOTS(displayio_gc_collect);

namespace {

// What each display kind does for the slot.
struct display_kind_t {
    const kv_obj_type_t *type;
    void (*background)(void *self);
    void (*release)(void *self);
    void (*reset)(void *self);
    void (*collect)(void *self);
};

// Gives a function with a typed self the void * signature the tables need. F is a template
// argument, so each use is a real function of the right type; casting the function pointers
// instead would make the calls through the table undefined behaviour.
template <typename T, void (*F)(T *)>
void as(void *self) {
    F(static_cast<T *>(self));
}

// One row per display kind. A new kind needs its row here: display_kind() returns null for an
// unlisted type, and then the background step, release, reset and collection all pass over the
// occupied slot.
const display_kind_t display_kinds[] = {
    {&busdisplay_busdisplay_type, as<busdisplay_busdisplay_obj_t, busdisplay_busdisplay_background>,
     as<busdisplay_busdisplay_obj_t, release_busdisplay>, as<busdisplay_busdisplay_obj_t, busdisplay_busdisplay_reset>,
     as<busdisplay_busdisplay_obj_t, busdisplay_busdisplay_collect_ptrs>},
    {&epaperdisplay_epaperdisplay_type, as<epaperdisplay_epaperdisplay_obj_t, epaperdisplay_epaperdisplay_background>,
     as<epaperdisplay_epaperdisplay_obj_t, release_epaperdisplay>,
     as<epaperdisplay_epaperdisplay_obj_t, epaperdisplay_epaperdisplay_reset>,
     as<epaperdisplay_epaperdisplay_obj_t, epaperdisplay_epaperdisplay_collect_ptrs>},
};

struct bus_kind_t {
    const kv_obj_type_t *type;
    void (*deinit)(void *self);
    void (*reset)(void *self);
    // Takes kv_obj_t rather than void *, so the buses' collect functions go into the table
    // directly, without the as<> wrapper.
    void (*collect)(kv_obj_t self);
};

const bus_kind_t bus_kinds[] = {
    {&fourwire_fourwire_type, as<fourwire_fourwire_obj_t, common_hal_fourwire_fourwire_deinit>,
     as<fourwire_fourwire_obj_t, fourwire_fourwire_reset>, common_hal_fourwire_fourwire_collect_ptrs},
    {&i2cdisplaybus_i2cdisplaybus_type,
     as<i2cdisplaybus_i2cdisplaybus_obj_t, common_hal_i2cdisplaybus_i2cdisplaybus_deinit>,
     as<i2cdisplaybus_i2cdisplaybus_obj_t, i2cdisplaybus_i2cdisplaybus_reset>,
     common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs},
};

// Null is the state at start-up; the none type is what free_display_slot and free_bus_slot leave
// behind.
bool slot_free(const kv_obj_base_t *base) {
    return base->type == nullptr || base->type == &kv_type_NoneType;
}

// Finds the row by the address of the type in the slot's first word. A free slot matches no row,
// so callers read null as nothing to do.
const display_kind_t *display_kind() {
    const kv_obj_type_t *type = displays[0].display_base.type;
    for (const display_kind_t &k : display_kinds) {
        if (k.type == type) {
            return &k;
        }
    }
    return nullptr;
}

const bus_kind_t *bus_kind() {
    const kv_obj_type_t *type = display_buses[0].bus_base.type;
    for (const bus_kind_t &k : bus_kinds) {
        if (k.type == type) {
            return &k;
        }
    }
    return nullptr;
}

// Wipes the whole union first, so no pointer of the last occupant stays behind, then sets the
// type, which the memset would otherwise erase.
void free_display_slot() {
    memset(&displays[0], 0, sizeof(displays[0]));
    displays[0].display_base.type = &kv_type_NoneType;
}

void free_bus_slot() {
    memset(&display_buses[0], 0, sizeof(display_buses[0]));
    display_buses[0].bus_base.type = &kv_type_NoneType;
}

}  // namespace

// The slot still counts as free on return, until the caller stores a display type in it. A second
// call before that hands out the same memory and clears it again.
primary_display_t *allocate_display_or_raise() {
    if (!slot_free(&displays[0].display_base)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Too many displays; use displayio.release_displays() first"));
    }
    free_display_slot();
    return &displays[0];
}

primary_display_bus_t *allocate_display_bus_or_raise() {
    if (!slot_free(&display_buses[0].bus_base)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Too many display busses; use displayio.release_displays() first"));
    }
    free_bus_slot();
    return &display_buses[0];
}

bool displayio_display_slot_free() {
    return slot_free(&displays[0].display_base);
}

void common_hal_displayio_release_displays() {
    // Nothing refreshes in the background while the slots are torn down.
    primary_display_number = -1;
    // The display is released before its bus is shut down, so its release function runs while the
    // bus slot is still intact.
    if (const display_kind_t *k = display_kind()) {
        k->release(&displays[0]);
    }
    free_display_slot();
    if (const bus_kind_t *k = bus_kind()) {
        k->deinit(&display_buses[0]);
    }
    free_bus_slot();
    supervisor_stop_terminal();
}

kv_obj_t common_hal_displayio_get_primary_display() {
    if (primary_display_number == 0 && !slot_free(&displays[0].display_base)) {
        return KV_OBJ_FROM_PTR(&displays[0]);
    }
    return kv_const_none;
}

// Accepts none or the object that sits in the slot; anything else raises TypeError and leaves the
// primary display as it was.
void common_hal_displayio_set_primary_display(kv_obj_t new_primary_display) {
    if (new_primary_display == kv_const_none) {
        primary_display_number = -1;
        return;
    }
    // The address alone is not enough: a reference kept from before a release still points at the
    // slot, so the slot must also be occupied.
    if (KV_OBJ_TO_PTR<void>(new_primary_display) == &displays[0] && !slot_free(&displays[0].display_base)) {
        primary_display_number = 0;
        return;
    }
    kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q or %q"), KV_QSTR_display, KV_QSTR_BusDisplay,
                            KV_QSTR_EPaperDisplay);
}

// With an empty slot the current choice is left unchanged.
void common_hal_displayio_auto_primary_display() {
    if (!slot_free(&displays[0].display_base)) {
        primary_display_number = 0;
    }
}

// The display is found by its type, so one that is not the primary display still gets its
// background step.
void displayio_background() {
    if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL || autoreload_ready()) {
        return;
    }
    if (const display_kind_t *k = display_kind()) {
        k->background(&displays[0]);
    }
}

// The bus is reset first, so the display's own reset runs over a bus that has already been through
// its reset.
void reset_displays() {
    if (const bus_kind_t *k = bus_kind()) {
        k->reset(&display_buses[0]);
    }
    if (const display_kind_t *k = display_kind()) {
        k->reset(&displays[0]);
    }
}

void displayio_gc_collect() {
    if (const bus_kind_t *k = bus_kind()) {
        k->collect(KV_OBJ_FROM_PTR(&display_buses[0]));
    }
    if (const display_kind_t *k = display_kind()) {
        k->collect(&displays[0]);
    }
}
