// tilepalettemapper.TilePaletteMapper: argument checks and Python names.
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

namespace {

// Exposes a grid of per-cell color mappings to Python. Reading a cell by index or by (x, y) gives
// a tuple, and assigning a list replaces its leading entries after every value has been checked.
// Iteration yields the cells row by row, left to right, with the same numbering as integer
// subscripts. Storage and redrawing are left to the common_hal functions, which receive
// coordinates already checked against the current width and height.
tilepalettemapper_tilepalettemapper_t *as_mapper(kv_obj_t o) {
    return KV_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(o);
}

kv_obj_t mapper_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_pixel_shader, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_input_color_count, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    kv_obj_t shader = vals[ARG_pixel_shader].u_obj;
    // The exact type is compared, so an instance of a subclass of either shader is refused.
    if (!kv_obj_is_type(shader, &displayio_palette_type) && !kv_obj_is_type(shader, &displayio_colorconverter_type)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported %q type"), (qstr)KV_QSTR_pixel_shader);
    }
    auto *self = kv_obj_malloc<tilepalettemapper_tilepalettemapper_t>(type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader,
                                                             static_cast<uint16_t>(vals[ARG_input_color_count].u_int));
    return KV_OBJ_FROM_PTR(self);
}

// Generates a getter, its function object and a read-only property from one expression. The
// expression is expanded inside the getter, so it can use the local variable self.
#define MAPPER_GETTER(name, expr)                                          \
    kv_obj_t mapper_get_##name(kv_obj_t self_in) {                         \
        tilepalettemapper_tilepalettemapper_t *self = as_mapper(self_in);  \
        return expr;                                                       \
    }                                                                      \
    KV_DEFINE_CONST_FUN_OBJ_1(mapper_get_##name##_obj, mapper_get_##name); \
    KV_DEFINE_CONST_PROPERTY(mapper_##name##_obj, KV_ROM_PTR(&mapper_get_##name##_obj), kv_const_none, kv_const_none)

MAPPER_GETTER(width, KV_OBJ_NEW_SMALL_INT(self->width_in_tiles));
MAPPER_GETTER(height, KV_OBJ_NEW_SMALL_INT(self->height_in_tiles));
MAPPER_GETTER(pixel_shader, self->pixel_shader);
MAPPER_GETTER(tilegrid, self->tilegrid);

// Handles three operations, told apart by value_obj: null for deletion, the sentinel for a read,
// and anything else for a store. Returning KV_OBJ_NULL tells the runtime that the operation is
// unsupported.
kv_obj_t mapper_subscr(kv_obj_t self_in, kv_obj_t index_obj, kv_obj_t value_obj) {
    tilepalettemapper_tilepalettemapper_t *self = as_mapper(self_in);
    if (value_obj == KV_OBJ_NULL || value_obj == kv_const_none) {
        return KV_OBJ_NULL;  // deleting or clearing a cell is unsupported
    }
    if (kv_obj_is_type(index_obj, &kv_type_slice)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("Slices not supported"));
    }
    kv_int_t x, y;
    const kv_int_t w = self->width_in_tiles, h = self->height_in_tiles;
    if (kv_obj_is_int(index_obj)) {
        kv_int_t i = kv_obj_get_int(index_obj);
        // The zero width test must precede the division. Dividing the index also avoids computing
        // w * h. With w = 4 and h = 3, index 11 gives row 2 and passes, while 12 gives row 3 and
        // is refused. Negative indexes do not count from the end.
        if (i < 0 || w == 0 || i / w >= h) {
            kv_raise_IndexError_varg(KV_ERROR_TEXT("%q out of range"), (qstr)KV_QSTR_index);
        }
        x = i % w;
        y = i / w;
    } else {
        kv_obj_t *items;
        // Whatever is not an integer must be a sequence of exactly two items, x first.
        kv_obj_get_array_fixed_n(index_obj, 2, &items);
        x = kv_obj_get_int(items[0]);
        y = kv_obj_get_int(items[1]);
        if (x < 0 || x >= w) {
            kv_raise_IndexError_varg(KV_ERROR_TEXT("%q out of range"), (qstr)KV_QSTR_x);
        }
        if (y < 0 || y >= h) {
            kv_raise_IndexError_varg(KV_ERROR_TEXT("%q out of range"), (qstr)KV_QSTR_y);
        }
    }
    auto cx = static_cast<uint16_t>(x), cy = static_cast<uint16_t>(y);
    // A read ends here, so the checks below concern stores alone.
    if (value_obj == KV_OBJ_SENTINEL) {
        return common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, cx, cy);
    }
    // Only a plain list is taken; a tuple, even one just read from a cell, has to be converted
    // first.
    if (!kv_obj_is_type(value_obj, &kv_type_list)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), (qstr)KV_QSTR_value, (qstr)KV_QSTR_list);
    }
    size_t len;
    kv_obj_t *items;
    kv_obj_list_get(value_obj, &len, &items);
    // Shorter lists are allowed, even an empty one; the cell then keeps its remaining entries.
    if (len > self->input_color_count) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be <= %d"), (qstr)KV_QSTR_mapping_length,
                                 (int)self->input_color_count);
    }
    // The limit depends on the shader. A color converter takes 24-bit colors, while a palette
    // takes indexes into itself, so 16 colors give a limit of 15. The length is made signed before
    // 1 is subtracted, so an empty palette gives -1 and any value is refused.
    kv_int_t max = 0xFFFFFF;
    if (kv_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        max = static_cast<kv_int_t>(
                  common_hal_displayio_palette_get_len(KV_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader))) -
              1;
    }
    // Every value is checked before any is stored.
    for (size_t i = 0; i < len; i++) {
        if (!kv_obj_is_int(items[i])) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), (qstr)KV_QSTR_mapping_value,
                                    (qstr)KV_QSTR_int);
        }
        // Raising here leaves the cell unchanged, because the store happens after the loop has
        // finished.
        kv_arg_validate_int_range(kv_obj_get_int(items[i]), 0, max, KV_QSTR_mapping_value);
    }
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, cx, cy, len, items);
    return kv_const_none;
}

