// Non-local return: the exception mechanism. nlr_push saves the callee-saved
// registers and links the buffer; nlr_jump unwinds to the newest buffer and
// makes its nlr_push return 1 with ret_val set.
//
// Invariant: no object with a destructor may live in a frame between an
// nlr_push and a jump through it.
#pragma once

#include "py/kvconfig.h"
#include "py/misc.h"

// AddressSanitizer must hear of every jump that abandons frames (GCC and
// clang announce it differently).
#if defined(__SANITIZE_ADDRESS__)
#define KV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ASAN 1
#endif
#endif
#ifndef KV_ASAN
#define KV_ASAN 0
#endif

#if defined(__i386__)
// regs[0] = return address (eip), then ebx, esi, edi, ebp, and the stack
// pointer as it is after nlr_push returns.
constexpr int KV_NLR_REG_COUNT = 6;
#elif defined(__thumb__) || defined(__arm__)
// regs[0] = return address (lr), regs[1..8] = r4-r11, regs[9] = sp.
constexpr int KV_NLR_REG_COUNT = 10;
#endif

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;  // the exception object word
    void *regs[KV_NLR_REG_COUNT];
    void *pystack;  // Python-stack position restored on a jump
};
// The assembly parts address the fields by these offsets.
static_assert(offsetof(nlr_buf_t, prev) == 0 && offsetof(nlr_buf_t, ret_val) == 4);
static_assert(offsetof(nlr_buf_t, regs) == 8);

// Callbacks run when a jump passes the frame that registered them.
struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

extern "C" {
// Returns 0 when the buffer is pushed, 1 when a jump arrives.
unsigned int nlr_push(nlr_buf_t *nlr) __attribute__((returns_twice));
unsigned int nlr_push_tail(nlr_buf_t *top);
void nlr_pop();
KV_NORETURN void nlr_jump(void *val);
KV_NORETURN void nlr_jump_fail(void *val);  // no handler: fatal
}

// Callback nodes live in the registering frame; fun receives the node's
// address (embed the node first in a larger record to pass context).
void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

// The portable half of a jump, used by the architecture parts: stores val in
// the newest buffer, runs the callbacks registered after it, restores the
// Python stack, unlinks the buffer and returns it (never null: without a
// handler it calls nlr_jump_fail).
nlr_buf_t *nlr_jump_unwind(void *val);

// Jumps to the newest handler with an exception object.
KV_NORETURN static inline void nlr_raise(uint32_t exc) {
    nlr_jump(reinterpret_cast<void *>(exc));
}
