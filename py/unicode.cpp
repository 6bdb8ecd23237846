// UTF-8 stepping and the ASCII character classes. Code points and bytes
// above 127 belong to no class.
#include "py/charclass.h"
#include "py/misc.h"

namespace {

inline bool in_class(unichar c, uint8_t mask) {
    return kv_char_in(c, mask);
}

}  // namespace

// Decodes the character at s. For E2 82 AC, the lead byte leaves 2, then (2 << 6) | 0x02 = 0x82
// and (0x82 << 6) | 0x2c = 0x20ac.
unichar utf8_get_char(const byte *s) {
    unichar ord = *s++;
    if (!UTF8_IS_NONASCII(ord)) {
        return ord;
    }
    // Drop the length bits of the lead byte, keep its value bits.
    ord &= 0x7f;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    // Stops at the first byte that is not a continuation, so one must follow the last character,
    // such as a terminating zero.
    while (UTF8_IS_CONT(*s)) {
        ord = (ord << 6) | (*s++ & 0x3f);
    }
    return ord;
}

// Reads past the character to find its end, so it also needs a non-continuation byte after the
// text.
const byte *utf8_next_char(const byte *s) {
    ++s;
    while (UTF8_IS_CONT(*s)) {
        ++s;
    }
    return s;
}

// Counts the bytes that start a character: the 6 bytes of "aé€" give 3.
size_t utf8_charlen(const byte *str, size_t len) {
    size_t n = 0;
    for (const byte *end = str + len; str < end; ++str) {
        n += !UTF8_IS_CONT(*str);
    }
    return n;
}

bool unichar_isspace(unichar c) {
    return in_class(c, KV_CHAR_SPACE);
}
bool unichar_isalpha(unichar c) {
    return in_class(c, KV_CHAR_ALPHA);
}
bool unichar_isprint(unichar c) {
    return in_class(c, KV_CHAR_PRINT);
}
bool unichar_isdigit(unichar c) {
    return in_class(c, KV_CHAR_DIGIT);
}
bool unichar_isxdigit(unichar c) {
    return in_class(c, KV_CHAR_XDIGIT);
}
bool unichar_isident(unichar c) {
    return c == '_' || in_class(c, KV_CHAR_ALPHA | KV_CHAR_DIGIT);
}
bool unichar_isalnum(unichar c) {
    return in_class(c, KV_CHAR_ALPHA | KV_CHAR_DIGIT);
}
bool unichar_isupper(unichar c) {
    return in_class(c, KV_CHAR_UPPER);
}
bool unichar_islower(unichar c) {
    return in_class(c, KV_CHAR_LOWER);
}
unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 0x20 : c;
}
unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 0x20 : c;
}

// Value of a hex digit; callers check unichar_isxdigit first.
int unichar_xdigit_value(unichar c) {
    return kv_char_xdigit_value(c);
}
