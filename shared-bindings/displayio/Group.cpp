// displayio.Group: argument checks and Python names.
#include "shared-bindings/displayio/Group.h"

#include "py/objtype.h"
#include "py/runtime.h"

namespace {

displayio_group_t *as_group(kv_obj_t o) {
    kv_obj_t native = kv_obj_cast_to_native_base(o, &displayio_group_type);
    if (native == KV_OBJ_NULL) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be of type %q"), (qstr)KV_QSTR_self, (qstr)KV_QSTR_Group);
    }
    return KV_OBJ_TO_PTR<displayio_group_t>(native);
}

int16_t to_int16(kv_obj_t v, qstr name) {
    return static_cast<int16_t>(kv_arg_validate_int_range(kv_obj_get_int(v), -32768, 32767, name));
}

kv_obj_t group_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_scale, ARG_x, ARG_y };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_scale, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 1}},
        {KV_QSTR_x, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_y, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    kv_int_t scale = kv_arg_validate_int_range(vals[ARG_scale].u_int, 1, 32767, KV_QSTR_scale);
    auto *self = kv_obj_malloc<displayio_group_t>(type);
    common_hal_displayio_group_construct(
        self, static_cast<uint32_t>(scale),
        static_cast<int16_t>(kv_arg_validate_int_range(vals[ARG_x].u_int, -32768, 32767, KV_QSTR_x)),
        static_cast<int16_t>(kv_arg_validate_int_range(vals[ARG_y].u_int, -32768, 32767, KV_QSTR_y)));
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t group_get_hidden(kv_obj_t self) {
    return kv_obj_new_bool(common_hal_displayio_group_get_hidden(as_group(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(group_get_hidden_obj, group_get_hidden);
kv_obj_t group_set_hidden(kv_obj_t self, kv_obj_t v) {
    common_hal_displayio_group_set_hidden(as_group(self), kv_obj_is_true(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(group_set_hidden_obj, group_set_hidden);
KV_DEFINE_CONST_PROPERTY(group_hidden_obj, KV_ROM_PTR(&group_get_hidden_obj), KV_ROM_PTR(&group_set_hidden_obj),
                         kv_const_none);

kv_obj_t group_get_scale(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_scale(as_group(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(group_get_scale_obj, group_get_scale);
kv_obj_t group_set_scale(kv_obj_t self, kv_obj_t v) {
    kv_int_t scale = kv_arg_validate_int_range(kv_obj_get_int(v), 1, 32767, KV_QSTR_scale);
    common_hal_displayio_group_set_scale(as_group(self), static_cast<uint32_t>(scale));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(group_set_scale_obj, group_set_scale);
KV_DEFINE_CONST_PROPERTY(group_scale_obj, KV_ROM_PTR(&group_get_scale_obj), KV_ROM_PTR(&group_set_scale_obj),
                         kv_const_none);

kv_obj_t group_get_x(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_x(as_group(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(group_get_x_obj, group_get_x);
kv_obj_t group_set_x(kv_obj_t self, kv_obj_t v) {
    common_hal_displayio_group_set_x(as_group(self), to_int16(v, KV_QSTR_x));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(group_set_x_obj, group_set_x);
KV_DEFINE_CONST_PROPERTY(group_x_obj, KV_ROM_PTR(&group_get_x_obj), KV_ROM_PTR(&group_set_x_obj), kv_const_none);

kv_obj_t group_get_y(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_group_get_y(as_group(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(group_get_y_obj, group_get_y);
kv_obj_t group_set_y(kv_obj_t self, kv_obj_t v) {
    common_hal_displayio_group_set_y(as_group(self), to_int16(v, KV_QSTR_y));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(group_set_y_obj, group_set_y);
KV_DEFINE_CONST_PROPERTY(group_y_obj, KV_ROM_PTR(&group_get_y_obj), KV_ROM_PTR(&group_set_y_obj), kv_const_none);

kv_obj_t group_append(kv_obj_t self_in, kv_obj_t layer) {
    displayio_group_t *self = as_group(self_in);
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

kv_obj_t group_insert(kv_obj_t self_in, kv_obj_t index_obj, kv_obj_t layer) {
    displayio_group_t *self = as_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    size_t index = len;
    if (!(kv_obj_is_int(index_obj) && kv_obj_get_int(index_obj) == static_cast<kv_int_t>(len))) {
        index = kv_get_index(self->base.type, len, index_obj, false);
    }
    common_hal_displayio_group_insert(self, index, layer);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

kv_obj_t group_index(kv_obj_t self_in, kv_obj_t layer) {
    kv_int_t i = common_hal_displayio_group_index(as_group(self_in), layer);
    if (i < 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("object not in sequence"));
    }
    return KV_OBJ_NEW_SMALL_INT(i);
}
KV_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

kv_obj_t group_pop(size_t n_args, const kv_obj_t *args) {
    displayio_group_t *self = as_group(args[0]);
    kv_obj_t index_obj = n_args > 1 ? args[1] : KV_OBJ_NEW_SMALL_INT(-1);
    size_t index = kv_get_index(self->base.type, common_hal_displayio_group_get_len(self), index_obj, false);
    return common_hal_displayio_group_pop(self, index);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(group_pop_obj, 1, 2, group_pop);

kv_obj_t group_remove(kv_obj_t self_in, kv_obj_t layer) {
    kv_obj_t index = group_index(self_in, layer);
    displayio_group_t *self = as_group(self_in);
    common_hal_displayio_group_pop(self, static_cast<size_t>(KV_OBJ_SMALL_INT_VALUE(index)));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

kv_obj_t group_sort(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_key, ARG_reverse };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_key, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_reverse, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_false}},
    };
    displayio_group_t *self = as_group(pos_args[0]);
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed, vals);
    kv_obj_t call[6];
    kv_load_method(self->members, KV_QSTR_sort, call);
    call[2] = KV_OBJ_NEW_QSTR(KV_QSTR_key);
    call[3] = vals[ARG_key].u_obj;
    call[4] = KV_OBJ_NEW_QSTR(KV_QSTR_reverse);
    call[5] = vals[ARG_reverse].u_obj;
    kv_call_method_n_kw(0, 2, call);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

kv_obj_t group_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    displayio_group_t *self = as_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(len != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(len);
        default:
            return KV_OBJ_NULL;
    }
}

kv_obj_t group_subscr(kv_obj_t self_in, kv_obj_t index_obj, kv_obj_t value) {
    displayio_group_t *self = as_group(self_in);
    if (kv_obj_is_type(index_obj, &kv_type_slice)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("Slices not supported"));
    }
    size_t index = kv_get_index(self->base.type, common_hal_displayio_group_get_len(self), index_obj, false);
    if (value == KV_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, index);
    }
    if (value == KV_OBJ_NULL) {
        common_hal_displayio_group_pop(self, index);
    } else {
        common_hal_displayio_group_set(self, index, value);
    }
    return kv_const_none;
}

kv_obj_t group_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf) {
    return kv_getiter(as_group(self_in)->members, iter_buf);
}

const kv_rom_map_elem_t group_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_hidden), KV_ROM_PTR(&group_hidden_obj)},
    {KV_ROM_QSTR(KV_QSTR_scale), KV_ROM_PTR(&group_scale_obj)},
    {KV_ROM_QSTR(KV_QSTR_x), KV_ROM_PTR(&group_x_obj)},
    {KV_ROM_QSTR(KV_QSTR_y), KV_ROM_PTR(&group_y_obj)},
    {KV_ROM_QSTR(KV_QSTR_append), KV_ROM_PTR(&group_append_obj)},
    {KV_ROM_QSTR(KV_QSTR_insert), KV_ROM_PTR(&group_insert_obj)},
    {KV_ROM_QSTR(KV_QSTR_index), KV_ROM_PTR(&group_index_obj)},
    {KV_ROM_QSTR(KV_QSTR_pop), KV_ROM_PTR(&group_pop_obj)},
    {KV_ROM_QSTR(KV_QSTR_remove), KV_ROM_PTR(&group_remove_obj)},
    {KV_ROM_QSTR(KV_QSTR_sort), KV_ROM_PTR(&group_sort_obj)},
};
KV_DEFINE_CONST_DICT(group_locals, group_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(displayio_group_type, KV_QSTR_Group, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         group_make_new, unary_op, group_unary_op, subscr, group_subscr, getiter, group_getiter,
                         locals_dict, &group_locals);
