// bytearray, array.array and memoryview share one record and one set of
// slot functions; the type and the element code decide the differences.
#include "py/objarray.h"

#include "py/binary.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// This is an unchecked cast: the caller must already know that the object is a bytearray, array or
// memoryview.
inline kv_obj_array_t *as_array(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_array_t>(o);
}
inline bool is_memview(const kv_obj_array_t *o) {
    return o->base.type == &kv_type_memoryview;
}
// The typecode byte also carries the writable flag of a view, so the flag is masked off before the
// code is used for a size lookup or an element access.
inline char code_of(const kv_obj_array_t *o) {
    return (char)(o->typecode & ~KV_OBJ_ARRAY_TYPECODE_FLAG_RW);
}
inline size_t elem_size(const kv_obj_array_t *o) {
    return kv_binary_get_size('@', code_of(o), nullptr);
}
// First element of the array or view.
inline byte *first_elem(const kv_obj_array_t *o) {
    byte *p = (byte *)o->items;
    if (is_memview(o)) {
        p += o->free * elem_size(o);
    }
    return p;
}

// Element storage is taken without starting a collection first.
void *alloc_items(size_t n_bytes) {
    // Zero bytes give a null pointer, so an empty array can have null items. That is why callers
    // test for a non-zero length before they copy to or from items.
    if (n_bytes == 0) {
        return nullptr;
    }
    return m_malloc_helper(n_bytes, M_MALLOC_RAISE_ERROR);
}

// Builds a record with room for exactly n elements and no spare. The elements are not filled in
// here, so a caller that passes a non-zero n has to write all of them before the object is handed
// out.
kv_obj_array_t *array_new(const kv_obj_type_t *type, char typecode, size_t n) {
    if (typecode == 'x') {
        kv_raise_ValueError(KV_ERROR_TEXT("bad typecode"));
    }
    size_t sz = kv_binary_get_size('@', typecode, nullptr);
    kv_obj_array_t *o = static_cast<kv_obj_array_t *>(kv_obj_malloc_helper(sizeof(kv_obj_array_t), type));
    o->typecode = (byte)typecode;
    o->free = 0;
    o->len = n;
    o->items = alloc_items(sz * n);
    return o;
}

// Converts items one at a time. If the initializer reports a length, storage is taken once and
// items are stored by index; otherwise the array starts empty and grows through
// kv_obj_array_append.
kv_obj_t array_from_iterable(const kv_obj_type_t *type, char typecode, kv_obj_t initializer) {
    kv_obj_t len_in = kv_obj_len_maybe(initializer);
    size_t len = len_in == KV_OBJ_NULL ? 0 : (size_t)KV_OBJ_SMALL_INT_VALUE(len_in);
    kv_obj_array_t *array = array_new(type, typecode, len);
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iterable = kv_getiter(initializer, &iter_buf);
    kv_obj_t item;
    size_t i = 0;
    while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
        // The second test covers an iterable that yields more than its reported length. With a
        // length of 3 and 4 items, indexes 0 to 2 are stored in place, and at i = 3 the item is
        // appended, which raises len to 4 so that i and len stay in step.
        if (len_in == KV_OBJ_NULL || i >= array->len) {
            kv_obj_array_append(KV_OBJ_FROM_PTR(array), item);
        } else {
            kv_binary_set_val_array(typecode, array->items, i, item);
        }
        ++i;
    }
    return KV_OBJ_FROM_PTR(array);
}

// Chooses between copying raw bytes and converting item by item. An array built from bytes or a
// bytearray takes the bytes as they are, but one built from another array goes through iteration
// and keeps values. A bytearray takes raw bytes from any non-string buffer, so two 2-byte elements
// become 4 bytes.
kv_obj_t array_construct(const kv_obj_type_t *type, char typecode, kv_obj_t initializer) {
    kv_buffer_info_t bufinfo;
    if ((kv_obj_is_type(initializer, &kv_type_bytes) || kv_obj_is_type(initializer, &kv_type_bytearray) ||
         (type == &kv_type_bytearray && !kv_obj_is_str(initializer))) &&
        kv_get_buffer(initializer, &bufinfo, KV_BUFFER_READ)) {
        size_t sz = kv_binary_get_size('@', typecode, nullptr);
        // The raw bytes must fill whole elements: 6 bytes make three 2-byte elements, while 5
        // bytes raise.
        if (bufinfo.len % sz != 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        size_t len = bufinfo.len / sz;
        kv_obj_array_t *o = array_new(type, typecode, len);
        if (bufinfo.len != 0) {
            memcpy(o->items, bufinfo.buf, bufinfo.len);
        }
        return KV_OBJ_FROM_PTR(o);
    }
    return array_from_iterable(type, typecode, initializer);
}

kv_obj_t array_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 1, 2, false);
    size_t l;
    const char *code = kv_obj_str_get_data(args[0], &l);
    // An empty code string has to be refused before code[0] is used. In a longer string, the
    // characters after the first are ignored.
    if (l == 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("bad typecode"));
    }
    if (n_args == 1) {
        return KV_OBJ_FROM_PTR(array_new(type, code[0], 0));
    }
    return array_construct(type, code[0], args[1]);
}

