// Named tuples (types made at run time by collections.namedtuple), attribute
// tuples (tuples with field names, returned by system modules) and the
// collections module.
#pragma once

#include <cstddef>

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

// The slots every named-tuple type has, in this order.
kv_obj_t kv_namedtuple_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args);
void kv_namedtuple_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind);
void kv_namedtuple_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest);
inline constexpr kv_type_slot_index_t kv_namedtuple_slot_index =
    kv_type_slot_indices({KV_SLOT_MAKE_NEW, KV_SLOT_PRINT, KV_SLOT_UNARY_OP, KV_SLOT_BINARY_OP, KV_SLOT_ATTR,
                          KV_SLOT_SUBSCR, KV_SLOT_ITER, KV_SLOT_PARENT});

// A named-tuple type fixed at build time (the records of a built-in
// module): the layout of kv_obj_namedtuple_type_t with N fields, so that it
// can live in read-only memory. Use it through kv_namedtuple_type().
template <size_t N>
struct kv_obj_namedtuple_type_fixed_t {
    kv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    kv_type_slot_index_t slot_index;
    kv_type_slot_t slots[8];
    size_t n_fields;
    qstr fields[N];
};
static_assert(offsetof(kv_obj_namedtuple_type_fixed_t<1>, fields) == offsetof(kv_obj_namedtuple_type_t, fields));

template <size_t N>
constexpr kv_obj_namedtuple_type_fixed_t<N> kv_namedtuple_type_record(qstr name, const qstr (&fields)[N]) {
    kv_obj_namedtuple_type_fixed_t<N> t{{&kv_type_type},
                                        KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                                        static_cast<uint16_t>(name),
                                        kv_namedtuple_slot_index,
                                        {{.make_new = kv_namedtuple_make_new},
                                         {.print = kv_namedtuple_print},
                                         {.unary_op = kv_obj_tuple_unary_op},
                                         {.binary_op = kv_obj_tuple_binary_op},
                                         {.attr = kv_namedtuple_attr},
                                         {.subscr = kv_obj_tuple_subscr},
                                         {.getiter = kv_obj_tuple_getiter},
                                         {.parent = &kv_type_tuple}},
                                        N,
                                        {}};
    for (size_t i = 0; i < N; i++) {
        t.fields[i] = fields[i];
    }
    return t;
}

template <size_t N>
inline const kv_obj_type_t *kv_namedtuple_type(const kv_obj_namedtuple_type_fixed_t<N> &t) {
    return reinterpret_cast<const kv_obj_type_t *>(&t);
}

// An attribute tuple: n items followed by a pointer to n field-name qstrs
// (usually a read-only array).
extern const kv_obj_type_t kv_type_attrtuple;
kv_obj_t kv_obj_new_attrtuple(const qstr *fields, size_t n, const kv_obj_t *items);
void kv_obj_attrtuple_print_helper(const kv_print_t *print, const qstr *fields, kv_obj_tuple_t *o);

extern const kv_obj_fun_builtin_fixed_t kv_namedtuple_obj;  // collections.namedtuple
extern const kv_obj_module_t kv_module_collections;
