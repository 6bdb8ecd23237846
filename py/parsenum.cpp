// Parsing numbers from text: integers in bases 2 to 36 and decimal floats
// and complex numbers.
#include "py/parsenum.h"

#include <strings.h>
#include <cmath>

#include "py/lexer.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

inline bool is_space(char c) {
    return unichar_isspace((unsigned char)c);
}

// Bounded by top throughout, so the text needs no terminator; an empty or all-space range gives
// back top.
inline const char *skip_space(const char *s, const char *top) {
    while (s < top && is_space(*s)) {
        ++s;
    }
    return s;
}

// Value of a digit character in bases up to 36, or 36 for anything else.
inline unsigned digit_value(char c) {
    // Going through unsigned char keeps bytes from 0x80 up out of the letter range after the case
    // fold below, so they give 36. That is at least as large as any accepted base, so the caller's
    // one test `d >= base` also stops at non-digits.
    unsigned u = (unsigned char)c;
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    u |= 0x20;
    if (u >= 'a' && u <= 'z') {
        return u - 'a' + 10;
    }
    return 36;
}

// A source literal's error becomes a SyntaxError at the current token.
KV_NORETURN void raise_number_error(kv_lexer_t *lex, kv_rom_error_text_t fmt, int arg) {
    // Without a lexer there is no source position to report, so the error is a plain ValueError.
    if (lex == nullptr) {
        kv_raise_ValueError_varg(fmt, arg);
    }
    vstr_t vstr;
    kv_print_t print;
    vstr_init_print(&vstr, 48, &print);
    kv_cprintf(&print, fmt, arg);
    kv_obj_t exc = kv_obj_new_exception_arg1(&kv_type_SyntaxError, kv_obj_new_str_from_vstr(&vstr));
    kv_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    nlr_raise(exc);
}

}  // namespace