// The type of the first argument decides the meaning: an integer is a count of zero bytes, a
// string needs an encoding argument, and anything else goes to array_construct, which tries the
// buffer first and then iteration.
kv_obj_t bytearray_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return KV_OBJ_FROM_PTR(array_new(type, BYTEARRAY_TYPECODE, 0));
    }
    if (kv_obj_is_int(args[0])) {
        if (n_args > 1) {
            kv_raise_TypeError(KV_ERROR_TEXT("wrong number of arguments"));
        }
        kv_int_t len = kv_obj_get_int(args[0]);
        if (len < 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("negative count"));
        }
        kv_obj_array_t *o = array_new(type, BYTEARRAY_TYPECODE, (size_t)len);
        // array_new leaves the bytes unset, so they are cleared here. A count of 0 has null items
        // and skips the call.
        if (len != 0) {
            memset(o->items, 0, (size_t)len);
        }
        return KV_OBJ_FROM_PTR(o);
    }
    if (kv_obj_is_str(args[0])) {
        // An encoding argument must be present, but its value is not read: the string's stored
        // bytes are copied as they are.
        if (n_args < 2) {
            kv_raise_TypeError(KV_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = kv_obj_str_get_data(args[0], &len);
        return kv_obj_new_bytearray(len, data);
    }
    if (n_args > 1) {
        kv_raise_TypeError(KV_ERROR_TEXT("encoding without a string argument"));
    }
    return array_construct(type, BYTEARRAY_TYPECODE, args[0]);
}

kv_obj_t memoryview_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    kv_buffer_info_t bufinfo;
    // Read access is enough to create a view; whether it may also write is settled at the end by a
    // second request.
    kv_get_buffer_raise(args[0], &bufinfo, KV_BUFFER_READ);
    if (kv_obj_is_str_or_bytes(args[0])) {
        // The view holds only the pointer: it must be one that keeps the
        // bytes alive.
        bufinfo.buf = const_cast<byte *>(kv_str_data_for_holder(args[0], &bufinfo.len));
    }
    // The buffer length is in bytes and the view's length is in elements, so it is divided by the
    // element size: 12 bytes of 4-byte elements give a view of length 3.
    kv_obj_array_t *self = KV_OBJ_TO_PTR<kv_obj_array_t>(kv_obj_new_memoryview(
        (byte)bufinfo.typecode, bufinfo.len / kv_binary_get_size('@', (char)bufinfo.typecode, nullptr), bufinfo.buf));
    // For a memoryview source, the buffer pointer already includes the source's offset. The base
    // pointer and the offset replace it as a pair; changing one without the other would shift the
    // view. A bytearray or array source is left out because its free is spare room, not an offset.
    if (kv_obj_is_type(args[0], &kv_type_memoryview)) {
        // Keep the source view's storage pointer and offset.
        const kv_obj_array_t *other = as_array(args[0]);
        self->items = other->items;
        self->free = other->free;
    }
    kv_buffer_info_t wbuf;
    // array_get_buffer reports the typecode without the writable flag, so writability can't be
    // read from the first request. Asking again with write access shows it, and a refusal leaves
    // the view read-only.
    if (kv_get_buffer(args[0], &wbuf, KV_BUFFER_RW)) {
        self->typecode |= KV_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return KV_OBJ_FROM_PTR(self);
}

void array_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_array_t *o = as_array(o_in);
    // The typecode is compared and printed without masking because the memoryview type has no
    // print slot, so views with a flag in that byte don't arrive here through their type.
    if (o->typecode == BYTEARRAY_TYPECODE) {
        kv_print_str(print, "bytearray(b");
        // An empty bytearray may have null items, so an empty literal is passed in their place.
        kv_str_print_quoted(print, o->len != 0 ? (const byte *)o->items : (const byte *)"", o->len, true);
    } else {
        kv_printf(print, "array('%c'", (int)o->typecode);
        // An empty array prints as array('H') with no list, and one holding 1 and 2 prints as
        // array('H', [1, 2]).
        if (o->len > 0) {
            kv_print_str(print, ", [");
            for (size_t i = 0; i < o->len; i++) {
                if (i > 0) {
                    kv_print_str(print, ", ");
                }
                kv_obj_print_helper(print, kv_binary_get_val_array((char)o->typecode, o->items, i), PRINT_REPR);
            }
            kv_print_str(print, "]");
        }
    }
    kv_print_str(print, ")");
}

kv_obj_t array_unary_op(kv_unary_op_t op, kv_obj_t o_in) {
    kv_obj_array_t *o = as_array(o_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(o->len != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)o->len);
        // KV_OBJ_NULL tells the caller that the operation is not supported; the binary and
        // subscript handlers use the same signal.
        default:
            return KV_OBJ_NULL;
    }
}

// Maps a code for comparison: bytearray bytes compare as 'B'; upper case
// marks the comparison unsigned.
char compare_code(char c, bool *is_unsigned) {
    if (c == BYTEARRAY_TYPECODE) {
        c = 'B';
    }
    if (c >= 'A' && c <= 'Z') {
        *is_unsigned = true;
        c = (char)(c - 'A' + 'a');
    }
    return c;
}

// A count that is not an integer is reported through ok, so the operator can answer "not
// supported" instead of raising. Negative counts become 0, which gives an empty result.
kv_int_t repeat_count(kv_obj_t rhs_in, bool *ok) {
    if (!kv_obj_is_int(rhs_in)) {
        *ok = false;
        return 0;
    }
    *ok = true;
    kv_int_t n = kv_obj_get_int(rhs_in);
    return n < 0 ? 0 : n;
}

