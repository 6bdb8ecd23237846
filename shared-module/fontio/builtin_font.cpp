/*
 * Wraps the constant glyph words in static bitmap and font objects that the glyph lookup can work
 * with.
 */
#include "shared-module/fontio/builtin_font.h"

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/fontio/BuiltinFont.h"

namespace {

static_assert(FONTIO_BUILTIN_FONT_STRIDE == 18, "570 pixels make 18 words a row");

// The glyph bitmap: read-only (its words are in flash), never dirty.
displayio_bitmap_t builtin_font_bitmap = {
    {&displayio_bitmap_type},
    FONTIO_BUILTIN_FONT_WIDTH *FONTIO_BUILTIN_FONT_GLYPHS,
    FONTIO_BUILTIN_FONT_HEIGHT,
    const_cast<uint32_t *>(fontio_builtin_font_6x12_data),
    FONTIO_BUILTIN_FONT_STRIDE,
    1,
    3,
    7,
    {0, 0, 0, 0, nullptr},
    1,
    true,
    false,
};

}  // namespace

// The empty list of extra characters makes code points outside 0x20 to 0x7e come back as
// FONTIO_NO_GLYPH.
fontio_builtinfont_t fontio_builtin_font = {
    {&fontio_builtinfont_type}, &builtin_font_bitmap, FONTIO_BUILTIN_FONT_WIDTH, FONTIO_BUILTIN_FONT_HEIGHT, nullptr, 0,
};
