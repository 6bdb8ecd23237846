// Decompression into a heap buffer that grows in 256-byte steps; the
// decoder's back references read the output itself, so no window is kept.
#include "shared-bindings/zlib/__init__.h"

#include "lib/inflate/inflate.h"
#include "py/gc.h"
#include "py/runtime.h"

kv_obj_t common_hal_zlib_decompress(kv_obj_t data, kv_int_t wbits) {
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(data, &bufinfo, KV_BUFFER_READ);
    inflate_container_t container = wbits >= 16 ? INFLATE_GZIP : wbits < 0 ? INFLATE_RAW : INFLATE_ZLIB;
    // Neither block holds object pointers the collector must follow: the
    // state points only at the input (kept alive by the caller's argument)
    // and at the output, which this frame holds as well.
    auto *state = static_cast<inflate_state_t *>(m_malloc_without_collect(sizeof(inflate_state_t)));
    inflate_init(state, container, static_cast<const uint8_t *>(bufinfo.buf), bufinfo.len);
    size_t size = (bufinfo.len + 15) & ~(size_t)15;
    uint8_t *out = static_cast<uint8_t *>(m_malloc_without_collect(size));
    inflate_result_t r;
    for (;;) {
        inflate_set_output(state, out, size);
        r = inflate_run(state);
        if (r != INFLATE_NEED_OUTPUT) {
            break;
        }
        // A failed growth raises MemoryError; both blocks become garbage.
        out = static_cast<uint8_t *>(m_realloc(out, size + 256));
        size += 256;
    }
    size_t len = state->out_len;
    m_free(state);
    if (r < 0) {
        m_free(out);
        kv_raise_type_arg(&kv_type_ValueError, KV_OBJ_NEW_SMALL_INT(r));
    }
    if (len == 0) {
        m_free(out);
        return kv_obj_new_bytearray(0, nullptr);
    }
    out = static_cast<uint8_t *>(m_realloc(out, len));
    return kv_obj_new_bytearray_by_ref(len, out);
}
