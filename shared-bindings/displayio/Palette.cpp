// displayio.Palette: argument checks and Python names.
#include "shared-bindings/displayio/Palette.h"

#include "py/binary.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Exposes a palette to Python as a fixed-length sequence of 0xRRGGBB colours with a transparency
// mark per entry and a dither switch. Each entry point first turns its object argument into the
// native struct, then checks indexes and colours, and only then calls the common_hal function,
// which therefore gets values in range. Indexing, len() and iteration go through the type slots,
// while the named methods and the dither property are found through the locals table. The number
// of colours is set at construction and bounds every later index.
displayio_palette_t *as_palette(kv_obj_t o) {
    return KV_OBJ_TO_PTR<displayio_palette_t>(kv_obj_cast_to_native_base(o, &displayio_palette_type));
}

kv_obj_t palette_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // The enum order must match the order of the allowed table, because the parser fills vals by
    // position. The 2 passed to the parser is the size of both.
    enum { ARG_color_count, ARG_dither };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_color_count, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_dither, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    // At least one colour is required, so index 0 exists in every constructed palette, and the
    // checked count is positive before it is cast to uint32_t.
    kv_int_t count = kv_arg_validate_int_range(vals[ARG_color_count].u_int, 1, 32767, KV_QSTR_color_count);
    auto *self = kv_obj_malloc<displayio_palette_t>(type);
    common_hal_displayio_palette_construct(self, static_cast<uint32_t>(count), vals[ARG_dither].u_bool);
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t palette_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    displayio_palette_t *self = as_palette(self_in);
    switch (op) {
        // Truth is answered without looking at the length, which is consistent because a palette
        // cannot be built with zero colours.
        case KV_UNARY_OP_BOOL:
            return kv_const_true;
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_palette_get_len(self));
        default:
            // KV_OBJ_NULL tells the interpreter that the operator is unsupported, and it then
            // raises the TypeError itself.
            return KV_OBJ_NULL;
    }
}

// A colour as 0xRRGGBB: an integer, or a buffer (list or tuple first made
// bytes) of three or four bytes, red first.
uint32_t checked_color(kv_obj_t value) {
    if (kv_obj_is_type(value, &kv_type_list) || kv_obj_is_type(value, &kv_type_tuple)) {
        // The bytes constructor does the element checks, so a list item outside 0 to 255 raises
        // there and is never cut down to a byte here.
        value = kv_call_function_1(KV_OBJ_FROM_PTR(&kv_type_bytes), value);
    }
    kv_buffer_info_t buf;
    // An object without a buffer makes this return false instead of raising, and control falls
    // through to the integer case.
    if (kv_get_buffer(value, &buf, KV_BUFFER_READ)) {
        // Only byte-sized elements are accepted. An array of two 16-bit items is also 4 bytes
        // long, but its byte order would depend on the machine, so the typecode is tested as well
        // as the length.
        if ((buf.typecode != 'B' && buf.typecode != 'b' && buf.typecode != BYTEARRAY_TYPECODE) ||
            (buf.len != 3 && buf.len != 4)) {
            kv_raise_ValueError(KV_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
        }
        const uint8_t *b = static_cast<const uint8_t *>(buf.buf);
        // Bytes 0x12, 0x34, 0x56 give 0x120000 | 0x3400 | 0x56 = 0x123456. A fourth byte is
        // accepted but not read.
        return static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    }
    kv_int_t c;
    // The limits are tested on the signed value before the cast, so -1 is refused and cannot turn
    // into 0xffffffff. Both a non-integer and an out-of-range integer end in TypeError.
    if (!kv_obj_get_int_maybe(value, &c) || c < 0 || c > 0xffffff) {
        kv_raise_TypeError(KV_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
    }
    return static_cast<uint32_t>(c);
}

// One slot serves delete, load and store: value is KV_OBJ_NULL for a delete, KV_OBJ_SENTINEL for a
// load, and otherwise the object to store. The delete test comes first so that a null never
// reaches checked_color.
kv_obj_t palette_subscr(kv_obj_t self_in, kv_obj_t index_in, kv_obj_t value) {
    displayio_palette_t *self = as_palette(self_in);
    if (value == KV_OBJ_NULL) {
        return KV_OBJ_NULL;  // deleting is unsupported
    }
    if (kv_obj_is_type(index_in, &kv_type_slice)) {
        return KV_OBJ_NULL;
    }
    // Normal Python indexing applies: with 4 colours, -1 becomes 3, and an index past either end
    // raises IndexError.
    size_t index = kv_get_index(self->base.type, self->color_count, index_in, false);
    if (value == KV_OBJ_SENTINEL) {
        return kv_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, static_cast<uint32_t>(index)));
    }
    common_hal_displayio_palette_set_color(self, static_cast<uint32_t>(index), checked_color(value));
    return kv_const_none;
}

