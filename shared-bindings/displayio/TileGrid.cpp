// displayio.TileGrid: argument checks and Python names.
#include "shared-bindings/displayio/TileGrid.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Builds and edits a grid of tile indexes that draws pieces of one bitmap through a pixel shader.
// Construction and the setters reduce bitmap and shader arguments to their native objects, check
// sizes and ranges, and then call the common_hal functions with narrow integer types. Subscripting
// reads or writes one cell, addressed by a flat index or by an (x, y) pair. Two macros generate
// the repetitive properties, and the table near the end publishes them. The tile counts are
// derived from the bitmap size at construction, so a later bitmap must have the same size.
displayio_tilegrid_t *as_grid(kv_obj_t o) {
    return KV_OBJ_TO_PTR<displayio_tilegrid_t>(kv_obj_cast_to_native_base(o, &displayio_tilegrid_type));
}

// The native bitmap object (a Bitmap or an OnDiskBitmap), or TypeError
// naming bitmap.
kv_obj_t checked_bitmap(kv_obj_t bitmap) {
    // The cast also accepts an instance of a Python subclass and yields the native object inside
    // it. KV_OBJ_NULL means the object is not of that type, so the next type is tried.
    kv_obj_t native = kv_obj_cast_to_native_base(bitmap, &displayio_bitmap_type);
    if (native == KV_OBJ_NULL) {
        native = kv_obj_cast_to_native_base(bitmap, &displayio_ondiskbitmap_type);
    }
    if (native == KV_OBJ_NULL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported %q type"), (qstr)KV_QSTR_bitmap);
    }
    return native;
}

// Size of a checked bitmap.
void bitmap_size(kv_obj_t bitmap, uint32_t *w, uint32_t *h) {
    // The exact type comparison works because checked_bitmap has already removed any subclass
    // wrapper. Whatever is not an OnDiskBitmap is read as a Bitmap, so an unchecked object would
    // be read through the wrong struct.
    if (kv_obj_get_type(bitmap) == &displayio_ondiskbitmap_type) {
        auto *b = KV_OBJ_TO_PTR<displayio_ondiskbitmap_t>(bitmap);
        *w = b->width;
        *h = b->height;
        return;
    }
    auto *b = KV_OBJ_TO_PTR<displayio_bitmap_t>(bitmap);
    *w = b->width;
    *h = b->height;
}

// Accepts a Palette, a ColorConverter or a TilePaletteMapper, or a subclass of one, and returns
// the native object. The constructor and the pixel_shader setter both use it, so they admit the
// same types and raise the same TypeError.
kv_obj_t checked_shader(kv_obj_t shader) {
    kv_obj_t native = kv_obj_cast_to_native_base(shader, &displayio_palette_type);
    if (native == KV_OBJ_NULL) {
        native = kv_obj_cast_to_native_base(shader, &displayio_colorconverter_type);
    }
    if (native == KV_OBJ_NULL) {
        native = kv_obj_cast_to_native_base(shader, &tilepalettemapper_tilepalettemapper_type);
    }
    if (native == KV_OBJ_NULL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported %q type"), (qstr)KV_QSTR_pixel_shader);
    }
    return native;
}

// The range is checked before the cast, since the cast alone would wrap: 32768 would become -32768
// and move the grid to the opposite side.
int16_t to_int16(kv_obj_t v, qstr name) {
    return static_cast<int16_t>(kv_arg_validate_int_range(kv_obj_get_int(v), -32768, 32767, name));
}

