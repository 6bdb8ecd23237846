// The single interpreter state. Its layout matters: the collector scans the
// thread part from dict_locals on and the vm part up to (not including) the
// interned-string chunk fields as roots.
#pragma once

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"

struct kv_state_mem_area_t {
    kv_state_mem_area_t *next;
    byte *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    byte *gc_finaliser_table_start;
    byte *gc_collect_table_start;
    byte *gc_pool_start;
    byte *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};

struct kv_state_mem_t {
    kv_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[KV_GC_MARK_STACK_SIZE];
    kv_state_mem_area_t *gc_area_stack[KV_GC_MARK_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    kv_state_mem_area_t *gc_last_free_area;
};

enum kv_warnings_action_t : uint8_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

struct kv_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    byte *pystack_start;
    byte *pystack_end;
    byte *pystack_cur;
    uint16_t gc_lock_depth;

    // Roots start here.
    kv_obj_dict_t *dict_locals;
    kv_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile kv_obj_t kv_pending_exception;
    kv_obj_t stop_iteration_arg;
    kv_warnings_action_t warnings_action;
};

constexpr size_t KV_READLINE_HIST_SIZE = 8;
struct kv_vfs_mount_t;

struct kv_state_vm_t {
    // Roots: from here up to vfs_mount_table (inclusive).
    const qstr_pool_t *last_pool;
    void *m_tracked_head;
    kv_obj_traceback_t *kv_emergency_traceback_obj;
    kv_obj_exception_t *kv_emergency_exception_obj;
    kv_obj_exception_t kv_kbd_exception;
    kv_obj_exception_t kv_reload_exception;
    kv_obj_dict_t kv_loaded_modules_dict;
    kv_obj_dict_t dict_main;
    kv_obj_dict_t *kv_module_builtins_override_dict;
    kv_obj_t cwd_path;
    const char *readline_hist[KV_READLINE_HIST_SIZE];
    kv_obj_list_t kv_sys_argv_obj;
    kv_obj_t sys_mutable[1];  // sys.path
    // The VM's method cache: (class, name, function) triples. Roots, so that
    // a cached class stays alive and its address never names another class.
    kv_obj_t vm_method_cache[3 * 128];
    kv_vfs_mount_t *vfs_cur;
    kv_vfs_mount_t *vfs_mount_table;
    // Scanned separately, together with the mount table pointer above.
    byte *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    uint8_t kv_optimise_value;
};

struct kv_state_ctx_t {
    kv_state_thread_t thread;
    kv_state_vm_t vm;
    kv_state_mem_t mem;
};

extern kv_state_ctx_t kv_state_ctx;

#define KV_STATE_VM(x) (kv_state_ctx.vm.x)
#define KV_STATE_MEM(x) (kv_state_ctx.mem.x)
#define KV_STATE_THREAD(x) (kv_state_ctx.thread.x)
#define KV_STATE_MAIN_THREAD(x) (kv_state_ctx.thread.x)

static inline kv_obj_dict_t *kv_locals_get() {
    return KV_STATE_THREAD(dict_locals);
}
static inline void kv_locals_set(kv_obj_dict_t *d) {
    KV_STATE_THREAD(dict_locals) = d;
}
static inline kv_obj_dict_t *kv_globals_get() {
    return KV_STATE_THREAD(dict_globals);
}
static inline void kv_globals_set(kv_obj_dict_t *d) {
    KV_STATE_THREAD(dict_globals) = d;
}
