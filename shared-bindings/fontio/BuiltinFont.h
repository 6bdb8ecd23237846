// fontio.BuiltinFont: a font compiled into the firmware.
#pragma once

#include "shared-module/fontio/BuiltinFont.h"

extern const kv_obj_type_t fontio_builtinfont_type;

kv_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
// (width, height) of every glyph.
kv_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self);
// A Glyph, or None when the font has no glyph for codepoint.
kv_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, kv_int_t codepoint);