kv_obj_t tilegrid_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // These names index vals, so their order must stay that of the allowed table. A new argument
    // needs an entry in both, and the two 9s below must grow with them.
    enum {
        ARG_bitmap,
        ARG_pixel_shader,
        ARG_width,
        ARG_height,
        ARG_tile_width,
        ARG_tile_height,
        ARG_default_tile,
        ARG_x,
        ARG_y
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_pixel_shader, KV_ARG_OBJ | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 1}},
        {KV_QSTR_height, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 1}},
        {KV_QSTR_tile_width, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_tile_height, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_default_tile, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_x, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_y, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
    };
    kv_arg_val_t vals[9];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 9, allowed, vals);
    kv_obj_t bitmap = checked_bitmap(vals[ARG_bitmap].u_obj);
    kv_obj_t shader = checked_shader(vals[ARG_pixel_shader].u_obj);
    uint32_t bw, bh;
    bitmap_size(bitmap, &bw, &bh);
    // 0 is let through because it is the default and means "the whole bitmap"; the next two tests
    // replace it with the bitmap's own size.
    kv_int_t tw = kv_arg_validate_int_range(vals[ARG_tile_width].u_int, 0, 32767, KV_QSTR_tile_width);
    kv_int_t th = kv_arg_validate_int_range(vals[ARG_tile_height].u_int, 0, 32767, KV_QSTR_tile_height);
    if (tw == 0) {
        tw = bw;
    }
    if (th == 0) {
        th = bh;
    }
    // A zero-sized source would make a zero tile size: refused.
    if (tw == 0 || th == 0 || bw % tw != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    // th cannot be 0 here, because the test above has already raised in that case; the remainder
    // is therefore defined. A bitmap 32 high takes tiles 16 high (two rows) but not 12, which
    // leaves 8 over.
    if (bh % th != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    kv_int_t w = kv_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, KV_QSTR_width);
    kv_int_t h = kv_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, KV_QSTR_height);
    // The first two tests keep the grid's pixel size within the positive int16_t range: 20 tiles
    // of 16 pixels make 320. They also catch a tile size taken from the bitmap, which skipped the
    // 32767 limit: a 40000-pixel-wide image used as one tile fails even with w = 1. The last test
    // keeps the number of source tiles within uint16_t: a 256 by 256 bitmap cut into 1 by 1 tiles
    // has 65536 and is refused.
    if (w * tw > 32767 || h * th > 32767 || (bw / tw) * (bh / th) > 65535) {
        kv_raise_ValueError(KV_ERROR_TEXT("TileGrid too large"));
    }
    kv_int_t default_tile = kv_arg_validate_int_range(vals[ARG_default_tile].u_int, 0, 65535, KV_QSTR_default_tile);
    auto *self = kv_obj_malloc<displayio_tilegrid_t>(type);
    // The narrowing of w, h, tw and th loses nothing: each is at least 1 and each product was held
    // to 32767, so no factor can exceed that. x and y are validated while the arguments are
    // evaluated, so a bad position raises before construct runs.
    common_hal_displayio_tilegrid_construct(
        self, bitmap, static_cast<uint16_t>(bw / tw), static_cast<uint16_t>(bh / th), shader, static_cast<uint16_t>(w),
        static_cast<uint16_t>(h), static_cast<uint16_t>(tw), static_cast<uint16_t>(th),
        static_cast<int16_t>(kv_arg_validate_int_range(vals[ARG_x].u_int, -32768, 32767, KV_QSTR_x)),
        static_cast<int16_t>(kv_arg_validate_int_range(vals[ARG_y].u_int, -32768, 32767, KV_QSTR_y)),
        static_cast<uint16_t>(default_tile));
    return KV_OBJ_FROM_PTR(self);
}

