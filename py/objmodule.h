// Module objects and the tables of built-in modules.
#pragma once

#include "py/obj.h"

// The built-in modules consulted before the file system, and the extensible
// ones that files on the drive may replace. Both are generated from the
// registrations below; lookups skip entries holding KV_OBJ_NULL.
extern const kv_map_t kv_builtin_module_map;
extern const kv_map_t kv_builtin_extensible_module_map;

// The module whose globals are the interpreter state's main dictionary.
extern const kv_obj_module_t kv_module___main__;

// Built-in modules whose constants the parser may fold (errno), or null.
kv_obj_t kv_module_get_builtin_const(qstr module_name);

// A built-in module is registered by naming it once, at file scope, in the
// source that defines it, after the module object is declared:
//     KV_REGISTER_MODULE(KV_QSTR_name, kv_module_name);
// and a module that files on the drive may replace (looked up only after the
// file system has no match):
//     KV_REGISTER_EXTENSIBLE_MODULE(KV_QSTR_name, kv_module_name);
// The build collects these lines (tools/makeregistry.py) into the two module
// tables of each program, so a module exists exactly when its source is part
// of the program. The module object needs external linkage (declare it
// extern in a header or before its definition): the generated table refers
// to it by name. Dotted names use the interned string of the dotted name.
#define KV_REGISTER_MODULE(name, obj) \
    static_assert(sizeof(obj) == sizeof(kv_obj_module_t) && (name) > 0, "module registration")
#define KV_REGISTER_EXTENSIBLE_MODULE(name, obj) KV_REGISTER_MODULE(name, obj)

// Calls fn for the name of every built-in module present in this build.
void kv_module_for_each_builtin_name(void (*fn)(void *ctx, qstr name), void *ctx);
