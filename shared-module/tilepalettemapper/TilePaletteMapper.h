// Per-cell remapping of source values in front of a palette or colour
// converter.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t;

struct tilepalettemapper_tilepalettemapper_t {
    kv_obj_base_t base;
    kv_obj_t pixel_shader;  // a Palette or ColorConverter
    kv_obj_t tilegrid;      // None until bound
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t input_color_count;
    // One table of input_color_count values per cell (x + y * width); the
    // pointer table is scanned, the value tables are not. Null until bound.
    uint32_t **tile_mappings;
};

// Called by a tile grid that takes the mapper as its shader; RuntimeError
// when the mapper already serves a grid.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, kv_obj_t tilegrid);
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input_pixel,
                                                   displayio_output_pixel_t *output_color, uint16_t x_tile_index,
                                                   uint16_t y_tile_index);
