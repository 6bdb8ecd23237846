// The complex type: a heap pair of single-precision floats.
#include <cmath>

#include "py/kvprint.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// Both parts are written only by kv_obj_new_complex and never change afterwards, so one object can
// be shared freely: complex(z) and +z return z itself. The struct is private to this file; other
// code reads the parts through kv_obj_complex_get.
struct kv_obj_complex_t {
    kv_obj_base_t base;
    kv_float_t real;
    kv_float_t imag;
};

// Right operands of complex arithmetic: numbers and complex numbers.
bool complex_operand(kv_obj_t o, kv_float_t *real, kv_float_t *imag) {
    *imag = 0;
    // The imaginary part is already 0 here, so the branches for real numbers set only *real.
    if (kv_obj_is_float(o)) {
        *real = kv_obj_float_get(o);
    } else if (kv_obj_is_small_int(o)) {
        *real = (kv_float_t)KV_OBJ_SMALL_INT_VALUE(o);
    } else if (kv_obj_is_bool(o)) {
        *real = o == kv_const_true ? 1.0f : 0.0f;
    } else if (kv_obj_is_type(o, &kv_type_int)) {
        *real = kv_obj_int_as_float_impl(o);
    } else if (kv_obj_is_type(o, &kv_type_complex)) {
        // Overwrites both outputs, including the 0 stored above.
        kv_obj_complex_get(o, real, imag);
    } else {
        // *real is left unset in this case, so a caller must test the result before using it.
        return false;
    }
    return true;
}

// With no argument the result is 0. One argument is parsed if it is a string, returned as it is if
// already complex, and converted otherwise. Two arguments are combined as first + second * 1j, and
// either may itself be complex.
kv_obj_t complex_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return kv_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        kv_obj_t x = args[0];
        if (kv_obj_is_str(x)) {
            size_t len;
            const byte *s = kv_obj_str_data_len(x, &len);
            return kv_parse_num_decimal((const char *)s, len, true, true, nullptr);
        }
        if (kv_obj_is_type(x, &kv_type_complex)) {
            return x;
        }
        kv_float_t re, im;
        kv_obj_get_complex(x, &re, &im);
        return kv_obj_new_complex(re, im);
    }
    kv_float_t ar, ai, br, bi;
    kv_obj_get_complex(args[0], &ar, &ai);
    kv_obj_get_complex(args[1], &br, &bi);
    // Since bi is multiplied by j twice, it is subtracted from the real part. complex(1, 2j) has
    // ar = 1 and bi = 2, giving 1 - 2 = -1 and an imaginary part of 0.
    return kv_obj_new_complex(ar - bi, ai + br);
}

// A zero real part is left out, giving 2j; otherwise both parts appear in parentheses, as in
// (1+2j).
void complex_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    const kv_obj_complex_t *o = KV_OBJ_TO_PTR<kv_obj_complex_t>(o_in);
    char buf[40];
    if (o->real == 0) {
        kv_format_float(o->imag, buf, sizeof(buf), 'g', 99, 0);
        kv_printf(print, "%sj", buf);
    } else {
        kv_format_float(o->real, buf, sizeof(buf), 'g', 99, 0);
        kv_printf(print, "(%s", buf);
        // buf is reused, so the real part must already be printed. The '+' asks for an explicit
        // sign, which also separates the two parts.
        kv_format_float(o->imag, buf, sizeof(buf), 'g', 99, '+');
        kv_printf(print, "%sj)", buf);
    }
}

