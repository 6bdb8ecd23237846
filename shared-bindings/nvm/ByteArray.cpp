// nvm.ByteArray: len(), byte and slice reads and writes.
#include "shared-bindings/nvm/ByteArray.h"

#include "py/binary.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Makes the non-volatile array behave like a Python sequence of bytes. Length and truth come from
// one handler, indexing and slicing from another, and both reach the flash through the port's
// common_hal calls. Those calls leave bounds to the caller, so an index or slice is first resolved
// against the array's length. Slice sources are checked for type, element size and length before a
// write.
const nvm_bytearray_obj_t *as_nvm(kv_obj_t self_in) {
    return KV_OBJ_TO_PTR<const nvm_bytearray_obj_t>(self_in);
}

kv_obj_t nvm_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    uint32_t len = common_hal_nvm_bytearray_get_length(as_nvm(self_in));
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(len != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)len);
        default:
            return KV_OBJ_NULL;
    }
}

// The source of a slice store: the bytes of an array, bytearray, memoryview
// or bytes object, one byte per element.
const uint8_t *slice_source(kv_obj_t value, size_t *len) {
    if (!kv_obj_is_type(value, &kv_type_array) && !kv_obj_is_type(value, &kv_type_bytearray) &&
        !kv_obj_is_type(value, &kv_type_memoryview) && !kv_obj_is_type(value, &kv_type_bytes)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("array/bytes required on right side"));
    }
    kv_buffer_info_t info;
    kv_get_buffer_raise(value, &info, KV_BUFFER_READ);
    // Element size must be 1 so that the buffer length in bytes equals the element count; an array
    // of 16-bit values is refused.
    if (kv_binary_get_size('@', (char)info.typecode, nullptr) != 1) {
        kv_raise_ValueError(KV_ERROR_TEXT("Array values should be single bytes."));
    }
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

// value selects the operation: null deletes, the sentinel loads, and anything else is stored.
kv_obj_t nvm_subscr(kv_obj_t self_in, kv_obj_t index_in, kv_obj_t value) {
    if (value == KV_OBJ_NULL) {
        return KV_OBJ_NULL;  // deletion is unsupported
    }
    const nvm_bytearray_obj_t *self = as_nvm(self_in);
    uint32_t total = common_hal_nvm_bytearray_get_length(self);
    if (kv_obj_is_type(index_in, &kv_type_slice)) {
        kv_bound_slice_t slice;
        if (!kv_seq_get_fast_slice_indexes(total, index_in, &slice)) {
            kv_raise_NotImplementedError(KV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        uint32_t start = (uint32_t)slice.start;
        // Bounds that cross give an empty slice rather than a huge unsigned length: start 5 and
        // stop 2 yield 0.
        uint32_t len = slice.stop > slice.start ? (uint32_t)(slice.stop - slice.start) : 0;
        if (value == KV_OBJ_SENTINEL) {
            uint8_t *items = m_new<uint8_t>(len);
            if (len != 0) {
                common_hal_nvm_bytearray_get_bytes(self, start, len, items);
            }
            // The new bytearray takes over items without copying. It is a snapshot, so changing it
            // does not change the flash.
            return kv_obj_new_bytearray_by_ref(len, items);
        }
        size_t src_len;
        const uint8_t *src = slice_source(value, &src_len);
        // A store cannot resize the array, so nvm[0:4] takes exactly 4 bytes.
        if (src_len != len) {
            kv_raise_ValueError(KV_ERROR_TEXT("Slice and value different lengths."));
        }
        if (len != 0) {
            common_hal_nvm_bytearray_set_bytes(self, start, src, len);
        }
        return kv_const_none;
    }
    // A negative index counts from the end, and one outside the array raises, so the one-byte
    // calls below stay in bounds.
    size_t index = kv_get_index(&nvm_bytearray_type, total, index_in, false);
    if (value == KV_OBJ_SENTINEL) {
        uint8_t b;
        common_hal_nvm_bytearray_get_bytes(self, (uint32_t)index, 1, &b);
        return KV_OBJ_NEW_SMALL_INT(b);
    }
    kv_int_t v = kv_obj_get_int(value);
    if (v < 0 || v > 255) {
        kv_raise_ValueError(KV_ERROR_TEXT("Array values should be single bytes."));
    }
    uint8_t b = (uint8_t)v;
    common_hal_nvm_bytearray_set_bytes(self, (uint32_t)index, &b, 1);
    return kv_const_none;
}

}  // namespace

// No make_new is given, so scripts cannot construct a ByteArray.
KV_DEFINE_CONST_OBJ_TYPE(nvm_bytearray_type, KV_QSTR_ByteArray, KV_TYPE_FLAG_NONE, unary_op, nvm_unary_op, subscr,
                         nvm_subscr);
