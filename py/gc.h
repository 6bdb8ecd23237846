// The collected heap: areas of 16-byte blocks with two bits of allocation
// state, a finaliser bit and a scan bit per block; mark and sweep with
// conservative scanning of the machine stack and registers.
//
// What keeps an allocation alive: a word that points to its first block, in
// a root (the machine stack and registers, the registered roots) or in a
// scanned allocation that is itself alive. A pointer into any later block,
// or past the start of the first, keeps nothing alive. So native code that
// holds only a pointer into an object's insides (the text of a short str or
// bytes lies just past its header, in the same allocation) must also hold
// the object while it reads through that pointer and allocates: strings are
// read through a kv_str_view_t (py/objstr.h), which keeps the object word
// in its frame.
#pragma once

#include "py/misc.h"

constexpr size_t KV_GC_BLOCK_BYTES = 16;
constexpr size_t KV_GC_MARK_STACK_SIZE = 64;

enum : unsigned int {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_DO_NOT_SCAN = 2,
};

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;
    size_t num_1block;
    size_t num_2block;
    size_t max_block;
    size_t max_new_split;
};

void gc_init(void *start, void *end);
void gc_add(void *start, void *end);  // a further area, its record at start
void gc_deinit();                     // runs all finalisers and frees everything
bool gc_alloc_possible();
void gc_lock();
void gc_unlock();
bool gc_is_locked();
bool gc_ptr_on_heap(const void *ptr);

void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
void gc_sweep_all();

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
size_t gc_nbytes(const void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
bool gc_has_finaliser(const void *ptr);

void gc_info(gc_info_t *info);
void gc_dump_info(const struct kv_print_t *print);

// The front end. Flags of m_malloc_helper: 2 = raise on failure, 4 = scan
// contents for pointers, 8 = finaliser.
enum : unsigned int {
    M_MALLOC_RAISE_ERROR = 2,
    M_MALLOC_COLLECT = 4,
    M_MALLOC_WITH_FINALISER = 8,
};
void *m_malloc_helper(size_t num_bytes, unsigned int flags);
void *m_malloc(size_t num_bytes);        // scanned, raises
void *m_malloc_maybe(size_t num_bytes);  // scanned, null on failure
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);  // not scanned, raises
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
KV_NORETURN void m_malloc_fail(size_t num_bytes);

// Byte counts saturate instead of wrapping: an impossible request must fail
// as one, not turn into a small allocation.
template <typename T>
static inline size_t kv_array_bytes(size_t n, size_t extra = 0) {
    if (n > (SIZE_MAX - extra) / sizeof(T)) {
        return SIZE_MAX;
    }
    return sizeof(T) * n + extra;
}
template <typename T>
static inline T *m_new(size_t n) {
    return static_cast<T *>(m_malloc(kv_array_bytes<T>(n)));
}
template <typename T>
static inline T *m_new_maybe(size_t n) {
    return static_cast<T *>(m_malloc_maybe(kv_array_bytes<T>(n)));
}
template <typename T>
static inline T *m_new0(size_t n) {
    return static_cast<T *>(m_malloc0(kv_array_bytes<T>(n)));
}
// An object with a variable tail of n elements of type V.
template <typename T, typename V>
static inline T *m_new_obj_var(size_t n) {
    return static_cast<T *>(m_malloc(kv_array_bytes<V>(n, sizeof(T))));
}
template <typename T>
static inline T *m_renew(T *p, size_t n) {
    return static_cast<T *>(m_realloc(p, kv_array_bytes<T>(n)));
}
template <typename T>
static inline void m_del(T *p) {
    m_free(p);
}

// Python stack: frames of bytecode functions in stack order.
void kv_pystack_init(void *start, void *end);
void *kv_pystack_alloc(size_t n_bytes);
void kv_pystack_free(void *ptr);
size_t kv_pystack_usage();
size_t kv_pystack_limit();

// Machine-stack depth.
void kv_stack_ctrl_init();
void kv_stack_set_top(void *top);
void kv_stack_set_limit(size_t limit);
size_t kv_stack_usage();
void kv_cstack_check();  // raises RuntimeError when too deep

// The `gc` module.
struct kv_obj_module_t;
extern const kv_obj_module_t kv_module_gc;

// A subsystem that keeps collected objects outside the heap (queues, display
// slots) names a function that reports them with gc_collect_root, once, at
// file scope after the function is declared:
//     KV_REGISTER_GC_ROOTS(fn);
// fn is `void fn()` with external linkage (not static, not in an unnamed
// namespace). The build collects these lines (tools/makeregistry.py) into
// kv_gc_root_providers, which every collection calls in turn after the
// machine stack and the interpreter state.
#define KV_REGISTER_GC_ROOTS(fn) static_assert(sizeof(static_cast<void (*)()>(fn)) != 0, "GC root registration")
// The registered providers, ended by a null entry (generated).
extern void (*const kv_gc_root_providers[])();
