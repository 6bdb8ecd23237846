// warnings: a one-setting warning filter.
#pragma once

#include "py/obj.h"
#include "py/state.h"

// The filter is the thread state's warnings_action (WARNINGS_MODULE and
// WARNINGS_ONCE are never set).
typedef kv_warnings_action_t warnings_action_t;

// The filter lasts from power-up and is not reset by a new program. Tab
// completion sets it to ignore while it probes attributes and restores it.
warnings_action_t common_hal_warnings_get_action();
void common_hal_warnings_set_action(warnings_action_t action);
// category: a subclass of Warning; message: a str.
void common_hal_warnings_warn(kv_obj_t message, const kv_obj_type_t *category);
