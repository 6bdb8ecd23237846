// Arbitrary-precision integers: sign and magnitude, the magnitude an array
// of 16-bit digits, least significant first.
//
// Invariants: the most significant used digit is never 0, zero has len 0
// and is never negative. Every operation takes its destination first; a
// destination may be the same record as an operand. Digit storage comes from
// the collected heap (not scanned: digits hold no pointers), except for
// records made with mpz_init_fixed_from_int, whose caller-owned digits must
// never be reallocated or freed.
#pragma once

#include "py/obj.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;
// Digits needed to hold a machine word (and a long long) of any value.
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 12, "mpz_t is three words");

// Lifetime.
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, kv_int_t val);
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, kv_int_t val);
void mpz_deinit(mpz_t *z);
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

// Assignment.
void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, kv_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
void mpz_set_from_float(mpz_t *z, kv_float_t src);
// Reads digits of the base (2..36), skipping '_'; returns characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);

static inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
static inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
static inline bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1) != 0;
}
static inline bool mpz_is_even(const mpz_t *z) {
    return !mpz_is_odd(z);
}
static inline size_t mpz_max_num_bits(const mpz_t *z) {
    return z->len * MPZ_DIG_SIZE;
}
// Bits of the magnitude; 0 for zero.
size_t mpz_bit_length(const mpz_t *z);

// -1, 0 or 1 as lhs is below, equal to or above rhs.
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs; a zero exponent gives 1, else a zero base or a negative
// exponent gives 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs mod m with the sign of m; rhs must be non-negative, m non-zero.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *m);
// Bitwise operations behave as on infinite two's-complement numbers.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor division: the quotient rounds toward minus infinity and the
// remainder takes the sign of the divisor. Either destination may be null.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// |z| mod m for a non-zero machine word m.
kv_uint_t mpz_mag_mod_uint(const mpz_t *z, kv_uint_t m);
// Low 32 bits of the magnitude, negated for a negative number.
kv_int_t mpz_hash(const mpz_t *z);
bool mpz_as_int_checked(const mpz_t *z, kv_int_t *value);
bool mpz_as_uint_checked(const mpz_t *z, kv_uint_t *value);
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// Writes len bytes of the two's complement of z (sign-filled).
void mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, byte *buf);
kv_float_t mpz_as_float(const mpz_t *z);
// Upper bound of the characters mpz_as_str_inpl writes (without the NUL).
size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char comma);
// Text of z in base 2..36 with an optional prefix and digit-group separator
// (every 3 digits in base 10, every 4 otherwise); NUL-terminated; returns
// the length.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str);

// Magnitude routines on digit arrays.
int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen);
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen);
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen);
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);
size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len);
