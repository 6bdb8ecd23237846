// The board module and its bus singletons.
#pragma once

#include "py/obj.h"

extern const kv_obj_module_t kv_module_board;

// End of a run: locks a program left held are released.
void board_buses_reset();
