/*
 * Turns a pixel in the converter's input colour space into the output format of a display, or
 * reports it as transparent. The transparent colour is tested first, then a cache of one entry,
 * and only then is the full conversion done. The cache is neither used nor filled while dithering.
 */
#include "shared-bindings/displayio/ColorConverter.h"

#include "py/runtime.h"

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = _displayio_colorspace_t{};
    self->output_colorspace.depth = 16;
    self->transparent_color = NO_TRANSPARENT_COLOR;
    // Null marks the cache as empty, since no real output colour space has that address.
    self->cached_colorspace = nullptr;
    self->cached_input_pixel = 0;
    self->cached_output_color = 0;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t input_color) {
    displayio_input_pixel_t in = {input_color, 0, 0, 0, 0, 0};
    // Starts as opaque because the conversion clears the flag for a transparent pixel but does not
    // set it on a cache hit. A transparent colour converts to 0.
    displayio_output_pixel_t out = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &in, &out);
    return out.opaque ? out.pixel : 0;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t transparent_color) {
    // A second colour is refused, even the same one again, until make_opaque has cleared the
    // first.
    if (self->transparent_color != NO_TRANSPARENT_COLOR) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    self->transparent_color = transparent_color;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t) {
    // Whatever the argument: there is only one transparent colour.
    self->transparent_color = NO_TRANSPARENT_COLOR;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input_pixel,
                                      displayio_output_pixel_t *output_color) {
    uint32_t pixel = input_pixel->pixel;
    // Compares the raw input, before any conversion of the colour space. Being ahead of the cache,
    // it also takes effect at once for a pixel converted earlier.
    if (pixel == self->transparent_color) {
        output_color->opaque = false;
        return;
    }
    // Keyed by the address of the output colour space and the raw pixel. A run of equal pixels is
    // thus converted once.
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel) {
        output_color->pixel = self->cached_output_color;
        return;
    }
    displayio_input_pixel_t rgb = *input_pixel;
    rgb.pixel =
        displayio_colorconverter_convert_pixel(static_cast<displayio_colorspace_t>(self->input_colorspace), pixel);
    displayio_convert_color(colorspace, self->dither, &rgb, output_color);
    // Only opaque results are kept: a hit returns the colour alone and could not tell that a pixel
    // was transparent.
    if (!self->dither && output_color->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output_color->pixel;
    }
}
