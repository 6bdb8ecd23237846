// A font in the LVGL binary format, read from a file on a FAT volume. Only
// the header and the character map stay in memory; glyphs are drawn from the
// file on demand into a cache bitmap whose cells a tile grid shows.
#pragma once

#include <cstdint>

#include "lib/fat/fat.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct lvfontio_header_t {
    uint16_t font_size;
    uint16_t ascent;
    uint16_t default_advance_width;
    uint8_t index_to_loc_format;  // 1: 32-bit glyph offsets, else 16-bit
    uint8_t bits_per_pixel;
    uint8_t glyph_bbox_xy_bits;
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint8_t glyph_header_bits;
    uint8_t glyph_header_bytes;
    uint8_t advance_width_format;  // 1: advances carry four fractional bits
};

struct lvfontio_cmap_range_t {
    uint32_t range_start;
    uint32_t range_end;  // exclusive
    uint16_t glyph_offset;
    uint8_t format_type;
    uint16_t entries_count;
    uint32_t data_offset;  // absolute file offset
};

struct lvfontio_ondiskfont_t {
    kv_obj_base_t base;
    displayio_bitmap_t *bitmap;  // max_glyphs cells of default_advance_width x font_size
    const char *file_path;
    uint32_t *codepoints;  // per cell; 0xFFFFFFFF: never used
    uint16_t *reference_counts;
    uint16_t max_glyphs;
    bool use_gc_allocator;  // else the port heap: the supervisor's font outlives the program
    uint8_t half_width_px;
    FIL file;
    bool file_is_open;
    lvfontio_header_t header;
    lvfontio_cmap_range_t *cmap_ranges;
    uint16_t cmap_range_count;
    uint32_t loca_table_offset;
    uint32_t glyf_table_offset;
    uint32_t max_cid;
    // Held so that the volume's records stay valid while the file is open.
    kv_obj_t volume;
    uint32_t glyf_table_length;
};
