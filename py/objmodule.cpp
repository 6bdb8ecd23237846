// Module objects, the built-in module tables and module lookup.
#include "py/objmodule.h"

#include "py/objexcept.h"
#include "py/runtime.h"

const kv_obj_module_t kv_module___main__ = {{&kv_type_module}, &kv_state_ctx.vm.dict_main};
KV_REGISTER_MODULE(KV_QSTR___main__, kv_module___main__);

// ---------------------------------------------------------------------------
// Module lookup.

static kv_obj_t table_lookup(const kv_map_t *map, qstr name) {
    // The cast drops const just for the call, as KV_MAP_LOOKUP neither adds nor removes entries.
    // The result is KV_OBJ_NULL both for an unknown name and for a row whose weak module is
    // absent.
    kv_map_elem_t *elem = kv_map_lookup(const_cast<kv_map_t *>(map), KV_OBJ_NEW_QSTR(name), KV_MAP_LOOKUP);
    return elem != nullptr ? elem->value : KV_OBJ_NULL;
}

kv_obj_t kv_module_get_builtin(qstr module_name, bool extensible) {
    kv_obj_t m = table_lookup(extensible ? &kv_builtin_extensible_module_map : &kv_builtin_module_map, module_name);
    // usys is a second name for sys without a row of its own, so it is tried after the table
    // misses. It works for either value of extensible.
    if (m == KV_OBJ_NULL && module_name == KV_QSTR_usys) {
        return KV_OBJ_FROM_PTR(&kv_module_sys);
    }
    return m;
}

kv_obj_t kv_module_get_loaded_or_builtin(qstr module_name) {
    // A registered module wins over a built-in one of the same name. A built-in found further down
    // is returned without being registered, so this lookup leaves the dictionary as it was.
    kv_obj_t m = table_lookup(&KV_STATE_VM(kv_loaded_modules_dict).map, module_name);
    if (m == KV_OBJ_NULL) {
        m = kv_module_get_builtin(module_name, false);
    }
    if (m == KV_OBJ_NULL) {
        m = kv_module_get_builtin(module_name, true);
    }
    return m;
}

void kv_module_register(qstr module_name, kv_obj_t module) {
    kv_map_lookup(&KV_STATE_VM(kv_loaded_modules_dict).map, KV_OBJ_NEW_QSTR(module_name),
                  KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)
        ->value = module;
}

kv_obj_t kv_module_get_builtin_const(qstr module_name) {
    // Only errno is answered here; any other name gives null even when it is built in.
    return module_name == KV_QSTR_errno ? KV_OBJ_FROM_PTR(&kv_module_errno) : KV_OBJ_NULL;
}

