// bytearray, array.array and memoryview: one layout, one set of slots.
#pragma once

#include "py/obj.h"

// For a memoryview, bit 7 of typecode is the writable flag and free is the
// offset (in elements) of the view's first element from items.
constexpr byte KV_OBJ_ARRAY_TYPECODE_FLAG_RW = 0x80;
constexpr size_t KV_OBJ_ARRAY_FREE_MAX = 0xffffff;

struct kv_obj_array_t {
    kv_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len;
    void *items;
};
static_assert(sizeof(kv_obj_array_t) == 16);

kv_obj_t kv_obj_new_bytearray_of_zeros(size_t n);
kv_obj_t kv_obj_array_append(kv_obj_t self_in, kv_obj_t arg);
kv_obj_t kv_obj_array_extend(kv_obj_t self_in, kv_obj_t arg_in);

extern const kv_obj_module_t kv_module_array;
