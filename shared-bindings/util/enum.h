// Enumeration members of the device modules: constant objects whose type is
// the enumeration; they print as module.Class.MEMBER.
#pragma once

#include "py/obj.h"

struct ot_enum_obj_t {
    kv_obj_base_t base;
    int16_t value;
    int16_t name;  // interned-string id
};

#define OT_ENUM_MEMBER(type, sym, value, name_qstr) \
    const ot_enum_obj_t sym = {{&type}, (int16_t)(value), (int16_t)(name_qstr)}

// The member of type with this value (in the order of the type's local
// dictionary), or None.
kv_obj_t ot_enum_find(const kv_obj_type_t *type, int value);
// The member's value; TypeError naming arg_name unless obj is of type.
int ot_enum_value(const kv_obj_type_t *type, kv_obj_t obj, qstr arg_name);
void ot_enum_print_in(const kv_print_t *print, qstr module, kv_obj_t member);
