// Module objects and the tables of built-in modules.
#pragma once

#include "py/obj.h"

// The built-in modules consulted before the file system, and the extensible
// ones that files on the drive may replace. Entries of modules not linked
// into this build hold KV_OBJ_NULL and count as absent.
extern const kv_map_t kv_builtin_module_map;
extern const kv_map_t kv_builtin_extensible_module_map;

// The module whose globals are the interpreter state's main dictionary.
extern const kv_obj_module_t kv_module___main__;

// Built-in modules whose constants the parser may fold (errno), or null.
kv_obj_t kv_module_get_builtin_const(qstr module_name);

// A built-in module is registered by naming it once, at file scope, in the
// source that defines it:
//     KV_REGISTER_MODULE(KV_QSTR_name, kv_module_name);
// The build collects these lines into the module table, so a module exists
// exactly when its source is part of the build.
#define KV_REGISTER_MODULE(name, obj) static_assert(true, "module registration marker")

// Calls fn for the name of every built-in module present in this build.
void kv_module_for_each_builtin_name(void (*fn)(void *ctx, qstr name), void *ctx);
