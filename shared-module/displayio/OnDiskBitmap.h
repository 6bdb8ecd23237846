// A BMP image in a file, read pixel by pixel at draw time.
#pragma once

#include "py/obj.h"

struct displayio_ondiskbitmap_t {
    kv_obj_base_t base;
    uint16_t width;
    uint16_t height;
    // File offset of the pixel rows and bytes per stored row. Both keep
    // their full width: a header with a large data offset (an embedded
    // profile) or a wide 32-bit row would otherwise read the wrong bytes.
    uint32_t data_offset;
    uint32_t stride;
    uint32_t r_bitmask;
    uint32_t g_bitmask;
    uint32_t b_bitmask;
    kv_obj_t file;  // a stream with read and seek
    kv_obj_t pixel_shader;
    bool bitfield_compressed;
    uint8_t bits_per_pixel;
};
