// Small shared helpers: the string builder, UTF-8 decoding helpers and
// compile-time utilities used across the core.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "py/kvconfig.h"

typedef unsigned char byte;
typedef uint32_t unichar;

// Marks a function that never returns (raises through non-local return).
#define KV_NORETURN __attribute__((noreturn))
#define KV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KV_LIKELY(x) __builtin_expect(!!(x), 1)
#define KV_ALWAYSINLINE __attribute__((always_inline))

template <typename T, size_t N>
constexpr size_t kv_array_size(const T (&)[N]) {
    return N;
}

// Trailing and leading zero bits of a non-zero word. ARMv6-M has no
// instruction for either and the compiler calls a library routine; a
// multiply by a de Bruijn sequence and a table read are a few instructions.
#if defined(__ARM_ARCH_6M__)
inline unsigned kv_ctz(uint32_t x) {
    static constexpr uint8_t table[32] = {0,  1,  28, 2,  29, 14, 24, 3, 30, 22, 20, 15, 25, 17, 4,  8,
                                          31, 27, 13, 23, 21, 19, 16, 7, 26, 12, 18, 6,  11, 5,  10, 9};
    return table[((x & (0u - x)) * 0x077cb531u) >> 27];
}
inline unsigned kv_clz(uint32_t x) {
    static constexpr uint8_t table[32] = {31, 22, 30, 21, 18, 10, 29, 2,  20, 17, 15, 13, 9, 6,  28, 1,
                                          23, 19, 11, 3,  16, 14, 7,  24, 12, 4,  8,  25, 5, 26, 27, 0};
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return table[(x * 0x07c4acddu) >> 27];
}
#else
inline unsigned kv_ctz(uint32_t x) {
    return (unsigned)__builtin_ctz(x);
}
inline unsigned kv_clz(uint32_t x) {
    return (unsigned)__builtin_clz(x);
}
#endif

// ---------------------------------------------------------------------------
// vstr_t: growable byte buffer on the collected heap (or over a caller's
// fixed buffer). Not NUL-terminated unless vstr_null_terminated_str is called.
struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

struct kv_print_t;

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// Starts in buf (not on the heap) and moves to the heap when it outgrows it;
// the buffer in use is heap memory exactly when gc_ptr_on_heap says so.
void vstr_init_spill_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, kv_print_t *print);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
static inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}
static inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
static inline size_t vstr_len(vstr_t *vstr) {
    return vstr->len;
}
void vstr_hint_size(vstr_t *vstr, size_t size);
void vstr_ensure_extra(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, byte v);
void vstr_add_char(vstr_t *vstr, unichar chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);

// ---------------------------------------------------------------------------
// UTF-8 helpers (strings are stored as UTF-8).
unichar utf8_get_char(const byte *s);
const byte *utf8_next_char(const byte *s);
size_t utf8_charlen(const byte *str, size_t len);
static inline bool UTF8_IS_NONASCII(byte ch) {
    return ch & 0x80;
}
static inline bool UTF8_IS_CONT(byte ch) {
    return (ch & 0xC0) == 0x80;
}

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
int unichar_xdigit_value(unichar c);