kv_obj_t array_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    kv_obj_array_t *lhs = as_array(lhs_in);
    switch (op) {
        case KV_BINARY_OP_ADD: {
            // A view has no storage of its own to extend, and its free is an offset, so joining
            // and repeating are declined for views.
            if (is_memview(lhs)) {
                return KV_OBJ_NULL;
            }
            kv_buffer_info_t rhs_bufinfo;
            kv_get_buffer_raise(rhs_in, &rhs_bufinfo, KV_BUFFER_READ);
            size_t sz = elem_size(lhs);
            // The right side is taken as raw bytes in units of the left element size, whatever its
            // own typecode. A trailing part of an element is dropped: with 2-byte elements, 5
            // bytes on the right add 2 elements and 4 bytes are copied.
            kv_obj_array_t *res = array_new(lhs->base.type == &kv_type_bytearray ? &kv_type_bytearray : &kv_type_array,
                                            code_of(lhs), lhs->len + rhs_bufinfo.len / sz);
            if (lhs->len != 0) {
                memcpy(res->items, lhs->items, lhs->len * sz);
            }
            if (rhs_bufinfo.len / sz != 0) {
                memcpy((byte *)res->items + lhs->len * sz, rhs_bufinfo.buf, (rhs_bufinfo.len / sz) * sz);
            }
            return KV_OBJ_FROM_PTR(res);
        }
        case KV_BINARY_OP_INPLACE_ADD:
            if (is_memview(lhs)) {
                return KV_OBJ_NULL;
            }
            // The object is changed in place and returned, so other references to it see the added
            // elements.
            kv_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case KV_BINARY_OP_MULTIPLY:
        case KV_BINARY_OP_INPLACE_MULTIPLY: {
            if (is_memview(lhs)) {
                return KV_OBJ_NULL;
            }
            bool ok;
            kv_int_t n = repeat_count(rhs_in, &ok);
            if (!ok) {
                return KV_OBJ_NULL;
            }
            size_t sz = elem_size(lhs);
            size_t old_bytes = lhs->len * sz;
            // Checks that len * sz * n fits in size_t by dividing instead of multiplying, since
            // the product itself could wrap. Testing n first avoids a division by zero. The size
            // calculations below depend on this check.
            if (n != 0 && lhs->len > SIZE_MAX / sz / (size_t)n) {
                m_malloc_fail(SIZE_MAX);
            }
            if (op == KV_BINARY_OP_MULTIPLY) {
                kv_obj_array_t *res = array_new(lhs->base.type, code_of(lhs), lhs->len * (size_t)n);
                // The test on old_bytes keeps an empty array, whose items may be null, out of
                // memcpy.
                for (kv_int_t i = 0; old_bytes != 0 && i < n; i++) {
                    memcpy((byte *)res->items + i * old_bytes, lhs->items, old_bytes);
                }
                return KV_OBJ_FROM_PTR(res);
            }
            size_t new_len = lhs->len * (size_t)n;
            // Nothing remains, so the storage is kept and the old elements become spare room: len
            // 3 and free 5 turn into len 0 and free 8. This also keeps a zero size away from
            // m_realloc.
            if (new_len == 0) {
                lhs->free += lhs->len;
                lhs->len = 0;
                return lhs_in;
            }
            // Storage is resized to exactly the new length, so earlier spare room is given up and
            // free is set to 0 below.
            lhs->items = m_realloc(lhs->items, new_len * sz);
            // The first copy is already in place, so copying starts at 1. Each copy lands past the
            // original bytes, so source and target don't overlap.
            for (kv_int_t i = 1; i < n; i++) {
                memcpy((byte *)lhs->items + i * old_bytes, lhs->items, old_bytes);
            }
            lhs->len = new_len;
            lhs->free = 0;
            return lhs_in;
        }
        case KV_BINARY_OP_CONTAINS: {
            if (kv_obj_is_int(rhs_in) || kv_obj_is_float(rhs_in)) {
                kv_raise_NotImplementedError(KV_ERROR_TEXT("only substring search is supported"));
            }
            kv_buffer_info_t needle;
            // Substring search applies to bytearrays. For an array or a view, or a right side
            // without a buffer, the answer is False.
            if (lhs->base.type == &kv_type_bytearray && kv_get_buffer(rhs_in, &needle, KV_BUFFER_READ)) {
                const byte *hay = (const byte *)lhs->items;
                // An empty needle is found everywhere. Answering here also keeps null items out of
                // memcmp when the bytearray is empty.
                if (needle.len == 0) {
                    return kv_const_true;
                }
                // The bound is written as a sum because len - needle.len would wrap for a needle
                // longer than the bytearray. With 5 bytes and a needle of 2, i runs from 0 to 3.
                for (size_t i = 0; i + needle.len <= lhs->len; i++) {
                    if (memcmp(hay + i, needle.buf, needle.len) == 0) {
                        return kv_const_true;
                    }
                }
            }
            return kv_const_false;
        }
        case KV_BINARY_OP_EQUAL:
        case KV_BINARY_OP_LESS:
        case KV_BINARY_OP_LESS_EQUAL:
        case KV_BINARY_OP_MORE:
        case KV_BINARY_OP_MORE_EQUAL: {
            kv_buffer_info_t lhs_bufinfo;
            kv_buffer_info_t rhs_bufinfo;
            if (!kv_get_buffer(rhs_in, &rhs_bufinfo, KV_BUFFER_READ)) {
                return kv_const_false;
            }
            kv_get_buffer_raise(lhs_in, &lhs_bufinfo, KV_BUFFER_READ);
            bool is_unsigned = false;
            char lc = compare_code((char)lhs_bufinfo.typecode, &is_unsigned);
            char rc = compare_code((char)rhs_bufinfo.typecode, &is_unsigned);
            // Floats are kept off the byte comparison because bytes don't decide their equality:
            // 0.0 and -0.0 are equal but differ in bytes, and a NaN is unequal to itself with
            // identical bytes. Ordering also needs an unsigned code, since the bytes of a negative
            // number compare as large values.
            if (lc == rc && lc != 'f' && lc != 'd' && (op == KV_BINARY_OP_EQUAL || is_unsigned)) {
                return kv_obj_new_bool(kv_seq_cmp_bytes(op, (const byte *)lhs_bufinfo.buf, lhs_bufinfo.len,
                                                        (const byte *)rhs_bufinfo.buf, rhs_bufinfo.len));
            }
            kv_raise_NotImplementedError(KV_ERROR_TEXT("comparison of these arrays"));
        }
        default:
            return KV_OBJ_NULL;
    }
}

