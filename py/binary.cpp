// Reading and writing machine values of the element codes used by arrays,
// memoryviews and struct formats.
#include "py/binary.h"

#include "py/runtime.h"

namespace {

// Native sizes; standard orders use the same sizes with alignment 1.
size_t native_size(char c) {
    // Zero marks an unknown code; kv_binary_get_size turns it into a ValueError. The other results
    // are powers of two, which the alignment masks further down depend on.
    switch (c) {
        case BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'x':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

// Works on ASCII order: lower-case letters sort after 'Z', so 'h' is signed and 'H' is not.
bool is_signed_code(char c) {
    return c > 'Z';
}

}  // namespace

// Raises ValueError before writing *palign, so callers may use both results without checking.
// palign may be null when only the size is wanted.
size_t kv_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = native_size(val_type);
    if (size == 0 || (val_type == BYTEARRAY_TYPECODE && struct_type != '@') ||
        (struct_type != '@' && struct_type != '<' && struct_type != '>')) {
        kv_raise_ValueError(KV_ERROR_TEXT("bad typecode"));
    }
    if (palign != nullptr) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

float kv_binary_half_to_float(uint16_t hf) {
    uint32_t sign = (uint32_t)(hf & 0x8000) << 16;
    uint32_t e = (hf >> 10) & 0x1f;
    uint32_t m = hf & 0x3ff;
    uint32_t bits;
    if (e == 31) {
        bits = sign | 0x7f800000u | (m << 13);
    } else if (e == 0) {
        if (m == 0) {
            bits = sign;
        } else {
            // Subnormal half: shift until the leading one reaches bit 10, the implicit bit of a
            // normal number. For m = 1 that takes ten shifts, so fe ends at 103 and the value is
            // 2^(103-127) = 2^-24.
            uint32_t fe = 113;  // exponent of the lowest normal half, less one per shift
            while ((m & 0x400) == 0) {
                m <<= 1;
                --fe;
            }
            // The leading one is implicit in a normal float, so it must not spill into the
            // exponent.
            m &= 0x3ff;
            bits = sign | (fe << 23) | (m << 13);
        }
    } else {
        // 112 is the difference of the exponent biases, 127 - 15.
        bits = sign | ((e + 112) << 23) | (m << 13);
    }
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Narrows with rounding to the nearest half, ties away from zero. Values too large become infinity
// and values too small become zero, both keeping the sign.
uint16_t kv_binary_float_to_half(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    uint16_t sign = (bits >> 16) & 0x8000;
    int fe = (bits >> 23) & 0xff;
    uint32_t m = (bits >> 13) & 0x3ff;
    // m may become 0x400 here, one more than its ten bits hold; the branch for normal halves
    // carries that into the exponent.
    if (bits & 0x1000) {
        ++m;  // round on the next bit
    }
    if (fe == 255) {
        return sign | 0x7c00 | (m & 0x3ff);
    }
    // Zeros and subnormal floats lie far below the smallest half, so just the sign survives.
    if (fe == 0) {
        return sign;
    }
    int he = fe - 112;
    if (he >= 31) {
        return sign | 0x7c00;
    }
    if (he >= 1) {
        // Rounding overflowed the fraction, so the exponent goes up by one. 65520.0 has he = 30
        // and a fraction that rounds to 0x400, so he becomes 31 and the result is infinity.
        if (m == 0x400) {
            m = 0;
            if (++he >= 31) {
                return sign | 0x7c00;
            }
        }
        return sign | (uint16_t)(he << 10) | (uint16_t)m;
    }
    if (he >= -11) {
        // Subnormal half: take the fraction again without the rounding above, since the rounding
        // position now depends on the exponent, and make the leading one explicit.
        uint32_t full = 0x400 | ((bits >> 13) & 0x3ff);
        uint32_t v = full >> (-he);
        // v still holds one bit more than the result, and that bit decides the rounding. With he =
        // -10, v is 1 and rounds up to the smallest subnormal. A result of 0x400 needs no special
        // case: it is the encoding of the smallest normal half.
        v = (v >> 1) + (v & 1);  // round half up
        return sign | (uint16_t)v;
    }
    return sign;
}

// Reads from the most significant byte down, whichever end of the field that is. size must be at
// least 1, because the sign is taken from the first byte read.
long long kv_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src) {
    int delta;
    if (!big_endian) {
        delta = -1;
        src += size - 1;
    } else {
        delta = 1;
    }
    unsigned long long val = 0;
    // Starting from all ones extends the sign: the little-endian bytes fe ff, read as signed, give
    // -2, and as unsigned 65534.
    if (is_signed && *src & 0x80) {
        val = ~0ULL;
    }
    for (size_t i = 0; i < size; i++) {
        val = (val << 8) | *src;
        src += delta;
    }
    return (long long)val;
}

// Stores the low val_sz bytes of val and drops the rest without a check, so range checks belong to
// the caller. Bytes beyond the width of val become zero, not copies of the sign.
void kv_binary_set_int(size_t val_sz, bool big_endian, byte *dest, kv_uint_t val) {
    if (big_endian) {
        for (size_t i = val_sz; i-- > 0;) {
            dest[i] = (byte)val;
            val >>= 8;
        }
    } else {
        for (size_t i = 0; i < val_sz; i++) {
            dest[i] = (byte)val;
            val >>= 8;
        }
    }
}

namespace {

// Undoes the cast in kv_binary_get_int for unsigned codes: eight 0xff bytes become 2^64 - 1
// instead of -1.
kv_obj_t new_int_from_ll(long long v, bool is_signed) {
    if (is_signed) {
        return kv_obj_new_int_from_ll(v);
    }
    return kv_obj_new_int_from_ull((unsigned long long)v);
}

kv_obj_t float_from_bits(char code, const byte *p, bool big_endian) {
    if (code == 'e') {
        return kv_obj_new_float(kv_binary_half_to_float((uint16_t)kv_binary_get_int(2, false, big_endian, p)));
    }
    if (code == 'f') {
        uint32_t bits = (uint32_t)kv_binary_get_int(4, false, big_endian, p);
        float f;
        memcpy(&f, &bits, 4);
        return kv_obj_new_float(f);
    }
    // A double is narrowed to single precision, so reading one and writing it back may change its
    // low bits.
    uint64_t bits = (uint64_t)kv_binary_get_int(8, false, big_endian, p);
    double d;
    memcpy(&d, &bits, 8);
    return kv_obj_new_float((float)d);
}

// Raises OverflowError unless v fits an element of n bytes.
void check_int_fits(char code, size_t n, kv_obj_t val) {
    bool is_signed = is_signed_code(code);
    if (!kv_obj_is_small_int(val)) {
        // A heap integer fits when its low n bytes read back as the same
        // value (two's complement truncation loses nothing).
        byte tmp[8];
        // tmp is written and read back as little-endian whatever the order of the target, as it
        // serves just for the comparison. It has room for the largest element, 8 bytes.
        kv_obj_int_to_bytes_impl(val, false, n, tmp);
        long long back = kv_binary_get_int(n, is_signed, false, tmp);
        if (!kv_obj_equal(new_int_from_ll(back, is_signed), val)) {
            goto overflow;
        }
        return;
    }
    {
        // The enclosing block ends the scope of v before the label; C++ does not allow a goto past
        // an initialised variable that is still in scope.
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(val);
        if (v == 0) {
            return;
        }
        if (v < 0 && !is_signed) {
            goto overflow;
        }
        // Small integers are taken to fit in four bytes, and negative values for unsigned codes
        // are already rejected. Returning here also keeps the shift below in range.
        if (n >= 4) {
            return;
        }
        // For one byte the bound is 128 if signed, allowing -128 to 127, and 256 if unsigned,
        // allowing 0 to 255.
        kv_int_t bound = (kv_int_t)1 << (8 * n - (is_signed ? 1 : 0));
        if (is_signed ? (v >= -bound && v < bound) : (v < bound)) {
            return;
        }
    }
overflow:
    kv_raise_OverflowError_varg(KV_ERROR_TEXT("value must fit in %d byte(s)"), (int)n);
}

void store_int(char code, size_t size, bool big_endian, byte *p, kv_obj_t val) {
    if (!kv_obj_is_int(val)) {
        kv_int_t v = kv_obj_get_int(val);
        val = kv_obj_new_int(v);
    }
    // Must come before the first write: it raises if the value does not fit, and the field then
    // keeps its old content.
    check_int_fits(code, size, val);
    if (kv_obj_is_small_int(val)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(val);
        if (size > 4) {
            // Fill the field with the sign, then the low word at the
            // low-order end.
            memset(p, v < 0 ? 0xff : 0x00, size);
            // For v = -2 in eight big-endian bytes, the fill gives eight ff and this write makes
            // the last four ff ff ff fe.
            kv_binary_set_int(4, big_endian, big_endian ? p + size - 4 : p, (kv_uint_t)v);
        } else {
            kv_binary_set_int(size, big_endian, p, (kv_uint_t)v);
        }
    } else {
        kv_obj_int_to_bytes_impl(val, big_endian, size, p);
    }
}

void store_float(char code, bool big_endian, byte *p, kv_obj_t val) {
    kv_float_t f = kv_obj_get_float(val);
    if (code == 'e') {
        kv_binary_set_int(2, big_endian, p, kv_binary_float_to_half(f));
    } else if (code == 'f') {
        uint32_t bits;
        // Copies the bits of f directly, which relies on kv_float_t being a four-byte float.
        memcpy(&bits, &f, 4);
        kv_binary_set_int(4, big_endian, p, bits);
    } else {
        double d = f;
        uint64_t bits;
        memcpy(&bits, &d, 8);
        // The double is written as two 32-bit halves, so kv_uint_t need not hold 64 bits. The byte
        // order decides which half goes first.
        if (big_endian) {
            kv_binary_set_int(4, true, p, (kv_uint_t)(bits >> 32));
            kv_binary_set_int(4, true, p + 4, (kv_uint_t)bits);
        } else {
            kv_binary_set_int(4, false, p, (kv_uint_t)bits);
            kv_binary_set_int(4, false, p + 4, (kv_uint_t)(bits >> 32));
        }
    }
}

bool is_float_code(char c) {
    return c == 'e' || c == 'f' || c == 'd';
}

constexpr bool kNativeBigEndian = false;  // both targets are little-endian

}  // namespace

// index counts elements, not bytes, and is not checked against the length of the array.
kv_obj_t kv_binary_get_val_array(char typecode, void *p, size_t index) {
    switch (typecode) {
        case 'b':
            return KV_OBJ_NEW_SMALL_INT(((int8_t *)p)[index]);
        case BYTEARRAY_TYPECODE:
        case 'B':
            return KV_OBJ_NEW_SMALL_INT(((uint8_t *)p)[index]);
        case 'h':
            return KV_OBJ_NEW_SMALL_INT(((int16_t *)p)[index]);
        case 'H':
            return KV_OBJ_NEW_SMALL_INT(((uint16_t *)p)[index]);
        case 'i':
        case 'l':
            return kv_obj_new_int(((int32_t *)p)[index]);
        case 'I':
        case 'L':
            return kv_obj_new_int_from_uint(((uint32_t *)p)[index]);
        case 'q': {
            // Copied bytewise, so the eight-byte elements need not be aligned.
            int64_t v;
            memcpy(&v, (byte *)p + index * 8, 8);
            return kv_obj_new_int_from_ll(v);
        }
        case 'Q': {
            uint64_t v;
            memcpy(&v, (byte *)p + index * 8, 8);
            return kv_obj_new_int_from_ull(v);
        }
        case 'e':
        case 'f':
        case 'd':
            return float_from_bits(typecode, (byte *)p + index * native_size(typecode), kNativeBigEndian);
        default:
            kv_raise_ValueError(KV_ERROR_TEXT("bad typecode"));
    }
}

void kv_binary_set_val_array(char typecode, void *p, size_t index, kv_obj_t val_in) {
    size_t size = native_size(typecode);
    byte *dest = (byte *)p + index * size;
    if (is_float_code(typecode)) {
        store_float(typecode, kNativeBigEndian, dest, val_in);
    } else {
        store_int(typecode, size, kNativeBigEndian, dest, val_in);
    }
}

// Boxing the value sends it through the same range check and float conversion as any other object.
void kv_binary_set_val_array_from_int(char typecode, void *p, size_t index, kv_int_t val) {
    kv_binary_set_val_array(typecode, p, index, kv_obj_new_int(val));
}

kv_obj_t kv_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr) {
    size_t align;
    size_t size = kv_binary_get_size(struct_type, val_type, &align);
    byte *p = *ptr;
    if (struct_type == '@') {
        // Aligns the offset from p_base, not the address itself: at offset 5 with align 4, (5 + 3)
        // & ~3 gives 8.
        p = p_base + (((size_t)(p - p_base) + align - 1) & ~(align - 1));
    }
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    if (is_float_code(val_type)) {
        return float_from_bits(val_type, p, big_endian);
    }
    long long v = kv_binary_get_int(size, is_signed_code(val_type), big_endian, p);
    return new_int_from_ll(v, is_signed_code(val_type));
}

// Mirrors kv_binary_get_val, with the same padding. *ptr moves on before the value is converted,
// so it has already advanced if the store raises.
void kv_binary_set_val(char struct_type, char val_type, kv_obj_t val_in, byte *p_base, byte **ptr) {
    size_t align;
    size_t size = kv_binary_get_size(struct_type, val_type, &align);
    byte *p = *ptr;
    if (struct_type == '@') {
        p = p_base + (((size_t)(p - p_base) + align - 1) & ~(align - 1));
    }
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    if (is_float_code(val_type)) {
        store_float(val_type, big_endian, p, val_in);
    } else {
        store_int(val_type, size, big_endian, p, val_in);
    }
}
