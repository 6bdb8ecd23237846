// Single-precision float to text.
//
// The significant digits are an unsigned integer computed in single
// precision. Because a float cannot hold more than about 7 decimal digits
// exactly, longer digit strings are first estimated and then corrected by
// parsing the text back with the same parser that float() uses, moving the
// digit integer towards the value until the text reads back to the stored
// float (compared as the value word rounds them).
#include <cmath>

#include "py/kvprint.h"
#include "py/parsenum.h"

namespace {

constexpr int MAX_DIGITS = 9;
constexpr uint32_t pow10_u32[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

enum style_t { STYLE_EXP, STYLE_FIXED, STYLE_GENERAL };

inline uint32_t float_bits(kv_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

// Bits as the value word keeps them.
inline uint32_t word_bits(kv_float_t f) {
    return kv_float_word_bits(float_bits(f));
}

// The decimal exponent e with 10^e <= f < 10^(e+1), f positive and finite.
int decimal_exponent(kv_float_t f) {
    int be = (int)((float_bits(f) >> 23) & 0xff) - 127;
    int e = (int)((kv_float_t)be * 0.30103f);
    for (int i = 0; i < 60 && kv_decimal_exp(1.0f, e) > f; ++i) {
        --e;
    }
    for (int i = 0; i < 60 && kv_decimal_exp(1.0f, e + 1) <= f; ++i) {
        ++e;
    }
    return e;
}

constexpr uint64_t pow10_u64(int k) {
    uint64_t p = 1;
    while (k-- > 0) {
        p *= 10;
    }
    return p;
}

// round(f * 10^k) (half up) in exact integer arithmetic, when the numbers
// involved fit 64 bits; false otherwise. f is positive and finite.
bool exact_scaled(kv_float_t f, int k, uint32_t *out) {
    uint32_t bits = float_bits(f);
    int biased = (int)((bits >> 23) & 0xff);
    uint64_t m = bits & 0x7fffff;
    int be;
    if (biased == 0) {
        be = -149;
    } else {
        m |= 0x800000;
        be = biased - 150;
    }
    uint64_t d;
    if (k >= 0) {
        if (k > 11) {
            return false;
        }
        uint64_t n = m * pow10_u64(k);
        if (be >= 0) {
            if (be > 20 || (n >> (63 - be)) != 0) {
                return false;
            }
            d = n << be;
        } else {
            int sh = -be;
            if (sh > 62) {
                return false;
            }
            d = (n + (uint64_t(1) << (sh - 1))) >> sh;
        }
    } else {
        if (-k > 18) {
            return false;
        }
        uint64_t p = pow10_u64(-k);
        if (be >= 0) {
            if (be > 38) {
                return false;
            }
            uint64_t n = m << be;
            d = (n + p / 2) / p;
        } else {
            int sh = -be;
            if (sh > 40 || (p >> (62 - sh)) != 0) {
                return false;
            }
            uint64_t den = p << sh;
            d = (m + den / 2) / den;
        }
    }
    if (d > 0xffffffffu) {
        return false;
    }
    *out = (uint32_t)d;
    return true;
}

// f * 10^(ndig - 1 - e) rounded: the ndig leading digits of f. Exact where
// 64-bit integers suffice; otherwise estimated in single precision, where
// from 7 digits on the scaling stops short (a float holds no more digits
// exactly) and the integer is scaled up, leaving the low digits to the
// read-back correction.
uint32_t leading_digits(kv_float_t f, int ndig, int e) {
    uint32_t d;
    if (exact_scaled(f, ndig - 1 - e, &d)) {
        return d;
    }
    int short_by = ndig >= 8 ? 2 : ndig == 7 ? 1 : 0;
    kv_float_t scaled = kv_decimal_exp(f, ndig - 1 - short_by - e) + 0.5f;
    d = scaled >= 4294967295.0f ? 4294967295u : (uint32_t)scaled;
    return d * pow10_u32[short_by];
}

// One candidate text: digits D (ndig of them, then nzeros zeros), the first
// at decimal place e.
struct digits_t {
    uint32_t d;
    int ndig;
    int nzeros;
    int e;
};

struct out_t {
    char *p;
    char *end;
    bool ok;
    void put(char c) {
        if (p < end) {
            *p++ = c;
        } else {
            ok = false;
        }
    }
};

// Digit i of the candidate, i counted from the most significant.
inline char digit_at(const digits_t &g, int i) {
    if (i < 0 || i >= g.ndig) {
        return '0';
    }
    return (char)('0' + (g.d / pow10_u32[g.ndig - 1 - i]) % 10);
}

void strip_fraction_zeros(out_t &o, char *start) {
    char *dot = nullptr;
    for (char *q = start; q < o.p; ++q) {
        if (*q == '.') {
            dot = q;
        }
    }
    if (dot == nullptr) {
        return;
    }
    while (o.p > dot + 1 && o.p[-1] == '0') {
        --o.p;
    }
    if (o.p == dot + 1) {
        --o.p;
    }
}

void render_fixed(out_t &o, const digits_t &g, int decimals, bool strip) {
    char *start = o.p;
    int top = g.e > 0 ? g.e : 0;
    for (int place = top; place >= 0; --place) {
        o.put(digit_at(g, g.e - place));
    }
    if (decimals > 0) {
        o.put('.');
        for (int place = -1; place >= -decimals; --place) {
            o.put(digit_at(g, g.e - place));
        }
    }
    if (strip) {
        strip_fraction_zeros(o, start);
    }
}

void render_exp(out_t &o, const digits_t &g, int decimals, bool strip, bool upper, bool always_exp) {
    char *start = o.p;
    o.put(digit_at(g, 0));
    if (decimals > 0) {
        o.put('.');
        for (int i = 1; i <= decimals; ++i) {
            o.put(digit_at(g, i));
        }
    }
    if (strip) {
        strip_fraction_zeros(o, start);
    }
    if (g.e == 0 && !always_exp) {
        return;
    }
    o.put(upper ? 'E' : 'e');
    int e = g.e;
    o.put(e < 0 ? '-' : '+');
    if (e < 0) {
        e = -e;
    }
    if (e >= 100) {
        o.put((char)('0' + e / 100));
    }
    o.put((char)('0' + (e / 10) % 10));
    o.put((char)('0' + e % 10));
}

struct request_t {
    style_t style;
    int prec;
    int threshold;
    bool upper;
    bool repr;
};

// Writes the candidate; returns false when it does not fit.
bool render(char *buf, char *end, const request_t &r, const digits_t &g, size_t *len) {
    out_t o{buf, end, true};
    switch (r.style) {
        case STYLE_FIXED:
            render_fixed(o, g, r.prec, false);
            break;
        case STYLE_EXP:
            render_exp(o, g, r.prec, false, r.upper, true);
            break;
        case STYLE_GENERAL: {
            int p = r.repr ? g.ndig : (r.prec == 0 ? 1 : r.prec);
            if (g.e >= -4 && g.e < r.threshold) {
                render_fixed(o, g, p - 1 - g.e, true);
            } else {
                render_exp(o, g, p - 1, true, r.upper, false);
            }
            break;
        }
    }
    *len = o.p - buf;
    return o.ok;
}

// Digits of f for ndig significant digits (the fixed style asks for a
// number of digits from its place count). Normalises a rounding carry.
digits_t make_digits(kv_float_t f, int want, int e, const request_t &r) {
    digits_t g;
    if (f == 0) {
        g.d = 0;
        g.ndig = 1;
        g.nzeros = want > 1 ? want - 1 : 0;
        g.e = 0;
        return g;
    }
    if (want <= 0) {
        // Fixed style with every digit below the last place: 0 or a 1 in it.
        g.ndig = 1;
        g.nzeros = 0;
        g.e = -r.prec;
        uint32_t d;
        g.d = exact_scaled(f, r.prec, &d) ? (d != 0) : kv_decimal_exp(f, r.prec) >= 0.5f;
        return g;
    }
    g.ndig = want > MAX_DIGITS ? MAX_DIGITS : want;
    g.nzeros = want - g.ndig;
    g.e = e;
    g.d = leading_digits(f, g.ndig, e);
    if (g.d >= pow10_u32[g.ndig]) {
        // Rounded up to the next power of ten.
        g.e = e + 1;
        if (r.style == STYLE_FIXED && g.nzeros == 0 && g.ndig < MAX_DIGITS) {
            g.ndig += 1;
            g.d = pow10_u32[g.ndig - 1];
        } else {
            g.d = pow10_u32[g.ndig - 1];
            if (r.style == STYLE_FIXED) {
                g.nzeros += 1;
            }
        }
    }
    return g;
}

// Parses the candidate text back; true when it reads as the stored value.
bool reads_back(const char *text, size_t len, kv_float_t f, kv_float_t *parsed) {
    kv_parse_float_internal(text, text + len, parsed);
    return word_bits(*parsed) == word_bits(f);
}

}  // namespace

int kv_format_float(kv_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    if (buf_size <= 18) {
        if (buf_size > 0) {
            buf[0] = 0;
        }
        return 0;
    }
    char *s = buf;
    char *end = buf + buf_size - 1;  // room for the NUL
    bool upper = fmt >= 'A' && fmt <= 'Z';
    if (std::signbit(f) && !std::isnan(f)) {
        *s++ = '-';
        f = -f;
    } else if (sign) {
        *s++ = sign;
    }
    if (std::isinf(f) || std::isnan(f)) {
        const char *t = std::isnan(f) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        memcpy(s, t, 3);
        s[3] = 0;
        return (int)(s + 3 - buf);
    }
    request_t r;
    char lower = (char)(fmt | 0x20);
    r.style = lower == 'f' ? STYLE_FIXED : lower == 'g' ? STYLE_GENERAL : STYLE_EXP;
    r.upper = upper;
    r.repr = prec == 99;
    if (prec < 0) {
        prec = 6;
    }
    r.prec = prec;
    r.threshold = r.repr ? 16 : (prec < (int)buf_size - 3 ? prec : (int)buf_size - 3);
    if (r.style == STYLE_GENERAL && r.prec == 0) {
        r.prec = 1;
    }
    int e = f == 0 ? 0 : decimal_exponent(f);

    // Digits wanted and the most the correction may take.
    int want, max_want;
    if (r.repr) {
        r.style = STYLE_GENERAL;
        want = 1;
        max_want = MAX_DIGITS;
    } else if (r.style == STYLE_FIXED) {
        want = e + 1 + prec;
        // Integer digits, point and decimals must fit; else general style.
        int int_digits = e >= 0 ? e + 1 : 1;
        if ((s - buf) + int_digits + (prec > 0 ? prec + 1 : 0) > (int)buf_size - 1) {
            r.style = STYLE_GENERAL;
            r.threshold = (int)buf_size - 3;
            want = prec == 0 ? 1 : prec;
        }
        max_want = want;
    } else if (r.style == STYLE_EXP) {
        want = prec + 1;
        max_want = want;
    } else {
        want = r.prec;
        max_want = want;
    }

    digits_t g = make_digits(f, want, e, r);
    size_t len;
    bool fits = render(s, end, r, g, &len);
    if (fits && f != 0 && want > 0) {
        kv_float_t parsed;
        bool match = reads_back(s, len, f, &parsed);
        // Repr: the fewest digits up to 6 that read back.
        while (!match && r.repr && want < 7) {
            g = make_digits(f, ++want, e, r);
            fits = render(s, end, r, g, &len);
            match = fits && reads_back(s, len, f, &parsed);
        }
        // Longer digit strings: search around the estimate.
        while (!match && g.ndig >= 7 && fits) {
            digits_t best = g;
            kv_float_t best_diff = fabsf(parsed - f);
            uint32_t step = 1u << (3 * g.ndig - 18);
            digits_t cand = g;
            for (int i = 0; i < 12 && !match; ++i) {
                uint32_t next = parsed < f ? cand.d + step : cand.d - step;
                if (next < pow10_u32[cand.ndig - 1] || next >= pow10_u32[cand.ndig]) {
                    break;
                }
                cand.d = next;
                fits = render(s, end, r, cand, &len);
                if (!fits) {
                    break;
                }
                match = reads_back(s, len, f, &parsed);
                kv_float_t diff = fabsf(parsed - f);
                if (match || diff < best_diff || (diff == best_diff && cand.d % 10 == 0)) {
                    best = cand;
                    best_diff = diff;
                }
                if (step == 1) {
                    break;
                }
                step >>= 1;
            }
            if (match) {
                break;
            }
            if (want < max_want) {
                g = make_digits(f, ++want, e, r);
                fits = render(s, end, r, g, &len);
                match = fits && reads_back(s, len, f, &parsed);
                continue;
            }
            g = best;
            fits = render(s, end, r, g, &len);
            break;
        }
    }
    if (!fits) {
        // Cannot happen for the sizes callers use; keep the text terminated.
        len = end - s;
    }
    s[len] = 0;
    return (int)(s + len - buf);
}

int kv_print_float(const kv_print_t *print, kv_float_t f, char fmt, int flags, char fill, int width, int prec) {
    char sign = (flags & PRINT_SHOW_SIGN) ? '+' : (flags & PRINT_SPACE_SIGN) ? ' ' : 0;
    char buf[33 + 3];
    int len = kv_format_float(f, buf, 33, fmt, prec, sign);
    if (flags & PRINT_ADD_DOT_ZERO) {
        bool plain = true;
        for (int i = 0; i < len; ++i) {
            char c = (char)(buf[i] | 0x20);
            if (buf[i] == '.' || c == 'e' || c == 'n') {
                plain = false;
                break;
            }
        }
        if (plain) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
    }
    if (flags & PRINT_ADD_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = 0;
    const char *s = buf;
    int total = 0;
    if ((flags & PRINT_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        total += kv_print_strn(print, buf, 1, 0, ' ', 0);
        ++s;
        --len;
        --width;
    }
    total += kv_print_strn(print, s, (size_t)len, flags, fill, width);
    return total;
}