// One handler serves three requests, told apart by value: KV_OBJ_NULL asks for deletion,
// KV_OBJ_SENTINEL for a load, and anything else is the value to store.
kv_obj_t array_subscr(kv_obj_t self_in, kv_obj_t index_in, kv_obj_t value) {
    kv_obj_array_t *o = as_array(self_in);
    if (value == KV_OBJ_NULL) {
        return KV_OBJ_NULL;  // deletion is unsupported
    }
    size_t sz = elem_size(o);
    if (kv_obj_is_type(index_in, &kv_type_slice)) {
        kv_bound_slice_t slice;
        if (!kv_seq_get_fast_slice_indexes(o->len, index_in, &slice)) {
            kv_raise_NotImplementedError(KV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = (size_t)slice.start;
        size_t stop = (size_t)slice.stop;
        if (value != KV_OBJ_SENTINEL) {
            // Slice assignment.
            const byte *src;
            size_t src_len;
            kv_obj_t src_obj = value;
            if (kv_obj_is_type(value, &kv_type_bytearray) || kv_obj_is_type(value, &kv_type_array) ||
                kv_obj_is_type(value, &kv_type_memoryview)) {
                kv_obj_array_t *s = as_array(value);
                // Element sizes must match, but typecodes need not: the bytes are copied without
                // conversion, so signed and unsigned elements of one size can be mixed.
                if (elem_size(s) != sz) {
                    kv_raise_ValueError(KV_ERROR_TEXT("lhs and rhs should be compatible"));
                }
                // The source may itself be a view, so its offset has to be applied. The length
                // beside it is in elements, not bytes.
                src = first_elem(s);
                src_len = s->len;
            } else if (kv_obj_is_type(value, &kv_type_bytes) || kv_obj_is_qstr(value) == false) {
                if (!kv_obj_is_type(value, &kv_type_bytes)) {
                    kv_raise_NotImplementedError(KV_ERROR_TEXT("array/bytes required on right side"));
                }
                // A bytes object counts in bytes, which equals the element count only when
                // elements are one byte wide.
                if (sz != 1) {
                    kv_raise_ValueError(KV_ERROR_TEXT("lhs and rhs should be compatible"));
                }
                size_t l;
                src = (const byte *)kv_obj_str_get_data(value, &l);
                src_len = l;
            } else {
                kv_raise_NotImplementedError(KV_ERROR_TEXT("array/bytes required on right side"));
            }
            if (is_memview(o)) {
                if (!(o->typecode & KV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
                    return KV_OBJ_NULL;
                }
                // A view can't change the size of the storage behind it, so the replacement must
                // have exactly the length of the slice.
                if (src_len != stop - start) {
                    kv_raise_ValueError(KV_ERROR_TEXT("lhs and rhs should be compatible"));
                }
                if (src_len != 0) {
                    // The source can lie in the same storage, for example another part of the same
                    // view, so the copy must allow overlap.
                    memmove(first_elem(o) + start * sz, src, src_len * sz);
                }
                return kv_const_none;
            }
            // The change in length, negative when the slice shrinks. Replacing [1:3] with 4
            // elements gives 4 - 2 = 2. The arithmetic is signed because the lengths are unsigned
            // and their difference could wrap.
            kv_int_t adjust = (kv_int_t)src_len - (kv_int_t)(stop - start);
            if (adjust > 0 && (kv_int_t)o->free < adjust) {
                bool self_source = src_obj == self_in;
                o->items = m_realloc(o->items, (o->len + (size_t)adjust) * sz);
                // Free is updated together with the storage, so the record is still consistent if
                // a later allocation fails. The final step subtracts adjust again, which leaves 0
                // spare elements.
                o->free = (size_t)adjust;
                // Resizing may move the storage, which would leave src pointing at the old block
                // when an array is assigned into itself.
                if (self_source) {
                    src = (const byte *)o->items;
                }
            }
            byte *items = (byte *)o->items;
            // Copy the source aside first when it is the target itself.
            byte small[64];
            const byte *copy_src = src;
            byte *tmp = nullptr;
            // Assigning an array into its own slice would make source and target overlap: for 3
            // elements, a[1:1] = a reads 0 to 2 and writes 1 to 3, which memcpy doesn't allow.
            // Sources of up to 64 bytes use the stack, larger ones a temporary heap block.
            if (src_obj == self_in && src_len != 0) {
                if (src_len * sz <= sizeof(small)) {
                    memcpy(small, src, src_len * sz);
                    copy_src = small;
                } else {
                    tmp = static_cast<byte *>(m_malloc(src_len * sz));
                    memcpy(tmp, src, src_len * sz);
                    copy_src = tmp;
                }
            }
            // The tail has to move before the new elements go in, because a longer replacement
            // would overwrite it. With len 5, [1:3] replaced by 4 elements moves elements 3 and 4
            // to 5 and 6. Old and new positions may overlap, hence memmove.
            if (o->len > stop) {  // an empty array may have no storage at all
                memmove(items + (stop + adjust) * sz, items + stop * sz, (o->len - stop) * sz);
            }
            if (src_len != 0) {
                memcpy(items + start * sz, copy_src, src_len * sz);
            }
            if (tmp != nullptr) {
                m_free(tmp);
            }
            // Length and spare room change by opposite amounts, so their sum stays equal to the
            // allocated element count. In the example above, len goes from 5 to 7, and a free of 8
            // becomes 6; a shrinking slice gives room back.
            o->len = (size_t)((kv_int_t)o->len + adjust);
            o->free = (size_t)((kv_int_t)o->free - adjust);
            return kv_const_none;
        }
        // Slice load.
        if (is_memview(o)) {
            // A slice's offset is stored in free, which has a limited range, so the sum is checked
            // before the new view is made.
            if (o->free + start > KV_OBJ_ARRAY_FREE_MAX) {
                kv_raise_OverflowError_varg(KV_ERROR_TEXT("memoryview offset too large"));
            }
            // Slicing a view makes another view on the same storage. The record copy brings over
            // the items pointer and the typecode with its writable flag. Slicing [3:7] of a view
            // with free 2 gives free 5 and len 4.
            kv_obj_array_t *res =
                static_cast<kv_obj_array_t *>(kv_obj_malloc_helper(sizeof(kv_obj_array_t), &kv_type_memoryview));
            *res = *o;
            res->free = o->free + start;
            res->len = stop - start;
            return KV_OBJ_FROM_PTR(res);
        }
        // Slicing a bytearray or array copies the elements, so later writes to the result don't
        // reach the original.
        kv_obj_array_t *res = array_new(o->base.type, code_of(o), stop - start);
        if (stop > start) {
            memcpy(res->items, (byte *)o->items + start * sz, (stop - start) * sz);
        }
        return KV_OBJ_FROM_PTR(res);
    }
    // The index is resolved against the object's own length before a view's offset is added. In a
    // view with free 4 and len 3, index 2 becomes element 6 of the storage.
    size_t index = kv_get_index(o->base.type, o->len, index_in, false);
    if (is_memview(o)) {
        index += o->free;
        // A store through a read-only view is answered as unsupported, as in slice assignment;
        // loads go on.
        if (value != KV_OBJ_SENTINEL && !(o->typecode & KV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return KV_OBJ_NULL;
        }
    }
    if (value == KV_OBJ_SENTINEL) {
        return kv_binary_get_val_array(code_of(o), o->items, index);
    }
    kv_binary_set_val_array(code_of(o), o->items, index, value);
    return kv_const_none;
}

// Returns 0 on success and 1 when write access to a read-only view is refused. The length is given
// in bytes, and the pointer already includes a view's offset, so users of the buffer need not know
// about free.
int array_get_buffer(kv_obj_t o_in, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    kv_obj_array_t *o = as_array(o_in);
    if (is_memview(o) && (flags & KV_BUFFER_WRITE) && !(o->typecode & KV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    bufinfo->buf = first_elem(o);
    bufinfo->len = o->len * elem_size(o);
    bufinfo->typecode = code_of(o);
    return 0;
}

// Iteration runs in the caller's iterator buffer when it offers one.
kv_obj_t array_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *self = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_obj_array_t *a = as_array(self->obj);
    // Length and items are read again at each step, so elements appended during iteration are also
    // visited, and storage that has moved is followed.
    if (self->cur < a->len) {
        size_t i = self->cur++;
        if (is_memview(a)) {
            // The offset goes into the local index; cur keeps counting from 0 so it can be
            // compared with len.
            i += a->free;
        }
        return kv_binary_get_val_array(code_of(a), a->items, i);
    }
    return KV_OBJ_NULL;
}

// The iterator refers to the array rather than to its storage. When the caller's buffer is used,
// the iterator record must fit in it, and the iterator must not outlive that buffer.
kv_obj_t array_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it =
        iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                            : static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(kv_obj_polymorph_iter_t)));
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = array_it_iternext;
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

kv_obj_t array_append_fn(kv_obj_t self_in, kv_obj_t arg) {
    return kv_obj_array_append(self_in, arg);
}
kv_obj_t array_extend_fn(kv_obj_t self_in, kv_obj_t arg) {
    return kv_obj_array_extend(self_in, arg);
}
KV_DEFINE_CONST_FUN_OBJ_2(array_append_obj, array_append_fn);
KV_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, array_extend_fn);

// Up to two further arguments are accepted but not read: the bytes are checked as UTF-8 whatever
// encoding is named, and invalid bytes raise before a string is made.
kv_obj_t bytearray_decode(size_t n_args, const kv_obj_t *args) {
    kv_obj_array_t *o = as_array(args[0]);
    if (!utf8_check((const byte *)o->items, o->len)) {
        kv_raise_msg(&kv_type_UnicodeError, KV_ERROR_TEXT("invalid UTF-8"));
    }
    (void)n_args;
    return kv_obj_new_str((const char *)o->items, o->len);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytearray_decode_obj, 1, 3, bytearray_decode);

kv_obj_t buffer_hex(size_t n_args, const kv_obj_t *args) {
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[0], &bufinfo, KV_BUFFER_READ);
    const char *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        sep = kv_obj_str_get_data(args[1], &sep_len);
    }
    size_t n = bufinfo.len;
    vstr_t vstr;
    // Each byte takes two digits, with a separator between neighbours: 3 bytes and a one-character
    // separator need 6 + 2 + 1 = 9, counting the extra byte. The test on n keeps n - 1 from
    // wrapping for empty input.
    vstr_init(&vstr, n * 2 + (n ? (n - 1) * sep_len : 0) + 1);
    static const char hexdig[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        if (i > 0 && sep_len) {
            vstr_add_strn(&vstr, sep, sep_len);
        }
        // The high four bits come first, so 0xaf is written as "af".
        byte b = ((const byte *)bufinfo.buf)[i];
        vstr_add_byte(&vstr, (byte)hexdig[b >> 4]);
        vstr_add_byte(&vstr, (byte)hexdig[b & 15]);
    }
    return kv_obj_new_str_from_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(buffer_hex_obj, 1, 2, buffer_hex);

// bytearray.fromhex is reached through the class as well as instances, so
// it takes the hex text as its only argument (a static method).
kv_obj_t bytearray_fromhex(kv_obj_t text_in) {
    size_t len;
    const byte *s = (const byte *)kv_obj_str_get_data(text_in, &len);
    vstr_t vstr;
    // Two characters make one byte and spaces only lower the total, so half the text length is an
    // upper bound. The extra 1 keeps the size above zero for empty text.
    vstr_init(&vstr, len / 2 + 1);
    size_t i = 0;
    while (i < len) {
        // Whitespace is skipped between pairs but not inside one: "ab cd" gives two bytes, while
        // "a b" raises.
        if (unichar_isspace(s[i])) {
            i++;
            continue;
        }
        // The length test comes first so that a lone last digit raises before s[i + 1] is read.
        if (i + 1 >= len || !unichar_isxdigit(s[i]) || !unichar_isxdigit(s[i + 1])) {
            kv_raise_ValueError(KV_ERROR_TEXT("non-hexadecimal number found in fromhex() arg"));
        }
        // The first digit fills the high four bits: "4f" gives 4 << 4 | 15 = 79.
        vstr_add_byte(&vstr, (byte)(unichar_xdigit_value(s[i]) << 4 | unichar_xdigit_value(s[i + 1])));
        i += 2;
    }
    // The bytearray takes its own copy of the bytes, so the work buffer can be released right
    // after.
    kv_obj_t res = kv_obj_new_bytearray(vstr.len, vstr.buf);
    vstr_clear(&vstr);
    return res;
}
KV_DEFINE_CONST_FUN_OBJ_1(bytearray_fromhex_fun_obj, bytearray_fromhex);
const kv_rom_obj_static_class_method_t bytearray_fromhex_obj = {{&kv_type_staticmethod},
                                                                KV_ROM_PTR(&bytearray_fromhex_fun_obj)};

// Makes a new view of the same bytes with another element size. Length and offset are both counted
// in elements, so both have to be converted.
kv_obj_t memoryview_cast(kv_obj_t self_in, kv_obj_t typecode_in) {
    kv_obj_array_t *self = as_array(self_in);
    size_t l;
    const char *code = kv_obj_str_get_data(typecode_in, &l);
    if (l != 1) {
        kv_raise_ValueError(KV_ERROR_TEXT("bad typecode"));
    }
    size_t new_sz = kv_binary_get_size('@', code[0], nullptr);
    size_t old_sz = elem_size(self);
    size_t n_bytes = self->len * old_sz;
    // The start offset must be divisible as well as the length. A one-byte view with free 4 and
    // len 8 becomes free 2 and len 4 for 2-byte elements; with free 3 it raises, because the start
    // would fall inside an element.
    if (n_bytes % new_sz != 0 || (self->free * old_sz) % new_sz != 0) {
        kv_raise_TypeError(KV_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    kv_obj_array_t *res =
        static_cast<kv_obj_array_t *>(kv_obj_malloc_helper(sizeof(kv_obj_array_t), &kv_type_memoryview));
    // The writable flag is carried over, so a cast neither grants nor removes write access.
    res->typecode = (byte)(code[0] | (self->typecode & KV_OBJ_ARRAY_TYPECODE_FLAG_RW));
    res->free = self->free * old_sz / new_sz;
    res->len = n_bytes / new_sz;
    res->items = self->items;
    return KV_OBJ_FROM_PTR(res);
}
KV_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

const kv_rom_map_elem_t array_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_append), KV_ROM_PTR(&array_append_obj)},
    {KV_ROM_QSTR(KV_QSTR_extend), KV_ROM_PTR(&array_extend_obj)},
};
KV_DEFINE_CONST_DICT(array_locals_dict, array_locals_table);

