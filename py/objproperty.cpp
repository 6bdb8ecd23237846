// property: a getter, setter and deleter run by attribute access on
// instances of classes flagged with special accessors.
#include "py/objtype.h"
#include "py/runtime.h"

// Creates property objects, and the getter, setter and deleter methods that derive new ones from
// them. The proxy array holds the get function at index 0, set at 1 and delete at 2, and the three
// methods rely on these positions. No code here changes a property once new_property has filled
// it, so one that is also reachable from another class stays as it was.
static kv_obj_t new_property(const kv_obj_t *proxy) {
    kv_obj_property_t *o = kv_obj_malloc<kv_obj_property_t>(&kv_type_property);
    o->proxy[0] = proxy[0];
    o->proxy[1] = proxy[1];
    o->proxy[2] = proxy[2];
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t property_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    // fget, fset and fdel are positional only; doc is accepted and dropped.
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_doc, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    // One entry for each row of allowed_args; the two must grow together. An argument not given
    // becomes None, so property(f) ends up with the proxy {f, None, None}.
    kv_arg_val_t vals[4];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, kv_array_size(allowed_args), allowed_args, vals);
    kv_obj_t proxy[3] = {vals[0].u_obj, vals[1].u_obj, vals[2].u_obj};
    return new_property(proxy);
}

// Copies the three functions, exchanges one and makes a new object. With self holding {g, None,
// None}, a setter s comes with which = 1 and the result holds {g, s, None}.
static kv_obj_t property_replace(kv_obj_t self_in, size_t which, kv_obj_t fun) {
    kv_obj_t proxy[3];
    memcpy(proxy, kv_obj_property_get(self_in), sizeof(proxy));
    proxy[which] = fun;
    return new_property(proxy);
}

static kv_obj_t property_getter(kv_obj_t self_in, kv_obj_t getter) {
    return property_replace(self_in, 0, getter);
}
static KV_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static kv_obj_t property_setter(kv_obj_t self_in, kv_obj_t setter) {
    return property_replace(self_in, 1, setter);
}
static KV_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static kv_obj_t property_deleter(kv_obj_t self_in, kv_obj_t deleter) {
    return property_replace(self_in, 2, deleter);
}
static KV_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const kv_rom_map_elem_t property_locals_dict_table[] = {
    {KV_ROM_QSTR(KV_QSTR_getter), KV_ROM_PTR(&property_getter_obj)},
    {KV_ROM_QSTR(KV_QSTR_setter), KV_ROM_PTR(&property_setter_obj)},
    {KV_ROM_QSTR(KV_QSTR_deleter), KV_ROM_PTR(&property_deleter_obj)},
};
KV_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_property, KV_QSTR_property, KV_TYPE_FLAG_NONE, make_new, property_make_new,
                         locals_dict, &property_locals_dict);
