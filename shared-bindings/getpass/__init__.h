// getpass: a line from the console without echo.
#pragma once

#include "py/obj.h"

// prompt: a str; stream: a writable stream for the prompt, or None for the
// console. Returns the typed line as a str.
kv_obj_t shared_module_getpass_getpass(kv_obj_t prompt, kv_obj_t stream);
