// The portable part of non-local return: linking buffers, the jump-callback
// stack and the unwinding that precedes the register restore.
#include "py/nlr.h"

#include "py/kvport.h"
#include "py/state.h"

// Referenced only from nlr_push's assembly: kept for link-time optimisation.
extern "C" __attribute__((used)) unsigned int nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = KV_STATE_THREAD(nlr_top);
    nlr->pystack = KV_STATE_THREAD(pystack_cur);
    KV_STATE_THREAD(nlr_top) = nlr;
    return 0;
}

extern "C" void nlr_pop() {
    KV_STATE_THREAD(nlr_top) = KV_STATE_THREAD(nlr_top)->prev;
}

extern "C" void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = KV_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    KV_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *top = KV_STATE_THREAD(nlr_jump_callback_top);
    KV_STATE_THREAD(nlr_jump_callback_top) = top->prev;
    if (run_callback) {
        top->fun(top);
    }
}

// Nodes registered after the buffer was pushed live in deeper frames, that
// is at lower addresses (the machine stack grows down).
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top;
    while ((top = KV_STATE_THREAD(nlr_jump_callback_top)) != nullptr &&
           reinterpret_cast<uintptr_t>(top) < reinterpret_cast<uintptr_t>(nlr)) {
        KV_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
    }
}

nlr_buf_t *nlr_jump_unwind(void *val) {
    nlr_buf_t *top = KV_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    KV_STATE_THREAD(pystack_cur) = static_cast<byte *>(top->pystack);
    KV_STATE_THREAD(nlr_top) = top->prev;
    return top;
}
