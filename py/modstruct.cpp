// The struct module: packing Python values to and from bytes.
#include "py/binary.h"
#include "py/gc.h"
#include "py/runtime.h"

namespace {

// Format cursor: an optional order character, then items of an optional
// count and a code.
char get_fmt_type(const char **fmt) {
    // Without an order character the cursor stays put, since the first character is already an
    // item: "<3h" gives '<' with the cursor on '3', and "3h" gives '@' with the cursor also on
    // '3'.
    char t = **fmt;
    switch (t) {
        case '!':
            t = '>';
            break;
        case '=':
            t = '<';  // native order with standard sizes; both targets are little-endian
            break;
        case '@':
        case '<':
        case '>':
            break;
        default:
            return '@';
    }
    (*fmt)++;
    return t;
}

// Expects *p to be on a digit: the first character is counted without a test. Afterwards *p rests
// on the item code, so "12s" returns 12 with the cursor on 's', and callers step past the code the
// same way with or without a count.
size_t get_fmt_num(const char **p) {
    const char *num = *p;
    size_t len = 1;
    while (unichar_isdigit((unichar)(byte) * ++num)) {
        len++;
    }
    size_t val = 0;
    for (size_t i = 0; i < len; i++) {
        size_t d = (size_t)((*p)[i] - '0');
        // Testing before the multiplication keeps val * 10 + d from wrapping: the bound is the
        // largest val whose result still fits in size_t.
        if (val > (SIZE_MAX - d) / 10) {
            kv_raise_ValueError(KV_ERROR_TEXT("bad format count"));
        }
        val = val * 10 + d;
    }
    *p = num;
    return val;
}

constexpr size_t STRUCT_MAX_SIZE = 0x7fffffff;

// Counts the values a format consumes and its total size in bytes.
size_t calc_size_items(const char *fmt, size_t *total_sz) {
    char fmt_type = get_fmt_type(&fmt);
    size_t total_cnt = 0;
    size_t size = 0;
    for (; *fmt; fmt++) {
        size_t cnt = 1;
        if (unichar_isdigit((unichar)(byte)*fmt)) {
            cnt = get_fmt_num(&fmt);
        }
        if (*fmt == 's') {
            // The count of 's' is a byte length, not a repetition: "10s" takes one value and ten
            // bytes, and "0s" still takes one value.
            total_cnt += 1;
            size += cnt;
        } else if (*fmt == 'x') {
            size += cnt;
        } else {
            total_cnt += cnt;
            size_t align;
            size_t sz = kv_binary_get_size(fmt_type, *fmt, &align);
            // Every size is a multiple of its alignment, so after the first
            // item the rest follow without padding (no loop over the count).
            if (cnt != 0) {
                // Rounds up to the alignment, which must be a power of two for the mask to work:
                // size 5 with alignment 4 becomes (5 + 3) & ~3 = 8. A zero count adds no padding.
                size = (size + align - 1) & ~(align - 1);
                // Dividing the ceiling instead of multiplying first keeps the product from
                // wrapping. For 8-byte items the largest accepted count is 268435455.
                if (sz != 0 && cnt > STRUCT_MAX_SIZE / sz) {
                    kv_raise_ValueError(KV_ERROR_TEXT("bad format count"));
                }
                size += sz * cnt;
            }
        }
        // A format larger than any buffer is refused before the sums can
        // wrap; the value count can never exceed the byte size plus one per
        // 's' item, so both stay within a word.
        if (size > STRUCT_MAX_SIZE || total_cnt > STRUCT_MAX_SIZE) {
            kv_raise_ValueError(KV_ERROR_TEXT("bad format count"));
        }
    }
    *total_sz = size;
    return total_cnt;
}

kv_obj_t struct_calcsize(kv_obj_t fmt_in) {
    const char *fmt = kv_obj_str_get_str(fmt_in);
    size_t size;
    calc_size_items(fmt, &size);
    return KV_OBJ_NEW_SMALL_INT((kv_int_t)size);
}
KV_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// calc_size_items gives the totals for the size test and the tuple; the loop below then decodes
// without bounds tests of its own. Both must read counts, 's' and 'x' alike, so a change to one
// needs the same change in the other.
kv_obj_t struct_unpack_from(size_t n_args, const kv_obj_t *args) {
    // unpack requires exactly the format's size; unpack_from at least it.
    const char *fmt = kv_obj_str_get_str(args[0]);
    size_t total_sz;
    size_t num_items = calc_size_items(fmt, &total_sz);
    char fmt_type = get_fmt_type(&fmt);
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[1], &bufinfo, KV_BUFFER_READ);
    byte *p = (byte *)bufinfo.buf;
    byte *end_p = &p[bufinfo.len];
    if (n_args > 2) {
        kv_int_t offset = kv_obj_get_int(args[2]);
        if (offset < 0) {
            // A negative offset counts from the end: -4 in a buffer of 10 bytes becomes 6, while
            // -11 is still negative and is refused.
            offset += (kv_int_t)bufinfo.len;
            if (offset < 0) {
                kv_raise_RuntimeError(KV_ERROR_TEXT("buffer too small"));
            }
        }
        if ((size_t)offset > bufinfo.len) {
            kv_raise_RuntimeError(KV_ERROR_TEXT("buffer too small"));
        }
        p += offset;
    }
    // The base is the position after the offset, matching calc_size_items, which counts padding
    // from the start of the format and not of the buffer.
    byte *p_base = p;
    if ((size_t)(end_p - p) < total_sz) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("buffer too small"));
    }
    // Allocated only once the buffer is known to hold the values.
    kv_obj_t res = kv_obj_new_tuple(num_items, nullptr);
    kv_obj_t *items = KV_OBJ_TO_PTR<kv_obj_tuple_t>(res)->items;
    // Stops when the tuple is full, not at the end of the format, so trailing pad bytes as in
    // "b3x" are not visited; the size test has already counted them.
    for (size_t i = 0; i < num_items;) {
        size_t cnt = 1;
        if (unichar_isdigit((unichar)(byte)*fmt)) {
            cnt = get_fmt_num(&fmt);
        }
        char c = *fmt;
        if (c == 's') {
            items[i++] = kv_obj_new_bytes(p, cnt);
            p += cnt;
        } else if (c == 'x') {
            p += cnt;
        } else {
            while (cnt--) {
                items[i++] = kv_binary_get_val(fmt_type, c, p_base, &p);
            }
        }
        fmt++;
    }
    return res;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(struct_unpack_from_obj, 2, 3, struct_unpack_from);

