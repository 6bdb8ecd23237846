/*
 * Converts between integers and enumeration members, using the type's own locals dictionary as the
 * list of members, so no second table has to be kept in step.
 */
#include "shared-bindings/util/enum.h"

#include "py/runtime.h"

kv_obj_t ot_enum_find(const kv_obj_type_t *type, int value) {
    const kv_map_t *map = &KV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    // Walks the table slots themselves, skipping empty ones and entries of other types; if two
    // members share a value, the first in the table wins.
    for (size_t i = 0; i < map->alloc; i++) {
        kv_obj_t v = map->table[i].value;
        if (v != KV_OBJ_NULL && kv_obj_is_type(v, type) && KV_OBJ_TO_PTR<ot_enum_obj_t>(v)->value == value) {
            return v;
        }
    }
    return kv_const_none;
}

int ot_enum_value(const kv_obj_type_t *type, kv_obj_t obj, qstr arg_name) {
    if (!kv_obj_is_type(obj, type)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)kv_obj_get_type(obj)->name);
    }
    return KV_OBJ_TO_PTR<ot_enum_obj_t>(obj)->value;
}

void ot_enum_print_in(const kv_print_t *print, qstr module, kv_obj_t member) {
    // The cast is unchecked, so member must be an enumeration object.
    const ot_enum_obj_t *m = KV_OBJ_TO_PTR<ot_enum_obj_t>(member);
    kv_printf(print, "%q.%q.%q", module, (qstr)kv_obj_get_type(member)->name, (qstr)m->name);
}