kv_obj_t complex_unary_op(kv_unary_op_t op, kv_obj_t o_in) {
    const kv_obj_complex_t *o = KV_OBJ_TO_PTR<kv_obj_complex_t>(o_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            // NaN compares unequal to 0, so a complex number with a NaN part is true.
            return kv_obj_new_bool(o->real != 0 || o->imag != 0);
        case KV_UNARY_OP_HASH: {
            // Infinities and NaN count as 0 and fractions are dropped: 3.7+1.2j hashes as 3 ^ 1 =
            // 2.
            kv_float_t re = std::isfinite(o->real) ? truncf(o->real) : 0;
            kv_float_t im = std::isfinite(o->imag) ? truncf(o->imag) : 0;
            // The range test must come before the cast, because converting an out-of-range float
            // to an integer is undefined in C++. The upper bound is exclusive: 2147483648 is one
            // more than a signed 32-bit integer holds.
            kv_int_t a = (re >= -2147483648.0f && re < 2147483648.0f) ? (kv_int_t)re : 0;
            kv_int_t b = (im >= -2147483648.0f && im < 2147483648.0f) ? (kv_int_t)im : 0;
            return KV_OBJ_NEW_SMALL_INT(a ^ b);
        }
        case KV_UNARY_OP_POSITIVE:
        case KV_UNARY_OP_COMPLEX_MAYBE:
            return o_in;
        case KV_UNARY_OP_NEGATIVE:
            return kv_obj_new_complex(-o->real, -o->imag);
        case KV_UNARY_OP_ABS:
            return kv_obj_new_float(sqrtf(o->real * o->real + o->imag * o->imag));
        default:
            return KV_OBJ_NULL;
    }
}

kv_obj_t complex_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    const kv_obj_complex_t *lhs = KV_OBJ_TO_PTR<kv_obj_complex_t>(lhs_in);
    return kv_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

// Only real and imag are known; for any other name dest stays null.
void complex_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // read-only
    }
    const kv_obj_complex_t *o = KV_OBJ_TO_PTR<kv_obj_complex_t>(self_in);
    if (attr == KV_QSTR_real) {
        dest[0] = kv_obj_new_float(o->real);
    } else if (attr == KV_QSTR_imag) {
        dest[0] = kv_obj_new_float(o->imag);
    }
}

}  // namespace

kv_obj_t kv_obj_new_complex(kv_float_t real, kv_float_t imag) {
    kv_obj_complex_t *o = kv_obj_malloc<kv_obj_complex_t>(&kv_type_complex);
    o->real = real;
    o->imag = imag;
    return KV_OBJ_FROM_PTR(o);
}

void kv_obj_complex_get(kv_obj_t self_in, kv_float_t *real, kv_float_t *imag) {
    const kv_obj_complex_t *o = KV_OBJ_TO_PTR<kv_obj_complex_t>(self_in);
    *real = o->real;
    *imag = o->imag;
}