// Makes a getter, a setter and a property object for one flag by pasting name into the
// identifiers. The argument must match the ending of a common_hal get and set pair, and the result
// is called tilegrid_<name>_obj, which the locals table refers to. The setter takes any object and
// stores its truth value.
#define GRID_BOOL_PROPERTY(name)                                                            \
    kv_obj_t tilegrid_get_##name(kv_obj_t self) {                                           \
        return kv_obj_new_bool(common_hal_displayio_tilegrid_get_##name(as_grid(self)));    \
    }                                                                                       \
    KV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);              \
    kv_obj_t tilegrid_set_##name(kv_obj_t self, kv_obj_t v) {                               \
        common_hal_displayio_tilegrid_set_##name(as_grid(self), kv_obj_is_true(v));         \
        return kv_const_none;                                                               \
    }                                                                                       \
    KV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_##name##_obj, tilegrid_set_##name);              \
    KV_DEFINE_CONST_PROPERTY(tilegrid_##name##_obj, KV_ROM_PTR(&tilegrid_get_##name##_obj), \
                             KV_ROM_PTR(&tilegrid_set_##name##_obj), kv_const_none)

// The macro body ends without a semicolon, so the one written here closes its last definition.
GRID_BOOL_PROPERTY(hidden);
GRID_BOOL_PROPERTY(flip_x);
GRID_BOOL_PROPERTY(flip_y);
GRID_BOOL_PROPERTY(transpose_xy);

kv_obj_t tilegrid_get_x(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_x(as_grid(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_x_obj, tilegrid_get_x);
// A value that is no integer or does not fit raises inside to_int16, before the grid is touched,
// so the old position stays.
kv_obj_t tilegrid_set_x(kv_obj_t self, kv_obj_t v) {
    common_hal_displayio_tilegrid_set_x(as_grid(self), to_int16(v, KV_QSTR_x));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_x_obj, tilegrid_set_x);
KV_DEFINE_CONST_PROPERTY(tilegrid_x_obj, KV_ROM_PTR(&tilegrid_get_x_obj), KV_ROM_PTR(&tilegrid_set_x_obj),
                         kv_const_none);

kv_obj_t tilegrid_get_y(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_y(as_grid(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_y_obj, tilegrid_get_y);
kv_obj_t tilegrid_set_y(kv_obj_t self, kv_obj_t v) {
    common_hal_displayio_tilegrid_set_y(as_grid(self), to_int16(v, KV_QSTR_y));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_y_obj, tilegrid_set_y);
KV_DEFINE_CONST_PROPERTY(tilegrid_y_obj, KV_ROM_PTR(&tilegrid_get_y_obj), KV_ROM_PTR(&tilegrid_set_y_obj),
                         kv_const_none);

kv_obj_t tilegrid_get_pixel_shader(kv_obj_t self) {
    return common_hal_displayio_tilegrid_get_pixel_shader(as_grid(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_pixel_shader_obj, tilegrid_get_pixel_shader);
// The shader is checked and unwrapped exactly as in the constructor, so the common_hal setter
// receives a native object of one of the three types.
kv_obj_t tilegrid_set_pixel_shader(kv_obj_t self, kv_obj_t v) {
    common_hal_displayio_tilegrid_set_pixel_shader(as_grid(self), checked_shader(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_pixel_shader_obj, tilegrid_set_pixel_shader);
KV_DEFINE_CONST_PROPERTY(tilegrid_pixel_shader_obj, KV_ROM_PTR(&tilegrid_get_pixel_shader_obj),
                         KV_ROM_PTR(&tilegrid_set_pixel_shader_obj), kv_const_none);

kv_obj_t tilegrid_get_bitmap(kv_obj_t self) {
    return common_hal_displayio_tilegrid_get_bitmap(as_grid(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_bitmap_obj, tilegrid_get_bitmap);
kv_obj_t tilegrid_set_bitmap(kv_obj_t self_in, kv_obj_t v) {
    displayio_tilegrid_t *self = as_grid(self_in);
    kv_obj_t bitmap = checked_bitmap(v);
    uint32_t old_w, old_h, new_w, new_h;
    // The current bitmap can be measured without a check because both the constructor and this
    // setter pass on only native objects from checked_bitmap.
    bitmap_size(self->bitmap, &old_w, &old_h);
    bitmap_size(bitmap, &new_w, &new_h);
    // The source tile counts were worked out from the old size and are not recomputed here, so
    // another size would leave cells pointing at the wrong pixels. Only the size must agree: a
    // Bitmap may be replaced by an OnDiskBitmap of equal width and height.
    if (old_w != new_w || old_h != new_h) {
        kv_raise_ValueError(KV_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, bitmap);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(tilegrid_set_bitmap_obj, tilegrid_set_bitmap);
KV_DEFINE_CONST_PROPERTY(tilegrid_bitmap_obj, KV_ROM_PTR(&tilegrid_get_bitmap_obj),
                         KV_ROM_PTR(&tilegrid_set_bitmap_obj), kv_const_none);

// The read-only counterpart of the flag macro: a getter and a property without setter or deleter.
// The grid and tile sizes are fixed by the constructor. A uint16_t always fits a small integer, so
// reading one allocates nothing.
#define GRID_U16_GETTER(name)                                                                              \
    kv_obj_t tilegrid_get_##name(kv_obj_t self) {                                                          \
        return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_tilegrid_get_##name(as_grid(self)));              \
    }                                                                                                      \
    KV_DEFINE_CONST_FUN_OBJ_1(tilegrid_get_##name##_obj, tilegrid_get_##name);                             \
    KV_DEFINE_CONST_PROPERTY(tilegrid_##name##_obj, KV_ROM_PTR(&tilegrid_get_##name##_obj), kv_const_none, \
                             kv_const_none)

// width and height count tiles, while tile_width and tile_height count pixels; a width of 20 with
// a tile_width of 16 covers 320 pixels.
GRID_U16_GETTER(width);
GRID_U16_GETTER(height);
GRID_U16_GETTER(tile_width);
GRID_U16_GETTER(tile_height);

kv_obj_t tilegrid_contains(kv_obj_t self, kv_obj_t touch) {
    kv_obj_t *items;
    // The argument must be a tuple or list of exactly three items, otherwise this raises. Only the
    // first two are used, as x and y.
    kv_obj_get_array_fixed_n(touch, 3, &items);
    kv_int_t x = kv_obj_get_int(items[0]), y = kv_obj_get_int(items[1]);
    // A point that int16_t cannot hold is reported as outside rather than raising. Casting it
    // instead could give a false hit, because 65536 would wrap to 0.
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) {
        return kv_const_false;
    }
    return kv_obj_new_bool(
        common_hal_displayio_tilegrid_contains(as_grid(self), static_cast<int16_t>(x), static_cast<int16_t>(y)));
}
KV_DEFINE_CONST_FUN_OBJ_2(tilegrid_contains_obj, tilegrid_contains);

// Handles delete, load and store of one cell. The index is resolved to a column and a row first,
// so a bad index raises the same way whether the cell is being read or written.
kv_obj_t tilegrid_subscr(kv_obj_t self_in, kv_obj_t index_obj, kv_obj_t value_obj) {
    displayio_tilegrid_t *self = as_grid(self_in);
    if (value_obj == KV_OBJ_NULL) {
        return KV_OBJ_NULL;  // deleting a cell is unsupported
    }
    if (kv_obj_is_type(index_obj, &kv_type_slice)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("Slices not supported"));
    }
    kv_int_t x, y;
    if (kv_obj_is_int(index_obj)) {
        kv_int_t i = kv_obj_get_int(index_obj);
        // Widening before the multiplication keeps the product exact. Each side is at most 32767,
        // so it stays below 2^31.
        kv_int_t n = static_cast<kv_int_t>(self->width_in_tiles) * self->height_in_tiles;
        kv_arg_validate_index_range(i, 0, n - 1, KV_QSTR_index);
        // Cells are numbered row by row from the top left. In a grid 10 tiles wide, index 23 gives
        // x = 23 % 10 = 3 and y = 23 / 10 = 2. Negative indexes were refused above, so neither
        // result can be negative.
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    } else {
        kv_obj_t *items;
        // Any index that is not an integer must be a tuple or list of exactly two items, column
        // first. Each is checked against its own side, so an x past the right edge raises and does
        // not run on into the next row.
        kv_obj_get_array_fixed_n(index_obj, 2, &items);
        x = kv_arg_validate_index_range(kv_obj_get_int(items[0]), 0, self->width_in_tiles - 1, KV_QSTR_x);
        y = kv_arg_validate_index_range(kv_obj_get_int(items[1]), 0, self->height_in_tiles - 1, KV_QSTR_y);
    }
    // The sentinel marks a load, so the tile value below is looked at only when storing.
    if (value_obj == KV_OBJ_SENTINEL) {
        return KV_OBJ_NEW_SMALL_INT(
            common_hal_displayio_tilegrid_get_tile(self, static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
    }
    kv_int_t tile = kv_obj_get_int(value_obj);
    // The comparison uses the full-width integer. After a cast to uint16_t, 65536 would look like
    // tile 0 and pass. With 8 tiles in the bitmap, 0 to 7 are accepted and the error text reads
    // 0-7.
    if (tile < 0 || tile >= self->tiles_in_bitmap) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d-%d"), (qstr)KV_QSTR_tile, 0,
                                 (int)self->tiles_in_bitmap - 1);
    }
    common_hal_displayio_tilegrid_set_tile(self, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                           static_cast<uint16_t>(tile));
    return kv_const_none;
}

// Python can reach only what is listed here or given to the type below as a slot. Every entry is a
// property except contains, which is a method and is called with the touch point.
const kv_rom_map_elem_t tilegrid_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_hidden), KV_ROM_PTR(&tilegrid_hidden_obj)},
    {KV_ROM_QSTR(KV_QSTR_x), KV_ROM_PTR(&tilegrid_x_obj)},
    {KV_ROM_QSTR(KV_QSTR_y), KV_ROM_PTR(&tilegrid_y_obj)},
    {KV_ROM_QSTR(KV_QSTR_flip_x), KV_ROM_PTR(&tilegrid_flip_x_obj)},
    {KV_ROM_QSTR(KV_QSTR_flip_y), KV_ROM_PTR(&tilegrid_flip_y_obj)},
    {KV_ROM_QSTR(KV_QSTR_transpose_xy), KV_ROM_PTR(&tilegrid_transpose_xy_obj)},
    {KV_ROM_QSTR(KV_QSTR_pixel_shader), KV_ROM_PTR(&tilegrid_pixel_shader_obj)},
    {KV_ROM_QSTR(KV_QSTR_bitmap), KV_ROM_PTR(&tilegrid_bitmap_obj)},
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&tilegrid_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&tilegrid_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_tile_width), KV_ROM_PTR(&tilegrid_tile_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_tile_height), KV_ROM_PTR(&tilegrid_tile_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_contains), KV_ROM_PTR(&tilegrid_contains_obj)},
};
KV_DEFINE_CONST_DICT(tilegrid_locals, tilegrid_locals_table);

}  // namespace

// The flag makes attribute access run the property getters and setters found in the locals. Cell
// access does not go through that table but through the subscr slot.
KV_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, KV_QSTR_TileGrid, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         tilegrid_make_new, subscr, tilegrid_subscr, locals_dict, &tilegrid_locals);