// A bytearray shares the byte-string methods of bytes: its record keeps
// len and items where a string keeps len and data.
static_assert(offsetof(kv_obj_array_t, len) == offsetof(kv_obj_str_t, len) &&
              offsetof(kv_obj_array_t, items) == offsetof(kv_obj_str_t, data));
const kv_rom_map_elem_t bytearray_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_append), KV_ROM_PTR(&array_append_obj)},
    {KV_ROM_QSTR(KV_QSTR_extend), KV_ROM_PTR(&array_extend_obj)},
    {KV_ROM_QSTR(KV_QSTR_decode), KV_ROM_PTR(&bytearray_decode_obj)},
    {KV_ROM_QSTR(KV_QSTR_hex), KV_ROM_PTR(&buffer_hex_obj)},
    {KV_ROM_QSTR(KV_QSTR_fromhex), KV_ROM_PTR(&bytearray_fromhex_obj)},
    {KV_ROM_QSTR(KV_QSTR_find), KV_ROM_PTR(&kv_str_find_obj)},
    {KV_ROM_QSTR(KV_QSTR_rfind), KV_ROM_PTR(&kv_str_rfind_obj)},
    {KV_ROM_QSTR(KV_QSTR_index), KV_ROM_PTR(&kv_str_index_obj)},
    {KV_ROM_QSTR(KV_QSTR_rindex), KV_ROM_PTR(&kv_str_rindex_obj)},
    {KV_ROM_QSTR(KV_QSTR_join), KV_ROM_PTR(&kv_str_join_obj)},
    {KV_ROM_QSTR(KV_QSTR_split), KV_ROM_PTR(&kv_str_split_obj)},
    {KV_ROM_QSTR(KV_QSTR_splitlines), KV_ROM_PTR(&kv_str_splitlines_obj)},
    {KV_ROM_QSTR(KV_QSTR_rsplit), KV_ROM_PTR(&kv_str_rsplit_obj)},
    {KV_ROM_QSTR(KV_QSTR_startswith), KV_ROM_PTR(&kv_str_startswith_obj)},
    {KV_ROM_QSTR(KV_QSTR_endswith), KV_ROM_PTR(&kv_str_endswith_obj)},
    {KV_ROM_QSTR(KV_QSTR_strip), KV_ROM_PTR(&kv_str_strip_obj)},
    {KV_ROM_QSTR(KV_QSTR_lstrip), KV_ROM_PTR(&kv_str_lstrip_obj)},
    {KV_ROM_QSTR(KV_QSTR_rstrip), KV_ROM_PTR(&kv_str_rstrip_obj)},
    {KV_ROM_QSTR(KV_QSTR_format), KV_ROM_PTR(&kv_str_format_obj)},
    {KV_ROM_QSTR(KV_QSTR_replace), KV_ROM_PTR(&kv_str_replace_obj)},
    {KV_ROM_QSTR(KV_QSTR_count), KV_ROM_PTR(&kv_str_count_obj)},
    {KV_ROM_QSTR(KV_QSTR_partition), KV_ROM_PTR(&kv_str_partition_obj)},
    {KV_ROM_QSTR(KV_QSTR_rpartition), KV_ROM_PTR(&kv_str_rpartition_obj)},
    {KV_ROM_QSTR(KV_QSTR_center), KV_ROM_PTR(&kv_str_center_obj)},
    {KV_ROM_QSTR(KV_QSTR_lower), KV_ROM_PTR(&kv_str_lower_obj)},
    {KV_ROM_QSTR(KV_QSTR_upper), KV_ROM_PTR(&kv_str_upper_obj)},
    {KV_ROM_QSTR(KV_QSTR_isspace), KV_ROM_PTR(&kv_str_isspace_obj)},
    {KV_ROM_QSTR(KV_QSTR_isalpha), KV_ROM_PTR(&kv_str_isalpha_obj)},
    {KV_ROM_QSTR(KV_QSTR_isdigit), KV_ROM_PTR(&kv_str_isdigit_obj)},
    {KV_ROM_QSTR(KV_QSTR_isupper), KV_ROM_PTR(&kv_str_isupper_obj)},
    {KV_ROM_QSTR(KV_QSTR_islower), KV_ROM_PTR(&kv_str_islower_obj)},
};
KV_DEFINE_CONST_DICT(bytearray_locals_dict, bytearray_locals_table);