// Takes the left side as two floats, so a caller with a real left operand needs no complex object
// for it. Null is returned when the right side is not a number or the operator is not handled.
kv_obj_t kv_obj_complex_binary_op(kv_binary_op_t op, kv_float_t lhs_real, kv_float_t lhs_imag, kv_obj_t rhs_in) {
    kv_float_t rhs_real, rhs_imag;
    if (!complex_operand(rhs_in, &rhs_real, &rhs_imag)) {
        return KV_OBJ_NULL;
    }
    // Folds the in-place and reversed operators onto the plain ones, so the switch needs one case
    // for each. This relies on the three enum groups listing the operators from OR to POWER in the
    // same order.
    if (op >= KV_BINARY_OP_INPLACE_OR && op <= KV_BINARY_OP_INPLACE_POWER) {
        op = (kv_binary_op_t)(op + (KV_BINARY_OP_OR - KV_BINARY_OP_INPLACE_OR));
    } else if (op >= KV_BINARY_OP_REVERSE_OR && op <= KV_BINARY_OP_REVERSE_POWER) {
        // For a reversed operator the values passed as left are really the right operand. They are
        // swapped back, which matters for subtraction, division and power.
        kv_float_t tr = lhs_real, ti = lhs_imag;
        lhs_real = rhs_real;
        lhs_imag = rhs_imag;
        rhs_real = tr;
        rhs_imag = ti;
        op = (kv_binary_op_t)(op - (KV_BINARY_OP_REVERSE_OR - KV_BINARY_OP_OR));
    }
    switch (op) {
        case KV_BINARY_OP_ADD:
            return kv_obj_new_complex(lhs_real + rhs_real, lhs_imag + rhs_imag);
        case KV_BINARY_OP_SUBTRACT:
            return kv_obj_new_complex(lhs_real - rhs_real, lhs_imag - rhs_imag);
        case KV_BINARY_OP_MULTIPLY:
            // (1+2j) * (3+4j) gives 3 - 8 = -5 and 4 + 6 = 10, so -5+10j.
            return kv_obj_new_complex(lhs_real * rhs_real - lhs_imag * rhs_imag,
                                      lhs_real * rhs_imag + lhs_imag * rhs_real);
        case KV_BINARY_OP_TRUE_DIVIDE: {
            // A divisor without an imaginary part divides both parts directly. It is also the only
            // place a zero divisor can arrive, so the cases below need no zero test.
            if (rhs_imag == 0) {
                if (rhs_real == 0) {
                    kv_raise_msg(&kv_type_ZeroDivisionError, KV_ERROR_TEXT("complex divide by zero"));
                }
                return kv_obj_new_complex(lhs_real / rhs_real, lhs_imag / rhs_real);
            }
            if (rhs_real == 0) {
                // Dividing by dj turns a+bj into b/d - (a/d)j: (4+2j) / 2j is 1-2j.
                return kv_obj_new_complex(lhs_imag / rhs_imag, -lhs_real / rhs_imag);
            }
            // The general case multiplies by the reciprocal of the divisor. For (1+2j) / (1+1j),
            // den is 2, cr is 0.5 and ci is -0.5, which gives 1.5+0.5j.
            kv_float_t den = rhs_real * rhs_real + rhs_imag * rhs_imag;
            kv_float_t cr = rhs_real / den, ci = -rhs_imag / den;
            return kv_obj_new_complex(lhs_real * cr - lhs_imag * ci, lhs_real * ci + lhs_imag * cr);
        }
        case KV_BINARY_OP_FLOOR_DIVIDE:
            kv_raise_TypeError(KV_ERROR_TEXT("can't truncate-divide a complex number"));
        case KV_BINARY_OP_POWER: {
            kv_float_t r = sqrtf(lhs_real * lhs_real + lhs_imag * lhs_imag);
            // Zero has no logarithm, so its powers are settled before the polar formula: exponent
            // 0 gives 1, a positive real exponent gives 0, and the rest raise.
            if (r == 0) {
                if (rhs_real == 0 && rhs_imag == 0) {
                    return kv_obj_new_complex(1, 0);
                }
                if (rhs_imag == 0 && rhs_real > 0) {
                    return kv_obj_new_complex(0, 0);
                }
                kv_raise_msg(&kv_type_ZeroDivisionError, KV_ERROR_TEXT("0.0 to a negative or complex power"));
            }
            // Computes exp(w * ln z), where ln z is ln_r + theta*j. The real part of that product
            // sets the magnitude and the imaginary part the angle. For 1j ** 2, ln_r is 0 and
            // theta is pi/2, so mag is 1 and angle is pi: -1, up to rounding.
            kv_float_t ln_r = logf(r);
            kv_float_t theta = atan2f(lhs_imag, lhs_real);
            kv_float_t mag = expf(rhs_real * ln_r - theta * rhs_imag);
            kv_float_t angle = rhs_imag * ln_r + rhs_real * theta;
            return kv_obj_new_complex(mag * cosf(angle), mag * sinf(angle));
        }
        case KV_BINARY_OP_EQUAL:
            // A real right operand has imaginary part 0, so 1+0j equals 1. A NaN part makes a
            // number unequal even to itself, in line with the type's not-reflexive flag.
            return kv_obj_new_bool(lhs_real == rhs_real && lhs_imag == rhs_imag);
        case KV_BINARY_OP_NOT_EQUAL:
            return kv_obj_new_bool(lhs_real != rhs_real || lhs_imag != rhs_imag);
        default:
            return KV_OBJ_NULL;
    }
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_complex, KV_QSTR_complex,
                         KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KV_TYPE_FLAG_EQ_NOT_REFLEXIVE, make_new, complex_make_new,
                         print, complex_print, unary_op, complex_unary_op, binary_op, complex_binary_op, attr,
                         complex_attr);
