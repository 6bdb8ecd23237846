// Buffer slices given as start/end in elements of the buffer's type.
#pragma once

#include "py/obj.h"

struct slice_bytes_t {
    uint8_t *buf;
    size_t len;  // in bytes
    size_t elements;
};

// The buffer of obj (readable, or writable when write) cut to [start, end)
// elements, the bounds normalised as sequence slices are (negative from the
// end, clamped to the buffer).
slice_bytes_t buffer_slice(kv_obj_t obj, kv_int_t start, kv_int_t end, bool write);
