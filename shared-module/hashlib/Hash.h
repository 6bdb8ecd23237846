// The hash object's state: an mbed TLS SHA-1 or SHA-256 context.
#pragma once

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "py/obj.h"

enum : uint8_t {
    HASHLIB_SHA1 = 2,
    HASHLIB_SHA256 = 4,
};

struct hashlib_hash_obj_t {
    kv_obj_base_t base;
    union {
        mbedtls_sha1_context sha1;
        mbedtls_sha256_context sha256;
    };
    uint8_t hash_type;
};
