// The hashlib module: new(name, data=None) and the Hash type.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/hashlib/Hash.h"

namespace {

// This is a plain pointer cast with no type check; the callers rely on self being a Hash object.
hashlib_hash_obj_t *as_hash(kv_obj_t o) {
    return KV_OBJ_TO_PTR<hashlib_hash_obj_t>(o);
}

// Any object with a readable buffer is accepted; others raise before the hash state is touched.
// hashlib_new() also sends its initial data through here, so both routes share the same check.
kv_obj_t hash_update(kv_obj_t self_in, kv_obj_t data) {
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(data, &bufinfo, KV_BUFFER_READ);
    common_hal_hashlib_hash_update(as_hash(self_in), static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(hash_update_obj, hash_update);

// The digest is written to a stack buffer, then only its first digest_size bytes are copied into a
// new bytes object: a size of 20 returns out[0] to out[19]. An algorithm with a digest longer than
// 32 bytes would need a larger buffer.
kv_obj_t hash_digest(kv_obj_t self_in) {
    uint8_t out[32];
    common_hal_hashlib_hash_digest(as_hash(self_in), out);
    return kv_obj_new_bytes(out, common_hal_hashlib_hash_get_digest_size(as_hash(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(hash_digest_obj, hash_digest);

kv_obj_t hash_get_digest_size(kv_obj_t self_in) {
    return KV_OBJ_NEW_SMALL_INT((kv_int_t)common_hal_hashlib_hash_get_digest_size(as_hash(self_in)));
}

void hash_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    // A load arrives with dest[0] null; anything else is a store or a delete.
    if (dest[0] != KV_OBJ_NULL) {
        return;  // nothing may be set: digest_size is read-only
    }
    switch (attr) {
        case KV_QSTR_update:
            dest[0] = KV_OBJ_FROM_PTR(&hash_update_obj);
            // Filling dest[1] with self makes the result a bound method, so the call later
            // receives the object as its first argument.
            dest[1] = self_in;
            break;
        case KV_QSTR_digest:
            dest[0] = KV_OBJ_FROM_PTR(&hash_digest_obj);
            dest[1] = self_in;
            break;
        case KV_QSTR_digest_size:
            // Here dest[1] is left alone, so the number itself is the attribute's value and not a
            // method to call.
            dest[0] = hash_get_digest_size(self_in);
            break;
        default:
            break;
    }
}

kv_obj_t hashlib_new(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_name, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_data, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, vals);
    if (!kv_obj_is_str(vals[ARG_name].u_obj)) {
        kv_raise_TypeError(KV_ERROR_TEXT("name must be a str"));
    }
    auto *self = kv_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    if (!common_hal_hashlib_new(self, kv_obj_str_get_str(vals[ARG_name].u_obj))) {
        kv_raise_ValueError(KV_ERROR_TEXT("unsupported hash algorithm"));
    }
    kv_obj_t self_obj = KV_OBJ_FROM_PTR(self);
    // With None the new object starts with no data, ready for update().
    if (vals[ARG_data].u_obj != kv_const_none) {
        hash_update(self_obj, vals[ARG_data].u_obj);
    }
    return self_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 1, hashlib_new);

const kv_rom_map_elem_t hashlib_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_hashlib)},
    {KV_ROM_QSTR(KV_QSTR_new), KV_ROM_PTR(&hashlib_new_obj)},
};
KV_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

}  // namespace

// Attribute lookup goes through hash_attr and not a locals dict, so a new method needs a case in
// that switch.
KV_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, KV_QSTR_Hash, KV_TYPE_FLAG_NONE, attr, hash_attr);

// A const object has internal linkage in C++ unless it was first declared extern.
extern const kv_obj_module_t kv_module_hashlib;
const kv_obj_module_t kv_module_hashlib = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&hashlib_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_hashlib, kv_module_hashlib);
