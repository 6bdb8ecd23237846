// bitmapfilter: filters applied in place to RGB565 (byte-swapped) bitmaps.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

// Per-channel curves: the new 5- or 6-bit value of each old one.
struct bitmapfilter_lookup_table_t {
    int8_t r[32];
    int8_t g[64];
    int8_t b[32];
};

constexpr size_t BITMAPFILTER_BLEND_TABLE_SIZE = 4096;

// Every filter leaves a pixel alone where mask (when not null) is non-zero.
// The kernel is (2 ksize + 1) squared weights, row by row; m and b are the
// scale and offset in 16.16 fixed point.
void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int ksize,
                                      const int32_t *krn, int32_t m, int32_t b, bool threshold, int32_t offset,
                                      bool invert);
// Three rows (red, green, blue out) of (red, green, blue in, offset).
void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const kv_float_t weights[12]);
void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, kv_float_t threshold);
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table);
// colors: 256 RGB565 values indexed by luminance.
void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t colors[256]);
// Fills lookup[i * 64 + j] with fun(i / 63, j / 63) scaled to 0..63.
void shared_module_bitmapfilter_blend_precompute(kv_obj_t fun, uint8_t lookup[BITMAPFILTER_BLEND_TABLE_SIZE]);
void shared_module_bitmapfilter_blend(displayio_bitmap_t *bitmap, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t lookup[BITMAPFILTER_BLEND_TABLE_SIZE]);
