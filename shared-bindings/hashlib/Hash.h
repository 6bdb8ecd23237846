// hashlib.Hash: a running SHA-1 or SHA-256 computation.
#pragma once

#include "py/obj.h"
#include "shared-module/hashlib/Hash.h"

extern const kv_obj_type_t hashlib_hash_type;

// name: "sha1" or "sha256"; false for any other (the caller raises).
bool common_hal_hashlib_new(hashlib_hash_obj_t *self, const char *name);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// Writes digest_size bytes; the running state is kept.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out);
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
