// The aesio module: the AES type and its constants.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/aesio/aes.h"

namespace {

// Exposes an AES cipher object to Python, with argument checks in front of the common_hal
// functions that do the work. Construction and rekeying share one key and IV check, and both
// encryption directions share one buffer check that also copies the input to the output, so the
// cipher only sees a buffer to change in place. The object's current mode decides which lengths
// are accepted, and Python can change that mode through an attribute between calls. Methods are
// handed out by the attribute handler, while the module dictionary holds the type and its
// constants.
aesio_aes_obj_t *as_aes(kv_obj_t o) {
    return KV_OBJ_TO_PTR<aesio_aes_obj_t>(o);
}

// The test runs on the full-width integer, before the cast to the enum, so a large value cannot be
// narrowed into a valid mode. The constructor and the mode attribute both come through here.
AES_MODE checked_mode(kv_obj_t mode_in) {
    kv_int_t mode = kv_obj_get_int(mode_in);
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        kv_raise_NotImplementedError_varg(KV_ERROR_TEXT("mode %d not supported"), (int)mode);
    }
    return (AES_MODE)mode;
}

// The key's bytes (16, 24 or 32 of them) and the IV's (16, or null when the
// IV is absent or not a buffer at all).
void checked_key_iv(kv_obj_t key_in, kv_obj_t iv_in, kv_buffer_info_t *key, const uint8_t **iv) {
    kv_get_buffer_raise(key_in, key, KV_BUFFER_READ);
    if (key->len != 16 && key->len != 24 && key->len != 32) {
        kv_raise_ValueError(KV_ERROR_TEXT("key must be 16, 24 or 32 bytes long"));
    }
    *iv = nullptr;
    kv_buffer_info_t ivbuf;
    // A length error is raised only for something that really is a buffer: 12 bytes fails here,
    // while an omitted IV keeps the null set above.
    if (iv_in != KV_OBJ_NULL && kv_get_buffer(iv_in, &ivbuf, KV_BUFFER_READ)) {
        if (ivbuf.len != 16) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d bytes long"), (qstr)KV_QSTR_IV, 16);
        }
        *iv = static_cast<const uint8_t *>(ivbuf.buf);
    }
}

kv_obj_t aes_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // These names index vals, so their order must match the rows of the table below, and the 5 in
    // the array and in the parse call must match the row count.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_key, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mode, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(AES_MODE_ECB)}},
        {KV_QSTR_IV, KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_counter, KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_segment_size, KV_ARG_INT, {.u_int = 8}},
    };
    kv_arg_val_t vals[5];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    kv_buffer_info_t key;
    const uint8_t *iv;
    checked_key_iv(vals[ARG_key].u_obj, vals[ARG_IV].u_obj, &key, &iv);
    AES_MODE mode = checked_mode(vals[ARG_mode].u_obj);
    kv_int_t counter = 0;
    if (vals[ARG_counter].u_obj != KV_OBJ_NULL) {
        kv_obj_get_int_maybe(vals[ARG_counter].u_obj, &counter);
    }
    // Allocated after the key, IV and mode checks, so a rejected argument raises before there is a
    // half-built object.
    auto *self = kv_obj_malloc<aesio_aes_obj_t>(type);
    common_hal_aesio_aes_construct(self, static_cast<const uint8_t *>(key.buf), (uint32_t)key.len, iv, mode,
                                   (uint32_t)counter);
    return KV_OBJ_FROM_PTR(self);
}

// args[0] is the object itself, which is why the registered count of 2 to 3 means a key and an
// optional IV. Leaving out the IV passes null, which the hal takes as zeros; the mode is not an
// argument here.
kv_obj_t aes_rekey(size_t n_args, const kv_obj_t *args) {
    kv_buffer_info_t key;
    const uint8_t *iv;
    checked_key_iv(args[1], n_args > 2 ? args[2] : KV_OBJ_NULL, &key, &iv);
    common_hal_aesio_aes_rekey(as_aes(args[0]), static_cast<const uint8_t *>(key.buf), (uint32_t)key.len, iv);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aes_rekey_obj, 2, 3, aes_rekey);

