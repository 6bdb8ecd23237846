// The Python stack: a fixed region in which bytecode frames are allocated
// and freed in stack order. Freeing a frame frees everything above it.
#include <cassert>

#include "py/gc.h"
#include "py/runtime.h"

constexpr size_t PYSTACK_ALIGN = 8;

void kv_pystack_init(void *start, void *end) {
    KV_STATE_THREAD(pystack_start) = static_cast<byte *>(start);
    KV_STATE_THREAD(pystack_end) = static_cast<byte *>(end);
    KV_STATE_THREAD(pystack_cur) = static_cast<byte *>(start);
}

void *kv_pystack_alloc(size_t n_bytes) {
    byte *cur = KV_STATE_THREAD(pystack_cur);
    size_t remaining = static_cast<size_t>(KV_STATE_THREAD(pystack_end) - cur);
    // Compared as a remaining size, before rounding, so that no request can
    // wrap around.
    if (n_bytes > remaining || ((n_bytes + PYSTACK_ALIGN - 1) & ~(PYSTACK_ALIGN - 1)) > remaining) {
        kv_raise_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("pystack exhausted"));
    }
    KV_STATE_THREAD(pystack_cur) = cur + ((n_bytes + PYSTACK_ALIGN - 1) & ~(PYSTACK_ALIGN - 1));
    return cur;
}

void kv_pystack_free(void *ptr) {
    byte *p = static_cast<byte *>(ptr);
    assert(p >= KV_STATE_THREAD(pystack_start) && p <= KV_STATE_THREAD(pystack_cur));
    KV_STATE_THREAD(pystack_cur) = p;
}

size_t kv_pystack_usage() {
    return static_cast<size_t>(KV_STATE_THREAD(pystack_cur) - KV_STATE_THREAD(pystack_start));
}

size_t kv_pystack_limit() {
    return static_cast<size_t>(KV_STATE_THREAD(pystack_end) - KV_STATE_THREAD(pystack_start));
}
