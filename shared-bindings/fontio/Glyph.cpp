// fontio.Glyph: a named-tuple type fixed at build time.
#include "shared-bindings/fontio/Glyph.h"

#include "py/runtime.h"

namespace {
// Builds Glyph values as ordinary eight-item tuples and then replaces their type pointer, which
// gives the items field names. The names are listed in the order in which callers must supply the
// items.
constexpr qstr glyph_fields[] = {KV_QSTR_bitmap, KV_QSTR_tile_index, KV_QSTR_width,   KV_QSTR_height,
                                 KV_QSTR_dx,     KV_QSTR_dy,         KV_QSTR_shift_x, KV_QSTR_shift_y};
}  // namespace

constexpr kv_obj_namedtuple_type_fixed_t<8> fontio_glyph_type = kv_namedtuple_type_record(KV_QSTR_Glyph, glyph_fields);

kv_obj_t fontio_glyph_new(const kv_obj_t items[8]) {
    kv_obj_t t = kv_obj_new_tuple(8, items);
    KV_OBJ_TO_PTR<kv_obj_tuple_t>(t)->base.type = kv_namedtuple_type(fontio_glyph_type);
    return t;
}
