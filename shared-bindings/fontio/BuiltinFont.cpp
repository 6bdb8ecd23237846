// fontio.BuiltinFont: Python names. Instances exist only in the firmware
// (terminalio.FONT); the type cannot be called.
#include "shared-bindings/fontio/BuiltinFont.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/fontio/Glyph.h"

namespace {

// Exposes a compiled-in font to Python: its bitmap, its cell size and a lookup from codepoint to
// Glyph. The bindings cast the Python object to the font record and forward to the common_hal
// functions further down, which read that record and build their results from it. The font is
// handled through const pointers throughout, and the type defines no make_new.
const fontio_builtinfont_t *as_font(kv_obj_t o) {
    return KV_OBJ_TO_PTR<fontio_builtinfont_t>(o);
}

kv_obj_t builtinfont_get_bitmap(kv_obj_t self) {
    return common_hal_fontio_builtinfont_get_bitmap(as_font(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bitmap_obj, builtinfont_get_bitmap);
KV_DEFINE_CONST_PROPERTY(builtinfont_bitmap_obj, KV_ROM_PTR(&builtinfont_get_bitmap_obj), kv_const_none, kv_const_none);

kv_obj_t builtinfont_get_bounding_box(kv_obj_t self) {
    return common_hal_fontio_builtinfont_get_bounding_box(as_font(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bounding_box_obj, builtinfont_get_bounding_box);

kv_obj_t builtinfont_get_glyph(kv_obj_t self, kv_obj_t codepoint) {
    return common_hal_fontio_builtinfont_get_glyph(as_font(self), kv_obj_get_int(codepoint));
}
KV_DEFINE_CONST_FUN_OBJ_2(builtinfont_get_glyph_obj, builtinfont_get_glyph);

const kv_rom_map_elem_t builtinfont_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_bitmap), KV_ROM_PTR(&builtinfont_bitmap_obj)},
    {KV_ROM_QSTR(KV_QSTR_get_bounding_box), KV_ROM_PTR(&builtinfont_get_bounding_box_obj)},
    {KV_ROM_QSTR(KV_QSTR_get_glyph), KV_ROM_PTR(&builtinfont_get_glyph_obj)},
};
KV_DEFINE_CONST_DICT(builtinfont_locals, builtinfont_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(fontio_builtinfont_type, KV_QSTR_BuiltinFont, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &builtinfont_locals);

kv_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self) {
    return KV_OBJ_FROM_PTR(self->bitmap);
}

kv_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self) {
    kv_obj_t items[2] = {KV_OBJ_NEW_SMALL_INT(self->width), KV_OBJ_NEW_SMALL_INT(self->height)};
    return kv_obj_new_tuple(2, items);
}

kv_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, kv_int_t codepoint) {
    // A negative codepoint must be turned away before the cast, which would wrap -1 to 4294967295
    // and look up that number instead.
    if (codepoint < 0) {
        return kv_const_none;
    }
    // The index doubles as the tile number in the bitmap; FONTIO_NO_GLYPH marks a codepoint the
    // font lacks.
    uint16_t index = fontio_builtinfont_get_glyph_index(self, static_cast<uint32_t>(codepoint));
    if (index == FONTIO_NO_GLYPH) {
        return kv_const_none;
    }
    kv_obj_t w = KV_OBJ_NEW_SMALL_INT(self->width);
    // The order has to match the Glyph fields. Each glyph fills the whole cell, so the width is
    // also used as shift_x, and dx, dy and shift_y are 0.
    kv_obj_t items[8] = {
        KV_OBJ_FROM_PTR(self->bitmap), KV_OBJ_NEW_SMALL_INT(index), w, KV_OBJ_NEW_SMALL_INT(self->height),
        KV_OBJ_NEW_SMALL_INT(0),       KV_OBJ_NEW_SMALL_INT(0),     w, KV_OBJ_NEW_SMALL_INT(0)};
    return fontio_glyph_new(items);
}