kv_obj_t palette_iternext(kv_obj_t iter_in) {
    auto *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(iter_in);
    displayio_palette_t *self = as_palette(it->obj);
    // KV_OBJ_NULL ends the loop. cur moves on only when a colour is returned, so asking again
    // after the end gives the same answer.
    if (it->cur >= self->color_count) {
        return KV_OBJ_NULL;
    }
    return kv_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, static_cast<uint32_t>(it->cur++)));
}

kv_obj_t palette_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf) {
    // The iterator is built in the buffer supplied by the caller, so starting a loop allocates
    // nothing here. Its obj field refers to the palette, so colours changed during the loop are
    // seen when their turn comes.
    auto *it = reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf);
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = palette_iternext;
    it->obj = self_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

// Shared by the three transparency methods. Unlike subscripting, it does not count negative
// indexes from the end: with 4 colours only 0 to 3 pass, and -1 raises.
uint32_t checked_index(displayio_palette_t *self, kv_obj_t index_in) {
    kv_int_t i = kv_arg_validate_type_int(index_in, KV_QSTR_palette_index);
    return static_cast<uint32_t>(
        kv_arg_validate_int_range(i, 0, static_cast<kv_int_t>(self->color_count) - 1, KV_QSTR_palette_index));
}

kv_obj_t palette_make_transparent(kv_obj_t self_in, kv_obj_t index_in) {
    displayio_palette_t *self = as_palette(self_in);
    common_hal_displayio_palette_make_transparent(self, checked_index(self, index_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

kv_obj_t palette_make_opaque(kv_obj_t self_in, kv_obj_t index_in) {
    displayio_palette_t *self = as_palette(self_in);
    common_hal_displayio_palette_make_opaque(self, checked_index(self, index_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

kv_obj_t palette_is_transparent(kv_obj_t self_in, kv_obj_t index_in) {
    displayio_palette_t *self = as_palette(self_in);
    return kv_obj_new_bool(common_hal_displayio_palette_is_transparent(self, checked_index(self, index_in)));
}
KV_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

kv_obj_t palette_get_dither(kv_obj_t self_in) {
    return kv_obj_new_bool(common_hal_displayio_palette_get_dither(as_palette(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);
// Any Python object is accepted and reduced to its truth value, so 0, None and an empty list all
// switch dithering off.
kv_obj_t palette_set_dither(kv_obj_t self_in, kv_obj_t dither) {
    common_hal_displayio_palette_set_dither(as_palette(self_in), kv_obj_is_true(dither));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);
KV_DEFINE_CONST_PROPERTY(palette_dither_obj, KV_ROM_PTR(&palette_get_dither_obj), KV_ROM_PTR(&palette_set_dither_obj),
                         kv_const_none);

const kv_rom_map_elem_t palette_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_dither), KV_ROM_PTR(&palette_dither_obj)},
    {KV_ROM_QSTR(KV_QSTR_make_transparent), KV_ROM_PTR(&palette_make_transparent_obj)},
    {KV_ROM_QSTR(KV_QSTR_make_opaque), KV_ROM_PTR(&palette_make_opaque_obj)},
    {KV_ROM_QSTR(KV_QSTR_is_transparent), KV_ROM_PTR(&palette_is_transparent_obj)},
};
KV_DEFINE_CONST_DICT(palette_locals, palette_locals_table);

}  // namespace

// The flag tells attribute lookup that the locals hold property objects, which must be run through
// their getter or setter. The dither entry depends on it.
KV_DEFINE_CONST_OBJ_TYPE(displayio_palette_type, KV_QSTR_Palette, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         palette_make_new, unary_op, palette_unary_op, subscr, palette_subscr, getiter, palette_getiter,
                         locals_dict, &palette_locals);
