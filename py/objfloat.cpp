// The float type. A float lives inside the value word (two mantissa bits
// fewer than single precision), so float arithmetic never allocates.
#include <cmath>

#include "py/kvprint.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// The right operands a float operation takes: numbers only. Objects with
// __float__ are not converted here, so that their own reflected operators
// get their turn.
bool float_operand(kv_obj_t o, kv_float_t *value) {
    // Gives the operand as a float in *value. The tests run from cheapest to broadest, and big
    // integers may lose precision in the conversion.
    if (kv_obj_is_float(o)) {
        *value = kv_obj_float_get(o);
    } else if (kv_obj_is_small_int(o)) {
        *value = (kv_float_t)KV_OBJ_SMALL_INT_VALUE(o);
    } else if (kv_obj_is_bool(o)) {
        *value = o == kv_const_true ? 1.0f : 0.0f;
    } else if (kv_obj_is_type(o, &kv_type_int)) {
        *value = kv_obj_int_as_float_impl(o);
    } else {
        // *value stays unset here, so callers must not read it after a false result.
        return false;
    }
    return true;
}

// Equal ints and floats hash alike: the low 32 bits of the truncated
// magnitude, negated for negative values (as a big integer hashes).
kv_int_t float_hash(kv_float_t f) {
    // Inside plus or minus 2^30 a plain cast truncates without overflow, so 5.0 and 5.75 both hash
    // to 5. NaN fails both comparisons and goes on to the next test.
    if (f >= -1073741824.0f && f < 1073741824.0f) {
        return (kv_int_t)f;
    }
    // Infinities and NaN have no integer part, so they must leave before the exponent is decoded
    // below.
    if (!std::isfinite(f)) {
        return std::isnan(f) ? 0 : f > 0 ? 314159 : -314159;
    }
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    // The exponent field is biased by 127 and the mantissa counts as a 24-bit integer, 23 bits
    // further up, hence 150. For 2^30 the field is 157, which gives a shift of 7.
    int shift = (int)((bits >> 23) & 0xff) - 150;  // at least 7 here
    // Normal floats leave out their leading one bit; it is put back here.
    uint32_t mant = (bits & 0x7fffff) | 0x800000;
    // Shifting a 32-bit value by 32 or more is undefined in C++, and by then the low 32 bits are
    // zero anyway. For 2^31 the shift is 8, giving 0x80000000.
    uint32_t low = shift >= 32 ? 0 : mant << shift;
    // The negation is done unsigned, where it wraps instead of overflowing.
    return (kv_int_t)((bits >> 31) ? 0u - low : low);
}

kv_obj_t float_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return kv_obj_new_float(0);
    }
    kv_obj_t x = args[0];
    // Returning the same value word is enough, since floats are immutable.
    if (kv_obj_is_float(x)) {
        return x;
    }
    if (kv_obj_is_str_or_bytes(x)) {
        size_t len;
        const byte *s = kv_obj_str_data_len(x, &len);
        return kv_parse_num_decimal((const char *)s, len, false, false, nullptr);
    }
    kv_buffer_info_t bufinfo;
    // Other objects with a readable buffer are parsed as text, like str and bytes. Ints skip that
    // probe and are converted numerically below.
    if (!kv_obj_is_int(x) && kv_get_buffer(x, &bufinfo, KV_BUFFER_READ)) {
        return kv_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, nullptr);
    }
    return kv_obj_new_float(kv_obj_get_float(x));
}

void float_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_print_float(print, kv_obj_float_get(o_in), 'g', PRINT_ADD_DOT_ZERO, '\0', -1, 99);
}

kv_obj_t float_unary_op(kv_unary_op_t op, kv_obj_t o_in) {
    kv_float_t val = kv_obj_float_get(o_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            // NaN counts as true because it differs from 0, while -0.0 is false.
            return kv_obj_new_bool(val != 0);
        case KV_UNARY_OP_HASH:
            return KV_OBJ_NEW_SMALL_INT(float_hash(val));
        case KV_UNARY_OP_POSITIVE:
        case KV_UNARY_OP_FLOAT_MAYBE:
            return o_in;
        case KV_UNARY_OP_NEGATIVE:
            return kv_obj_new_float(-val);
        case KV_UNARY_OP_ABS:
            return kv_obj_new_float(fabsf(val));
        default:
            return KV_OBJ_NULL;
    }
}

kv_obj_t float_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    return kv_obj_float_binary_op(op, kv_obj_float_get(lhs_in), rhs_in);
}

}  // namespace

