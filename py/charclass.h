// The ASCII character classes, one table for the lexer, the str and bytes
// methods and the unichar_ functions. Bytes and code points above 127, and
// negative values (the lexer's end of input), belong to no class.
#pragma once

#include <cstdint>

enum : uint8_t {
    KV_CHAR_SPACE = 0x01,   // \t \n \v \f \r and the blank
    KV_CHAR_DIGIT = 0x02,   // 0-9
    KV_CHAR_UPPER = 0x04,   // A-Z
    KV_CHAR_LOWER = 0x08,   // a-z
    KV_CHAR_XDIGIT = 0x10,  // 0-9 A-F a-f
    KV_CHAR_OCT = 0x20,     // 0-7
    KV_CHAR_PRINT = 0x40,   // the blank to ~
    KV_CHAR_ALPHA = KV_CHAR_UPPER | KV_CHAR_LOWER,
};

struct kv_char_class_table_t {
    uint8_t cls[128];
};

inline constexpr kv_char_class_table_t kv_make_char_classes() {
    kv_char_class_table_t t{};
    for (unsigned c = 0; c < 128; ++c) {
        uint8_t k = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            k |= KV_CHAR_SPACE;
        }
        if (c >= '0' && c <= '9') {
            k |= KV_CHAR_DIGIT | KV_CHAR_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            k |= KV_CHAR_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            k |= KV_CHAR_LOWER;
        }
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            k |= KV_CHAR_XDIGIT;
        }
        if (c >= '0' && c <= '7') {
            k |= KV_CHAR_OCT;
        }
        if (c >= ' ' && c < 127) {
            k |= KV_CHAR_PRINT;
        }
        t.cls[c] = k;
    }
    return t;
}

inline constexpr kv_char_class_table_t kv_char_classes = kv_make_char_classes();
static_assert(kv_char_classes.cls[(unsigned)'\t'] == KV_CHAR_SPACE &&
              kv_char_classes.cls[(unsigned)' '] == (KV_CHAR_SPACE | KV_CHAR_PRINT));
static_assert(kv_char_classes.cls[(unsigned)'f'] == (KV_CHAR_LOWER | KV_CHAR_XDIGIT | KV_CHAR_PRINT));
static_assert(kv_char_classes.cls[(unsigned)'8'] == (KV_CHAR_DIGIT | KV_CHAR_XDIGIT | KV_CHAR_PRINT));
static_assert(kv_char_classes.cls[127] == 0 && kv_char_classes.cls[(unsigned)'_'] == KV_CHAR_PRINT);

// True when character c is in one of the classes of mask.
static inline constexpr bool kv_char_in(uint32_t c, uint8_t mask) {
    return c < 128 && (kv_char_classes.cls[c] & mask) != 0;
}

// The space class: most bytes of text lie above the blank, so one
// comparison rejects them before the table is read.
static inline constexpr bool kv_char_is_space(uint32_t c) {
    return c <= ' ' && (kv_char_classes.cls[c] & KV_CHAR_SPACE) != 0;
}

// The value of a hex digit; callers check the class first.
static inline constexpr int kv_char_xdigit_value(uint32_t c) {
    return c <= '9' ? (int)c - '0' : (int)(c | 0x20) - 'a' + 10;
}
