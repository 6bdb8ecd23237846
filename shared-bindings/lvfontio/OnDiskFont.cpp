// lvfontio.OnDiskFont(file_path, max_glyphs=100): a font read from a file
// on the drive, glyphs drawn into its cache bitmap as they are asked for.
#include "shared-bindings/lvfontio/OnDiskFont.h"

#include <cstring>

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

lvfontio_ondiskfont_t *as_font(kv_obj_t o) {
    return KV_OBJ_TO_PTR<lvfontio_ondiskfont_t>(o);
}

// Checks the arguments, copies the path and builds the font on the copy.
kv_obj_t ondiskfont_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_file_path, ARG_max_glyphs };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_file_path, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_max_glyphs, KV_ARG_INT, {.u_int = 100}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    kv_arg_validate_type(vals[ARG_file_path].u_obj, &kv_type_str, KV_QSTR_file_path);
    // At least one glyph is required, and the upper limit is the largest uint16_t, so the cast in
    // the construct call loses nothing.
    kv_int_t max_glyphs = kv_arg_validate_int_range(vals[ARG_max_glyphs].u_int, 1, 65535, KV_QSTR_max_glyphs);
    size_t len;
    const char *path = kv_obj_str_get_data(vals[ARG_file_path].u_obj, &len);
    // The font keeps its own copy: it outlives the caller's string.
    char *copy = static_cast<char *>(m_malloc_without_collect(len + 1));
    // The string's length comes without its terminator, so the copy has one byte more: a path of 9
    // characters takes 10 bytes, with the zero at copy[9].
    memcpy(copy, path, len);
    copy[len] = '\0';
    auto *self = kv_obj_malloc<lvfontio_ondiskfont_t>(type);
    // The final true selects the garbage-collected allocator, and with it the raising behaviour: a
    // file that cannot be opened ends in ValueError, not in a closed font.
    common_hal_lvfontio_ondiskfont_construct(self, copy, static_cast<uint16_t>(max_glyphs), true);
    return KV_OBJ_FROM_PTR(self);
}

// A font without a bitmap gives None, so Python code has to allow for that.
kv_obj_t ondiskfont_get_bitmap(kv_obj_t self) {
    displayio_bitmap_t *bitmap = common_hal_lvfontio_ondiskfont_get_bitmap(as_font(self));
    return bitmap == nullptr ? kv_const_none : KV_OBJ_FROM_PTR(bitmap);
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bitmap_obj, ondiskfont_get_bitmap);
// Only the getter is present; None in the setter and deleter places makes the property read-only.
KV_DEFINE_CONST_PROPERTY(ondiskfont_bitmap_obj, KV_ROM_PTR(&ondiskfont_get_bitmap_obj), kv_const_none, kv_const_none);

// Returns (width, height). Both start at 0, so the tuple is defined even if the call leaves them
// unset.
kv_obj_t ondiskfont_get_bounding_box(kv_obj_t self) {
    uint16_t w = 0;
    uint16_t h = 0;
    common_hal_lvfontio_ondiskfont_get_dimensions(as_font(self), &w, &h);
    kv_obj_t items[2] = {KV_OBJ_NEW_SMALL_INT(w), KV_OBJ_NEW_SMALL_INT(h)};
    return kv_obj_new_tuple(2, items);
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskfont_get_bounding_box_obj, ondiskfont_get_bounding_box);

const kv_rom_map_elem_t ondiskfont_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_bitmap), KV_ROM_PTR(&ondiskfont_bitmap_obj)},
    {KV_ROM_QSTR(KV_QSTR_get_bounding_box), KV_ROM_PTR(&ondiskfont_get_bounding_box_obj)},
};
KV_DEFINE_CONST_DICT(ondiskfont_locals, ondiskfont_locals_table);

}  // namespace

// The special-accessors flag is needed because the locals dict holds a property: with it, reading
// bitmap runs the getter and does not return the property object.
KV_DEFINE_CONST_OBJ_TYPE(lvfontio_ondiskfont_type, KV_QSTR_OnDiskFont, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         ondiskfont_make_new, locals_dict, &ondiskfont_locals);
