// displayio.TileGrid.
#pragma once

#include "shared-module/displayio/TileGrid.h"

// Declares the tile grid's Python type object and the functions that operate on a
// displayio_tilegrid_t. Construction fixes the grid and tile sizes; afterwards position, flips,
// transposition, visibility, shader, bitmap and single cells can be changed. The Python binding
// converts and checks its arguments before calling in.
extern const kv_obj_type_t displayio_tilegrid_type;

// The caller does the division: a 64 by 32 bitmap with 16 by 16 tiles is passed as 4 and 2. width
// and height are the grid's own size in tiles and are independent of those two numbers.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, kv_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             kv_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile);
bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
kv_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, kv_obj_t pixel_shader);
kv_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self);
// Takes no size arguments, so the tile counts given to construct go on applying. The binding
// therefore lets through only a bitmap of the same size as the current one.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, kv_obj_t bitmap);
bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x);
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y);
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy);
uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self);
uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self);
// x is the column and y the row, both counted in tiles from 0; the binding has checked them
// against the grid's size.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// ValueError naming tile when tile_index is beyond the bitmap's tiles.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile_index);
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// The point is limited to int16_t. The binding answers false itself for coordinates beyond that
// range and does not call this.
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int16_t x, int16_t y);
