// SHA-1 and SHA-256 through mbed TLS. The contexts hold no pointers, so the
// object lives on the collected heap without a finaliser.
#include "shared-bindings/hashlib/Hash.h"

#include <cstring>

bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name) {
    if (strcmp(name, "sha1") == 0) {
        self->hash_type = HASHLIB_SHA1;
        mbedtls_sha1_init(&self->sha1);
        mbedtls_sha1_starts_ret(&self->sha1);
        return true;
    }
    if (strcmp(name, "sha256") == 0) {
        self->hash_type = HASHLIB_SHA256;
        mbedtls_sha256_init(&self->sha256);
        mbedtls_sha256_starts_ret(&self->sha256, 0);  // SHA-256, not SHA-224
        return true;
    }
    return false;
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    if (self->hash_type == HASHLIB_SHA1) {
        mbedtls_sha1_update_ret(&self->sha1, data, len);
    } else {
        mbedtls_sha256_update_ret(&self->sha256, data, len);
    }
}

// Finishing destroys the running state, so it is finished from a copy kept
// aside and then put back: digest may be called again and update go on.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out) {
    if (self->hash_type == HASHLIB_SHA1) {
        mbedtls_sha1_context copy;
        mbedtls_sha1_init(&copy);
        mbedtls_sha1_clone(&copy, &self->sha1);
        mbedtls_sha1_finish_ret(&self->sha1, out);
        mbedtls_sha1_clone(&self->sha1, &copy);
        mbedtls_sha1_free(&copy);
    } else {
        mbedtls_sha256_context copy;
        mbedtls_sha256_init(&copy);
        mbedtls_sha256_clone(&copy, &self->sha256);
        mbedtls_sha256_finish_ret(&self->sha256, out);
        mbedtls_sha256_clone(&self->sha256, &copy);
        mbedtls_sha256_free(&copy);
    }
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) {
    return self->hash_type == HASHLIB_SHA1 ? 20 : 32;
}
