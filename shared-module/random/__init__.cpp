// The Yasmarang generator. Its four state words are module-wide and start
// from fixed values; a generator that was never seeded takes its pad from
// the hardware random source, or from the millisecond clock when the port
// has none.
#include "shared-bindings/random/__init__.h"

#include "shared-bindings/time/__init__.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t YASMARANG_UNSEEDED = 0xeda4baba;
uint32_t yasmarang_pad = YASMARANG_UNSEEDED;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;

inline uint32_t rotl(uint32_t x, unsigned k) {
    return (x << k) | (x >> (32 - k));
}
inline uint32_t rotr(uint32_t x, unsigned k) {
    return (x >> k) | (x << (32 - k));
}

uint32_t yasmarang() {
    if (yasmarang_pad == YASMARANG_UNSEEDED) {
        uint8_t b[4];
        if (common_hal_os_urandom(b, 4)) {
            yasmarang_pad = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
        } else {
            yasmarang_pad = (uint32_t)supervisor_ticks_ms64();
        }
    }
    uint32_t t = yasmarang_pad + yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = rotl(t, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotr(yasmarang_pad, 1);
    yasmarang_dat = (uint8_t)(yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1);
    return yasmarang_pad ^ (yasmarang_d << 5) ^ (yasmarang_pad >> 18) ^ ((uint32_t)yasmarang_dat << 1);
}

}  // namespace

void shared_modules_random_seed(kv_uint_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

kv_uint_t shared_modules_random_getrandbits(uint8_t bits) {
    uint32_t r = yasmarang();
    return bits >= 32 ? r : r & ((1u << bits) - 1);
}

kv_int_t shared_modules_random_randrange(kv_int_t start, kv_int_t stop, kv_int_t step) {
    // In 64 bits: the bounds are small integers, their sums are not.
    int64_t n = step > 0 ? ((int64_t)stop + step - start - 1) / step : ((int64_t)stop + step - start + 1) / step;
    uint32_t mask = 1;
    while ((int64_t)mask < n) {
        mask = (mask << 1) | 1;
    }
    uint32_t v;
    do {
        v = yasmarang() & mask;
    } while ((int64_t)v >= n);
    return (kv_int_t)(start + (int64_t)step * v);
}

// The low 23 bits as the mantissa of a float in [1, 2), less one.
kv_float_t shared_modules_random_random() {
    uint32_t bits = 0x3f800000u | (yasmarang() & 0x7fffffu);
    float f;
    memcpy(&f, &bits, 4);
    return f - 1.0f;
}

kv_float_t shared_modules_random_uniform(kv_float_t a, kv_float_t b) {
    return (b - a) * shared_modules_random_random() + a;
}
