/*
 * Keeps 24-bit colours and turns them into a display's own pixel format on lookup. Changing an
 * entry raises needs_refresh, which a grid drawing with the palette reads to redraw itself and
 * clears through displayio_palette_finish_refresh once the frame is done. An undithered lookup is
 * remembered in its entry together with the colour space it was made for, so repeated pixels skip
 * the conversion.
 */
#include "shared-bindings/displayio/Palette.h"

#include "py/gc.h"
#include "py/runtime.h"

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither) {
    self->color_count = color_count;
    // The cache pointers name static colour-space records, never heap
    // objects, so the table need not be scanned.
    self->colors =
        static_cast<_displayio_color_t *>(m_malloc_without_collect(kv_array_bytes<_displayio_color_t>(color_count)));
    for (uint32_t i = 0; i < color_count; i++) {
        self->colors[i] = _displayio_color_t{0, nullptr, 0, 0, false, false};
    }
    self->needs_refresh = false;
    self->dither = dither;
}

uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self) {
    return self->color_count;
}

void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t palette_index, uint32_t color) {
    _displayio_color_t *c = &self->colors[palette_index];
    // New entries start at 0, so storing black in a fresh entry changes nothing and asks for no
    // redraw.
    if (c->rgb888 == color) {
        return;
    }
    c->rgb888 = color;
    // With a null record the comparison in displayio_palette_get_color misses, so the new colour
    // is converted afresh.
    c->cached_colorspace = nullptr;
    self->needs_refresh = true;
}

uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t palette_index) {
    return self->colors[palette_index].rgb888;
}

void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t palette_index) {
    self->colors[palette_index].transparent = false;
    self->needs_refresh = true;
}

void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t palette_index) {
    self->colors[palette_index].transparent = true;
    self->needs_refresh = true;
}

bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t palette_index) {
    return self->colors[palette_index].transparent;
}

bool common_hal_displayio_palette_get_dither(displayio_palette_t *self) {
    return self->dither;
}

void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither) {
    self->dither = dither;
}

void displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color) {
    uint32_t index = input_pixel->pixel;
    // An index past the table draws as transparent, so the bounds test must come before the entry
    // is read.
    if (index >= self->color_count || self->colors[index].transparent) {
        output_color->opaque = false;
        return;
    }
    _displayio_color_t *c = &self->colors[index];
    // The grayscale settings are compared as well as the pointer, since they can differ later in
    // the same record. A hit leaves opaque untouched, so callers pass it in as true.
    if (!self->dither && c->cached_colorspace == colorspace &&
        c->cached_colorspace_grayscale == colorspace->grayscale &&
        c->cached_colorspace_grayscale_bit == colorspace->grayscale_bit) {
        output_color->pixel = c->cached_color;
        return;
    }
    displayio_input_pixel_t rgb = *input_pixel;
    rgb.pixel = c->rgb888;
    displayio_convert_color(colorspace, self->dither, &rgb, output_color);
    // A hit cannot report transparency, so a result that is not opaque is not cached.
    if (!self->dither && output_color->opaque) {
        c->cached_colorspace = colorspace;
        c->cached_color = output_color->pixel;
        c->cached_colorspace_grayscale = colorspace->grayscale;
        c->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}

bool displayio_palette_needs_refresh(displayio_palette_t *self) {
    return self->needs_refresh;
}

void displayio_palette_finish_refresh(displayio_palette_t *self) {
    self->needs_refresh = false;
}
