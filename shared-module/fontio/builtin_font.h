// The built-in 6x12 terminal font (printable ASCII only).
#pragma once

#include <cstdint>

#include "shared-module/fontio/BuiltinFont.h"

constexpr uint16_t FONTIO_BUILTIN_FONT_WIDTH = 6;
constexpr uint16_t FONTIO_BUILTIN_FONT_HEIGHT = 12;
constexpr uint16_t FONTIO_BUILTIN_FONT_GLYPHS = 95;
// Rows of the glyph bitmap in whole 32-bit words (tools/makefont.py).
constexpr uint16_t FONTIO_BUILTIN_FONT_STRIDE = (FONTIO_BUILTIN_FONT_WIDTH * FONTIO_BUILTIN_FONT_GLYPHS + 31) / 32;

extern const uint32_t fontio_builtin_font_6x12_data[FONTIO_BUILTIN_FONT_STRIDE * FONTIO_BUILTIN_FONT_HEIGHT];

// terminalio.FONT; static and read-only, it outlives every program run.
extern fontio_builtinfont_t fontio_builtin_font;
