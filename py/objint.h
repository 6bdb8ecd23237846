// The int type: small integers live in the value word, every other value
// in a heap kv_obj_int_t holding an mpz_t.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct kv_obj_int_t {
    kv_obj_base_t base;
    mpz_t mpz;
};
static_assert(sizeof(kv_obj_int_t) == 16, "a heap integer is one heap block");

// A new heap integer holding zero (its digits are allocated on demand).
kv_obj_int_t *kv_obj_int_new_mpz();
// The integer of an mpz value: small when it fits, else a heap integer
// that takes over z's digits (z is left empty).
kv_obj_t kv_obj_new_int_from_mpz(mpz_t *z);
kv_obj_t kv_obj_new_int_from_float(kv_float_t val);

void kv_obj_int_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind);
kv_obj_t kv_obj_int_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args);
// Number of bits of the magnitude.
kv_obj_t kv_obj_int_bit_length(kv_obj_t self_in);
// abs() with promotion of -(-2**30).
kv_obj_t kv_obj_int_abs(kv_obj_t self_in);

// The value as an mpz_t: a heap integer's own record, or a small integer
// converted into the caller's two-digit storage (no allocation).
const mpz_t *kv_obj_int_get_mpz(kv_obj_t o, mpz_t *tmp, mpz_dig_t *tmp_dig);
