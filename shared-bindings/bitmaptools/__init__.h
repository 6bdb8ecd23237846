// bitmaptools: native drawing, copying, rotation, blending and dithering
// on displayio bitmaps. The bindings validate; these functions take the
// validated values. Every function marks the rectangle it changes dirty.
#pragma once

#include "py/obj.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-module/displayio/Bitmap.h"

enum bitmaptools_blendmode_t { BITMAPTOOLS_BLENDMODE_NORMAL = 0, BITMAPTOOLS_BLENDMODE_SCREEN = 1 };
enum bitmaptools_dither_algorithm_t { BITMAPTOOLS_DITHER_ATKINSON = 0, BITMAPTOOLS_DITHER_FLOYDSTENBERG = 1 };

extern const kv_obj_type_t bitmaptools_blendmode_type;
extern const kv_obj_type_t bitmaptools_dither_algorithm_type;

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                        uint32_t value);
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color);
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                      uint32_t value);
// xs and ys hold points_len signed elements of point_size (1, 2 or 4) bytes.
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const void *xs, const void *ys, size_t points_len,
                                         int point_size, uint32_t value, bool close);
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int16_t x, int16_t y, int16_t radius, uint32_t value);
// replaced_none: take the start pixel's value as the one to replace.
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int16_t x, int16_t y, uint32_t fill_color_value,
                                          uint32_t replaced_color_value, bool replaced_none);
void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int16_t x, int16_t y, int16_t x1,
                                 int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                 bool skip_source_index_none, uint32_t skip_dest_index, bool skip_dest_index_none);
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, int element_size, int x1, int y1,
                                      int x2, int y2, bool skip_specified, uint32_t skip_value);
void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, kv_obj_t file, int element_size, int bits_per_pixel,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows);
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *self, int16_t ox, int16_t oy, int16_t dest_clip0_x,
                                     int16_t dest_clip0_y, int16_t dest_clip1_x, int16_t dest_clip1_y,
                                     displayio_bitmap_t *source, int16_t px, int16_t py, int16_t source_clip0_x,
                                     int16_t source_clip0_y, int16_t source_clip1_x, int16_t source_clip1_y,
                                     kv_float_t angle, kv_float_t scale, uint32_t skip_index, bool skip_index_none);
void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace,
                                       kv_float_t factor1, kv_float_t factor2, bitmaptools_blendmode_t blendmode,
                                       uint32_t skip_source1_index, bool skip_source1_index_none,
                                       uint32_t skip_source2_index, bool skip_source2_index_none);
void common_hal_bitmaptools_dither(displayio_bitmap_t *dest_bitmap, displayio_bitmap_t *source_bitmap,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm);

// The shared line drawer (end points inclusive; pixels outside the bitmap
// are skipped) and the element reader of the polygon and array functions.
void bitmaptools_draw_line(displayio_bitmap_t *dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t value);
int32_t bitmaptools_ith(const void *data, size_t i, int element_size);
