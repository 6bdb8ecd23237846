/*
 * Turns text into code points or UTF-16 units and back, working on caller-owned buffers and one
 * constant table, with no other shared state. UTF-16 text passes through utf16_to_utf8, which
 * joins surrogate pairs and hands each code point to utf8_encode; utf8_length repeats the same
 * pairing to measure the result without writing it. The code page functions read one table in both
 * directions, by index or by search.
 */
#include "lib/fat/fat_unicode.h"

namespace fat_unicode {

namespace {

// Code page 850, bytes 0x80..0xFF.
constexpr uint16_t cp850_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

unsigned utf8_decode(const char *s, size_t avail, uint32_t *cp) {
    if (avail == 0) {
        return 0;
    }
    const uint8_t b0 = static_cast<uint8_t>(s[0]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    unsigned len;
    // min is the smallest value that needs this length. It exposes overlong forms: C1 81 decodes
    // to 0x41, which is below 0x80 and so refused.
    uint32_t c, min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (avail < len) {
        return 0;
    }
    for (unsigned i = 1; i < len; i++) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    *cp = c;
    return len;
}

// Writes nothing when it returns 0. It does not check cp for surrogates or values above 0x10FFFF,
// so callers must rule those out. As an example, 0x20AC becomes E2 82 AC.
unsigned utf8_encode(uint32_t cp, char *out, size_t cap) {
    if (cp < 0x80) {
        if (cap < 1) {
            return 0;
        }
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        if (cap < 2) {
            return 0;
        }
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        if (cap < 3) {
            return 0;
        }
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cap < 4) {
        return 0;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

bool utf16_to_utf8(const uint16_t *u, unsigned n, char *out, size_t cap) {
    if (cap == 0) {
        return false;
    }
    size_t pos = 0;
    for (unsigned i = 0; i < n; i++) {
        uint32_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra i++ consumes the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // One byte is held back for the NUL, so pos never passes cap - 1 and out[pos] is always
        // writable. On failure the text is cut between whole characters.
        const unsigned w = utf8_encode(c, out + pos, cap - 1 - pos);
        if (w == 0) {
            out[pos] = 0;
            return false;
        }
        pos += w;
    }
    out[pos] = 0;
    return true;
}

// The pairing test must match the one in utf16_to_utf8, or the length will differ from what that
// writes.
size_t utf8_length(const uint16_t *u, unsigned n) {
    size_t len = 0;
    for (unsigned i = 0; i < n; i++) {
        const uint16_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            len += 4;
            i++;
        } else {
            // A lone surrogate counts as 3, the size of its replacement U+FFFD.
            len += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return len;
}

uint16_t upcase(uint16_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    }
    if (c < 0x100) {
        // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
            return c - 0x20;
        }
        // The capital of 0xFF lies outside Latin-1, at 0x178.
        return c == 0xFF ? 0x178 : c;
    }
    if (c < 0x180) {
        // Latin Extended-A pairs upper/lower, with the parity flipping at
        // 0x139 and again at 0x14A and 0x179.
        if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && (c & 1)) {
            return c - 1;
        }
        // Here the capitals are odd, so an even unit steps down: 0x13A becomes 0x139. In the
        // ranges above it is the odd one, as in 0x101 to 0x100.
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !(c & 1)) {
            return c - 1;
        }
        return c;
    }
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) {
        return c - 0x20;
    }
    // Final sigma folds to the same capital as 0x3C3; the plain offset would give the unassigned
    // 0x3A2.
    if (c == 0x3C2) {
        return 0x3A3;
    }
    if (c >= 0x430 && c <= 0x44F) {
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    if (c >= 0xFF41 && c <= 0xFF5A) {
        return c - 0x20;
    }
    return c;
}

uint16_t oem_to_unicode(uint8_t b) {
    return b < 0x80 ? b : cp850_high[b - 0x80];
}

// Searches the table for the reverse mapping: 0x00E9 is at index 2, so it gives 0x82. U+0000 also
// returns 0, the same as a character the page lacks.
uint8_t oem_from_unicode(uint16_t c) {
    if (c < 0x80) {
        return static_cast<uint8_t>(c);
    }
    for (unsigned i = 0; i < 128; i++) {
        if (cp850_high[i] == c) {
            return static_cast<uint8_t>(0x80 + i);
        }
    }
    return 0;
}

}  // namespace fat_unicode
