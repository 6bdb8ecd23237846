// The one error for using a device object after deinit().
#pragma once

#include "py/runtime.h"

KV_NORETURN void raise_deinited_error();
