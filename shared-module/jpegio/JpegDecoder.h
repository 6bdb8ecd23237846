// jpegio.JpegDecoder: a JPEG image from a file, a stream or a buffer decoded
// into a rectangle of a bitmap as byte-swapped RGB565, optionally scaled.
#pragma once

#include "lib/jpeg/jpeg.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

constexpr size_t JPEGIO_WORKSPACE = 3500;

struct bitmaptools_rect_t {
    int16_t x1, y1, x2, y2;
};

struct jpegio_jpegdecoder_obj_t {
    kv_obj_base_t base;
    JDEC decoder;
    uint8_t workspace[JPEGIO_WORKSPACE];
    kv_obj_t data_obj;         // the current source, or null
    kv_buffer_info_t bufinfo;  // the source's buffer when it is one
    displayio_bitmap_t *dest;
    uint16_t x, y;
    bitmaptools_rect_t lim;
    uint32_t skip_source_index, skip_dest_index;
    bool skip_source_index_none, skip_dest_index_none;
    uint8_t scale;
};

extern const kv_obj_type_t jpegio_jpegdecoder_type;

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self);
// Both read the headers: (width, height) of the full-size image into the
// pair; a header error drops the source and raises RuntimeError.
void common_hal_jpegio_jpegdecoder_set_source_file(jpegio_jpegdecoder_obj_t *self, kv_obj_t file, int *width,
                                                   int *height);
void common_hal_jpegio_jpegdecoder_set_source_buffer(jpegio_jpegdecoder_obj_t *self, kv_obj_t obj, int *width,
                                                     int *height);
void common_hal_jpegio_jpegdecoder_decode_into(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap, int scale,
                                               int16_t x, int16_t y, bitmaptools_rect_t *lim,
                                               uint32_t skip_source_index, bool skip_source_index_none,
                                               uint32_t skip_dest_index, bool skip_dest_index_none);
void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_obj_t *self);
