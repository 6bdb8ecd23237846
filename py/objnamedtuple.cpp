// collections.namedtuple: builds a tuple type with named fields at run time.
#include "py/objnamedtuple.h"

#include "py/runtime.h"

// Builds a tuple type with named fields while the program runs, and supplies the slot functions
// that such types share. new_namedtuple_type turns the Python arguments into a name and an array
// of strings, and kv_obj_new_namedtuple_type puts the type header, its slots and the field names
// into one block. Instances are tuples whose type pointer leads back to that block, so printing,
// attribute access and construction find the names through the type and pair them with items by
// index.
extern const kv_obj_dict_t kv_tuple_locals_dict;

static inline const kv_obj_namedtuple_type_t *nt_type(kv_obj_t o) {
    return reinterpret_cast<const kv_obj_namedtuple_type_t *>(KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type);
}

// Qstrs are interned, so comparing the numbers compares the names. A name that is not a field
// gives (size_t)-1.
static size_t namedtuple_find_field(const kv_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return i;
        }
    }
    return (size_t)-1;
}

void kv_namedtuple_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_tuple_t *o = KV_OBJ_TO_PTR<kv_obj_tuple_t>(o_in);
    const kv_obj_namedtuple_type_t *type = nt_type(o_in);
    kv_printf(print, "%q", (qstr)type->name);
    kv_obj_attrtuple_print_helper(print, type->fields, o);
}

// Fields are tried first, then _fields, then the tuple methods, so a field called count hides the
// method count.
void kv_namedtuple_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // attributes cannot be set: the runtime raises AttributeError
    }
    const kv_obj_namedtuple_type_t *type = nt_type(self_in);
    size_t i = namedtuple_find_field(type, attr);
    if (i != (size_t)-1) {
        dest[0] = KV_OBJ_TO_PTR<kv_obj_tuple_t>(self_in)->items[i];
        return;
    }
    // The tuple of names is built anew at each access, because the type holds bare qstrs and not
    // string objects.
    if (attr == KV_QSTR__fields) {
        kv_obj_t t = kv_obj_new_tuple(type->n_fields, nullptr);
        for (size_t k = 0; k < type->n_fields; k++) {
            KV_OBJ_TO_PTR<kv_obj_tuple_t>(t)->items[k] = KV_OBJ_NEW_QSTR(type->fields[k]);
        }
        dest[0] = t;
        return;
    }
    // The tuple methods (count, index), bound to the instance.
    kv_map_elem_t *e =
        kv_map_lookup(const_cast<kv_map_t *>(&kv_tuple_locals_dict.map), KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
    if (e != nullptr) {
        dest[0] = e->value;
        dest[1] = self_in;
        return;
    }
    dest[1] = KV_OBJ_SENTINEL;
}

kv_obj_t kv_namedtuple_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_namedtuple_type_t *type = reinterpret_cast<const kv_obj_namedtuple_type_t *>(type_in);
    size_t n = type->n_fields;
    // Keyword arguments follow the positional ones as key and value pairs: with fields x and y,
    // P(1, y=2) arrives as n_args 1, n_kw 1 and args {1, 'y', 2}. The total must match exactly, so
    // there are no defaults.
    if (n_args + n_kw != n) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q() takes %d positional arguments but %d were given"), (qstr)type->name,
                                (int)n, (int)(n_args + n_kw));
    }
    kv_obj_t t = kv_obj_new_tuple(n, nullptr);
    kv_obj_tuple_t *o = KV_OBJ_TO_PTR<kv_obj_tuple_t>(t);
    if (n == 0) {
        return t;  // the shared empty tuple cannot carry the type
    }
    o->base.type = type_in;
    for (size_t i = 0; i < n_args; i++) {
        o->items[i] = args[i];
    }
    for (size_t i = 0; i < n_kw; i++) {
        kv_obj_t key = args[n_args + 2 * i];
        qstr q = kv_obj_str_get_qstr(key);
        size_t id = namedtuple_find_field(type, q);
        if (id == (size_t)-1) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("unexpected keyword argument '%q'"), q);
        }
        // A slot already filled was given by position or by an earlier keyword. As the total
        // equals n and neither unknown nor repeated names get through, no item is left empty.
        if (o->items[id] != KV_OBJ_NULL) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("function got multiple values for argument '%q'"), q);
        }
        o->items[id] = args[n_args + 2 * i + 1];
    }
    return t;
}

kv_obj_t kv_obj_new_namedtuple_type(qstr name, size_t n_fields, const kv_obj_t *fields) {
    // The field names sit directly behind the header, in the same allocation. The memset clears
    // the header alone; the loop at the end fills the names.
    kv_obj_namedtuple_type_t *t =
        static_cast<kv_obj_namedtuple_type_t *>(m_malloc(sizeof(kv_obj_namedtuple_type_t) + n_fields * sizeof(qstr)));
    memset(t, 0, sizeof(kv_obj_namedtuple_type_t));
    t->base.type = &kv_type_type;
    t->flags = KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;  // equal to plain tuples with the same items
    t->name = (uint16_t)name;
    t->slot_index = kv_namedtuple_slot_index;  // the slots below follow it
    // The slot positions must agree with kv_namedtuple_slot_index, and kv_namedtuple_type_record
    // lists the same order, so the three change together.
    t->slots[0].make_new = kv_namedtuple_make_new;
    t->slots[1].print = kv_namedtuple_print;
    t->slots[2].unary_op = kv_obj_tuple_unary_op;
    t->slots[3].binary_op = kv_obj_tuple_binary_op;
    t->slots[4].attr = kv_namedtuple_attr;
    t->slots[5].subscr = kv_obj_tuple_subscr;
    t->slots[6].getiter = kv_obj_tuple_getiter;
    t->slots[7].parent = &kv_type_tuple;
    t->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; i++) {
        t->fields[i] = kv_obj_str_get_qstr(fields[i]);
    }
    return KV_OBJ_FROM_PTR(t);
}

static kv_obj_t new_namedtuple_type(kv_obj_t name_in, kv_obj_t fields_in) {
    qstr name = kv_obj_str_get_qstr(name_in);
    size_t n;
    kv_obj_t *fields;
    // A single string is split into names, so "x y" gives the fields x and y.
    if (kv_obj_is_str(fields_in)) {
        fields_in = kv_obj_str_split(1, &fields_in);
    }
    kv_obj_get_array(fields_in, &n, &fields);
    for (size_t i = 0; i < n; i++) {
        if (!kv_obj_is_str(fields[i])) {
            kv_raise_TypeError(KV_ERROR_TEXT("field names must be strings"));
        }
    }
    return kv_obj_new_namedtuple_type(name, n, fields);
}
KV_DEFINE_CONST_FUN_OBJ_2(kv_namedtuple_obj, new_namedtuple_type);
