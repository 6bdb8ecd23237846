// Output sinks, padded writes and formatted output.
//
// Everything here writes through a kv_print_t; padding is written from
// read-only tables in chunks rather than a byte at a time.
#include "py/kvprint.h"

#include <cassert>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr char pad_blanks[] = "                ";
constexpr char pad_zeros[] = "0000000000000000";
constexpr size_t PAD_CHUNK = 16;
// write_padding hands up to PAD_CHUNK bytes of a table to the sink in one call, so a table shorter
// than that would be read past its end.
static_assert(sizeof(pad_blanks) - 1 == PAD_CHUNK && sizeof(pad_zeros) - 1 == PAD_CHUNK);

// Digit-group patterns, one period plus a period less one, so that a
// whole period starting at any phase can be read contiguously.
constexpr char pad_group_comma[] = "000,000";
constexpr char pad_group_underscore[] = "0000_0000";

// Each pass starts again at src, so src must hold at least chunk readable bytes and its pattern
// must repeat every chunk bytes. With chunk 16, n = 20 goes out as 16 and then 4. A zero or
// negative n writes nothing.
void write_padding(const kv_print_t *print, const char *src, int chunk, int n) {
    while (n > 0) {
        int k = n < chunk ? n : chunk;
        print->print_strn(print->data, src, k);
        n -= k;
    }
}

void plat_print_strn(void *, const char *str, size_t len) {
    kv_hal_stdout_tx_strn_cooked(str, len);
}

// Writes an integer of kv_printf; x holds the magnitude bits as given.
int printf_int(const kv_print_t *print, kv_uint_t x, bool is_signed, int base, int base_char, int flags, char fill,
               int width) {
    // The sign stays 0 when none is to be shown. Unsigned directives never get one, whatever the
    // flags say.
    char sign = 0;
    if (is_signed) {
        if ((kv_int_t)x < 0) {
            sign = '-';
            // The negation is done in unsigned arithmetic, so the most negative value also gets
            // its right magnitude, 2147483648.
            x = -x;
        } else if (flags & PRINT_SHOW_SIGN) {
            sign = '+';
        } else if (flags & PRINT_SPACE_SIGN) {
            sign = ' ';
        }
    }
    // Digits are filled in from the end backwards. Base 10 needs at most 10 digits and a sign,
    // base 16 at most 8 digits. A base such as 2 would need 32 places and must not be passed here.
    char buf[16];
    char *end = buf + sizeof(buf);
    char *b = end;
    // The test comes after the first digit, so that zero prints as "0" and not as an empty string.
    do {
        int d = x % base;
        x /= base;
        *--b = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
    } while (x != 0);
    int len = 0;
    if (sign != 0) {
        // With padding after the sign, the sign goes out first and gives up one column. %05d of
        // -42 writes "-" and then "42" zero-filled to 4, which gives "-0042". Otherwise the sign
        // joins the digits and blanks go in front of both.
        if (flags & PRINT_PAD_AFTER_SIGN) {
            len += kv_print_strn(print, &sign, 1, flags, fill, 1);
            width -= 1;
        } else {
            *--b = sign;
        }
    }
    return len + kv_print_strn(print, b, end - b, flags, fill, width);
}

// A negative prec means no limit. The cut counts bytes, not characters.
inline int cut_to_prec(size_t len, int prec) {
    return prec >= 0 && (size_t)prec < len ? prec : (int)len;
}

// %S: the text is decompressed into a stack buffer of its length rounded up
// to 8 (at most 256 bytes), in a frame of its own so that the directive
// loop's frame stays small.
__attribute__((noinline)) int print_compressed(const kv_print_t *print, kv_rom_error_text_t msg, int prec, int flags,
                                               char fill, int width) {
    // decompress_length counts the NUL, so the largest message has 255 + 1 bytes and the buffer is
    // exactly 256. A text of 10 bytes gives (11 + 7) & ~7 = 16.
    char text[(decompress_length(msg) + 7) & ~size_t(7)];
    size_t len = kv_decompress_cut(msg, text, sizeof(text));
    return kv_print_strn(print, text, cut_to_prec(len, prec), flags, fill, width);
}

}  // namespace

const kv_print_t kv_plat_print = {nullptr, plat_print_strn};
// The sink behind this is looked up at each write, so a change of kv_stderr_sink takes effect at
// once for everyone who prints here.
const kv_print_t kv_plat_err_print = {
    nullptr, [](void *, const char *str, size_t len) { kv_hal_stderr_tx_strn_cooked(str, len); }};
// Through the stream write of sys.stdout, whose text writes reach the
// console with newline cooking.
const kv_print_t kv_sys_stdout_print = {const_cast<kv_obj_sys_stdio_t *>(&kv_sys_stdout_obj), kv_stream_write_adaptor};

