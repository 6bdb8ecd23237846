// Interprets bitmap values as colours in one of the input colour spaces.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_colorconverter_t {
    kv_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;                   // a displayio_colorspace_t
    _displayio_colorspace_t output_colorspace;  // for convert(): plain RGB565
    uint32_t transparent_color;                 // NO_TRANSPARENT_COLOR for none
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};

constexpr uint32_t NO_TRANSPARENT_COLOR = 0x1000000;

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input_pixel,
                                      displayio_output_pixel_t *output_color);
inline bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *) {
    return false;
}
inline void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *) {}
