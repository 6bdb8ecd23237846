// The machine-stack depth check. Recursion in the interpreter (calls,
// printing, iteration, sorting) is bounded by stack_limit bytes below
// stack_top so that a runaway program gets RuntimeError instead of
// overwriting whatever lies below the stack.
#include "py/gc.h"
#include "py/runtime.h"

KV_ALWAYSINLINE static inline char *stack_position() {
    return static_cast<char *>(__builtin_frame_address(0));
}

// A provisional top: the caller's frame. The supervisor replaces it with the
// thread's real stack top and limit.
__attribute__((noinline)) void kv_stack_ctrl_init() {
    KV_STATE_THREAD(stack_top) = stack_position();
    KV_STATE_THREAD(stack_limit) = 0;
}

void kv_stack_set_top(void *top) {
    KV_STATE_THREAD(stack_top) = static_cast<char *>(top);
}

void kv_stack_set_limit(size_t limit) {
    KV_STATE_THREAD(stack_limit) = limit;
}

size_t kv_stack_usage() {
    return static_cast<size_t>(KV_STATE_THREAD(stack_top) - stack_position());
}

// A limit of 0 means no limit has been set yet.
void kv_cstack_check() {
    size_t limit = KV_STATE_THREAD(stack_limit);
    if (limit != 0 && static_cast<size_t>(KV_STATE_THREAD(stack_top) - stack_position()) >= limit) {
        kv_raise_recursion_depth();
    }
}