void kv_vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// On false nothing has been changed, so a caller can loop over the flags and go on parsing at the
// character that was refused.
bool kv_print_parse_flag(char c, bool allow_prefix, int *flags, char *fill) {
    switch (c) {
        case '-':
            *flags |= PRINT_LEFT_ADJUST;
            return true;
        case '+':
            *flags |= PRINT_SHOW_SIGN;
            return true;
        case ' ':
            *flags |= PRINT_SPACE_SIGN;
            return true;
        case '0':
            *flags |= PRINT_PAD_AFTER_SIGN;
            *fill = '0';
            return true;
        case '#':
            if (allow_prefix) {
                *flags |= PRINT_SHOW_PREFIX;
            }
            return allow_prefix;
        default:
            return false;
    }
}

// The sink is not called for an empty string.
int kv_print_str(const kv_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// Pads str to width and returns the number of characters written, padding included. Text wider
// than the field is written whole, never cut. The separator for grouped zeros travels in the bits
// of flags above PRINT_SEP_SHIFT.
int kv_print_strn(const kv_print_t *print, const char *str, size_t len, int flags, char fill, int width) {
    int pad = width - (int)len;
    int left = 0;
    int right = 0;
    const char *src = pad_blanks;
    int chunk = PAD_CHUNK;
    if (pad > 0) {
        char sep = static_cast<char>((flags >> PRINT_SEP_SHIFT) & 0xff);
        if (fill == 0 || fill == ' ') {
            // blanks
        } else if (fill == '0' && sep == 0) {
            src = pad_zeros;
        } else if (fill == '0' && (sep == ',' || sep == '_')) {
            // A period is one separator and its digits: three for a comma, four for an underscore.
            int period = sep == ',' ? 4 : 5;
            // Counted from the right, a field whose width is a multiple of the period would start
            // with the separator. It grows by one zero instead, so the result may be one wider
            // than asked.
            if (width % period == 0) {
                // Zero padding never begins with a separator.
                pad += 1;
                width += 1;
            }
            // Starts the pattern so that width % period zeros come before the first separator,
            // which lines the padding up with the groups already in str. For "1,234" in width 8
            // the width becomes 9 and pad 4, the pattern starts at index 2 and gives "0,00", and
            // the field reads "0,001,234". The chunk must equal the period to keep this phase on
            // each pass.
            src = (sep == ',' ? pad_group_comma : pad_group_underscore) + (period - 1 - width % period);
            chunk = period;
        } else {
            // Any other fill is written a byte at a time from the parameter itself, which lives
            // until the return.
            src = &fill;
            chunk = 1;
        }
        if (flags & PRINT_CENTER_ADJUST) {
            // An odd column goes to the right: a pad of 3 is split into 1 and 2.
            left = pad / 2;
            right = pad - left;
        } else if (flags & PRINT_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    write_padding(print, src, chunk, left);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    write_padding(print, src, chunk, right);
    return left + (int)len + right;
}

int kv_printf(const kv_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = kv_vprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

// Copies literal runs to the sink whole and handles one directive per pass: flags, width,
// precision, an optional 'l', then the letter. The letter decides which type is taken from args,
// so format and arguments must match exactly. Returns the number of characters written.
int kv_vprintf(const kv_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *run = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            ++fmt;
        }
        if (fmt > run) {
            print->print_strn(print->data, run, fmt - run);
            chrs += fmt - run;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'

        int flags = 0;
        char fill = ' ';
        while (kv_print_parse_flag(*fmt, false, &flags, &fill)) {
            ++fmt;
        }
        int width = 0;
        while (*fmt >= '0' && *fmt <= '9') {
            width = width * 10 + (*fmt++ - '0');
        }
        // -1 stands for no precision given and is kept apart from 0, which cuts a string to
        // nothing.
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                // The precision argument comes before the value it applies to. A negative one
                // counts as 0, so %.*s then writes no text.
                prec = va_arg(args, int);
            } else {
                prec = 0;
                while (*fmt >= '0' && *fmt <= '9') {
                    prec = prec * 10 + (*fmt++ - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            ++fmt;  // every integer is one machine word
        }
        // A format that ends inside a directive stops here, before the step at the end of the loop
        // could move past the NUL.
        if (*fmt == '\0') {
            break;
        }

        switch (*fmt) {
            case 'b':
                // A bool or char argument is promoted to int in a variable argument list, so it
                // must be read as int.
                if (va_arg(args, int)) {
                    chrs += kv_print_strn(print, "true", 4, flags, fill, width);
                } else {
                    chrs += kv_print_strn(print, "false", 5, flags, fill, width);
                }
                break;
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += kv_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                // A null string with precision 0 writes nothing at all, not even the padding to
                // width.
                if (s == nullptr) {
                    if (prec != 0) {
                        chrs += kv_print_strn(print, "(null)", 6, flags, fill, width);
                    }
                    break;
                }
                // With a precision, at most prec bytes are examined, so a buffer without a NUL can
                // be printed by its length with %.*s.
                size_t len = prec >= 0 ? strnlen(s, prec) : strlen(s);
                chrs += kv_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'q': {
                size_t len;
                // Interned strings carry their length, so this does not depend on finding a NUL.
                const byte *s = qstr_data(va_arg(args, qstr), &len);
                chrs +=
                    kv_print_strn(print, reinterpret_cast<const char *>(s), cut_to_prec(len, prec), flags, fill, width);
                break;
            }
            case 'S':
                chrs += print_compressed(print, va_arg(args, kv_rom_error_text_t), prec, flags, fill, width);
                break;
            case 'd':
                chrs += printf_int(print, va_arg(args, int), true, 10, 'a', flags, fill, width);
                break;
            case 'u':
                chrs += printf_int(print, va_arg(args, unsigned int), false, 10, 'a', flags, fill, width);
                break;
            case 'x':
                chrs += printf_int(print, va_arg(args, unsigned int), false, 16, 'a', flags, fill, width);
                break;
            case 'X':
                chrs += printf_int(print, va_arg(args, unsigned int), false, 16, 'A', flags, fill, width);
                break;
            case 'p':
            case 'P': {
                uintptr_t p = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                chrs += kv_print_strn(print, "0x", 2, flags, fill, width);
                chrs += printf_int(print, p, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                // A float argument is promoted to double on the way in and narrowed again here.
                kv_float_t f = static_cast<kv_float_t>(va_arg(args, double));
                chrs += kv_print_float(print, f, *fmt, flags, fill, width, prec);
                break;
            }
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            default:
                // Directive letters are fixed by the callers' sources.
                assert(!"unknown kv_printf directive");
                break;
        }
        ++fmt;
    }
    return chrs;
}

int kv_cprintf(const kv_print_t *print, kv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = kv_vcprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

// The format lives on the stack while it is used: a buffer of the message's
// length rounded up to 8 (at most 256 bytes).
int kv_vcprintf(const kv_print_t *print, kv_rom_error_text_t fmt, va_list args) {
    // A null handle has length 1, which gives an 8-byte buffer.
    char format[(decompress_length(fmt) + 7) & ~size_t(7)];
    return kv_vprintf(print, decompress(fmt, format), args);
}

// Prints a Python int with optional prefix, digit grouping, precision and width. There are two
// ways: either the conversion adds sign and prefix and the whole text is padded, or, with
// PRINT_PAD_AFTER_SIGN, they are written here first and the padding falls between them and the
// digits. Returns the number of characters written.
int kv_print_kv_int(const kv_print_t *print, kv_obj_t x, int base, int base_char, int flags, char fill, int width,
                    int prec) {
    assert(base == 2 || base == 8 || base == 10 || base == 16);
    // Anything that is not an int is converted first, since the sign tests and the conversion
    // below expect one.
    if (!kv_obj_is_int(x)) {
        x = KV_OBJ_NEW_SMALL_INT(kv_obj_get_int(x));
    }
    // With right-aligned zero filling, precision and width both ask for leading zeros, so the
    // larger wins. Width 5 and precision 8 become width 8, and setting prec to 0 turns off the
    // separate precision handling below.
    if (!(flags & (PRINT_LEFT_ADJUST | PRINT_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }

    // Holds at most a sign, '0', a base letter and the NUL.
    char prefix[4];
    int prefix_len = 0;
    // Only '+' and ' ' are decided here. The '-' of a negative value comes from the conversion.
    bool non_negative = kv_obj_is_small_int(x) ? KV_OBJ_SMALL_INT_VALUE(x) >= 0 : kv_obj_int_sign(x) >= 0;
    if (non_negative) {
        if (flags & PRINT_SHOW_SIGN) {
            prefix[prefix_len++] = '+';
        } else if (flags & PRINT_SPACE_SIGN) {
            prefix[prefix_len++] = ' ';
        }
    }
    if (flags & PRINT_SHOW_PREFIX) {
        if (base == 2) {
            prefix[prefix_len++] = '0';
            // The letters are offsets from base_char, so they follow its case: 'a' + 1 is 'b', 'a'
            // + 14 is 'o', 'a' + 23 is 'x', and 'A' gives the capitals.
            prefix[prefix_len++] = static_cast<char>(base_char + 1);
        } else if (base == 8) {
            prefix[prefix_len++] = '0';
            if (flags & PRINT_OCTAL_LETTER) {
                prefix[prefix_len++] = static_cast<char>(base_char + 14);
            }
        } else if (base == 16) {
            prefix[prefix_len++] = '0';
            prefix[prefix_len++] = static_cast<char>(base_char + 23);
        }
    }
    prefix[prefix_len] = '\0';

    // Zeros that fill up a precision belong after the sign and prefix, so these must be written
    // apart from the digits.
    if (prec > 1) {
        flags |= PRINT_PAD_AFTER_SIGN;
    }
    char comma = static_cast<char>((flags >> PRINT_SEP_SHIFT) & 0xff);
    char stack_buf[16];
    // The conversion gets the address of buf and may replace it with a larger block. The
    // comparison with stack_buf at the end tells whether there is one to free.
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char *str;
    char sign = 0;
    if (flags & PRINT_PAD_AFTER_SIGN) {
        // The padding goes between sign/prefix and digits, so they are
        // written here, not by the conversion.
        str = kv_obj_int_formatted(&buf, &buf_size, &fmt_size, x, base, nullptr, static_cast<char>(base_char), comma);
        // The '-' is taken off the digits and out of fmt_size, so that it is neither counted twice
        // nor placed after the zeros.
        if (*str == '-') {
            sign = *str++;
            fmt_size -= 1;
        }
    } else {
        str = kv_obj_int_formatted(&buf, &buf_size, &fmt_size, x, base, prefix, static_cast<char>(base_char), comma);
    }

    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        // The digits are zero-padded to prec, then the whole field is
        // aligned in width with blanks.
        int field = (int)fmt_size < prec ? prec : (int)fmt_size;
        if (flags & PRINT_PAD_AFTER_SIGN) {
            if (sign != 0) {
                field += 1;
            }
            field += prefix_len;
        }
        if (field < width) {
            if (flags & PRINT_LEFT_ADJUST) {
                spaces_after = width - field;
            } else {
                spaces_before = width - field;
            }
        }
        fill = '0';
        // Left adjustment has been turned into spaces_after. If the flag stayed set, the zeros
        // would be written after the digits and change the number.
        flags &= ~PRINT_LEFT_ADJUST;
    }

    int len = 0;
    if (spaces_before != 0) {
        // An empty string with a width writes padding alone.
        len += kv_print_strn(print, "", 0, 0, ' ', spaces_before);
    }
    if (flags & PRINT_PAD_AFTER_SIGN) {
        if (sign != 0) {
            // Sign and prefix are printed without padding of their own, and each takes its length
            // off the width left for the digits. -42 zero-filled to 6 writes "-" and then "00042".
            len += kv_print_strn(print, &sign, 1, 0, 0, 1);
            width -= 1;
        }
        if (prefix_len != 0) {
            len += kv_print_strn(print, prefix, prefix_len, 0, 0, 1);
            width -= prefix_len;
        }
    }
    if (prec > 1) {
        // The blanks already account for the full width, so the digits are now padded only to the
        // precision.
        width = prec;
    }
    len += kv_print_strn(print, str, fmt_size, flags, fill, width);
    if (spaces_after != 0) {
        len += kv_print_strn(print, "", 0, 0, ' ', spaces_after);
    }
    // The test and the release use buf, not str, because str may have moved past the '-'.
    if (buf != stack_buf) {
        m_del(buf);
    }
    return len;
}

// ---------------------------------------------------------------------------
// Console output.

void kv_hal_stdout_tx_str(const char *str) {
    kv_hal_stdout_tx_strn(str, strlen(str));
}

// Puts a carriage return before each line feed that lacks one and otherwise passes str on in runs
// as long as possible. "a\nb\r\nc" is sent as "a", "\r" and "\nb\r\nc". No state is kept between
// calls, so a line feed that opens a call gets a return whatever the last call ended with.
void kv_stdout_cook_runs(const char *str, size_t len, void (*tx)(const char *, size_t)) {
    size_t i = 0;
    while (i < len) {
        size_t start = i;
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            tx("\r", 1);
        }
        // A run ends before the next bare line feed.
        for (++i; i < len && !(str[i] == '\n' && str[i - 1] != '\r'); ++i) {
        }
        tx(str + start, i - start);
    }
}

void kv_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    kv_stdout_cook_runs(str, len, kv_hal_stdout_tx_strn);
}

void (*kv_stderr_sink)(const char *str, size_t len) = nullptr;

void kv_hal_stderr_tx_strn_cooked(const char *str, size_t len) {
    if (kv_stderr_sink != nullptr) {
        // The sink gets the bytes as given; newline cooking applies only on the console path.
        kv_stderr_sink(str, len);
    } else {
        kv_hal_stdout_tx_strn_cooked(str, len);
    }
}
