// Arithmetic on the values of small integers with Python's rounding, for
// the fast paths of the VM and the runtime's small-integer operators.
//
// Divisors are never zero (callers raise ZeroDivisionError first). Small
// integers have 31 bits, so no quotient or remainder of two of them
// overflows a kv_int_t (KV_SMALL_INT_MIN // -1 is one past the small range,
// and callers box results that leave it).
#pragma once

#include "py/obj.h"

// num // denom: the quotient rounded towards minus infinity.
static inline kv_int_t kv_small_int_floor_divide(kv_int_t num, kv_int_t denom) {
    kv_int_t q = num / denom;
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        q -= 1;
    }
    return q;
}

// dividend % divisor: the remainder with the sign of the divisor.
static inline kv_int_t kv_small_int_modulo(kv_int_t dividend, kv_int_t divisor) {
    kv_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

// True when a * b does not fit a kv_int_t; else *res is the product.
static inline bool kv_mul_kv_int_t_overflow(kv_int_t a, kv_int_t b, kv_int_t *res) {
    return __builtin_mul_overflow(a, b, res);
}

// True when a * b is no small integer; else *res is the product.
static inline bool kv_small_int_mul_overflow(kv_int_t a, kv_int_t b, kv_int_t *res) {
    return __builtin_mul_overflow(a, b, res) || !KV_SMALL_INT_FITS(*res);
}
