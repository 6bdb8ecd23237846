// random: the Yasmarang generator with fixed state words.
#pragma once

#include "py/obj.h"

void shared_modules_random_seed(kv_uint_t seed);
kv_uint_t shared_modules_random_getrandbits(uint8_t bits);  // 1..32
// An integer in the range (start, stop, step); the range is not empty.
kv_int_t shared_modules_random_randrange(kv_int_t start, kv_int_t stop, kv_int_t step);
kv_float_t shared_modules_random_random();
kv_float_t shared_modules_random_uniform(kv_float_t a, kv_float_t b);
