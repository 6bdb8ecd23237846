// displayio.Bitmap: argument checks and Python names.
#include "shared-bindings/displayio/Bitmap.h"

#include "py/objtype.h"
#include "py/runtime.h"

namespace {

displayio_bitmap_t *as_bitmap(kv_obj_t o) {
    displayio_bitmap_t *self = KV_OBJ_TO_PTR<displayio_bitmap_t>(kv_obj_cast_to_native_base(o, &displayio_bitmap_type));
    if (common_hal_displayio_bitmap_deinited(self)) {
        kv_raise_ValueError(
            KV_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return self;
}

kv_obj_t bitmap_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 3, 3, false);
    kv_int_t width = kv_arg_validate_int_range(kv_obj_get_int(args[0]), 0, 32767, KV_QSTR_width);
    kv_int_t height = kv_arg_validate_int_range(kv_obj_get_int(args[1]), 0, 32767, KV_QSTR_height);
    kv_int_t value_count = kv_arg_validate_int_range(kv_obj_get_int(args[2]), 1, 65536, KV_QSTR_value_count);
    uint32_t bits = 1;
    uint32_t max_value = static_cast<uint32_t>(value_count - 1);
    while ((max_value >> bits) != 0) {
        bits = bits < 8 ? bits * 2 : bits + 8;
    }
    auto *self = kv_obj_malloc<displayio_bitmap_t>(type);
    common_hal_displayio_bitmap_construct(self, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits);
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t bitmap_get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_width(as_bitmap(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);
KV_DEFINE_CONST_PROPERTY(bitmap_width_obj, KV_ROM_PTR(&bitmap_get_width_obj), kv_const_none, kv_const_none);

kv_obj_t bitmap_get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_height(as_bitmap(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);
KV_DEFINE_CONST_PROPERTY(bitmap_height_obj, KV_ROM_PTR(&bitmap_get_height_obj), kv_const_none, kv_const_none);

kv_obj_t bitmap_get_bits_per_value(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_bitmap_get_bits_per_value(as_bitmap(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);
KV_DEFINE_CONST_PROPERTY(bitmap_bits_per_value_obj, KV_ROM_PTR(&bitmap_get_bits_per_value_obj), kv_const_none,
                         kv_const_none);

// A value a pixel of this bitmap can hold, else ValueError naming value.
uint32_t checked_value(displayio_bitmap_t *self, kv_obj_t value_obj) {
    kv_int_t value = kv_obj_get_int(value_obj);
    uint32_t bpv = self->bits_per_value;
    if (value < 0 || (bpv < 32 && static_cast<uint32_t>(value) > (1u << bpv) - 1)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d-%d"), (qstr)KV_QSTR_value, 0,
                                 bpv < 31 ? (int)((1u << bpv) - 1) : (int)0x7fffffff);
    }
    return static_cast<uint32_t>(value);
}

kv_obj_t bitmap_subscr(kv_obj_t self_in, kv_obj_t index_obj, kv_obj_t value_obj) {
    displayio_bitmap_t *self = as_bitmap(self_in);
    if (value_obj == KV_OBJ_NULL) {
        kv_raise_AttributeError(KV_ERROR_TEXT("can't delete a bitmap item"));
    }
    if (kv_obj_is_type(index_obj, &kv_type_slice)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("Slices not supported"));
    }
    kv_int_t x, y;
    if (kv_obj_is_int(index_obj)) {
        kv_int_t i = kv_obj_get_int(index_obj);
        kv_int_t n = static_cast<kv_int_t>(self->width) * self->height;
        kv_arg_validate_index_range(i, 0, n - 1, KV_QSTR_index);
        x = i % self->width;
        y = i / self->width;
    } else {
        kv_obj_t *items;
        kv_obj_get_array_fixed_n(index_obj, 2, &items);
        x = kv_arg_validate_index_range(kv_obj_get_int(items[0]), 0, self->width - 1, KV_QSTR_x);
        y = kv_arg_validate_index_range(kv_obj_get_int(items[1]), 0, self->height - 1, KV_QSTR_y);
    }
    if (value_obj == KV_OBJ_SENTINEL) {
        return kv_obj_new_int_from_uint(
            common_hal_displayio_bitmap_get_pixel(self, static_cast<int16_t>(x), static_cast<int16_t>(y)));
    }
    uint32_t value = checked_value(self, value_obj);
    common_hal_displayio_bitmap_set_pixel(self, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
    return kv_const_none;
}

kv_obj_t bitmap_fill(kv_obj_t self_in, kv_obj_t value_obj) {
    displayio_bitmap_t *self = as_bitmap(self_in);
    common_hal_displayio_bitmap_fill(self, checked_value(self, value_obj));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

kv_obj_t bitmap_dirty(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_x1, KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_y1, KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_x2, KV_ARG_INT, {.u_int = -1}},
        {KV_QSTR_y2, KV_ARG_INT, {.u_int = -1}},
    };
    displayio_bitmap_t *self = as_bitmap(pos_args[0]);
    kv_arg_val_t vals[4];
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 4, allowed, vals);
    kv_int_t x2 = vals[ARG_x2].u_int == -1 ? self->width : vals[ARG_x2].u_int;
    kv_int_t y2 = vals[ARG_y2].u_int == -1 ? self->height : vals[ARG_y2].u_int;
    // Corners far off the bitmap are clipped; keep them in int16 range first.
    auto clamp = [](kv_int_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    displayio_area_t a = {clamp(vals[ARG_x1].u_int), clamp(vals[ARG_y1].u_int), clamp(x2), clamp(y2), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

kv_obj_t bitmap_deinit(kv_obj_t self_in) {
    auto *self = KV_OBJ_TO_PTR<displayio_bitmap_t>(kv_obj_cast_to_native_base(self_in, &displayio_bitmap_type));
    common_hal_displayio_bitmap_deinit(self);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

int bitmap_get_buffer(kv_obj_t self_in, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    displayio_bitmap_t *self = as_bitmap(self_in);
    if ((flags & KV_BUFFER_WRITE) && self->read_only) {
        return 1;
    }
    bufinfo->buf = self->data;
    bufinfo->len = static_cast<size_t>(self->stride) * self->height * 4;
    bufinfo->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}

const kv_rom_map_elem_t bitmap_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&bitmap_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&bitmap_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_bits_per_value), KV_ROM_PTR(&bitmap_bits_per_value_obj)},
    {KV_ROM_QSTR(KV_QSTR_fill), KV_ROM_PTR(&bitmap_fill_obj)},
    {KV_ROM_QSTR(KV_QSTR_dirty), KV_ROM_PTR(&bitmap_dirty_obj)},
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&bitmap_deinit_obj)},
};
KV_DEFINE_CONST_DICT(bitmap_locals, bitmap_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(displayio_bitmap_type, KV_QSTR_Bitmap, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         bitmap_make_new, subscr, bitmap_subscr, buffer, bitmap_get_buffer, locals_dict,
                         &bitmap_locals);
