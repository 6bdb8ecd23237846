// The int type: constructor, text output in bases 2 to 16, and the methods
// bit_length, from_bytes and to_bytes.
#include "py/objint.h"

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

// Floor of log2(base) for the buffer estimate: text digits per bit count.
constexpr unsigned log2_floor_of_base(unsigned base) {
    // Rounding down makes the digit estimate err on the high side. For base 10 the divisor is 3,
    // so 32 bits count as 10 digits, exactly what 4294967295 needs.
    return base <= 3 ? 1 : base <= 7 ? 2 : base <= 15 ? 3 : 4;
}

// Writes the digits of a machine word backwards, ending before *end.
template <unsigned BASE>
char *write_uint_backwards(char *end, kv_uint_t m, char base_char, char comma, unsigned group) {
    unsigned in_group = 0;
    // The loop body runs at least once, so zero still yields the digit 0. A separator is put in
    // only when another digit follows a full group: with groups of three, 123456 becomes 123,456
    // with no comma in front.
    do {
        if (comma && in_group == group) {
            *--end = comma;
            in_group = 0;
        }
        unsigned d = m % BASE;
        m /= BASE;
        *--end = (char)(d < 10 ? '0' + d : base_char - 10 + d);
        ++in_group;
    } while (m != 0);
    return end;
}

// Picks an instance with the base fixed at compile time for the four bases named, where division
// by a constant is cheaper; other bases divide by the variable. The text grows downwards from end,
// so the caller must leave enough room below it and use the returned pointer as the start.
char *write_uint_backwards_any(char *end, kv_uint_t m, unsigned base, char base_char, char comma, unsigned group) {
    switch (base) {
        case 10:
            return write_uint_backwards<10>(end, m, base_char, comma, group);
        case 16:
            return write_uint_backwards<16>(end, m, base_char, comma, group);
        case 8:
            return write_uint_backwards<8>(end, m, base_char, comma, group);
        case 2:
            return write_uint_backwards<2>(end, m, base_char, comma, group);
        default: {
            unsigned in_group = 0;
            do {
                if (comma && in_group == group) {
                    *--end = comma;
                    in_group = 0;
                }
                unsigned d = m % base;
                m /= base;
                *--end = (char)(d < 10 ? '0' + d : base_char - 10 + d);
                ++in_group;
            } while (m != 0);
            return end;
        }
    }
}

// The length is compared too, so a longer string that merely starts with the word does not match.
// An object that is not a str gives false instead of raising.
bool byteorder_is_little(kv_obj_t o) {
    if (!kv_obj_is_str(o)) {
        return false;
    }
    size_t len;
    const byte *s = kv_obj_str_data_len(o, &len);
    return len == 6 && memcmp(s, "little", 6) == 0;
}

bool byteorder_is_big(kv_obj_t o) {
    if (!kv_obj_is_str(o)) {
        return false;
    }
    size_t len;
    const byte *s = kv_obj_str_data_len(o, &len);
    return len == 3 && memcmp(s, "big", 3) == 0;
}

