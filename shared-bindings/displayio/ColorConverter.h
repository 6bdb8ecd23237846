// displayio.ColorConverter and the displayio.Colorspace enumeration.
#pragma once

#include "shared-module/displayio/ColorConverter.h"

extern const kv_obj_type_t displayio_colorconverter_type;
extern const kv_obj_type_t displayio_colorspace_type;

// A member of displayio.Colorspace.
struct displayio_colorspace_obj_t {
    kv_obj_base_t base;
    uint16_t value;  // a displayio_colorspace_t
    uint16_t name;   // qstr of the member name
};
extern const displayio_colorspace_obj_t displayio_colorspace_members[DISPLAYIO_COLORSPACE_COUNT];

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
// The RGB565 value for the built-in 16-bit output, 0 for the transparent colour.
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t input_color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// RuntimeError when another colour is already transparent.
void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t transparent_color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t transparent_color);
