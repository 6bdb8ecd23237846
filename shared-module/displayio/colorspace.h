// A display's pixel format, and the request and answer records of the pixel
// shaders (palettes and colour converters).
#pragma once

#include <stdint.h>

struct _displayio_colorspace_t {
    uint8_t depth;  // bits per output pixel
    uint8_t bytes_per_cell;
    uint8_t tricolor_hue;  // 0..239 hue scale
    uint8_t fourcolor_hue;
    uint8_t grayscale_bit;  // luma is shifted right by this
    bool grayscale;
    bool tricolor;
    bool fourcolor;
    bool sixcolor;
    bool sevencolor;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word;
    bool dither;
};

struct displayio_input_pixel_t {
    uint32_t pixel;
    uint16_t x;  // position in the source
    uint16_t y;
    uint8_t tile;
    uint16_t tile_x;  // position on the display, for dithering
    uint16_t tile_y;
};

// Callers set opaque before asking; a shader clears it for a transparent
// result.
struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque;
};

enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};
constexpr unsigned DISPLAYIO_COLORSPACE_COUNT = 10;

// Colour measures of a 0x00RRGGBB colour.
uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888);
uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t color_rgb888);
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                               uint32_t *color);
void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_chroma,
                                                uint8_t pixel_hue, uint32_t *color);
// Positional dither noise, 0..254.
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);

// An input value in the given colour space to 0x00RRGGBB.
uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel);
// input->pixel (0x00RRGGBB) into the display's pixel format.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color);

// Stores one rendered pixel at position offset of an area's strip buffer
// (offset counts pixels row by row, area_width to a row), in the display's
// pixel format: whole 8/16/24/32-bit cells, or packed below 8 bits, within
// a row or down a column of rows as the colour space says.
inline void displayio_store_pixel(const _displayio_colorspace_t *colorspace, uint32_t *buffer, int32_t offset,
                                  int32_t area_width, uint32_t pixel) {
    uint8_t depth = colorspace->depth;
    if (depth == 16) {
        reinterpret_cast<uint16_t *>(buffer)[offset] = static_cast<uint16_t>(pixel);
    } else if (depth == 32) {
        buffer[offset] = pixel;
    } else if (depth == 24) {
        uint8_t *b = reinterpret_cast<uint8_t *>(buffer) + 3 * offset;
        b[0] = static_cast<uint8_t>(pixel);
        b[1] = static_cast<uint8_t>(pixel >> 8);
        b[2] = static_cast<uint8_t>(pixel >> 16);
    } else if (depth == 8) {
        reinterpret_cast<uint8_t *>(buffer)[offset] = static_cast<uint8_t>(pixel);
    } else if (depth < 8 && depth != 0 && 8 % depth == 0) {
        int32_t ppb = 8 / depth;
        int32_t packed = offset;
        if (!colorspace->pixels_in_byte_share_row) {
            int32_t row = offset / area_width;
            int32_t col = offset % area_width;
            packed = col * ppb + (row / ppb) * ppb * area_width + row % ppb;
        }
        int32_t shift = colorspace->reverse_pixels_in_byte ? (ppb - 1 - packed % ppb) * depth : (packed % ppb) * depth;
        reinterpret_cast<uint8_t *>(buffer)[packed / ppb] |= static_cast<uint8_t>(pixel << shift);
    }
}
