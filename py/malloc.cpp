// The allocation front end over the collected heap. The raising forms turn
// a failed allocation into MemoryError; the _maybe forms return null.
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"

void *m_malloc_helper(size_t num_bytes, unsigned int flags) {
    unsigned int alloc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        alloc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        alloc_flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    void *p = gc_alloc(num_bytes, alloc_flags);
    if (p == nullptr && num_bytes > 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}

// Every allocation is zeroed already.
void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *p = gc_realloc(ptr, new_num_bytes, true);
    if (p == nullptr && new_num_bytes > 0) {
        m_malloc_fail(new_num_bytes);
    }
    return p;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

// The exception is built by routines that never raise themselves: the
// heap is exhausted (or locked) here, so a raising string builder would fail
// again and recurse.
void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        nlr_raise(
            kv_obj_new_exception_msg(&kv_type_MemoryError, KV_ERROR_TEXT("memory allocation failed, heap is locked")));
    }
    nlr_raise(kv_obj_new_exception_msg_varg(
        &kv_type_MemoryError, KV_ERROR_TEXT("memory allocation failed, allocating %u bytes"), (unsigned)num_bytes));
}