// Replaces *x with the floored quotient and *y with the remainder, which takes the divisor's sign.
// The divisor must not be zero; the operator code below checks that first. For -7 and 2, fmodf
// gives -1 and the quotient -3; as the signs differ they become 1 and -4.
void kv_obj_float_divmod(kv_float_t *x, kv_float_t *y) {
    kv_float_t a = *x, b = *y;
    kv_float_t mod = fmodf(a, b);
    // Taking the remainder off first makes the quotient a whole number, apart from rounding.
    kv_float_t div = (a - mod) / b;
    if (mod == 0) {
        // fmodf gives a zero the sign of the dividend; here it must follow the divisor.
        mod = copysignf(0.0f, b);
    } else if ((mod < 0) != (b < 0)) {
        mod += b;
        div -= 1.0f;
    }
    kv_float_t floordiv;
    if (div != 0) {
        floordiv = floorf(div);
        // Rounding may leave the quotient just below a whole number, where floorf would drop a
        // full unit. A fraction above one half is therefore rounded up again.
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        // A zero quotient keeps the sign of the true quotient, so -0.0 divided by 2.0 gives -0.0.
        floordiv = copysignf(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

// Computes an operation with an already unpacked left operand. A null result means the operand
// type or operator is not supported here.
kv_obj_t kv_obj_float_binary_op(kv_binary_op_t op, kv_float_t lhs_val, kv_obj_t rhs_in) {
    kv_float_t rhs_val;
    if (!float_operand(rhs_in, &rhs_val)) {
        // A complex right operand moves the whole operation to complex arithmetic, with the left
        // side given a zero imaginary part.
        if (kv_obj_is_type(rhs_in, &kv_type_complex)) {
            return kv_obj_complex_binary_op(op, lhs_val, 0, rhs_in);
        }
        return KV_OBJ_NULL;
    }
    // In-place operators become the plain ones, as a float cannot change in place. Both mappings
    // rely on the three operator groups being numbered in the same order.
    if (op >= KV_BINARY_OP_INPLACE_OR && op <= KV_BINARY_OP_INPLACE_POWER) {
        op = (kv_binary_op_t)(op + (KV_BINARY_OP_OR - KV_BINARY_OP_INPLACE_OR));
    } else if (op >= KV_BINARY_OP_REVERSE_OR && op <= KV_BINARY_OP_REVERSE_POWER) {
        // Reached for the native part of an instance of a float subclass.
        kv_float_t t = lhs_val;
        // Swapping restores the written order: a reverse subtract with 2 on the left and 10 on the
        // right computes 10 - 2.
        lhs_val = rhs_val;
        rhs_val = t;
        op = (kv_binary_op_t)(op - (KV_BINARY_OP_REVERSE_OR - KV_BINARY_OP_OR));
    }
    switch (op) {
        case KV_BINARY_OP_ADD:
            return kv_obj_new_float(lhs_val + rhs_val);
        case KV_BINARY_OP_SUBTRACT:
            return kv_obj_new_float(lhs_val - rhs_val);
        case KV_BINARY_OP_MULTIPLY:
            return kv_obj_new_float(lhs_val * rhs_val);
        case KV_BINARY_OP_TRUE_DIVIDE:
            if (rhs_val == 0) {
                kv_raise_ZeroDivisionError();
            }
            return kv_obj_new_float(lhs_val / rhs_val);
        case KV_BINARY_OP_MODULO: {
            if (rhs_val == 0) {
                kv_raise_ZeroDivisionError();
            }
            // The same sign rule as in kv_obj_float_divmod, without the quotient: for -7 and 3,
            // fmodf gives -1 and adding 3 gives 2.
            kv_float_t mod = fmodf(lhs_val, rhs_val);
            if (mod == 0) {
                mod = copysignf(0.0f, rhs_val);
            } else if ((mod < 0) != (rhs_val < 0)) {
                mod += rhs_val;
            }
            return kv_obj_new_float(mod);
        }
        case KV_BINARY_OP_FLOOR_DIVIDE:
        case KV_BINARY_OP_DIVMOD: {
            if (rhs_val == 0) {
                kv_raise_ZeroDivisionError();
            }
            // Overwrites both operands: lhs_val is now the quotient and rhs_val the remainder.
            kv_obj_float_divmod(&lhs_val, &rhs_val);
            if (op == KV_BINARY_OP_FLOOR_DIVIDE) {
                return kv_obj_new_float(lhs_val);
            }
            kv_obj_t items[2] = {kv_obj_new_float(lhs_val), kv_obj_new_float(rhs_val)};
            return kv_obj_new_tuple(2, items);
        }
        case KV_BINARY_OP_POWER:
            // A negative infinite exponent is let through, since powf gives infinity for it.
            if (lhs_val == 0 && rhs_val < 0 && !std::isinf(rhs_val)) {
                kv_raise_ZeroDivisionError();
            }
            // A negative base with a fractional exponent, such as -8 to the power 0.5, has no real
            // result, so it is computed as complex.
            if (lhs_val < 0 && std::isfinite(rhs_val) && rhs_val != floorf(rhs_val)) {
                return kv_obj_complex_binary_op(KV_BINARY_OP_POWER, lhs_val, 0, kv_obj_new_complex(rhs_val, 0));
            }
            return kv_obj_new_float(powf(lhs_val, rhs_val));
        case KV_BINARY_OP_LESS:
            return kv_obj_new_bool(lhs_val < rhs_val);
        case KV_BINARY_OP_MORE:
            return kv_obj_new_bool(lhs_val > rhs_val);
        case KV_BINARY_OP_EQUAL:
            return kv_obj_new_bool(lhs_val == rhs_val);
        case KV_BINARY_OP_NOT_EQUAL:
            return kv_obj_new_bool(lhs_val != rhs_val);
        case KV_BINARY_OP_LESS_EQUAL:
            return kv_obj_new_bool(lhs_val <= rhs_val);
        case KV_BINARY_OP_MORE_EQUAL:
            return kv_obj_new_bool(lhs_val >= rhs_val);
        default:
            return KV_OBJ_NULL;
    }
}

// Equality is marked as not reflexive because NaN differs from itself, and as checking other types
// because a float can equal an int, a bool or a complex.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_float, KV_QSTR_float,
                         KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KV_TYPE_FLAG_EQ_NOT_REFLEXIVE |
                             KV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, float_make_new, print, float_print, unary_op, float_unary_op, binary_op,
                         float_binary_op);