// Tests the exact size, then leaves decoding to struct_unpack_from, where two arguments mean
// offset 0. Five bytes for a four-byte format fail here but would pass there.
kv_obj_t struct_unpack(kv_obj_t fmt_in, kv_obj_t data_in) {
    size_t total_sz;
    calc_size_items(kv_obj_str_get_str(fmt_in), &total_sz);
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(data_in, &bufinfo, KV_BUFFER_READ);
    if (bufinfo.len != total_sz) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("buffer size does not match the format"));
    }
    kv_obj_t args[2] = {fmt_in, data_in};
    return struct_unpack_from(2, args);
}
KV_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

// args holds just the values, and p to end_p is the room to write in. The room is tested before
// the first write, but values are fetched during the loop, so an error on a later one leaves the
// earlier bytes written.
void struct_pack_into_internal(kv_obj_t fmt_in, byte *p, byte *end_p, size_t n_args, const kv_obj_t *args) {
    const char *fmt = kv_obj_str_get_str(fmt_in);
    size_t total_sz;
    calc_size_items(fmt, &total_sz);
    if ((size_t)(end_p - p) < total_sz) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("buffer too small"));
    }
    char fmt_type = get_fmt_type(&fmt);
    byte *p_base = p;
    size_t i = 0;
    // Too few values is an error as much as too many: silently packing
    // zeros for missing values would hide the caller's mistake.
    auto next_arg = [&]() {
        if (i >= n_args) {
            kv_raise_ValueError(KV_ERROR_TEXT("incorrect number of arguments to pack"));
        }
        return args[i++];
    };
    for (; *fmt; fmt++) {
        size_t cnt = 1;
        if (unichar_isdigit((unichar)(byte)*fmt)) {
            cnt = get_fmt_num(&fmt);
        }
        char c = *fmt;
        if (c == 's') {
            kv_buffer_info_t bufinfo;
            kv_get_buffer_raise(next_arg(), &bufinfo, KV_BUFFER_READ);
            // Fits the value to the field: "5s" given 3 bytes copies them and adds 2 zeros; given
            // 7 bytes it keeps the first 5.
            size_t to_copy = cnt < bufinfo.len ? cnt : bufinfo.len;
            memcpy(p, bufinfo.buf, to_copy);
            memset(p + to_copy, 0, cnt - to_copy);
            p += cnt;
        } else if (c == 'x') {
            memset(p, 0, cnt);
            p += cnt;
        } else {
            while (cnt--) {
                kv_binary_set_val(fmt_type, c, next_arg(), p_base, &p);
            }
        }
    }
    if (i != n_args) {
        kv_raise_ValueError(KV_ERROR_TEXT("incorrect number of arguments to pack"));
    }
}

kv_obj_t struct_pack(size_t n_args, const kv_obj_t *args) {
    size_t size;
    calc_size_items(kv_obj_str_get_str(args[0]), &size);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    byte *p = (byte *)vstr.buf;
    // The packing loop has no step of its own for alignment gaps, so clearing the block first
    // gives them a fixed value.
    memset(p, 0, size);
    struct_pack_into_internal(args[0], p, p + size, n_args - 1, &args[1]);
    return kv_obj_new_bytes_from_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// Format, buffer and offset come before the values, hence the 3 in the final call. Bytes past the
// format's size keep their contents.
kv_obj_t struct_pack_into(size_t n_args, const kv_obj_t *args) {
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[1], &bufinfo, KV_BUFFER_WRITE);
    kv_int_t offset = kv_obj_get_int(args[2]);
    if (offset < 0) {
        offset += (kv_int_t)bufinfo.len;
        if (offset < 0) {
            kv_raise_RuntimeError(KV_ERROR_TEXT("buffer too small"));
        }
    }
    if ((size_t)offset > bufinfo.len) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("buffer too small"));
    }
    byte *p = (byte *)bufinfo.buf;
    byte *end_p = &p[bufinfo.len];
    p += offset;
    struct_pack_into_internal(args[0], p, end_p, n_args - 3, &args[3]);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

const kv_rom_map_elem_t struct_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_struct)},
    {KV_ROM_QSTR(KV_QSTR_calcsize), KV_ROM_PTR(&struct_calcsize_obj)},
    {KV_ROM_QSTR(KV_QSTR_pack), KV_ROM_PTR(&struct_pack_obj)},
    {KV_ROM_QSTR(KV_QSTR_pack_into), KV_ROM_PTR(&struct_pack_into_obj)},
    {KV_ROM_QSTR(KV_QSTR_unpack), KV_ROM_PTR(&struct_unpack_obj)},
    {KV_ROM_QSTR(KV_QSTR_unpack_from), KV_ROM_PTR(&struct_unpack_from_obj)},
};
KV_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

}  // namespace

// A namespace-scope const has internal linkage in C++; declaring it extern first lets other source
// files refer to it.
extern const kv_obj_module_t kv_module_struct;
const kv_obj_module_t kv_module_struct = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&struct_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_struct, kv_module_struct);
