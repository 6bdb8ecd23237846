// A table of colours with per-entry transparency and conversion caches.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct _displayio_color_t {
    uint32_t rgb888;
    const _displayio_colorspace_t *cached_colorspace;  // record the cache was made for, or null
    uint32_t cached_color;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    bool transparent;
};

struct displayio_palette_t {
    kv_obj_base_t base;
    _displayio_color_t *colors;  // not scanned by the collector
    uint32_t color_count;
    bool needs_refresh;
    bool dither;
};

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color);
bool displayio_palette_needs_refresh(displayio_palette_t *self);
void displayio_palette_finish_refresh(displayio_palette_t *self);