// Views have no append or extend: those functions treat free as spare capacity, while in a view it
// is the start offset.
const kv_rom_map_elem_t memoryview_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_cast), KV_ROM_PTR(&memoryview_cast_obj)},
    {KV_ROM_QSTR(KV_QSTR_hex), KV_ROM_PTR(&buffer_hex_obj)},
};
KV_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_table);

}  // namespace

// The shared subscript handler reads the bounds of a slice and keeps no reference to it; the flag
// that allows slices on the stack depends on that.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_bytearray, KV_QSTR_bytearray,
                         KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KV_TYPE_FLAG_ITER_IS_GETITER |
                             KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, bytearray_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, getiter, array_getiter, buffer, array_get_buffer,
                         locals_dict, &bytearray_locals_dict);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_array, KV_QSTR_array, KV_TYPE_FLAG_ITER_IS_GETITER, make_new, array_make_new, print,
                         array_print, unary_op, array_unary_op, binary_op, array_binary_op, subscr, array_subscr,
                         getiter, array_getiter, buffer, array_get_buffer, locals_dict, &array_locals_dict);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_memoryview, KV_QSTR_memoryview,
                         KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KV_TYPE_FLAG_ITER_IS_GETITER |
                             KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, memoryview_make_new, unary_op, array_unary_op, binary_op, array_binary_op, subscr,
                         array_subscr, getiter, array_getiter, buffer, array_get_buffer, locals_dict,
                         &memoryview_locals_dict);

