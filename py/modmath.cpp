// The math module. Everything is single precision through the platform's
// single-precision functions; only sqrt and log check their domain, the
// other functions give NaN outside theirs.
#include "py/modmath.h"

#include <bit>
#include <cmath>

#include "py/objint.h"
#include "py/runtime.h"

namespace {

// A float value word as a constant (the encoding of kv_obj_new_float).
constexpr kv_obj_t const_float_word(kv_float_t f) {
    // This must stay in step with kv_obj_new_float, or math.e and math.pi would be read back as
    // other values. std::bit_cast gives the float's bits in a constant expression, where memcpy
    // could not be used.
    return (kv_float_word_bits(std::bit_cast<uint32_t>(f)) | 2u) + 0x80800000u;
}

// Callers rely on this not returning: they have no return after the call and would otherwise go on
// to compute with the rejected value.
KV_NORETURN void math_domain_error() {
    kv_raise_ValueError(KV_ERROR_TEXT("math domain error"));
}

// The function is a template argument, so each instance has the plain one-argument signature that
// the function objects below need.
template <kv_float_t (*F)(kv_float_t)>
kv_obj_t math_1(kv_obj_t x) {
    return kv_obj_new_float(F(kv_obj_get_float(x)));
}

// Arguments keep their Python order, so for atan2 the first one is the y coordinate.
template <kv_float_t (*F)(kv_float_t, kv_float_t)>
kv_obj_t math_2(kv_obj_t x, kv_obj_t y) {
    return kv_obj_new_float(F(kv_obj_get_float(x), kv_obj_get_float(y)));
}

// ceil, floor and trunc give integers.
template <kv_float_t (*F)(kv_float_t)>
kv_obj_t math_1_to_int(kv_obj_t x) {
    // F has already rounded to a whole number, so it alone picks the direction: for -1.5, floor
    // gives -2, while ceil and trunc give -1.
    return kv_obj_new_int_from_float(F(kv_obj_get_float(x)));
}

// Takes radians and returns degrees; the factor is 180/pi. The f suffix keeps the product in
// single precision.
kv_float_t mul_degrees(kv_float_t x) {
    return x * 57.295776f;
}
// The reverse factor, pi/180: 180 becomes about 3.14159.
kv_float_t mul_radians(kv_float_t x) {
    return x * 0.017453292f;
}

kv_obj_t math_sqrt(kv_obj_t x_in) {
    kv_float_t x = kv_obj_get_float(x_in);
    // NaN and -0.0 both fail this test and go on to sqrtf, which returns them unchanged.
    if (x < 0) {
        math_domain_error();
    }
    return kv_obj_new_float(sqrtf(x));
}

kv_obj_t math_log(size_t n_args, const kv_obj_t *args) {
    kv_float_t x = kv_obj_get_float(args[0]);
    // Zero is refused as well, so log(0) raises instead of giving minus infinity. NaN passes and
    // comes out as NaN.
    if (x <= 0) {
        math_domain_error();
    }
    kv_float_t l = logf(x);
    if (n_args == 2) {
        kv_float_t base = kv_obj_get_float(args[1]);
        // Base 1 is refused because its logarithm is 0 and would be the divisor below. Bases
        // between 0 and 1 are allowed: log(8, 0.5) is about -3.
        if (base <= 0 || base == 1) {
            math_domain_error();
        }
        // Change of base: log(8, 2) is about 2.079 / 0.693, or 3. Both logarithms are rounded, so
        // the quotient may be slightly off a whole number.
        l /= logf(base);
    }
    return kv_obj_new_float(l);
}

// Splits x into m * 2**e with the size of m in [0.5, 1): 10 gives (0.625, 4). Zero gives (0.0, 0).
kv_obj_t math_frexp(kv_obj_t x_in) {
    int e;
    kv_float_t m = frexpf(kv_obj_get_float(x_in), &e);
    kv_obj_t items[2] = {kv_obj_new_float(m), KV_OBJ_NEW_SMALL_INT(e)};
    return kv_obj_new_tuple(2, items);
}

kv_obj_t math_modf(kv_obj_t x_in) {
    kv_float_t ip;
    // The fraction is returned and the whole part is written to ip. Both keep the sign of x, so
    // -2.5 gives (-0.5, -2.0), and the whole part stays a float.
    kv_float_t fp = modff(kv_obj_get_float(x_in), &ip);
    kv_obj_t items[2] = {kv_obj_new_float(fp), kv_obj_new_float(ip)};
    return kv_obj_new_tuple(2, items);
}

kv_obj_t math_ldexp(kv_obj_t x_in, kv_obj_t n_in) {
    kv_int_t n;
    // A float exponent is accepted and cut toward zero: ldexp(1.5, 3.9) uses 3 and gives 12.0.
    if (kv_obj_is_float(n_in)) {
        kv_float_t f = truncf(kv_obj_float_get(n_in));
        // Large values are clamped before the integer cast. 100000 lies far beyond the exponent
        // range of a single, so the clamp does not alter the result: it still overflows to
        // infinity or shrinks to zero.
        n = f > 100000.0f ? 100000 : f < -100000.0f ? -100000 : (kv_int_t)f;
    } else {
        n = kv_obj_get_int(n_in);
    }
    return kv_obj_new_float(ldexpf(kv_obj_get_float(x_in), n));
}

kv_obj_t math_copysign(kv_obj_t x_in, kv_obj_t y_in) {
    kv_float_t x = kv_obj_get_float(x_in), y = kv_obj_get_float(y_in);
    uint32_t xb, yb;
    memcpy(&xb, &x, sizeof(xb));
    memcpy(&yb, &y, sizeof(yb));
    // Joins the exponent and fraction bits of x with the sign bit of y. Working on bits lets a
    // negative zero count as negative: 3.0 (0x40400000) with -0.0 (0x80000000) gives 0xc0400000,
    // which is -3.0.
    xb = (xb & 0x7fffffffu) | (yb & 0x80000000u);
    memcpy(&x, &xb, sizeof(x));
    return kv_obj_new_float(x);
}

kv_obj_t math_isfinite(kv_obj_t x) {
    return kv_obj_new_bool(std::isfinite(kv_obj_get_float(x)));
}
kv_obj_t math_isinf(kv_obj_t x) {
    return kv_obj_new_bool(std::isinf(kv_obj_get_float(x)));
}
kv_obj_t math_isnan(kv_obj_t x) {
    return kv_obj_new_bool(std::isnan(kv_obj_get_float(x)));
}

KV_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);
KV_DEFINE_CONST_FUN_OBJ_2(math_pow_obj, math_2<powf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_exp_obj, math_1<expf>);
// The limits 1 and 2 are what let math_log read args[0] unchecked and args[1] only when n_args is
// 2.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);
KV_DEFINE_CONST_FUN_OBJ_1(math_cos_obj, math_1<cosf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_sin_obj, math_1<sinf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_tan_obj, math_1<tanf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_acos_obj, math_1<acosf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_asin_obj, math_1<asinf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_atan_obj, math_1<atanf>);
KV_DEFINE_CONST_FUN_OBJ_2(math_atan2_obj, math_2<atan2f>);
KV_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_1_to_int<ceilf>);
KV_DEFINE_CONST_FUN_OBJ_2(math_copysign_obj, math_copysign);
KV_DEFINE_CONST_FUN_OBJ_1(math_fabs_obj, math_1<fabsf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_1_to_int<floorf>);
KV_DEFINE_CONST_FUN_OBJ_2(math_fmod_obj, math_2<fmodf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);
KV_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);
KV_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);
KV_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);
KV_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);
KV_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);
KV_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_1_to_int<truncf>);
KV_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_1<mul_radians>);
KV_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_1<mul_degrees>);