// Whether the integer fits len bytes (two's complement when is_signed).
bool int_fits_bytes(kv_obj_t self_in, size_t len, bool is_signed) {
    if (kv_obj_is_small_int(self_in)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(self_in);
        // Zero fits any length, even 0 bytes; every other value needs at least one.
        if (v == 0) {
            return true;
        }
        if (len == 0) {
            return false;
        }
        if (is_signed) {
            // A small integer fits in four signed bytes, and stopping here also keeps the shift
            // below within the machine word. For len 1 the edge is 128, which admits -128 to 127.
            if (len >= 4) {
                return true;
            }
            kv_int_t edge = (kv_int_t)1 << (8 * len - 1);
            return v >= -edge && v < edge;
        }
        if (v < 0) {
            return false;
        }
        // The length test comes first so that the shift is at most 24 bits. For len 1 the limit is
        // 256.
        return len >= 4 || v < ((kv_int_t)1 << (8 * len));
    }
    const mpz_t *z = &KV_OBJ_TO_PTR<kv_obj_int_t>(self_in)->mpz;
    size_t bits = mpz_bit_length(z);
    if (!is_signed) {
        return !z->neg && bits <= 8 * len;
    }
    // Must precede the tests below: with len 0, 8 * len - 1 would wrap round to a huge size_t and
    // accept everything.
    if (len == 0) {
        return z->len == 0;
    }
    if (!z->neg) {
        return bits <= 8 * len - 1;
    }
    // -2**(8 len - 1) still fits: a magnitude that is exactly that power.
    if (bits <= 8 * len - 1) {
        return true;
    }
    // Only a magnitude of exactly 8 * len bits can still be the lowest negative value. With len 4,
    // -2**31 has 32 bits and a single bit set, so it fits; -2**31 - 1 also has 32 bits but is
    // rejected for its low bit.
    if (bits != 8 * len) {
        return false;
    }
    for (size_t i = 0; i + 1 < z->len; ++i) {
        if (z->dig[i] != 0) {
            return false;
        }
    }
    // Clearing the lowest set bit leaves zero only if the top digit has a single bit set.
    mpz_dig_t top = z->dig[z->len - 1];
    return (top & (top - 1)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text.

char *kv_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, kv_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    // Other objects, such as bools, are turned into a small integer first, because the code below
    // knows just two forms: a small value or a heap integer.
    if (!kv_obj_is_int(self_in)) {
        self_in = KV_OBJ_NEW_SMALL_INT(kv_obj_get_int(self_in));
    }
    bool small = kv_obj_is_small_int(self_in);
    const mpz_t *z = small ? nullptr : &KV_OBJ_TO_PTR<kv_obj_int_t>(self_in)->mpz;
    size_t bits = small ? 32 : mpz_max_num_bits(z);
    size_t digits = bits / log2_floor_of_base(base);
    unsigned group = base == 10 ? 3 : 4;
    size_t seps = comma ? (digits + 1) / group : 0;
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    // The 3 spare characters cover the sign, the terminating NUL and a digit lost to the rounding
    // division, as when 1 bit in base 10 gives an estimate of 0 digits.
    size_t needed = digits + seps + prefix_len + 3;
    // A buffer that is too small is replaced, not freed: *buf then names a new heap block that the
    // caller must release. Comparing *buf with the original pointer tells the two cases apart.
    if (needed > *buf_size) {
        *buf = static_cast<char *>(m_malloc_without_collect(needed));
        *buf_size = needed;
    }
    if (!small) {
        *fmt_size = mpz_as_str_inpl(z, base, prefix, base_char, comma, *buf);
        return *buf;
    }
    // A small integer is written from the end of the buffer backwards, so the returned start
    // usually lies inside *buf and not at its beginning. Digits come first, then the prefix, then
    // the sign, which reads as sign, prefix, digits.
    kv_int_t v = KV_OBJ_SMALL_INT_VALUE(self_in);
    kv_uint_t m = v < 0 ? -(kv_uint_t)v : (kv_uint_t)v;
    char *end = *buf + *buf_size - 1;
    *end = 0;
    char *s = write_uint_backwards_any(end, m, base, base_char, comma, group);
    for (size_t i = prefix_len; i > 0; --i) {
        *--s = prefix[i - 1];
    }
    if (v < 0) {
        *--s = '-';
    }
    *fmt_size = end - s;
    return s;
}

void kv_obj_int_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    // Enough for any small integer in base 10: the estimate is 10 digits plus 3 spare, 13 in all,
    // so only heap integers cause an allocation here.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = kv_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, str, fmt_size);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---------------------------------------------------------------------------
// Constructor.

kv_obj_t kv_obj_int_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return KV_OBJ_NEW_SMALL_INT(0);
    }
    kv_obj_t x = args[0];
    if (n_args == 1) {
        // Integers are immutable, so the same object can be returned.
        if (kv_obj_is_int(x)) {
            return x;
        }
        // Types with their own integer conversion answer first; text, buffers and floats are tried
        // only when this yields null.
        kv_obj_t answer = kv_unary_op(KV_UNARY_OP_INT_MAYBE, x);
        if (answer != KV_OBJ_NULL) {
            return answer;
        }
        if (kv_obj_is_str_or_bytes(x)) {
            size_t len;
            const byte *s = kv_obj_str_data_len(x, &len);
            return kv_parse_num_integer((const char *)s, len, 10, nullptr);
        }
        kv_buffer_info_t bufinfo;
        if (kv_get_buffer(x, &bufinfo, KV_BUFFER_READ)) {
            return kv_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, nullptr);
        }
        if (kv_obj_is_float(x)) {
            return kv_obj_new_int_from_float(kv_obj_float_get(x));
        }
        kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert %s to int"), kv_obj_get_type_str(x));
    }
    // The base is converted before x is checked, so an unusable base is reported first. Its range
    // is not checked here but left to the parser.
    kv_int_t base = kv_obj_get_int(args[1]);
    if (!kv_obj_is_str_or_bytes(x)) {
        kv_raise_TypeError(KV_ERROR_TEXT("int() can't convert non-string with explicit base"));
    }
    size_t len;
    const byte *s = kv_obj_str_data_len(x, &len);
    return kv_parse_num_integer((const char *)s, len, base, nullptr);
}

// ---------------------------------------------------------------------------
// Methods.

