// The msgpack module: pack, unpack and ExtType.
#include "shared-bindings/msgpack/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Binds MessagePack packing and unpacking, and the ExtType value, to Python. pack and unpack parse
// their arguments and pass them to the shared module, which does the encoding and decoding.
// ExtType objects are built through msgpack_extype_new, which takes a code without checking it, so
// the 0 to 127 rule is applied here for the constructor and again in the attribute store.
kv_int_t checked_code(kv_obj_t code) {
    kv_int_t c = kv_obj_get_int(code);
    if (c < 0 || c > 127) {
        kv_raise_ValueError(KV_ERROR_TEXT("code must be 0 to 127"));
    }
    return c;
}

kv_obj_t extype_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    // The enum values index both allowed and vals, so their order has to follow the table's.
    enum { ARG_code, ARG_data };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_code, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_data, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    kv_int_t code = checked_code(vals[ARG_code].u_obj);
    kv_buffer_info_t bufinfo;
    // Used only as a check: data that offers no readable buffer raises here. The object itself is
    // stored, not its bytes, so later changes to a bytearray show through the ExtType.
    kv_get_buffer_raise(vals[ARG_data].u_obj, &bufinfo, KV_BUFFER_READ);
    return msgpack_extype_new(code, vals[ARG_data].u_obj);
}

void extype_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    auto *self = KV_OBJ_TO_PTR<msgpack_extype_obj_t>(self_in);
    kv_printf(print, "ExtType(code=%d, data=", (int)self->code);
    // The repr form keeps the quotes, giving for example ExtType(code=5, data=b'ab').
    kv_obj_print_helper(print, self->data, PRINT_REPR);
    kv_print_str(print, ")");
}

// Serves load, store and delete through dest. A null dest[0] asks for a load, answered by filling
// dest[0]; an unknown name leaves it null. Otherwise dest[1] holds the value to store, and setting
// dest[0] to null reports the store as done.
void extype_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    auto *self = KV_OBJ_TO_PTR<msgpack_extype_obj_t>(self_in);
    if (dest[0] == KV_OBJ_NULL) {
        if (attr == KV_QSTR_code) {
            dest[0] = KV_OBJ_NEW_SMALL_INT(self->code);
        } else if (attr == KV_QSTR_data) {
            dest[0] = self->data;
        }
        return;
    }
    if (dest[1] == KV_OBJ_NULL) {
        return;  // deleting is not supported
    }
    if (attr == KV_QSTR_code) {
        kv_int_t c;
        // The maybe form lets a non-integer end in the same AttributeError as a value out of
        // range: 127 is stored, 128 and "a" both raise.
        if (!kv_obj_get_int_maybe(dest[1], &c) || c < 0 || c > 127) {
            kv_raise_AttributeError(KV_ERROR_TEXT("code must be 0 to 127"));
        }
        self->code = c;
        dest[0] = KV_OBJ_NULL;
    } else if (attr == KV_QSTR_data) {
        self->data = dest[1];
        dest[0] = KV_OBJ_NULL;
    }
}

kv_obj_t extype_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    if (op != KV_BINARY_OP_EQUAL) {
        // A null result tells the runtime that the operator is not supported.
        return KV_OBJ_NULL;
    }
    // Only rhs needs the test, since the type of lhs selected this handler. Any other type
    // compares as unequal instead of raising.
    if (!kv_obj_is_type(rhs, &msgpack_extype_type)) {
        return kv_const_false;
    }
    auto *a = KV_OBJ_TO_PTR<msgpack_extype_obj_t>(lhs);
    auto *b = KV_OBJ_TO_PTR<msgpack_extype_obj_t>(rhs);
    return kv_obj_new_bool(a->code == b->code && kv_obj_equal(a->data, b->data));
}

kv_obj_t msgpack_pack(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_obj, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_stream, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_default, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, vals);
    shared_module_msgpack_pack(vals[ARG_obj].u_obj, vals[ARG_stream].u_obj, vals[ARG_default].u_obj);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

kv_obj_t msgpack_unpack(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_stream, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_ext_hook, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_use_list, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, vals);
    return shared_module_msgpack_unpack(vals[ARG_stream].u_obj, vals[ARG_ext_hook].u_obj, vals[ARG_use_list].u_bool);
}
KV_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

const kv_rom_map_elem_t msgpack_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_msgpack)},
    {KV_ROM_QSTR(KV_QSTR_ExtType), KV_ROM_PTR(&msgpack_extype_type)},
    {KV_ROM_QSTR(KV_QSTR_pack), KV_ROM_PTR(&msgpack_pack_obj)},
    {KV_ROM_QSTR(KV_QSTR_unpack), KV_ROM_PTR(&msgpack_unpack_obj)},
};
KV_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(msgpack_extype_type, KV_QSTR_ExtType, KV_TYPE_FLAG_NONE, make_new, extype_make_new, print,
                         extype_print, binary_op, extype_binary_op, attr, extype_attr);

kv_obj_t msgpack_extype_new(kv_int_t code, kv_obj_t data) {
    auto *o = kv_obj_malloc<msgpack_extype_obj_t>(&msgpack_extype_type);
    o->code = code;
    o->data = data;
    return KV_OBJ_FROM_PTR(o);
}

// A const at namespace scope has internal linkage in C++; this declaration makes the module object
// visible to other files.
extern const kv_obj_module_t kv_module_msgpack;
const kv_obj_module_t kv_module_msgpack = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&msgpack_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_msgpack, kv_module_msgpack);
