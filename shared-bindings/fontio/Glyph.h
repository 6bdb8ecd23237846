// fontio.Glyph: a named tuple (bitmap, tile_index, width, height, dx, dy,
// shift_x, shift_y) describing one glyph of a font.
#pragma once

#include "py/objnamedtuple.h"

extern const kv_obj_namedtuple_type_fixed_t<8> fontio_glyph_type;

// A new Glyph of the eight fields, in the order above.
kv_obj_t fontio_glyph_new(const kv_obj_t items[8]);