// Copies n bytes, so the caller keeps its own buffer. When n is 0, items is not read and may be
// null.
kv_obj_t kv_obj_new_bytearray(size_t n, const void *items) {
    kv_obj_array_t *o = array_new(&kv_type_bytearray, BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        memcpy(o->items, items, n);
    }
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_bytearray_of_zeros(size_t n) {
    kv_obj_array_t *o = array_new(&kv_type_bytearray, BYTEARRAY_TYPECODE, n);
    if (n != 0) {
        memset(o->items, 0, n);
    }
    return KV_OBJ_FROM_PTR(o);
}

// Takes over the caller's pointer without copying, so that memory must stay valid as long as the
// bytearray uses it. With free at 0, the first append passes the pointer to m_realloc, so memory
// that didn't come from that allocator must not be grown this way.
kv_obj_t kv_obj_new_bytearray_by_ref(size_t n, void *items) {
    kv_obj_array_t *o = static_cast<kv_obj_array_t *>(kv_obj_malloc_helper(sizeof(kv_obj_array_t), &kv_type_bytearray));
    o->typecode = BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return KV_OBJ_FROM_PTR(o);
}

// The view uses the caller's memory directly and starts at its first element. The typecode is
// stored as given, so a caller that wants a writable view includes the writable flag in it.
kv_obj_t kv_obj_new_memoryview(byte typecode, size_t nitems, void *items) {
    kv_obj_array_t *o =
        static_cast<kv_obj_array_t *>(kv_obj_malloc_helper(sizeof(kv_obj_array_t), &kv_type_memoryview));
    o->typecode = typecode;
    o->free = 0;
    o->len = nitems;
    o->items = items;
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_array_append(kv_obj_t self_in, kv_obj_t arg) {
    kv_obj_array_t *self = as_array(self_in);
    size_t sz = elem_size(self);
    // Growing by 8 elements at a time means that a run of appends reallocates once in 8 calls.
    // With len 4, storage grows to 12 elements, slots 5 to 11 are zeroed, and slot 4 receives the
    // new value below.
    if (self->free == 0) {
        constexpr size_t kGrow = 8;
        self->items = m_realloc(self->items, (self->len + kGrow) * sz);
        self->free = kGrow;
        memset((byte *)self->items + (self->len + 1) * sz, 0, (kGrow - 1) * sz);
    }
    // The value is stored before len and free change, so a value that can't be converted raises
    // and leaves the length as it was.
    kv_binary_set_val_array(code_of(self), self->items, self->len, arg);
    self->len++;
    self->free--;
    return kv_const_none;
}

kv_obj_t kv_obj_array_extend(kv_obj_t self_in, kv_obj_t arg_in) {
    kv_obj_array_t *self = as_array(self_in);
    kv_buffer_info_t arg_bufinfo;
    // Without a buffer, the argument is iterated and appended item by item; if one item raises,
    // those before it stay in the array.
    if (!kv_get_buffer(arg_in, &arg_bufinfo, KV_BUFFER_READ)) {
        kv_obj_iter_buf_t iter_buf;
        kv_obj_t it = kv_getiter(arg_in, &iter_buf);
        kv_obj_t item;
        while ((item = kv_iternext(it)) != KV_OBJ_NULL) {
            kv_obj_array_append(self_in, item);
        }
        return kv_const_none;
    }
    size_t sz = elem_size(self);
    // The argument is read as raw bytes in units of this array's element size, and a trailing
    // partial element is dropped.
    size_t count = arg_bufinfo.len / sz;
    if (self->free < count) {
        // The existing spare room is used up as part of the new size. With len 3, free 2 and 5 new
        // elements, storage becomes 8 elements and nothing is spare.
        self->items = m_realloc(self->items, (self->len + count) * sz);
        self->free = 0;
        if (self_in == arg_in) {
            // The source moved with the storage.
            kv_get_buffer(arg_in, &arg_bufinfo, KV_BUFFER_READ);
        }
    } else {
        self->free -= count;
    }
    if (count != 0) {
        // New elements go after the old ones, so extending an array with itself reads 0 to len - 1
        // and writes from len on, without overlap. The length is raised after the copy because the
        // target position depends on the old value.
        memcpy((byte *)self->items + self->len * sz, arg_bufinfo.buf, count * sz);
    }
    self->len += count;
    return kv_const_none;
}

// The array module: just the array type.
static const kv_rom_map_elem_t array_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_array)},
    {KV_ROM_QSTR(KV_QSTR_array), KV_ROM_PTR(&kv_type_array)},
};
KV_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);
// The cast only satisfies the non-const pointer field; the dictionary itself is const and must not
// be written through it.
const kv_obj_module_t kv_module_array = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&array_module_globals)};
KV_REGISTER_EXTENSIBLE_MODULE(KV_QSTR_array, kv_module_array);
