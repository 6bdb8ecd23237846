// Heap integers: construction, operators and conversions over mpz_t.
//
// Operands are never modified: every operation allocates a fresh result
// and demotes it to a small integer when it fits. A small operand taking
// part in an operation is converted into a two-digit mpz_t on the stack.
#include <cmath>

#include "py/gc.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Valid only for a heap integer. A small integer or bool is not a pointer to a kv_obj_int_t, so
// callers test for small values first or go through kv_obj_int_get_mpz.
inline const mpz_t *int_mpz(kv_obj_t o) {
    return &KV_OBJ_TO_PTR<kv_obj_int_t>(o)->mpz;
}

// Small when the value fits, else the heap integer itself. A result that
// is demoted gives its storage straight back to the heap.
kv_obj_t int_result(kv_obj_int_t *res) {
    kv_int_t v;
    // The length test cheaply rejects large results before any conversion. Fitting a machine word
    // is not enough: 2**30 fits one but stays on the heap, while 2**30 - 1 is demoted. After a
    // demotion res is freed and must not be used again.
    if (res->mpz.len <= MPZ_NUM_DIG_FOR_INT && mpz_as_int_checked(&res->mpz, &v) && KV_SMALL_INT_FITS(v)) {
        mpz_deinit(&res->mpz);
        m_free(res);
        return KV_OBJ_NEW_SMALL_INT(v);
    }
    return KV_OBJ_FROM_PTR(res);
}

// A result whose size has a known bound: the digits live in the same heap
// block as the object, and the block is not scanned (it holds no heap
// pointers: the type is read-only and the digits point into the block).
kv_obj_int_t *new_int_inline(size_t cap) {
    // At least two digits are reserved, so any machine word fits whatever length the caller
    // computed.
    if (cap < MPZ_NUM_DIG_FOR_INT) {
        cap = MPZ_NUM_DIG_FOR_INT;
    }
    // Refuses sizes whose byte count could overflow a 32-bit size_t in the sum below.
    if (cap >= (size_t(1) << 28)) {
        m_malloc_fail(cap * sizeof(mpz_dig_t));
    }
    kv_obj_int_t *o = static_cast<kv_obj_int_t *>(
        m_malloc_helper(sizeof(kv_obj_int_t) + cap * sizeof(mpz_dig_t), M_MALLOC_RAISE_ERROR));
    o->base.type = &kv_type_int;
    // The digits cannot be reallocated apart from the object, hence fixed_dig. cap must therefore
    // be a true upper bound on the length of the result, which is why each caller derives it from
    // its operand lengths.
    o->mpz.neg = 0;
    o->mpz.fixed_dig = 1;
    o->mpz.alloc = cap;
    o->mpz.len = 0;
    o->mpz.dig = reinterpret_cast<mpz_dig_t *>(o + 1);
    return o;
}

inline size_t max_len(const mpz_t *a, const mpz_t *b) {
    return a->len > b->len ? a->len : b->len;
}

// a / b (b not zero) correctly rounded to single precision, whatever the
// sizes of a and b: the quotient scaled to 26 or 27 bits, with a sticky bit
// for a remainder, converts with one rounding. OverflowError when the
// quotient itself is too large for a float.
kv_float_t mpz_true_divide(const mpz_t *a, const mpz_t *b) {
    // The sign is settled here and the division then works on magnitudes, so its floor is plain
    // truncation. A zero dividend with a negative divisor gives -0.0.
    bool neg = a->neg != b->neg;
    if (a->len == 0) {
        return neg ? -0.0f : 0.0f;
    }
    // Scaling by 2**s puts the quotient between 2**25 and 2**27. For 1 / 3 the bit lengths are 1
    // and 2, so s is 27 and the quotient is 2**27 / 3 = 44739242, a 26-bit number, with remainder
    // 2.
    long s = 26 + (long)mpz_bit_length(b) - (long)mpz_bit_length(a);
    mpz_t num, den, quo, rem;
    mpz_init_zero(&num);
    mpz_init_zero(&den);
    mpz_init_zero(&quo);
    mpz_init_zero(&rem);
    mpz_abs_inpl(&num, a);
    mpz_abs_inpl(&den, b);
    // Only one side is shifted, so that no bits are dropped: the dividend for a positive s, the
    // divisor for a negative one. The shift reads the signed original again, so the sign has to be
    // cleared afterwards.
    if (s > 0) {
        mpz_shl_inpl(&num, a, (size_t)s);
        num.neg = 0;
    } else if (s < 0) {
        mpz_shl_inpl(&den, b, (size_t)-s);
        den.neg = 0;
    }
    mpz_divmod_inpl(&quo, &rem, &num, &den);
    kv_uint_t m = 0;
    // The result needs no check, as a quotient of at most 27 bits fits the word.
    mpz_as_uint_checked(&quo, &m);
    // In the 1 / 3 example the remainder turns 44739242 into 44739243, which rounds to 44739244 in
    // the 24 bits of a float and is then scaled by 2**-27, giving about 0.33333334.
    if (rem.len != 0) {
        m |= 1;  // below the rounding position: breaks a tie upwards
    }
    mpz_deinit(&num);
    mpz_deinit(&den);
    mpz_deinit(&quo);
    mpz_deinit(&rem);
    kv_float_t f = ldexpf((kv_float_t)m, (int)-s);
    // Raised only after the four temporaries are released, since raising leaves the function. An s
    // below -160 means a quotient above 2**185, far beyond the largest float, which is just under
    // 2**128.
    if (std::isinf(f) || s < -160) {
        kv_raise_msg(&kv_type_OverflowError, KV_ERROR_TEXT("integer division result too large for a float"));
    }
    return neg ? -f : f;
}

