// Attribute tuples: tuples whose items can also be read by field name. The
// field-name array pointer is stored after the last item.
#include "py/objnamedtuple.h"
#include "py/runtime.h"

// The method table of the plain tuple type. attrtuple_attr searches it after the field names,
// which is how count and index work on attribute tuples too.
extern const kv_obj_dict_t kv_tuple_locals_dict;

// The word at items[len] is a raw pointer, not an object, so code that walks the items must stop
// before len.
static inline const qstr *attrtuple_fields(kv_obj_tuple_t *o) {
    return reinterpret_cast<const qstr *>(o->items[o->len]);
}

// Each item prints as name=repr, for example (a=1, b='x'). A single item gets no trailing comma.
void kv_obj_attrtuple_print_helper(const kv_print_t *print, const qstr *fields, kv_obj_tuple_t *o) {
    kv_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            kv_print_str(print, ", ");
        }
        kv_printf(print, "%q=", fields[i]);
        kv_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    kv_print_str(print, ")");
}

static void attrtuple_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_tuple_t *o = KV_OBJ_TO_PTR<kv_obj_tuple_t>(o_in);
    kv_obj_attrtuple_print_helper(print, attrtuple_fields(o), o);
}

// A load arrives with dest[0] null; a store or delete returns with dest untouched. Field names are
// tried first, so a field called count hides the tuple method. If nothing matches, dest stays
// null.
static void attrtuple_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // read-only
    }
    kv_obj_tuple_t *o = KV_OBJ_TO_PTR<kv_obj_tuple_t>(self_in);
    const qstr *fields = attrtuple_fields(o);
    for (size_t i = 0; i < o->len; i++) {
        if (fields[i] == attr) {
            dest[0] = o->items[i];
            return;
        }
    }
    kv_map_elem_t *e =
        kv_map_lookup(const_cast<kv_map_t *>(&kv_tuple_locals_dict.map), KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
    if (e != nullptr) {
        dest[0] = e->value;  // count, index
        // Passing self in dest[1] binds the method found to this tuple.
        dest[1] = self_in;
    }
}

kv_obj_t kv_obj_new_attrtuple(const qstr *fields, size_t n, const kv_obj_t *items) {
    // One word more than the items: n = 2 allocates three, the third for the field names.
    kv_obj_tuple_t *o = static_cast<kv_obj_tuple_t *>(m_malloc(sizeof(kv_obj_tuple_t) + (n + 1) * sizeof(kv_obj_t)));
    o->base.type = &kv_type_attrtuple;
    o->len = n;
    for (size_t i = 0; i < n; i++) {
        o->items[i] = items[i];
    }
    // Only the pointer is kept, so the names array must outlive the tuple.
    o->items[n] = KV_OBJ_FROM_PTR(fields);
    return KV_OBJ_FROM_PTR(o);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_attrtuple, KV_QSTR_tuple, KV_TYPE_FLAG_NONE, print, attrtuple_print, unary_op,
                         kv_obj_tuple_unary_op, binary_op, kv_obj_tuple_binary_op, attr, attrtuple_attr, subscr,
                         kv_obj_tuple_subscr, getiter, kv_obj_tuple_getiter);
