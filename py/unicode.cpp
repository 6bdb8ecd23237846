// UTF-8 stepping and the ASCII character classes. Code points and bytes
// above 127 belong to no class.
#include "py/misc.h"

namespace {

// Classifies ASCII characters through a table built at compile time and steps through UTF-8 text.
// Each of the 128 entries is a set of the bits below, and the unichar_is functions test it through
// in_class. The UTF-8 functions do no validation and expect well-formed text.
enum : uint8_t {
    C_SPACE = 0x01,
    C_DIGIT = 0x02,
    C_UPPER = 0x04,
    C_LOWER = 0x08,
    C_XDIGIT = 0x10,
    C_PRINT = 0x20,
    C_ALPHA = C_UPPER | C_LOWER,
};

struct class_table_t {
    uint8_t attr[128];
};

// Classes overlap, so bits are added up: 'f' gets C_LOWER, C_XDIGIT and C_PRINT.
constexpr class_table_t make_class_table() {
    class_table_t t = {};
    for (int c = 0; c < 128; ++c) {
        uint8_t a = 0;
        // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
        if ((c >= 9 && c <= 13) || c == ' ') {
            a |= C_SPACE;
        }
        if (c >= '0' && c <= '9') {
            a |= C_DIGIT | C_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            a |= C_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            a |= C_LOWER;
        }
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            a |= C_XDIGIT;
        }
        if (c >= 32 && c < 127) {
            a |= C_PRINT;
        }
        t.attr[c] = a;
    }
    return t;
}

constexpr class_table_t char_classes = make_class_table();
static_assert(char_classes.attr[(unsigned)'\t'] == C_SPACE &&
              char_classes.attr[(unsigned)'f'] == (C_LOWER | C_XDIGIT | C_PRINT));

// The range test must come first, as it keeps c inside the table. One matching bit of mask is
// enough.
inline bool in_class(unichar c, uint8_t mask) {
    return c < 128 && (char_classes.attr[c] & mask) != 0;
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
    return in_class(c, C_SPACE);
}
bool unichar_isalpha(unichar c) {
    return in_class(c, C_ALPHA);
}
bool unichar_isprint(unichar c) {
    return in_class(c, C_PRINT);
}
bool unichar_isdigit(unichar c) {
    return in_class(c, C_DIGIT);
}
bool unichar_isxdigit(unichar c) {
    return in_class(c, C_XDIGIT);
}
// Digits count too, so this does not tell whether c may begin an identifier.
bool unichar_isident(unichar c) {
    return c == '_' || in_class(c, C_ALPHA | C_DIGIT);
}
bool unichar_isalnum(unichar c) {
    return in_class(c, C_ALPHA | C_DIGIT);
}
bool unichar_isupper(unichar c) {
    return in_class(c, C_UPPER);
}
bool unichar_islower(unichar c) {
    return in_class(c, C_LOWER);
}
unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 0x20 : c;
}
unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 0x20 : c;
}

// Value of a hex digit; callers check unichar_isxdigit first.
int unichar_xdigit_value(unichar c) {
    // For 'b', 98 - 48 = 50; clearing the case bit gives 18, as for 'B', and taking off the gap of
    // 7 between '9' and 'A' gives 11.
    int n = (int)c - '0';
    if (n > 9) {
        n &= ~('a' - 'A');
        n -= 'A' - ('9' + 1);
    }
    return n;
}
