// A font compiled into the firmware: every glyph side by side in one
// one-bit bitmap, all glyphs of one size.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct fontio_builtinfont_t {
    kv_obj_base_t base;
    displayio_bitmap_t *bitmap;
    uint8_t width;
    uint8_t height;
    // Glyphs beyond printable ASCII, in tile order from index 95 on (UTF-8).
    const uint8_t *unicode_characters;
    uint16_t unicode_characters_len;
};

// No glyph for a code point.
constexpr uint16_t FONTIO_NO_GLYPH = 0xFFFF;

// The tile index of code point c in the font's bitmap, or FONTIO_NO_GLYPH.
uint16_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t c);
