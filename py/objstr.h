// str and bytes: one layout (kv_obj_str_t in py/obj.h), one implementation.
// A str value is either an interned string word or a heap kv_obj_str_t; a
// bytes value is always a heap object. The routines here are shared with
// bytearray, which passes its own type and buffer.
#pragma once

#include "py/kvprint.h"
#include "py/obj.h"

// Bytes, length and hash of any str or bytes value (interned or heap).
static inline const byte *kv_str_data(kv_obj_t o, size_t *len) {
    return kv_obj_str_data_len(o, len);
}
static inline size_t kv_str_hash(kv_obj_t o) {
    return kv_obj_is_qstr(o) ? qstr_hash(KV_OBJ_QSTR_VALUE(o)) : KV_OBJ_TO_PTR<kv_obj_str_t>(o)->hash;
}
static inline size_t kv_str_len(kv_obj_t o) {
    return kv_obj_is_qstr(o) ? qstr_len(KV_OBJ_QSTR_VALUE(o)) : KV_OBJ_TO_PTR<kv_obj_str_t>(o)->len;
}

// Constructors beyond those declared in py/obj.h.
kv_obj_t kv_obj_new_str_from_cstr(const char *str);
kv_obj_t kv_obj_new_str_from_utf8_vstr(vstr_t *vstr);  // no UTF-8 check
kv_obj_t kv_obj_new_bytes_of_zeros(size_t len);
kv_obj_t kv_obj_new_str_of_type(const kv_obj_type_t *type, const byte *data, size_t len);
// A heap string of the given type with the bytes and hash of a str or bytes
// object: it shares src's data when that is an allocation of its own (or
// static), and copies it when it lies inside src's own allocation.
kv_obj_t kv_obj_str_new_shared(const kv_obj_type_t *type, kv_obj_t src);
// Bytes of a str or bytes value for a holder that keeps no reference to the
// value itself (a view): the data when it lives apart from the object (the
// collector keeps it alive through the pointer), else a copy, since a
// pointer into the middle of an allocation does not keep it alive.
const byte *kv_str_data_for_holder(kv_obj_t o, size_t *len);

// The bytes of a string-like object, read while the object stays alive. A
// pointer into an allocation keeps it alive only when it points to its first
// block (py/gc.h), and a short str or bytes holds its text inside its own
// allocation: native code that reads the bytes and may allocate meanwhile
// (building a result, printing to a sink, raising) reads them through a
// view. The view holds the object word in the frame that declares it, for
// the view's whole scope, where the collector's stack scan finds it: its
// address is handed to the compiler as escaping, so the word stays in memory
// and no call made in its scope becomes a tail call that drops the frame.
// A view has no destructor and may be left by a non-local jump.
struct kv_str_view_t {
    const byte *data;
    size_t len;
    kv_obj_t owner;

    // The bytes of a str or bytes value.
    explicit kv_str_view_t(kv_obj_t str) : owner(str) {
        data = kv_obj_str_data_len(str, &len);
        hold();
    }
    // Bytes that owner holds (a bytearray's buffer, a str's text).
    kv_str_view_t(kv_obj_t owner_in, const byte *data_in, size_t len_in) : data(data_in), len(len_in), owner(owner_in) {
        hold();
    }
    kv_str_view_t(const kv_str_view_t &) = delete;
    kv_str_view_t &operator=(const kv_str_view_t &) = delete;

   private:
    void hold() { __asm__ volatile("" : : "r"(this), "m"(owner)); }
};

kv_obj_t kv_obj_str_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args);
kv_obj_t kv_obj_bytes_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args);
kv_obj_t kv_obj_str_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value);
int kv_obj_str_get_buffer(kv_obj_t self_in, kv_buffer_info_t *bufinfo, kv_uint_t flags);
kv_obj_t kv_obj_str_unary_op(kv_unary_op_t op, kv_obj_t self_in);
kv_obj_t kv_obj_str_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf);
kv_obj_t kv_obj_bytes_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf);

void kv_str_print_json(const kv_print_t *print, const byte *str_data, size_t str_len);

// `needle in haystack` for two str values (or two bytes values).
bool kv_str_contains(kv_obj_t haystack, kv_obj_t needle);

// Substring search: direction 1 from the start, -1 from the end.
const byte *find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);

// str.format on a given format string; the result is written to vstr.
void kv_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, size_t n_args, const kv_obj_t *args,
                              kv_map_t *kwargs);

// UTF-8 position helpers.
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);

// Methods shared with bytearray (their function objects).
extern const kv_obj_fun_builtin_var_t kv_str_find_obj, kv_str_rfind_obj, kv_str_index_obj, kv_str_rindex_obj;
extern const kv_obj_fun_builtin_fixed_t kv_str_join_obj;
extern const kv_obj_fun_builtin_var_t kv_str_split_obj, kv_str_splitlines_obj, kv_str_rsplit_obj;
extern const kv_obj_fun_builtin_var_t kv_str_startswith_obj, kv_str_endswith_obj;
extern const kv_obj_fun_builtin_var_t kv_str_strip_obj, kv_str_lstrip_obj, kv_str_rstrip_obj;
extern const kv_obj_fun_builtin_var_t kv_str_format_obj, kv_str_replace_obj, kv_str_count_obj;
extern const kv_obj_fun_builtin_fixed_t kv_str_partition_obj, kv_str_rpartition_obj, kv_str_center_obj;
extern const kv_obj_fun_builtin_fixed_t kv_str_lower_obj, kv_str_upper_obj;
extern const kv_obj_fun_builtin_fixed_t kv_str_isspace_obj, kv_str_isalpha_obj, kv_str_isdigit_obj;
extern const kv_obj_fun_builtin_fixed_t kv_str_isupper_obj, kv_str_islower_obj;
extern const kv_obj_fun_builtin_var_t kv_bytes_hex_obj, kv_bytes_decode_obj;
extern const kv_obj_dict_t kv_obj_str_locals_dict, kv_obj_bytes_locals_dict;
