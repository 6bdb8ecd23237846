// The modes over mbed TLS's block cipher. CBC keeps its chaining block
// between calls; CTR keeps its counter but starts every call with a fresh
// keystream block (bytes left over at the end of a call are dropped).
#include "shared-bindings/aesio/aes.h"

#include <cstring>

// Replaces key and chaining block but leaves mode and counter alone. Both cipher contexts must
// already be initialised, because they are freed first. Without an iv the block stays zero from
// the memset; an iv must have 16 bytes.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_len, const uint8_t *iv) {
    AES_ctx *ctx = &self->ctx;
    // Freeing has to precede the memset, which would wipe whatever the contexts still hold.
    mbedtls_aes_free(&ctx->enc);
    mbedtls_aes_free(&ctx->dec);
    memset(ctx, 0, sizeof(*ctx));
    mbedtls_aes_init(&ctx->enc);
    mbedtls_aes_init(&ctx->dec);
    // mbed TLS takes the key size in bits: 16 bytes become 128.
    mbedtls_aes_setkey_enc(&ctx->enc, key, key_len * 8);
    mbedtls_aes_setkey_dec(&ctx->dec, key, key_len * 8);
    ctx->KeyLength = key_len;
    // A 32-byte key gives Nk = 8 words and Nr = 14 rounds.
    ctx->Nk = (uint8_t)(key_len / 4);
    ctx->Nr = (uint8_t)(ctx->Nk + 6);
    if (iv != nullptr) {
        memcpy(ctx->Iv, iv, 16);
    }
}

void common_hal_aesio_aes_construct(aesio_aes_obj_t *self, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                                    AES_MODE mode, uint32_t counter) {
    // A new object's contexts hold nothing that mbedtls_aes_free could work on, so they are
    // initialised before rekey frees them.
    mbedtls_aes_init(&self->ctx.enc);
    mbedtls_aes_init(&self->ctx.dec);
    common_hal_aesio_aes_rekey(self, key, key_len, iv);
    self->mode = mode;
    self->counter = counter;
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, AES_MODE mode) {
    // Key and Iv stay as they are, so the new mode carries on from the current block.
    self->mode = mode;
}

namespace {

void xor_block(uint8_t *dst, const uint8_t *src) {
    for (int i = 0; i < 16; i++) {
        dst[i] ^= src[i];
    }
}

void ctr_xcrypt(AES_ctx *ctx, uint8_t *buf, size_t len) {
    uint8_t keystream[16];
    // Starting at 16 forces a new keystream block for the first byte. A 20-byte call uses two
    // counter blocks and drops 12 bytes, so a message split over calls matches a single call only
    // if each part but the last is a multiple of 16.
    size_t used = 16;
    for (size_t i = 0; i < len; i++) {
        if (used == 16) {
            // The counter is encrypted before it is raised, so the first block uses the iv itself.
            mbedtls_aes_crypt_ecb(&ctx->enc, MBEDTLS_AES_ENCRYPT, ctx->Iv, keystream);
            // The counter block is one 128-bit big-endian number.
            for (int b = 15; b >= 0 && ++ctx->Iv[b] == 0; b--) {
            }
            used = 0;
        }
        buf[i] ^= keystream[used++];
    }
}

}  // namespace

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    AES_ctx *ctx = &self->ctx;
    switch (self->mode) {
        case AES_MODE_ECB:
            // ECB handles one 16-byte block per call and does not read len.
            mbedtls_aes_crypt_ecb(&ctx->enc, MBEDTLS_AES_ENCRYPT, buf, buf);
            break;
        case AES_MODE_CBC:
            // Works in whole blocks, so len must be a multiple of 16.
            for (size_t i = 0; i < len; i += 16) {
                xor_block(buf + i, ctx->Iv);
                mbedtls_aes_crypt_ecb(&ctx->enc, MBEDTLS_AES_ENCRYPT, buf + i, buf + i);
                memcpy(ctx->Iv, buf + i, 16);
            }
            break;
        case AES_MODE_CTR:
            ctr_xcrypt(ctx, buf, len);
            break;
    }
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, uint8_t *buf, size_t len) {
    AES_ctx *ctx = &self->ctx;
    switch (self->mode) {
        case AES_MODE_ECB:
            mbedtls_aes_crypt_ecb(&ctx->dec, MBEDTLS_AES_DECRYPT, buf, buf);
            break;
        case AES_MODE_CBC:
            for (size_t i = 0; i < len; i += 16) {
                uint8_t kept[16];
                // Decryption overwrites the ciphertext in place, yet the next block is chained to
                // it, so a copy is kept.
                memcpy(kept, buf + i, 16);
                mbedtls_aes_crypt_ecb(&ctx->dec, MBEDTLS_AES_DECRYPT, buf + i, buf + i);
                xor_block(buf + i, ctx->Iv);
                memcpy(ctx->Iv, kept, 16);
            }
            break;
        case AES_MODE_CTR:
            // XOR with the same keystream undoes itself, so CTR decrypts with the encrypting
            // routine and the enc schedule.
            ctr_xcrypt(ctx, buf, len);
            break;
    }
}
