// Named tuples (types made at run time by collections.namedtuple), attribute
// tuples (tuples with field names, returned by system modules) and the
// collections module.
#pragma once

#include "py/obj.h"

// A named-tuple type: the type header with its eight slots, then the field
// names. Its instances are tuples of this type.
struct kv_obj_namedtuple_type_t {
    kv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    kv_type_slot_index_t slot_index;
    kv_type_slot_t slots[8];
    size_t n_fields;
    qstr fields[];
};

kv_obj_t kv_obj_new_namedtuple_type(qstr name, size_t n_fields, const kv_obj_t *fields);

// An attribute tuple: n items followed by a pointer to n field-name qstrs
// (usually a read-only array).
extern const kv_obj_type_t kv_type_attrtuple;
kv_obj_t kv_obj_new_attrtuple(const qstr *fields, size_t n, const kv_obj_t *items);
void kv_obj_attrtuple_print_helper(const kv_print_t *print, const qstr *fields, kv_obj_tuple_t *o);

extern const kv_obj_fun_builtin_fixed_t kv_namedtuple_obj;  // collections.namedtuple
extern const kv_obj_module_t kv_module_collections;