// Accumulates digits in a machine word and restarts with an arbitrary-precision integer if the
// magnitude outgrows a small integer. Spaces around the number and one sign are accepted; anything
// else left over is an error.
kv_obj_t kv_parse_num_integer(const char *str, size_t len, int base, kv_lexer_t *lex) {
    const char *s = str, *top = str + len;
    if (base != 0 && (base < 2 || base > 36)) {
        kv_raise_ValueError(KV_ERROR_TEXT("int() arg 2 must be >= 2 and <= 36"));
    }
    s = skip_space(s, top);
    bool neg = false;
    if (s < top && (*s == '+' || *s == '-')) {
        neg = *s == '-';
        ++s;
    }
    // Base prefix. A base of 1 means "decimal, zeros only" (a leading 0
    // without prefix).
    if (top - s >= 2 && s[0] == '0') {
        unsigned c = (unsigned char)s[1] | 0x20;
        int prefix_base = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        // A prefix counts only if it agrees with the base: "0b1" in base 16 keeps its b as a digit
        // and gives 0xb1, or 177.
        if (prefix_base != 0 && (base == 0 || base == prefix_base)) {
            base = prefix_base;
            s += 2;
        } else if (base == 0) {
            // In base 1 only the digit 0 passes the test below, so "00" gives 0 while "012" stops
            // at the 1 and fails as trailing text.
            base = 1;
        }
    }
    if (base == 0) {
        base = 10;
    }
    const char *digits_start = s;
    kv_int_t value = 0;
    bool any_digit = false;
    for (; s < top; ++s) {
        if (*s == '_') {
            continue;
        }
        unsigned d = digit_value(*s);
        if (d >= (unsigned)base) {
            break;
        }
        any_digit = true;
        kv_int_t next;
        // The order matters: each step runs only if the one before it did not overflow, so the
        // range test sees a valid next.
        if (__builtin_mul_overflow(value, base, &next) || __builtin_add_overflow(next, (kv_int_t)d, &next) ||
            !KV_SMALL_INT_FITS(next)) {
            goto big;
        }
        value = next;
    }
    // Catches empty text, a lone sign and a bare prefix such as "0x".
    if (!any_digit) {
        goto error;
    }
    s = skip_space(s, top);
    if (s != top) {
        goto error;
    }
    // value is a magnitude within the small-integer range, so negating it cannot overflow.
    return KV_OBJ_NEW_SMALL_INT(neg ? -value : value);

big : {
    // Too big for a small integer: read all the digits again as an mpz.
    s = digits_start;
    // The call moves s past the digits it read, so the trailing-text check works as on the short
    // path.
    kv_obj_t o = kv_obj_new_int_from_str_len(&s, top - s, neg, base);
    s = skip_space(s, top);
    if (s != top) {
        goto error;
    }
    return o;
}

error:
    raise_number_error(lex, KV_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
}

// ---------------------------------------------------------------------------
// Floats.

kv_float_t kv_decimal_exp(kv_float_t x, int e) {
    // Splits 10**e into 2**e, applied through the exponent by ldexpf, and 5**e. The early return
    // for zero also keeps 0e99 from becoming 0 times infinity, a NaN.
    if (e == 0 || x == 0) {
        return x;
    }
    x = ldexpf(x, e);
    if (e >= -10 && e <= -1) {
        // 5**10 fits the significand: one correctly rounded division.
        static constexpr kv_float_t pow5[] = {5.0f,     25.0f,    125.0f,    625.0f,     3125.0f,
                                              15625.0f, 78125.0f, 390625.0f, 1953125.0f, 9765625.0f};
        return x / pow5[-e - 1];
    }
    return x * powf(5.0f, (kv_float_t)e);
}

// Collects the digits as mant * 10**exp10 and scales once at the end. "1.50" gives mant 15 and
// exp10 -1, the last zero staying pending. Returns where the number ends, or str itself if there
// was no digit.
const char *kv_parse_float_internal(const char *str, const char *top, kv_float_t *value) {
    constexpr uint32_t MANT_LIMIT = 429496727;  // ten times this plus 9 still fits
    const char *s = str;
    uint32_t mant = 0;
    int exp10 = 0;
    // Zeros not yet multiplied in, and how many of them follow the point.
    int pending = 0, pending_frac = 0;
    bool in_frac = false, full = false, any_digit = false;
    for (; s < top; ++s) {
        char c = *s;
        if (c == '_') {
            continue;
        }
        if (c == '.' && !in_frac) {
            in_frac = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        any_digit = true;
        unsigned d = c - '0';
        if (full) {
            if (!in_frac) {
                ++exp10;  // a dropped digit of the integer part
            }
            continue;
        }
        if (d == 0) {
            // Zeros wait until a nonzero digit follows, so trailing ones never use up mantissa
            // room: "100" ends as mant 1 and exp10 2.
            ++pending;
            pending_frac += in_frac;
            continue;
        }
        // Multiply in the pending zeros and this digit if they fit.
        uint32_t m = mant;
        int k = 0;
        for (; k <= pending && m <= MANT_LIMIT; ++k) {
            m *= 10;
        }
        if (k <= pending) {
            // Does not fit: this and all later digits are dropped.
            full = true;
            // Dropped integer places must still scale the result; dropped fraction places need
            // nothing. For 42949672961, mant stays 429496729 and the last two digits add 2 to
            // exp10.
            exp10 += (pending - pending_frac) + (in_frac ? 0 : 1);
            pending = pending_frac = 0;
            continue;
        }
        mant = m + d;
        exp10 -= pending_frac + (in_frac ? 1 : 0);
        pending = pending_frac = 0;
    }
    if (!any_digit) {
        *value = 0;
        return str;
    }
    // Trailing zeros of the integer part scale the value, those after the point cancel out.
    exp10 += pending - pending_frac;
    if (s < top && (*s == 'e' || *s == 'E')) {
        const char *e = s + 1;
        bool eneg = false;
        if (e < top && (*e == '+' || *e == '-')) {
            eneg = *e == '-';
            ++e;
        }
        int ev = 0;
        bool any_exp = false;
        for (; e < top; ++e) {
            if (*e == '_') {
                continue;
            }
            if (*e < '0' || *e > '9') {
                break;
            }
            any_exp = true;
            // Stops growing at 1073741809 at most, leaving room in an int to add exp10; further
            // digits are read but ignored.
            if (ev <= 107374180) {
                ev = ev * 10 + (*e - '0');
            }
        }
        // An e without digits is not consumed, so the caller sees it as trailing text.
        if (any_exp) {
            exp10 += eneg ? -ev : ev;
            s = e;
        }
    }
    *value = kv_decimal_exp((kv_float_t)mant, exp10);
    return s;
}

// Each pass reads one signed term. "1+2j" with force_complex stores 1 as real and sets state to 1,
// then reads 2j, which makes state 3 and returns the complex number.
kv_obj_t kv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, kv_lexer_t *lex) {
    const char *s = str, *top = str + len;
    kv_float_t real = 0;
    int state = 0;  // 0 plain, 1 real part stored, bit 2: imaginary part read
    for (;;) {
        s = skip_space(s, top);
        bool neg = false;
        if (s < top && (*s == '+' || *s == '-')) {
            neg = *s == '-';
            ++s;
        }
        const char *start = s;
        kv_float_t value = 0;
        if (top - s >= 3 && strncasecmp(s, "inf", 3) == 0) {
            value = INFINITY;
            s += 3;
            if (top - s >= 5 && strncasecmp(s, "inity", 5) == 0) {
                s += 5;
            }
        } else if (top - s >= 3 && strncasecmp(s, "nan", 3) == 0) {
            value = NAN;
            s += 3;
        } else {
            s = kv_parse_float_internal(s, top, &value);
        }
        // An unmoved s means no number was read; then only a bare j, worth 1, can still be a term.
        bool any = s != start;
        if (allow_imag && s < top && (*s | 0x20) == 'j') {
            ++s;
            state |= 2;
            if (!any) {
                value = 1.0f;
            }
        } else if (!any) {
            break;
        }
        if (neg) {
            value = -value;
        }
        s = skip_space(s, top);
        if (s == top) {
            // A second term without j, as in "1+2", is an error.
            if (state == 1) {
                break;
            }
            if (state == 0) {
                return force_complex ? kv_obj_new_complex(value, 0) : kv_obj_new_float(value);
            }
            return kv_obj_new_complex(real, value);
        }
        // Only a first term without j may be followed by another, so "2j+1" fails.
        if (force_complex && state == 0) {
            real = value;
            state = 1;
            continue;
        }
        break;
    }
    raise_number_error(lex, KV_ERROR_TEXT("invalid syntax for number"), 0);
}