// e and pi are stored as ready-made value words, while the functions are pointers to the objects
// above.
const kv_rom_map_elem_t math_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_math)},
    {KV_ROM_QSTR(KV_QSTR_e), const_float_word(2.71828182845904523536f)},
    {KV_ROM_QSTR(KV_QSTR_pi), const_float_word(3.14159265358979323846f)},
    {KV_ROM_QSTR(KV_QSTR_sqrt), KV_ROM_PTR(&math_sqrt_obj)},
    {KV_ROM_QSTR(KV_QSTR_pow), KV_ROM_PTR(&math_pow_obj)},
    {KV_ROM_QSTR(KV_QSTR_exp), KV_ROM_PTR(&math_exp_obj)},
    {KV_ROM_QSTR(KV_QSTR_log), KV_ROM_PTR(&math_log_obj)},
    {KV_ROM_QSTR(KV_QSTR_cos), KV_ROM_PTR(&math_cos_obj)},
    {KV_ROM_QSTR(KV_QSTR_sin), KV_ROM_PTR(&math_sin_obj)},
    {KV_ROM_QSTR(KV_QSTR_tan), KV_ROM_PTR(&math_tan_obj)},
    {KV_ROM_QSTR(KV_QSTR_acos), KV_ROM_PTR(&math_acos_obj)},
    {KV_ROM_QSTR(KV_QSTR_asin), KV_ROM_PTR(&math_asin_obj)},
    {KV_ROM_QSTR(KV_QSTR_atan), KV_ROM_PTR(&math_atan_obj)},
    {KV_ROM_QSTR(KV_QSTR_atan2), KV_ROM_PTR(&math_atan2_obj)},
    {KV_ROM_QSTR(KV_QSTR_ceil), KV_ROM_PTR(&math_ceil_obj)},
    {KV_ROM_QSTR(KV_QSTR_copysign), KV_ROM_PTR(&math_copysign_obj)},
    {KV_ROM_QSTR(KV_QSTR_fabs), KV_ROM_PTR(&math_fabs_obj)},
    {KV_ROM_QSTR(KV_QSTR_floor), KV_ROM_PTR(&math_floor_obj)},
    {KV_ROM_QSTR(KV_QSTR_fmod), KV_ROM_PTR(&math_fmod_obj)},
    {KV_ROM_QSTR(KV_QSTR_frexp), KV_ROM_PTR(&math_frexp_obj)},
    {KV_ROM_QSTR(KV_QSTR_ldexp), KV_ROM_PTR(&math_ldexp_obj)},
    {KV_ROM_QSTR(KV_QSTR_modf), KV_ROM_PTR(&math_modf_obj)},
    {KV_ROM_QSTR(KV_QSTR_isfinite), KV_ROM_PTR(&math_isfinite_obj)},
    {KV_ROM_QSTR(KV_QSTR_isinf), KV_ROM_PTR(&math_isinf_obj)},
    {KV_ROM_QSTR(KV_QSTR_isnan), KV_ROM_PTR(&math_isnan_obj)},
    {KV_ROM_QSTR(KV_QSTR_trunc), KV_ROM_PTR(&math_trunc_obj)},
    {KV_ROM_QSTR(KV_QSTR_radians), KV_ROM_PTR(&math_radians_obj)},
    {KV_ROM_QSTR(KV_QSTR_degrees), KV_ROM_PTR(&math_degrees_obj)},
};
KV_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

}  // namespace

const kv_obj_module_t kv_module_math = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&math_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_math, kv_module_math);
