/*
 * Maps a code point to its tile in the glyph bitmap, printable ASCII by subtraction and anything
 * else by a linear walk over the font's UTF-8 list of extra characters.
 */
#include "shared-module/fontio/BuiltinFont.h"

#include "py/misc.h"

uint16_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t c) {
    if (c >= 0x20 && c <= 0x7e) {
        return static_cast<uint16_t>(c - 0x20);
    }
    // Further glyphs follow in the order of unicode_characters: the k-th
    // (counted from 1) has tile 94 + k.
    const uint8_t *p = self->unicode_characters;
    const uint8_t *end = p + self->unicode_characters_len;
    uint32_t k = 1;
    while (p < end) {
        uint32_t len = *p < 0x80 ? 1 : *p < 0xe0 ? 2 : *p < 0xf0 ? 3 : 4;
        // A sequence cut short by the end of the list ends the search before it is decoded.
        if (static_cast<size_t>(end - p) < len) {
            break;
        }
        if (utf8_get_char(p) == c) {
            uint32_t index = 94 + k;
            return index < FONTIO_NO_GLYPH ? static_cast<uint16_t>(index) : FONTIO_NO_GLYPH;
        }
        p += len;
        k++;
    }
    return FONTIO_NO_GLYPH;
}