// Iteration walks the cells as subscription with 0, 1, ... does, up to the
// first index out of range.
struct mapper_iter_t {
    kv_obj_base_t base;
    // Keeps the mapper referenced while the iteration is running.
    kv_obj_t mapper;
    // The next cell to return, counted row by row.
    kv_uint_t index;
};

kv_obj_t mapper_iternext(kv_obj_t self_in) {
    auto *it = KV_OBJ_TO_PTR<mapper_iter_t>(self_in);
    tilepalettemapper_tilepalettemapper_t *self = as_mapper(it->mapper);
    // Recomputed at each step, so the iteration follows the current dimensions. If either is 0
    // there are no cells, and the function returns before it divides by the width.
    kv_uint_t cells = static_cast<kv_uint_t>(self->width_in_tiles) * self->height_in_tiles;
    if (it->index >= cells) {
        return KV_OBJ_NULL;
    }
    // With a width of 4, index 6 becomes x = 2 and y = 1, the same cell as subscript 6.
    kv_uint_t i = it->index++;
    return common_hal_tilepalettemapper_tilepalettemapper_get_mapping(
        self, static_cast<uint16_t>(i % self->width_in_tiles), static_cast<uint16_t>(i / self->width_in_tiles));
}

}  // namespace

// The flag says that the iteration slot holds the next-item function itself, so the iterator needs
// no separate getiter.
KV_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_iter_type, KV_QSTR_iterator, KV_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         mapper_iternext);

namespace {

kv_obj_t mapper_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf) {
    // The iterator may be built inside the caller's buffer, so a field added to mapper_iter_t must
    // not make it outgrow that buffer.
    static_assert(sizeof(mapper_iter_t) <= sizeof(kv_obj_iter_buf_t));
    // A caller's buffer saves a heap allocation; without one the iterator has to live on the heap.
    auto *it = iter_buf != nullptr ? reinterpret_cast<mapper_iter_t *>(iter_buf)
                                   : static_cast<mapper_iter_t *>(m_malloc(sizeof(mapper_iter_t)));
    it->base.type = &tilepalettemapper_iter_type;
    it->mapper = self_in;
    it->index = 0;
    return KV_OBJ_FROM_PTR(it);
}

const kv_rom_map_elem_t mapper_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&mapper_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&mapper_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_pixel_shader), KV_ROM_PTR(&mapper_pixel_shader_obj)},
    {KV_ROM_QSTR(KV_QSTR_tilegrid), KV_ROM_PTR(&mapper_tilegrid_obj)},
};
KV_DEFINE_CONST_DICT(mapper_locals, mapper_locals_table);

}  // namespace

// The accessor flag lets the properties in the locals table run their getters; indexing and
// iteration go through their own slots.
KV_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, KV_QSTR_TilePaletteMapper,
                         KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, mapper_make_new, subscr, mapper_subscr, getiter,
                         mapper_getiter, locals_dict, &mapper_locals);
