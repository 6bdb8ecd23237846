// Output sinks and formatted output. Every printing routine writes to a
// kv_print_t and never to a device directly.
#pragma once

#include <cstdarg>

#include "py/kvport.h"
#include "py/obj.h"

typedef void (*kv_print_strn_t)(void *data, const char *str, size_t len);

struct kv_print_t {
    void *data;
    kv_print_strn_t print_strn;
};

// A sink for JSON output carries the separators.
struct kv_print_ext_t {
    kv_print_t base;
    const char *item_separator;
    const char *key_separator;
};

enum : int {
    PRINT_LEFT_ADJUST = 0x001,
    PRINT_SHOW_SIGN = 0x002,
    PRINT_SPACE_SIGN = 0x004,
    PRINT_SHOW_PREFIX = 0x008,
    PRINT_PAD_AFTER_SIGN = 0x010,
    PRINT_CENTER_ADJUST = 0x020,
    PRINT_ADD_PERCENT = 0x040,
    PRINT_OCTAL_LETTER = 0x080,
    PRINT_ADD_DOT_ZERO = 0x100,
};
constexpr int PRINT_SEP_SHIFT = 9;

// Handle to a user-visible message: the address of its compressed form, a
// length byte L (the text's length in bytes) and then a bit stream of
// canonical Huffman codes over characters, dictionary words and interned
// strings. Messages are written in the source as KV_ERROR_TEXT("...");
// the build collects the texts (tools/makemessages.py) and the compiler
// turns each use into the address of its compressed bytes, so no plain
// message text is in the program. A null handle stands for no message.
struct kv_rom_error_text_t {
    const uint8_t *text;
};

#include "genhdr/messages.h"

template <size_t N>
consteval int kv_msg_index_of(const char (&text)[N]) {
    return kv_msg_index(text, N - 1);
}
#define KV_ERROR_TEXT(s) (kv_rom_error_text_t{kv_msg_data<kv_msg_index_of(s)>::bytes})

// The buffer size a message needs: its length L plus the NUL.
inline size_t decompress_length(kv_rom_error_text_t msg) {
    return msg.text != nullptr ? size_t(msg.text[0]) + 1 : 1;
}
// Writes the message's text with its NUL into buffer, which holds
// decompress_length(msg) bytes; returns buffer.
char *decompress(kv_rom_error_text_t msg, char *buffer);
// The same into a buffer of size bytes (at least 1), the text cut to fit;
// returns the length written before the NUL.
size_t kv_decompress_cut(kv_rom_error_text_t msg, char *buffer, size_t size);

extern const kv_print_t kv_plat_print;        // the console, newline cooking on
extern const kv_print_t kv_sys_stdout_print;  // sys.stdout's write

// One flag character of a %-directive ('-', '+', ' ', '0', and '#' when
// allow_prefix): adds it to *flags (and the '0' fill) and returns true, or
// returns false for any other character.
bool kv_print_parse_flag(char c, bool allow_prefix, int *flags, char *fill);

int kv_print_str(const kv_print_t *print, const char *str);
int kv_print_strn(const kv_print_t *print, const char *str, size_t len, int flags, char fill, int width);
int kv_print_float(const kv_print_t *print, kv_float_t f, char fmt, int flags, char fill, int width, int prec);
int kv_print_kv_int(const kv_print_t *print, kv_obj_t x, int base, int base_char, int flags, char fill, int width,
                    int prec);
int kv_printf(const kv_print_t *print, const char *fmt, ...);
int kv_vprintf(const kv_print_t *print, const char *fmt, va_list args);
int kv_cprintf(const kv_print_t *print, kv_rom_error_text_t fmt, ...);
int kv_vcprintf(const kv_print_t *print, kv_rom_error_text_t fmt, va_list args);

// Float to text (single precision); returns the length written to buf.
int kv_format_float(kv_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// Console output over the port's kv_hal_stdout_tx_strn (py/kvport.h).
void kv_hal_stdout_tx_str(const char *str);
void kv_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// Error output (sys.stderr, uncaught tracebacks): the console, cooked as
// stdout is, unless a host program set kv_stderr_sink to keep its own
// standard error apart. kv_plat_err_print prints there.
extern void (*kv_stderr_sink)(const char *str, size_t len);
void kv_hal_stderr_tx_strn_cooked(const char *str, size_t len);
extern const kv_print_t kv_plat_err_print;
// The run splitting of kv_hal_stdout_tx_strn_cooked over any raw writer.
void kv_stdout_cook_runs(const char *str, size_t len, void (*tx)(const char *, size_t));

// Sink over a vstr_t.
void kv_vstr_print_strn(void *data, const char *str, size_t len);
