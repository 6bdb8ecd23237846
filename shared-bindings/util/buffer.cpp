/*
 * Turns an element range on a Python buffer into a byte pointer and lengths, pointing into the
 * object's own memory without copying it.
 */
#include "shared-bindings/util/buffer.h"

#include "py/binary.h"
#include "py/runtime.h"

slice_bytes_t buffer_slice(kv_obj_t obj, kv_int_t start, kv_int_t end, bool write) {
    kv_buffer_info_t info;
    kv_get_buffer_raise(obj, &info, write ? KV_BUFFER_WRITE : KV_BUFFER_READ);
    size_t stride = kv_binary_get_size('@', char(info.typecode), nullptr);
    if (stride == 0) {
        stride = 1;
    }
    kv_int_t n = kv_int_t(info.len / stride);
    if (start < 0) {
        start += n;
    }
    if (end < 0) {
        end += n;
    }
    // With n = 10, start -3 and end 20 become 7 and 10, three elements; an end before start gives
    // an empty slice, not an error.
    start = start < 0 ? 0 : start > n ? n : start;
    end = end < start ? start : end > n ? n : end;
    slice_bytes_t s;
    s.buf = static_cast<uint8_t *>(info.buf) + size_t(start) * stride;
    s.elements = size_t(end - start);
    s.len = s.elements * stride;
    return s;
}