void kv_module_for_each_builtin_name(void (*fn)(void *ctx, qstr name), void *ctx) {
    // Reports the main table first and then the extensible one. Null rows are skipped so that fn
    // never gets the name of a module the build lacks. usys is not reported, since it has no row.
    for (const kv_map_t *map : {&kv_builtin_module_map, &kv_builtin_extensible_module_map}) {
        for (size_t i = 0; i < map->used; i++) {
            if (map->table[i].value != KV_OBJ_NULL) {
                fn(ctx, KV_OBJ_QSTR_VALUE(map->table[i].key));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Module objects.

kv_obj_t kv_obj_new_module(qstr module_name) {
    kv_map_t *loaded = &KV_STATE_VM(kv_loaded_modules_dict).map;
    // Asking again for a registered name returns the same object with its globals untouched, so
    // the module's state survives a second request.
    kv_obj_t existing = table_lookup(loaded, module_name);
    if (existing != KV_OBJ_NULL) {
        return existing;
    }
    // Room for the two constant-table pointers of a module context after the
    // module words, so that a compiled file can load straight into it.
    kv_obj_module_t *o = static_cast<kv_obj_module_t *>(
        kv_obj_malloc_helper(sizeof(kv_obj_module_t) + 2 * sizeof(void *), &kv_type_module));
    o->globals = KV_OBJ_TO_PTR<kv_obj_dict_t>(kv_obj_new_dict(1));
    // __name__ is stored before the module is registered, so code that finds the module can
    // already read its name.
    kv_obj_dict_store(KV_OBJ_FROM_PTR(o->globals), KV_OBJ_NEW_QSTR(KV_QSTR___name__), KV_OBJ_NEW_QSTR(module_name));
    kv_obj_t module = KV_OBJ_FROM_PTR(o);
    // Registration happens before the caller can run any code in the new module. Two modules that
    // import each other therefore find the unfinished one instead of starting over.
    kv_module_register(module_name, module);
    return module;
}

void kv_obj_module_set_globals(kv_obj_t self_in, kv_obj_dict_t *globals) {
    // Replaces the pointer only: names in the old dictionary, __name__ included, are not carried
    // over.
    KV_OBJ_TO_PTR<kv_obj_module_t>(self_in)->globals = globals;
}

static void module_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_map_t *globals = &KV_OBJ_TO_PTR<kv_obj_module_t>(self_in)->globals->map;
    kv_obj_t name = table_lookup(globals, KV_QSTR___name__);
    kv_obj_t file = table_lookup(globals, KV_QSTR___file__);
    const char *name_str = kv_obj_is_str(name) ? kv_obj_str_get_str(name) : "?";
    // The longer form is used only when __file__ is present and a string.
    if (file != KV_OBJ_NULL && kv_obj_is_str(file)) {
        kv_printf(print, "<module '%s' from '%s'>", name_str, kv_obj_str_get_str(file));
    } else {
        kv_printf(print, "<module '%s'>", name_str);
    }
}

// Stores into the fixed table of a built-in module: only builtins (through
// the override dictionary) and sys.path can change.
static void builtin_module_store(kv_obj_module_t *self, qstr attr, kv_obj_t *dest) {
    // A null dest[1] means delete, and any other value is stored. Clearing dest[0] reports
    // success; a return with it still set says that nothing was changed.
    if (self == &kv_module_builtins) {
        kv_obj_dict_t *override = KV_STATE_VM(kv_module_builtins_override_dict);
        // The dictionary is created at the first store. A delete before that has nothing to
        // remove, so it returns without reporting success.
        if (override == nullptr) {
            if (dest[1] == KV_OBJ_NULL) {
                return;
            }
            override = KV_OBJ_TO_PTR<kv_obj_dict_t>(kv_obj_new_dict(1));
            KV_STATE_VM(kv_module_builtins_override_dict) = override;
        }
        if (dest[1] == KV_OBJ_NULL) {
            // Deleting removes just the override, so the built-in entry shows through again: after
            // print is replaced and then deleted, the original print is found. A name that was
            // never overridden cannot be deleted.
            if (kv_map_lookup(&override->map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
                dest[0] = KV_OBJ_NULL;
            }
        } else {
            kv_map_lookup(&override->map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
            dest[0] = KV_OBJ_NULL;
        }
        return;
    }
    // sys.path can be replaced but not deleted, because a null dest[1] fails this test and leaves
    // dest[0] set. Stores to other names of sys, and to other modules with a fixed table, end the
    // same way.
    if (self == &kv_module_sys && attr == KV_QSTR_path && dest[1] != KV_OBJ_NULL) {
        KV_STATE_VM(sys_mutable[0]) = dest[1];
        dest[0] = KV_OBJ_NULL;
    }
}

static void module_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    kv_obj_module_t *self = KV_OBJ_TO_PTR<kv_obj_module_t>(self_in);
    kv_map_t *map = &self->globals->map;
    if (dest[0] != KV_OBJ_NULL) {
        if (map->is_fixed) {
            builtin_module_store(self, attr, dest);
        } else if (dest[1] == KV_OBJ_NULL) {
            if (kv_map_lookup(map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
                dest[0] = KV_OBJ_NULL;
            }
        } else {
            kv_map_lookup(map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
            dest[0] = KV_OBJ_NULL;
        }
        return;
    }
    if (self == &kv_module_sys && attr == KV_QSTR_path) {
        dest[0] = KV_STATE_VM(sys_mutable[0]);
        return;
    }
    kv_map_elem_t *elem = nullptr;
    if (self == &kv_module_builtins && KV_STATE_VM(kv_module_builtins_override_dict) != nullptr) {
        // Names stored into builtins shadow the built-in table.
        elem = kv_map_lookup(&KV_STATE_VM(kv_module_builtins_override_dict)->map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        elem = kv_map_lookup(map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
    }
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == KV_QSTR___dict__) {
        dest[0] = KV_OBJ_FROM_PTR(self->globals);
        return;
    }
    if (attr != KV_QSTR___getattr__) {
        // A module-level __getattr__ answers names the module lacks.
        kv_obj_t getattr = table_lookup(map, KV_QSTR___getattr__);
        if (getattr != KV_OBJ_NULL) {
            dest[0] = kv_call_function_1(getattr, KV_OBJ_NEW_QSTR(attr));
        }
    }
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_module, KV_QSTR_module, KV_TYPE_FLAG_NONE, print, module_print, attr, module_attr);
