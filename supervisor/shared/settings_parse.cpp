// The settings reader's scanner and value parsers (see supervisor/settings.h),
// over any byte source.
#include "supervisor/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// Finds one key in a byte stream in a single forward pass, with no way to step back.
// settings_scan_vstr compares the key at the start of each line, then passes the rest of the
// matching line to read_quoted or read_bare, which append the value to the caller's builder. A
// zero byte means the end of the source throughout. The settings_parse functions work on finished
// text and write their result only on success. Line feed is not a blank here, because it ends a
// line.
bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Appends a byte; a full fixed-size builder keeps counting without storing,
// so the caller learns the length the value needs.
void append(vstr_t *vstr, uint8_t c) {
    if (vstr->fixed_buf && vstr->len >= vstr->alloc) {
        vstr->len++;
        return;
    }
    vstr_add_byte(vstr, c);
}

void append_utf8(vstr_t *vstr, uint32_t cp) {
    if (cp < 0x80) {
        append(vstr, (uint8_t)cp);
    } else if (cp < 0x800) {
        // For example, 0xE9 becomes C3 A9: the top bits give 0xC0 | 3 and the low six bits give
        // 0x80 | 0x29.
        append(vstr, (uint8_t)(0xC0 | (cp >> 6)));
        append(vstr, (uint8_t)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For example, 0x20AC becomes E2 82 AC.
        append(vstr, (uint8_t)(0xE0 | (cp >> 12)));
        append(vstr, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        append(vstr, (uint8_t)(0x80 | (cp & 0x3F)));
    } else {
        append(vstr, (uint8_t)(0xF0 | (cp >> 18)));
        append(vstr, (uint8_t)(0x80 | ((cp >> 12) & 0x3F)));
        append(vstr, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        append(vstr, (uint8_t)(0x80 | (cp & 0x3F)));
    }
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Skips to the byte after the next line feed; gives that byte (0 at the end).
uint8_t skip_line(settings_source_t *src) {
    uint8_t c;
    do {
        c = src->next(src->ctx);
    } while (c != 0 && c != '\n');
    // c is the line feed itself here, or 0 at the end; settings_scan_vstr then reads the first
    // byte of the next line.
    return c;
}

settings_err_t read_quoted(settings_source_t *src, vstr_t *vstr) {
    for (;;) {
        uint8_t c = src->next(src->ctx);
        // A quoted value must close on its own line.
        if (c == 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            append(vstr, c);
            continue;
        }
        c = src->next(src->ctx);
        switch (c) {
            case 0:
            case '\n':
                return SETTINGS_ERR_BAD_VALUE;
            case 'b':
                append(vstr, 0x08);
                break;
            case 'f':
                append(vstr, 0x0C);
                break;
            case 'n':
                append(vstr, 0x0A);
                break;
            case 'r':
                append(vstr, 0x0D);
                break;
            case 't':
                append(vstr, 0x09);
                break;
            case 'v':
                append(vstr, 0x0B);
                break;
            case 'u':
            case 'U': {
                int digits = c == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (int i = 0; i < digits; i++) {
                    // The digit count is fixed, so a quote, a line feed or the end of the source
                    // in their place gives -1 and a bad value. The digits 00e9 build up as 0, 0,
                    // 0xE, 0xE9.
                    int h = hex_value(src->next(src->ctx));
                    if (h < 0) {
                        return SETTINGS_ERR_BAD_VALUE;
                    }
                    cp = cp << 4 | (uint32_t)h;
                }
                // The last code point is 0x10FFFF. Only the eight-digit form can get past it,
                // since four digits stop at 0xFFFF.
                if (cp >= 0x110000) {
                    return SETTINGS_ERR_UNICODE;
                }
                append_utf8(vstr, cp);
                break;
            }
            default:
                append(vstr, c);
                break;
        }
    }
    // Only blanks, then the end of the line or a comment, may follow.
    for (;;) {
        uint8_t c = src->next(src->ctx);
        if (c == 0 || c == '\n' || c == '#') {
            return SETTINGS_OK;
        }
        if (!is_blank(c)) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
}

settings_err_t read_bare(settings_source_t *src, uint8_t c, vstr_t *vstr) {
    // Trimming stops at start, so text already in the builder is left alone.
    size_t start = vstr->len;
    // A # ends a bare value even without a blank before it: a#b gives a.
    while (c != 0 && c != '\n' && c != '#') {
        append(vstr, c);
        c = src->next(src->ctx);
    }
    while (vstr->len > start) {
        size_t last = vstr->len - 1;
        // A byte beyond the storage was counted but not kept, so 'x' stands in for it: buf is not
        // read past alloc, and trimming stops there.
        uint8_t b = last < vstr->alloc ? (uint8_t)vstr->buf[last] : 'x';
        if (b != ' ' && b != '\t' && b != '\r') {
            break;
        }
        vstr->len--;
    }
    return SETTINGS_OK;
}

}  // namespace

settings_err_t settings_scan_vstr(settings_source_t *src, const char *key, vstr_t *vstr, bool *quoted) {
    *quoted = false;
    uint8_t c = src->next(src->ctx);
    for (;;) {
        while (is_blank(c)) {
            c = src->next(src->ctx);
        }
        // A line starting with [ opens a TOML table, and the search ends there: only keys above
        // the first table are found.
        if (c == 0 || c == '[') {
            return SETTINGS_ERR_NOT_FOUND;
        }
        if (c == '\n') {
            c = src->next(src->ctx);
            continue;
        }
        const char *k = key;
        // Matching consumes the bytes, and c ends as the first one that did not match. Looking for
        // AB in the line ABC = 1 leaves C, which is not =, so the line is passed over.
        while (*k != '\0' && c == (uint8_t)*k) {
            k++;
            c = src->next(src->ctx);
        }
        if (*k == '\0') {
            while (is_blank(c)) {
                c = src->next(src->ctx);
            }
            if (c == '=') {
                // The first matching line wins; a later duplicate is never reached.
                break;
            }
        }
        if (c == 0) {
            return SETTINGS_ERR_NOT_FOUND;
        }
        // If the comparison already stopped on the line feed, skipping again would swallow the
        // whole next line.
        if (c != '\n') {
            c = skip_line(src);
            if (c == 0) {
                return SETTINGS_ERR_NOT_FOUND;
            }
        }
        c = src->next(src->ctx);
    }
    // The value.
    do {
        c = src->next(src->ctx);
    } while (is_blank(c));
    if (c == 0 || c == '\n') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (c == '"') {
        *quoted = true;
        return read_quoted(src, vstr);
    }
    return read_bare(src, c, vstr);
}

settings_err_t settings_parse_int(const char *text, kv_int_t *value) {
    char *end;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16 and 010 is 8.
    long v = strtol(text, &end, 0);
    // long may have 64 bits, so the 32-bit range is checked separately: 2147483648 is refused
    // either way. end == text means there were no digits.
    if (end == text || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n' || *end == '\v' || *end == '\f') {
        end++;
    }
    if (*end != '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = (kv_int_t)v;
    return SETTINGS_OK;
}

settings_err_t settings_parse_bool(const char *text, bool *value) {
    if (strcmp(text, "true") == 0) {
        *value = true;
        return SETTINGS_OK;
    }
    if (strcmp(text, "false") == 0) {
        *value = false;
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

settings_err_t settings_parse_float(const char *text, kv_float_t *value) {
    bool neg = false;
    const char *p = text;
    // The sign is taken off first, so that -inf and +nan match the plain words below.
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        p++;
    }
    kv_float_t v;
    if (strcmp(p, "inf") == 0) {
        v = (kv_float_t)INFINITY;
    } else if (strcmp(p, "nan") == 0) {
        v = (kv_float_t)NAN;
    } else {
        const char *top = p + strlen(p);
        const char *end = kv_parse_float_internal(p, top, &v);
        // The whole text must be a number: 1.5x stops early and is refused, as is an empty text.
        if (end == p || end != top) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    *value = neg ? -v : v;
    return SETTINGS_OK;
}
