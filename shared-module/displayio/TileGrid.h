// A grid of tiles cut from a source bitmap, coloured by a pixel shader.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_tilegrid_t {
    kv_obj_base_t base;
    kv_obj_t bitmap;
    kv_obj_t pixel_shader;
    int16_t x;
    int16_t y;
    uint16_t pixel_width;
    uint16_t pixel_height;
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x;
    uint16_t top_left_y;
    // Entries: 8 bits when tiles_in_bitmap < 256, else 16. With inline_tiles
    // they live in the pointer field itself; otherwise an unscanned block.
    uint8_t *tiles;
    const displayio_buffer_transform_t *absolute_transform;  // parent's, or null
    displayio_area_t dirty_area;                             // grid pixels until transformed
    displayio_area_t previous_area;                          // x1 == x2: never drawn
    displayio_area_t current_area;
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool rendered_hidden : 1;
};

// Builds a grid whose tile entries live in storage, owned by the caller and
// outliving the grid (for grids kept outside the collected heap); with null
// storage, as the Python constructor does. Nothing is checked here.
void displayio_tilegrid_construct_over(displayio_tilegrid_t *self, kv_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                       uint16_t bitmap_height_in_tiles, kv_obj_t pixel_shader, uint16_t width,
                                       uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                       uint16_t default_tile, uint8_t *storage);
// Bytes of tile storage such a grid needs.
size_t displayio_tilegrid_tile_storage_size(uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                            uint16_t width, uint16_t height);
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform);
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail);
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);

// Where each source pixel of a grid lands in the buffer of one fill (set up
// by displayio_tilegrid_fill_area): buffer offsets step by x_stride along a
// source row and y_stride between rows.
struct displayio_tilegrid_walk_t {
    int32_t start;
    int32_t x_stride;
    int32_t y_stride;
    int32_t x_shift;
    int32_t y_shift;
    int32_t start_x;
    int32_t end_x;
    int32_t start_y;
    int32_t end_y;
    uint32_t scale;
};
// The common case without divisions per pixel: a Bitmap source coloured by
// a palette that does not dither, 8 or more bits a pixel. False (nothing
// drawn) when the case does not apply.
bool displayio_tilegrid_fill_area_fast(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                       const displayio_tilegrid_walk_t *walk, uint32_t *mask, uint32_t *buffer,
                                       bool *full_coverage);