// The types for which an integer on the left of * means repetition.
bool is_sequence_for_repeat(kv_obj_t o) {
    return kv_obj_is_str_or_bytes(o) || kv_obj_is_type(o, &kv_type_tuple) || kv_obj_is_type(o, &kv_type_list);
}

kv_int_t shift_count(kv_obj_t rhs_in) {
    // A count too large for a machine word raises OverflowError here, before its sign is looked
    // at.
    kv_int_t n = kv_obj_int_get_checked(rhs_in);
    if (n < 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("negative shift count"));
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

kv_obj_int_t *kv_obj_int_new_mpz() {
    // The digits get a block of their own that can grow, unlike those of new_int_inline. This
    // suits results whose length is not worked out beforehand, such as powers.
    kv_obj_int_t *o = kv_obj_malloc<kv_obj_int_t>(&kv_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

kv_obj_t kv_obj_new_int_from_mpz(mpz_t *z) {
    kv_int_t v;
    if (mpz_as_int_checked(z, &v) && KV_SMALL_INT_FITS(v)) {
        mpz_deinit(z);
        return KV_OBJ_NEW_SMALL_INT(v);
    }
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    // Fixed digits belong to storage that z does not own, so they are copied. Otherwise the record
    // is moved, and z is reset so that two records never own the same digits.
    if (z->fixed_dig) {
        mpz_set(&o->mpz, z);
    } else {
        o->mpz = *z;
        mpz_init_zero(z);
    }
    return KV_OBJ_FROM_PTR(o);
}

const mpz_t *kv_obj_int_get_mpz(kv_obj_t o, mpz_t *tmp, mpz_dig_t *tmp_dig) {
    // The result points either into the caller's tmp and tmp_dig or into the object itself, so it
    // is valid only while those live and must not be modified or released. A bool must be
    // converted before the call.
    if (kv_obj_is_small_int(o)) {
        // A small integer has at most two digits: written out here, as
        // every operation with a small operand passes through.
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(o);
        // Negating in unsigned arithmetic is defined for every value. For -5 the record becomes
        // digits 5 and 0, length 1, neg set.
        kv_uint_t u = v < 0 ? 0u - (kv_uint_t)v : (kv_uint_t)v;
        static_assert(MPZ_NUM_DIG_FOR_INT == 2);
        tmp_dig[0] = (mpz_dig_t)u;
        tmp_dig[1] = (mpz_dig_t)(u >> MPZ_DIG_SIZE);
        tmp->neg = v < 0;
        tmp->fixed_dig = 1;
        tmp->alloc = MPZ_NUM_DIG_FOR_INT;
        // The length leaves out leading zero digits, and zero has length 0. Other code here relies
        // on that when it tests len for a zero value.
        tmp->len = (u >> MPZ_DIG_SIZE) != 0 ? 2 : u != 0 ? 1 : 0;
        tmp->dig = tmp_dig;
        return tmp;
    }
    return int_mpz(o);
}

kv_obj_t kv_obj_new_int(kv_int_t value) {
    // Machine words from 2**30 upwards or below -2**30 do not fit the value word and go to the
    // heap.
    if (KV_SMALL_INT_FITS(value)) {
        return KV_OBJ_NEW_SMALL_INT(value);
    }
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    mpz_set_from_int(&o->mpz, value);
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_int_from_uint(kv_uint_t value) {
    // 0x3fffffff is 2**30 - 1, the largest small integer.
    if (value <= 0x3fffffffu) {
        return KV_OBJ_NEW_SMALL_INT((kv_int_t)value);
    }
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    // The false marks the value as unsigned, so words with the top bit set stay positive.
    mpz_set_from_ll(&o->mpz, (long long)value, false);
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_int_from_ll(long long val) {
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, val, true);
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_int_from_ull(unsigned long long val) {
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    // The cast keeps the bit pattern, and the false argument has it read back as unsigned.
    mpz_set_from_ll(&o->mpz, (long long)val, false);
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    // The parser reserves room for the worst case (base 2); the result
    // keeps only the digits it needs.
    mpz_t z;
    mpz_init_zero(&z);
    // Returns the number of characters used, by which *str is advanced so that the caller can see
    // where parsing stopped.
    size_t n = mpz_set_from_str(&z, *str, len, neg, base);
    *str += n;
    kv_int_t v;
    if (mpz_as_int_checked(&z, &v) && KV_SMALL_INT_FITS(v)) {
        mpz_deinit(&z);
        return KV_OBJ_NEW_SMALL_INT(v);
    }
    // z.len is the exact length once parsing is done, so the block is no larger than needed apart
    // from the two-digit minimum.
    kv_obj_int_t *o = new_int_inline(z.len);
    mpz_set(&o->mpz, &z);
    mpz_deinit(&z);
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_int_from_float(kv_float_t val) {
    // NaN and infinity are turned away first because neither has an integer value; both would fail
    // the range test below and reach the mpz conversion.
    if (std::isnan(val)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(val)) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // Both limits are powers of two and exact as floats. The upper one is excluded because 2**30
    // is not small, the lower one included because -2**30 is. The cast drops the fraction towards
    // zero, so -2.7 gives -2.
    if (val < 1073741824.0f && val >= -1073741824.0f) {
        return KV_OBJ_NEW_SMALL_INT((kv_int_t)val);
    }
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, val);
    return int_result(o);
}

kv_obj_t kv_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf) {
    // Accumulate in a machine word while the value stays small.
    kv_uint_t value = 0;
    size_t i = 0;
    for (; i < len; ++i) {
        // 0x3fffff has 22 bits, so one more byte gives at most 0x3fffffff, still a small integer.
        // Past that, with bytes left over, the loop stops before the shift.
        if (value > 0x3fffff) {
            break;
        }
        // Bytes are taken from the most significant end in either order, so leading zero bytes
        // cost nothing: 00 00 00 00 01 in big-endian order stays in the word and gives 1.
        value = (value << 8) | (big_endian ? buf[i] : buf[len - 1 - i]);
    }
    // An empty buffer also ends here, with value 0.
    if (i == len) {
        return kv_obj_new_int_from_uint(value);
    }
    // The partial word is dropped and the whole buffer converted afresh.
    kv_obj_int_t *o = kv_obj_int_new_mpz();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    return int_result(o);
}

// ---------------------------------------------------------------------------
// Conversions.

int kv_obj_int_sign(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(self_in);
        return (v > 0) - (v < 0);
    }
    const mpz_t *z = int_mpz(self_in);
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

kv_int_t kv_obj_int_get_truncated(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        return KV_OBJ_SMALL_INT_VALUE(self_in);
    }
    // Keeps only the low word in two's complement, without an error: 2**32 + 5 gives 5.
    return mpz_hash(int_mpz(self_in));
}

kv_int_t kv_obj_int_get_checked(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        return KV_OBJ_SMALL_INT_VALUE(self_in);
    }
    kv_int_t v;
    // Accepts any value that fits a signed machine word, including heap integers between 2**30 and
    // 2**31 - 1.
    if (!mpz_as_int_checked(int_mpz(self_in), &v)) {
        kv_raise_msg(&kv_type_OverflowError, KV_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

kv_uint_t kv_obj_int_get_uint_checked(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(self_in);
        // A negative small integer falls through to the same OverflowError as a heap integer that
        // does not fit.
        if (v >= 0) {
            return (kv_uint_t)v;
        }
    } else {
        kv_uint_t v;
        if (mpz_as_uint_checked(int_mpz(self_in), &v)) {
            return v;
        }
    }
    kv_raise_msg(&kv_type_OverflowError, KV_ERROR_TEXT("overflow converting long int to machine word"));
}

kv_float_t kv_obj_int_as_float_impl(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        return (kv_float_t)KV_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_float(int_mpz(self_in));
}

// Does no range check: the caller must already know that the value fits len bytes, as int_to_bytes
// does, and buf must have room for them.
void kv_obj_int_to_bytes_impl(kv_obj_t self_in, bool big_endian, size_t len, byte *buf) {
    mpz_t tmp;
    mpz_dig_t tmp_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_as_bytes(kv_obj_int_get_mpz(self_in, &tmp, tmp_dig), big_endian, len, buf);
}

int kv_obj_int_cmp(kv_obj_t lhs_in, kv_obj_t rhs_in) {
    // Two small integers are compared without building mpz records. The difference of the two
    // tests gives -1, 0 or 1 and cannot overflow, as a - b might in general.
    if (kv_obj_is_small_int(lhs_in) && kv_obj_is_small_int(rhs_in)) {
        kv_int_t a = KV_OBJ_SMALL_INT_VALUE(lhs_in), b = KV_OBJ_SMALL_INT_VALUE(rhs_in);
        return (a > b) - (a < b);
    }
    mpz_t l, r;
    mpz_dig_t ld[MPZ_NUM_DIG_FOR_INT], rd[MPZ_NUM_DIG_FOR_INT];
    return mpz_cmp(kv_obj_int_get_mpz(lhs_in, &l, ld), kv_obj_int_get_mpz(rhs_in, &r, rd));
}

kv_obj_t kv_obj_int_abs(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(self_in);
        // Going through kv_obj_new_int matters for one value: -(-2**30) is 2**30, which no longer
        // fits a small integer.
        return v >= 0 ? self_in : kv_obj_new_int(-v);
    }
    if (!int_mpz(self_in)->neg) {
        return self_in;
    }
    // No demotion is tried, because a value below -2**30 has a magnitude above the small range.
    kv_obj_int_t *res = new_int_inline(int_mpz(self_in)->len);
    mpz_abs_inpl(&res->mpz, int_mpz(self_in));
    return KV_OBJ_FROM_PTR(res);
}

kv_obj_t kv_obj_int_bit_length(kv_obj_t self_in) {
    if (kv_obj_is_small_int(self_in)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(self_in);
        kv_uint_t m = v < 0 ? -(kv_uint_t)v : (kv_uint_t)v;
        // __builtin_clz is undefined for 0, hence the separate case. For -5 the magnitude 5 has 29
        // leading zeros, giving 3 bits.
        return KV_OBJ_NEW_SMALL_INT(m == 0 ? 0 : 32 - __builtin_clz(m));
    }
    return kv_obj_new_int_from_uint((kv_uint_t)mpz_bit_length(int_mpz(self_in)));
}

// ---------------------------------------------------------------------------
// Operators.

kv_obj_t kv_obj_int_unary_op(kv_unary_op_t op, kv_obj_t o_in) {
    // Null tells the caller that the operator is not handled here.
    if (!kv_obj_is_int(o_in)) {
        return KV_OBJ_NULL;
    }
    mpz_t tmp;
    mpz_dig_t tmp_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *z = kv_obj_int_get_mpz(o_in, &tmp, tmp_dig);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(z->len != 0);
        case KV_UNARY_OP_HASH:
            return KV_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case KV_UNARY_OP_POSITIVE:
        case KV_UNARY_OP_INT_MAYBE:
            // Returning the operand itself is fine, as integers are never changed in place.
            return o_in;
        case KV_UNARY_OP_FLOAT_MAYBE:
            return kv_obj_new_float(mpz_as_float(z));
        case KV_UNARY_OP_ABS:
            return kv_obj_int_abs(o_in);
        case KV_UNARY_OP_NEGATIVE: {
            // Negation keeps the length, but the result may change form: 2**30 is on the heap
            // while -2**30 is small.
            kv_obj_int_t *res = new_int_inline(z->len);
            mpz_neg_inpl(&res->mpz, z);
            return int_result(res);
        }
        case KV_UNARY_OP_INVERT: {
            // ~x is -x - 1, so the magnitude can grow into one more digit, as when all bits of x's
            // digits are set.
            kv_obj_int_t *res = new_int_inline(z->len + 1);
            mpz_not_inpl(&res->mpz, z);
            return int_result(res);
        }
        default:
            return KV_OBJ_NULL;
    }
}

kv_obj_t kv_obj_int_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    // Integers are immutable, so an in-place operator is the plain one. The mapping adds a fixed
    // offset and depends on both groups of enum values being in the same order.
    if (op >= KV_BINARY_OP_INPLACE_OR && op <= KV_BINARY_OP_INPLACE_POWER) {
        op = (kv_binary_op_t)(op + (KV_BINARY_OP_OR - KV_BINARY_OP_INPLACE_OR));
    }
    if (!kv_obj_is_int(lhs_in)) {
        return KV_OBJ_NULL;  // reached through a type that only borrows this slot
    }
    if (!kv_obj_is_int(rhs_in)) {
        // Without an integer on the right there is nothing to swap, so null is returned. The
        // conversions below therefore see only forward operators.
        if (op >= KV_BINARY_OP_REVERSE_OR && op <= KV_BINARY_OP_REVERSE_POWER) {
            return KV_OBJ_NULL;
        }
        if (kv_obj_is_bool(rhs_in)) {
            // A bool counts as 0 or 1; the second call then has two integers.
            return kv_obj_int_binary_op(op, lhs_in, KV_OBJ_NEW_SMALL_INT(rhs_in == kv_const_true));
        }
        // Mixed arithmetic is done in the wider type: the integer becomes a float, or below a
        // complex with imaginary part 0.
        if (kv_obj_is_float(rhs_in)) {
            return kv_obj_float_binary_op(op, kv_obj_int_as_float_impl(lhs_in), rhs_in);
        }
        if (kv_obj_is_type(rhs_in, &kv_type_complex)) {
            return kv_obj_complex_binary_op(op, kv_obj_int_as_float_impl(lhs_in), 0, rhs_in);
        }
        // For 3 * "ab" the operands change places, so that the sequence type carries out the
        // repetition.
        if (op == KV_BINARY_OP_MULTIPLY && is_sequence_for_repeat(rhs_in)) {
            return kv_binary_op(KV_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
        if ((op <= KV_BINARY_OP_NOT_EQUAL || op == KV_BINARY_OP_DIVMOD) && kv_obj_is_obj(rhs_in) &&
            (KV_OBJ_TO_PTR<kv_obj_base_t>(rhs_in)->type->flags & KV_TYPE_FLAG_INSTANCE_TYPE)) {
            // Comparisons and divmod get no reflected retry: use the native
            // int part of an instance of an int subclass.
            kv_obj_t native = kv_obj_cast_to_native_base(rhs_in, &kv_type_int);
            if (native != KV_OBJ_NULL && kv_obj_is_int(native)) {
                return kv_obj_int_binary_op(op, lhs_in, native);
            }
        }
        return KV_OBJ_NULL;
    }

    if (op >= KV_BINARY_OP_REVERSE_OR && op <= KV_BINARY_OP_REVERSE_POWER) {
        // A reflected operator between two integers (the left one the
        // native part of an instance of an int subclass): the plain
        // operator with the operands swapped.
        kv_obj_t t = lhs_in;
        lhs_in = rhs_in;
        rhs_in = t;
        op = (kv_binary_op_t)(op - (KV_BINARY_OP_REVERSE_OR - KV_BINARY_OP_OR));
    }

    // Built only after the swap above, so that lhs and rhs agree with lhs_in and rhs_in. The two
    // records need separate storage, as both operands may be small.
    mpz_t l_tmp, r_tmp;
    mpz_dig_t l_dig[MPZ_NUM_DIG_FOR_INT], r_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *lhs = kv_obj_int_get_mpz(lhs_in, &l_tmp, l_dig);
    const mpz_t *rhs = kv_obj_int_get_mpz(rhs_in, &r_tmp, r_dig);

    switch (op) {
        case KV_BINARY_OP_LESS:
            return kv_obj_new_bool(mpz_cmp(lhs, rhs) < 0);
        case KV_BINARY_OP_MORE:
            return kv_obj_new_bool(mpz_cmp(lhs, rhs) > 0);
        case KV_BINARY_OP_EQUAL:
            return kv_obj_new_bool(mpz_cmp(lhs, rhs) == 0);
        case KV_BINARY_OP_NOT_EQUAL:
            return kv_obj_new_bool(mpz_cmp(lhs, rhs) != 0);
        case KV_BINARY_OP_LESS_EQUAL:
            return kv_obj_new_bool(mpz_cmp(lhs, rhs) <= 0);
        case KV_BINARY_OP_MORE_EQUAL:
            return kv_obj_new_bool(mpz_cmp(lhs, rhs) >= 0);
        case KV_BINARY_OP_TRUE_DIVIDE: {
            if (rhs->len == 0) {
                kv_raise_ZeroDivisionError();
            }
            return kv_obj_new_float(mpz_true_divide(lhs, rhs));
        }
        case KV_BINARY_OP_DIVMOD: {
            if (rhs->len == 0) {
                kv_raise_ZeroDivisionError();
            }
            // The quotient has at most one digit more than the difference in lengths, and the
            // second extra digit leaves room for rounding down to a larger magnitude. A shorter
            // dividend gives 0 or -1: -1 divided by 5 is -1 with remainder 4.
            kv_obj_int_t *quo = new_int_inline(lhs->len >= rhs->len ? lhs->len - rhs->len + 2 : 2);
            // The remainder is smaller in magnitude than the divisor, so the divisor's length is
            // enough.
            kv_obj_int_t *rem = new_int_inline(rhs->len);
            mpz_divmod_inpl(&quo->mpz, &rem->mpz, lhs, rhs);
            kv_obj_t items[2] = {int_result(quo), int_result(rem)};
            return kv_obj_new_tuple(2, items);
        }
        case KV_BINARY_OP_POWER:
            // A negative exponent gives a fraction in general, so the power is computed in floats:
            // 2 ** -1 is 0.5. Other exponents go on to the exact version below.
            if (rhs->neg) {
                return kv_obj_float_binary_op(op, mpz_as_float(lhs), kv_obj_new_float(mpz_as_float(rhs)));
            }
            break;
        default:
            break;
    }

    // Results that are small whatever the size of the other operand: no
    // allocation (parity tests, reductions by small moduli).
    if (op == KV_BINARY_OP_AND && (kv_obj_is_small_int(lhs_in) || kv_obj_is_small_int(rhs_in))) {
        kv_int_t small = KV_OBJ_SMALL_INT_VALUE(kv_obj_is_small_int(rhs_in) ? rhs_in : lhs_in);
        const mpz_t *other = kv_obj_is_small_int(rhs_in) ? lhs : rhs;
        // A non-negative mask has no bits above the low word, so the rest of the other operand
        // cannot matter: for -3 & 1 the low word is 0xfffffffd and the result 1. A negative mask
        // keeps high bits and takes the general path.
        if (small >= 0) {
            // The low word of the other operand in two's complement.
            kv_uint_t low = (kv_uint_t)mpz_hash(other);
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)(low & (kv_uint_t)small));
        }
    }
    // A zero divisor is left to the general case, which raises the exception.
    if (op == KV_BINARY_OP_MODULO && kv_obj_is_small_int(rhs_in) && rhs->len != 0) {
        kv_int_t b = KV_OBJ_SMALL_INT_VALUE(rhs_in);
        kv_uint_t mb = b < 0 ? -(kv_uint_t)b : (kv_uint_t)b;
        kv_uint_t r = mpz_mag_mod_uint(lhs, mb);
        // The remainder of the magnitudes is adjusted to floor modulo when the signs differ. For
        // -7 % 3 it is 1, which becomes 3 - 1 = 2; for 7 % -3 it also becomes 2 and is returned as
        // -2. An exact division stays 0.
        if (r != 0 && (lhs->neg != 0) != (b < 0)) {
            r = mb - r;
        }
        return KV_OBJ_NEW_SMALL_INT(b < 0 ? -(kv_int_t)r : (kv_int_t)r);
    }

    kv_obj_int_t *res;
    switch (op) {
        case KV_BINARY_OP_ADD:
            // The extra digit holds a carry out of the top; subtraction needs it too, when the
            // signs differ.
            res = new_int_inline(max_len(lhs, rhs) + 1);
            mpz_add_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_SUBTRACT:
            res = new_int_inline(max_len(lhs, rhs) + 1);
            mpz_sub_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_MULTIPLY:
            // A product never has more digits than its factors together.
            res = new_int_inline(lhs->len + rhs->len);
            mpz_mul_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_FLOOR_DIVIDE:
            if (rhs->len == 0) {
                kv_raise_ZeroDivisionError();
            }
            res = new_int_inline(lhs->len >= rhs->len ? lhs->len - rhs->len + 2 : 2);
            // The null pointer stands for the remainder, which is not wanted; the modulo case
            // leaves out the quotient in the same way.
            mpz_divmod_inpl(&res->mpz, nullptr, lhs, rhs);
            break;
        case KV_BINARY_OP_MODULO:
            if (rhs->len == 0) {
                kv_raise_ZeroDivisionError();
            }
            res = new_int_inline(rhs->len);
            mpz_divmod_inpl(nullptr, &res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_POWER:
            // The one general case that uses growable digits, as the length of a power depends on
            // the value of the exponent and not just on operand lengths.
            res = kv_obj_int_new_mpz();
            mpz_pow_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_AND:
            // Negative operands act as two's complement, and the result can need a digit more than
            // either: with digits of D bits, -(2**D - 1) & -2 is -2**D.
            res = new_int_inline(max_len(lhs, rhs) + 1);
            mpz_and_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_OR:
            res = new_int_inline(max_len(lhs, rhs) + 1);
            mpz_or_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_XOR:
            res = new_int_inline(max_len(lhs, rhs) + 1);
            mpz_xor_inpl(&res->mpz, lhs, rhs);
            break;
        case KV_BINARY_OP_LSHIFT: {
            size_t n = (size_t)shift_count(rhs_in);
            // Whole digits of shift lengthen the number by that many, and the remaining bits can
            // spill into one more.
            res = new_int_inline(lhs->len + n / MPZ_DIG_SIZE + 1);
            mpz_shl_inpl(&res->mpz, lhs, n);
            break;
        }
        case KV_BINARY_OP_RSHIFT: {
            size_t n = (size_t)shift_count(rhs_in);
            // A non-negative number loses its whole shifted-out digits; a
            // negative one may round up into one digit more than it keeps.
            size_t whole = n / MPZ_DIG_SIZE;
            res = new_int_inline(lhs->neg ? lhs->len + 1 : whole < lhs->len ? lhs->len - whole : 1);
            mpz_shr_inpl(&res->mpz, lhs, n);
            break;
        }
        default:
            // Null leaves an operator not listed here to the caller.
            return KV_OBJ_NULL;
    }
    return int_result(res);
}

// pow(base, exponent, modulus) for integers: the result takes the sign of
// the modulus, as floor modulo does.
kv_obj_t kv_obj_int_pow3(kv_obj_t base, kv_obj_t exponent, kv_obj_t modulus) {
    // This function is entered without the bool handling of kv_obj_int_binary_op, and the type
    // check below would refuse bools.
    if (kv_obj_is_bool(base)) {
        base = KV_OBJ_NEW_SMALL_INT(base == kv_const_true);
    }
    if (kv_obj_is_bool(exponent)) {
        exponent = KV_OBJ_NEW_SMALL_INT(exponent == kv_const_true);
    }
    if (kv_obj_is_bool(modulus)) {
        modulus = KV_OBJ_NEW_SMALL_INT(modulus == kv_const_true);
    }
    if (!kv_obj_is_int(base) || !kv_obj_is_int(exponent) || !kv_obj_is_int(modulus)) {
        kv_raise_TypeError(KV_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    mpz_t b_tmp, e_tmp, m_tmp;
    mpz_dig_t b_dig[MPZ_NUM_DIG_FOR_INT], e_dig[MPZ_NUM_DIG_FOR_INT], m_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *b = kv_obj_int_get_mpz(base, &b_tmp, b_dig);
    const mpz_t *e = kv_obj_int_get_mpz(exponent, &e_tmp, e_dig);
    const mpz_t *m = kv_obj_int_get_mpz(modulus, &m_tmp, m_dig);
    // Both checks come before new_int_inline, so a refused call allocates no result. A zero
    // modulus is reported ahead of a negative exponent.
    if (m->len == 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    if (e->neg) {
        kv_raise_ValueError(KV_ERROR_TEXT("pow() 2nd argument cannot be negative"));
    }
    // The result is smaller in magnitude than the modulus, so its length is enough. As an example,
    // pow(2, 3, -5) reduces 8 to -2.
    kv_obj_int_t *res = new_int_inline(m->len);
    mpz_pow3_inpl(&res->mpz, b, e, m);
    return int_result(res);
}