// src is copied into dest, which is then transformed in place.
uint8_t *checked_buffers(aesio_aes_obj_t *self, kv_obj_t src_in, kv_obj_t dest_in, size_t *len) {
    kv_buffer_info_t src, dest;
    if (!kv_get_buffer(src_in, &src, KV_BUFFER_READ)) {
        kv_raise_TypeError(KV_ERROR_TEXT("src must be a readable buffer"));
    }
    if (!kv_get_buffer(dest_in, &dest, KV_BUFFER_WRITE)) {
        kv_raise_TypeError(KV_ERROR_TEXT("dest must be a writable buffer"));
    }
    // Lengths are compared before the copy because memmove writes src.len bytes into dest.
    if (src.len != dest.len) {
        kv_raise_ValueError(KV_ERROR_TEXT("src and dest must be the same length"));
    }
    // ECB takes exactly one block, so 32 bytes is refused here although CBC accepts it. CTR has no
    // length rule and may end on a partial block, such as 20 bytes.
    if (self->mode == AES_MODE_ECB && src.len != 16) {
        kv_raise_ValueError(KV_ERROR_TEXT("ECB works on 16 bytes at a time"));
    }
    if (self->mode == AES_MODE_CBC && src.len % 16 != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("CBC needs a multiple of 16 bytes"));
    }
    // memmove rather than memcpy, since src and dest may be the same buffer or overlap.
    memmove(dest.buf, src.buf, src.len);
    *len = src.len;
    return static_cast<uint8_t *>(dest.buf);
}

kv_obj_t aes_encrypt_into(kv_obj_t self_in, kv_obj_t src, kv_obj_t dest) {
    size_t len;
    uint8_t *buf = checked_buffers(as_aes(self_in), src, dest, &len);
    common_hal_aesio_aes_encrypt(as_aes(self_in), buf, len);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

kv_obj_t aes_decrypt_into(kv_obj_t self_in, kv_obj_t src, kv_obj_t dest) {
    size_t len;
    uint8_t *buf = checked_buffers(as_aes(self_in), src, dest, &len);
    common_hal_aesio_aes_decrypt(as_aes(self_in), buf, len);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

// A null dest[0] means a read, and the answer goes into dest[0]. Otherwise a non-null dest[1] is
// the value to store, and clearing dest[0] reports the store as done. A delete matches neither
// branch and leaves both slots as they were.
void aes_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    aesio_aes_obj_t *self = as_aes(self_in);
    if (attr == KV_QSTR_mode) {
        if (dest[0] == KV_OBJ_NULL) {
            dest[0] = KV_OBJ_NEW_SMALL_INT(self->mode);
        } else if (dest[1] != KV_OBJ_NULL) {
            common_hal_aesio_aes_set_mode(self, checked_mode(dest[1]));
            dest[0] = KV_OBJ_NULL;
        }
        return;
    }
    if (dest[0] != KV_OBJ_NULL) {
        return;
    }
    const kv_obj_t meth = attr == KV_QSTR_encrypt_into   ? KV_OBJ_FROM_PTR(&aes_encrypt_into_obj)
                          : attr == KV_QSTR_decrypt_into ? KV_OBJ_FROM_PTR(&aes_decrypt_into_obj)
                          : attr == KV_QSTR_rekey        ? KV_OBJ_FROM_PTR(&aes_rekey_obj)
                                                         : KV_OBJ_NULL;
    // Filling both slots returns the function together with its object, so the call receives self
    // as its first argument. An unknown name leaves dest untouched.
    if (meth != KV_OBJ_NULL) {
        dest[0] = meth;
        dest[1] = self_in;
    }
}

const kv_rom_obj_tuple_t key_size_tuple = {
    {&kv_type_tuple}, 3, {KV_OBJ_NEW_SMALL_INT(16), KV_OBJ_NEW_SMALL_INT(24), KV_OBJ_NEW_SMALL_INT(32)}};

const kv_rom_map_elem_t aesio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_aesio)},
    {KV_ROM_QSTR(KV_QSTR_AES), KV_ROM_PTR(&aesio_aes_type)},
    {KV_ROM_QSTR(KV_QSTR_MODE_ECB), KV_ROM_INT(AES_MODE_ECB)},
    {KV_ROM_QSTR(KV_QSTR_MODE_CBC), KV_ROM_INT(AES_MODE_CBC)},
    {KV_ROM_QSTR(KV_QSTR_MODE_CTR), KV_ROM_INT(AES_MODE_CTR)},
    {KV_ROM_QSTR(KV_QSTR_block_size), KV_ROM_INT(16)},
    {KV_ROM_QSTR(KV_QSTR_key_size), KV_ROM_PTR(&key_size_tuple)},
};
KV_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, KV_QSTR_AES, KV_TYPE_FLAG_NONE, make_new, aes_make_new, attr, aes_attr);

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// gives the module external linkage.
extern const kv_obj_module_t kv_module_aesio;
const kv_obj_module_t kv_module_aesio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&aesio_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_aesio, kv_module_aesio);
