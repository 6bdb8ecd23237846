/*
 * Holds one table of replacement values for each cell of a tile grid and looks a source value up
 * there before a palette or colour converter turns it into an output pixel. Construction stores
 * only the shader and the table length; binding to a grid fixes the width and height and allocates
 * the tables. Setting and getting mappings index those tables and so need a bound mapper, while
 * colour lookup also works before binding and then passes values through unchanged.
 */
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"

namespace {

// Whatever is not a Palette is handled as a ColorConverter in get_color.
inline bool shader_is_palette(const tilepalettemapper_tilepalettemapper_t *self) {
    return kv_obj_get_type(self->pixel_shader) == &displayio_palette_type;
}

}  // namespace

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              kv_obj_t pixel_shader, uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->tilegrid = kv_const_none;
    // With both sizes at zero the bounds test in get_color fails for every cell, so tile_mappings
    // is not read while it is null.
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, kv_obj_t tilegrid) {
    if (self->tilegrid != kv_const_none) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("TilePaletteMapper may only be bound to a TileGrid once"));
    }
    auto *grid = KV_OBJ_TO_PTR<displayio_tilegrid_t>(tilegrid);
    uint32_t cells = static_cast<uint32_t>(grid->width_in_tiles) * grid->height_in_tiles;
    // Keeps the byte count of the pointer table from wrapping where size_t has 32 bits.
    if (cells > SIZE_MAX / sizeof(uint32_t *)) {
        m_malloc_fail(SIZE_MAX);
    }
    // The tables are complete before the mapper counts as bound: a
    // MemoryError part way leaves it unbound and never half-filled.
    auto **tables = static_cast<uint32_t **>(m_malloc0(cells * sizeof(uint32_t *)));
    // A palette starts with each value mapped to itself, so binding does not change the picture;
    // with a converter every entry starts at 0.
    bool identity = shader_is_palette(self);
    for (uint32_t c = 0; c < cells; c++) {
        // The extra byte keeps the request above zero when input_color_count is 0.
        auto *t = static_cast<uint32_t *>(m_malloc_without_collect(self->input_color_count * sizeof(uint32_t) + 1));
        for (uint32_t j = 0; j < self->input_color_count; j++) {
            t[j] = identity ? j : 0;
        }
        tables[c] = t;
    }
    self->tile_mappings = tables;
    self->width_in_tiles = grid->width_in_tiles;
    self->height_in_tiles = grid->height_in_tiles;
    self->tilegrid = tilegrid;
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index) {
    displayio_input_pixel_t mapped = *input_pixel;
    // A value without a table entry goes to the shader unmapped.
    if (x_tile_index < self->width_in_tiles && y_tile_index < self->height_in_tiles &&
        input_pixel->pixel < self->input_color_count) {
        // Cells run row by row: in a grid 4 wide, cell (2, 3) uses table 2 + 3 * 4 = 14.
        mapped.pixel = self->tile_mappings[x_tile_index + static_cast<uint32_t>(y_tile_index) * self->width_in_tiles]
                                          [input_pixel->pixel];
    }
    if (shader_is_palette(self)) {
        displayio_palette_get_color(KV_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &mapped,
                                    output_color);
    } else {
        displayio_colorconverter_convert(KV_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader), colorspace,
                                         &mapped, output_color);
    }
}

// Replaces the first len entries of one cell's table and leaves the rest. Nothing is checked here:
// the mapper must be bound, x and y inside the grid and len at most input_color_count.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                                uint16_t y, size_t len, const kv_obj_t *items) {
    uint32_t *t = self->tile_mappings[x + static_cast<uint32_t>(y) * self->width_in_tiles];
    for (size_t i = 0; i < len; i++) {
        // Stored modulo 2^32: -1 becomes 4294967295, and get_mapping reports it that way.
        t[i] = static_cast<uint32_t>(kv_obj_get_int(items[i]));
    }
    displayio_tilegrid_mark_tile_dirty(KV_OBJ_TO_PTR<displayio_tilegrid_t>(self->tilegrid), x, y);
}

kv_obj_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                    uint16_t x, uint16_t y) {
    const uint32_t *t = self->tile_mappings[x + static_cast<uint32_t>(y) * self->width_in_tiles];
    kv_obj_t tuple = kv_obj_new_tuple(self->input_color_count, nullptr);
    kv_obj_t *items;
    size_t n;
    // The tuple is created at full length and filled in place; it is a copy, so a later
    // set_mapping does not alter it.
    kv_obj_tuple_get(tuple, &n, &items);
    for (size_t i = 0; i < n; i++) {
        items[i] = kv_obj_new_int_from_uint(t[i]);
    }
    return tuple;
}
