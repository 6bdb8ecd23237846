// The binary value codec shared by array, memoryview, struct and drivers.
#pragma once

#include "py/obj.h"

// Element code of a bytearray (unsigned byte, never written by users).
constexpr char BYTEARRAY_TYPECODE = 1;

// Size of one element of the given code in the given order ('@' native and
// aligned, '<' and '>' standard with alignment 1); raises ValueError for a
// bad code or order. *palign (may be null) receives the alignment.
size_t kv_binary_get_size(char struct_type, char val_type, size_t *palign);

kv_obj_t kv_binary_get_val_array(char typecode, void *p, size_t index);
void kv_binary_set_val_array(char typecode, void *p, size_t index, kv_obj_t val_in);
void kv_binary_set_val_array_from_int(char typecode, void *p, size_t index, kv_int_t val);

kv_obj_t kv_binary_get_val(char struct_type, char val_type, byte *p_base, byte **ptr);
void kv_binary_set_val(char struct_type, char val_type, kv_obj_t val_in, byte *p_base, byte **ptr);

long long kv_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
void kv_binary_set_int(size_t val_sz, bool big_endian, byte *dest, kv_uint_t val);

// IEEE half precision.
float kv_binary_half_to_float(uint16_t hf);
uint16_t kv_binary_float_to_half(float f);
