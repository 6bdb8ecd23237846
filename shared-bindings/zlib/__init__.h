// zlib: decompression of zlib, gzip and raw DEFLATE data.
#pragma once

#include "py/obj.h"

// wbits: 16 or more for gzip, negative for raw DEFLATE, otherwise zlib.
// Returns a bytearray; a decoder error raises ValueError(code).
kv_obj_t common_hal_zlib_decompress(kv_obj_t data, kv_int_t wbits);
