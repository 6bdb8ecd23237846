// The math module: single-precision maths functions.
#pragma once

#include "py/obj.h"

extern const kv_obj_module_t kv_module_math;
