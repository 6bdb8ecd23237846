// aesio.AES: AES in ECB, CBC and CTR modes.
#pragma once

#include "shared-module/aesio/aes.h"

extern const kv_obj_type_t aesio_aes_type;

// key: 16, 24 or 32 bytes; iv: 16 bytes, or null for zeros.
void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                                    AES_MODE mode, uint32_t counter);
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_len, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode);
// Transform buf in place; its length suits the mode (checked by the caller).
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len);
