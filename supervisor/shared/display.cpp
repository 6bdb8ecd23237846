#include "supervisor/shared/display.h"

#include "shared-bindings/displayio/Group.h"
#include "supervisor/shared/subsystems.h"

namespace {
// The splash group's member list lives outside the collected heap, like the
// group itself: it outlives every program run.
kv_obj_t splash_items[2];
kv_obj_list_t splash_members = {{&kv_type_list}, 2, 0, splash_items};
}  // namespace

displayio_group_t ostrel_splash = {
    {&displayio_group_type},
    KV_OBJ_FROM_PTR(&splash_members),
    {0, 0, 1, 1, 1, 0, 0, false, false, false},
    {0, 0, 0, 0, nullptr},
    0,
    0,
    1,
    false,
    false,
    false,
    false,
    true,
};

void supervisor_start_terminal(uint16_t, uint16_t) {}

void supervisor_stop_terminal() {}

bool supervisor_terminal_started() {
    return false;
}

size_t supervisor_terminal_write(const char *, size_t length) {
    return length;
}

void supervisor_terminal_clear_status_line() {}
