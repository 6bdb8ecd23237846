// Exceptions: the native exception record, its construction that never
// fails for lack of memory, tracebacks, and the traceback and errno
// modules. The object layouts (kv_obj_exception_t, kv_obj_traceback_t) and
// the common entry points are declared in py/obj.h.
#pragma once

#include <cstdarg>

#include "py/kvprint.h"
#include "py/obj.h"

// Exception types beyond those declared in py/obj.h.
extern const kv_obj_type_t kv_type_ConnectionError;
extern const kv_obj_type_t kv_type_BrokenPipeError;
extern const kv_obj_type_t kv_type_Warning;
extern const kv_obj_type_t kv_type_FutureWarning;

// Exceptions with a message. These never raise: when memory runs out they
// give an exception without arguments (or with a truncated message), and
// when even the object cannot be allocated the emergency exception.
kv_obj_t kv_obj_new_exception_msg(const kv_obj_type_t *exc_type, kv_rom_error_text_t msg);
kv_obj_t kv_obj_new_exception_msg_varg(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, ...);
kv_obj_t kv_obj_new_exception_msg_vlist(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, va_list args);

// Resets a statically allocated exception record to a fresh exception of
// the type: no arguments, no traceback, no chain.
void kv_obj_exception_initialize0(kv_obj_exception_t *o_exc, const kv_obj_type_t *type);

// The text for an errno value (a small integer), written into buf; null
// when the value has no text.
const char *kv_common_errno_to_str(kv_obj_t errno_val, char *buf, size_t len);

// Built-in modules, registered in the module table.
extern const kv_obj_module_t kv_module_traceback;
extern const kv_obj_module_t kv_module_errno;
extern const kv_obj_dict_t kv_module_errno_globals;