namespace {

// Class method: builds a non-negative integer from a str, bytes or buffer object. The arguments
// are checked before the data is looked at, and the byte order must be exactly "little" or "big".
kv_obj_t int_from_bytes(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_bytes, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_byteorder, KV_ARG_OBJ, {.u_rom_obj = KV_ROM_QSTR(KV_QSTR_big)}},
        {KV_QSTR_signed, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t args[kv_array_size(allowed_args)];
    // pos_args[0] is the class.
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, kv_array_size(allowed_args), allowed_args, args);
    kv_obj_t order = args[ARG_byteorder].u_obj;
    bool little = byteorder_is_little(order);
    if (!little && !byteorder_is_big(order)) {
        kv_arg_error_invalid(KV_QSTR_byteorder);
    }
    if (args[ARG_signed].u_bool) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("signed=True"));
    }
    kv_buffer_info_t bufinfo;
    // Strings and bytes hand out their data directly; other objects must offer a readable buffer
    // or an exception is raised.
    if (kv_obj_is_str_or_bytes(args[ARG_bytes].u_obj)) {
        bufinfo.buf = (void *)kv_obj_str_data_len(args[ARG_bytes].u_obj, &bufinfo.len);
    } else {
        kv_get_buffer_raise(args[ARG_bytes].u_obj, &bufinfo, KV_BUFFER_READ);
    }
    return kv_obj_int_from_bytes_impl(!little, bufinfo.len, static_cast<const byte *>(bufinfo.buf));
}
KV_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
// The classmethod wrapper is what makes the class arrive as pos_args[0], which int_from_bytes
// skips.
const kv_rom_obj_static_class_method_t int_from_bytes_obj = {{&kv_type_classmethod},
                                                             KV_ROM_PTR(&int_from_bytes_fun_obj)};

kv_obj_t int_to_bytes(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_length, KV_ARG_INT, {.u_int = 1}},
        {KV_QSTR_byteorder, KV_ARG_OBJ, {.u_rom_obj = KV_ROM_QSTR(KV_QSTR_big)}},
        {KV_QSTR_signed, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t args[kv_array_size(allowed_args)];
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, kv_array_size(allowed_args), allowed_args, args);
    kv_obj_t self_in = pos_args[0];
    // A bool is neither a small nor a heap integer, and int_fits_bytes would otherwise treat it as
    // a pointer to a kv_obj_int_t.
    if (kv_obj_is_bool(self_in)) {
        self_in = KV_OBJ_NEW_SMALL_INT(self_in == kv_const_true);
    }
    // Checked while still signed: the casts to size_t below would turn -1 into an enormous length.
    kv_int_t len = args[ARG_length].u_int;
    if (len < 0) {
        kv_raise_type(&kv_type_ValueError);
    }
    bool big_endian = !byteorder_is_little(args[ARG_byteorder].u_obj);
    // The range check has to come before the conversion, since kv_obj_int_to_bytes_impl does no
    // check of its own and returns no status.
    if (!int_fits_bytes(self_in, (size_t)len, args[ARG_signed].u_bool)) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("int doesn't fit in %d bytes"), (int)len);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)len);
    kv_obj_int_to_bytes_impl(self_in, big_endian, (size_t)len, reinterpret_cast<byte *>(vstr.buf));
    return kv_obj_new_bytes_from_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

kv_obj_t int_bit_length(kv_obj_t self_in) {
    // The same bool conversion as in int_to_bytes, needed because kv_obj_int_bit_length expects a
    // real integer.
    if (kv_obj_is_bool(self_in)) {
        self_in = KV_OBJ_NEW_SMALL_INT(self_in == kv_const_true);
    }
    return kv_obj_int_bit_length(self_in);
}
KV_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

const kv_rom_map_elem_t int_locals_dict_table[] = {
    {KV_ROM_QSTR(KV_QSTR_bit_length), KV_ROM_PTR(&int_bit_length_obj)},
    {KV_ROM_QSTR(KV_QSTR_from_bytes), KV_ROM_PTR(&int_from_bytes_obj)},
    {KV_ROM_QSTR(KV_QSTR_to_bytes), KV_ROM_PTR(&int_to_bytes_obj)},
};

}  // namespace

KV_DEFINE_CONST_DICT(kv_obj_int_locals_dict, int_locals_dict_table);

// The operator slots lead to py/objint_mpz.cpp; the constructor and printing are defined above.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_int, KV_QSTR_int, KV_TYPE_FLAG_JSON_PRINTABLE, make_new, kv_obj_int_make_new, print,
                         kv_obj_int_print, unary_op, kv_obj_int_unary_op, binary_op, kv_obj_int_binary_op, locals_dict,
                         &kv_obj_int_locals_dict);
