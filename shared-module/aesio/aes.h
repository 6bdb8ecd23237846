// The AES object's state: mbed TLS key schedules for both directions and
// the chaining (CBC) or counter (CTR) block.
#pragma once

#include <mbedtls/aes.h>

#include "py/obj.h"

enum AES_MODE : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct AES_ctx {
    // Each schedule points into itself: the object must never be copied.
    mbedtls_aes_context enc;
    mbedtls_aes_context dec;
    uint8_t Iv[16];
    uint32_t KeyLength;
    uint8_t Nr;  // rounds: 10, 12 or 14
    uint8_t Nk;  // key words: 4, 6 or 8
};

struct aesio_aes_obj_t {
    kv_obj_base_t base;
    AES_ctx ctx;
    AES_MODE mode;
    uint32_t counter;  // kept from the constructor; no operation reads it
};
