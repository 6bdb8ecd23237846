// Callable objects: bytecode functions, closures and their cells, bound
// methods and checked native methods, and the binding of call arguments into
// a new frame.
#pragma once

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/obj.h"
#include "py/runtime.h"

// A bytecode function. extra_args holds the positional defaults in order,
// then (only with keyword-only defaults) the dict of keyword-only defaults.
struct kv_obj_fun_bc_t {
    kv_obj_base_t base;
    const kv_module_context_t *context;
    kv_raw_code_t *const *child_table;
    const byte *bytecode;  // prelude, then the opcodes
    kv_obj_t extra_args[];
};

struct kv_obj_closure_t {
    kv_obj_base_t base;
    kv_obj_t fun;
    size_t n_closed;
    kv_obj_t closed[];  // cell objects
};

struct kv_obj_cell_t {
    kv_obj_base_t base;
    kv_obj_t obj;  // null while unbound
};

struct kv_obj_bound_meth_t {
    kv_obj_base_t base;
    kv_obj_t meth;
    kv_obj_t self;
};

// A native method taken from its native type: calling it checks that the
// first argument has exactly that type.
struct kv_obj_checked_fun_t {
    kv_obj_base_t base;
    const kv_obj_type_t *type;
    kv_obj_t fun;
};

kv_obj_t kv_obj_new_cell(kv_obj_t obj);
static inline kv_obj_t kv_obj_cell_get(kv_obj_t self_in) {
    return KV_OBJ_TO_PTR<kv_obj_cell_t>(self_in)->obj;
}
static inline void kv_obj_cell_set(kv_obj_t self_in, kv_obj_t obj) {
    KV_OBJ_TO_PTR<kv_obj_cell_t>(self_in)->obj = obj;
}

kv_obj_t kv_obj_new_checked_fun(const kv_obj_type_t *type, kv_obj_t fun);

// Binds n_args positional values followed by n_kw (name, value) pairs into
// the frame's locals; fun_bc and n_state must be set. Leaves ip at the first
// opcode, sp at the empty stack and exc_sp_idx 0.
void kv_setup_code_state(kv_code_state_t *code_state, size_t n_args, size_t n_kw, const kv_obj_t *args);

// Runs a frame until it returns, yields or lets an exception escape.
// inject_exc is an exception to raise at the resumption point, or null.
kv_vm_return_kind_t kv_execute_bytecode(kv_code_state_t *code_state, kv_obj_t inject_exc);

extern const kv_obj_type_t kv_type_coro_wrap;

// A frame on the Python stack for calling fun with the arguments bound,
// preceded by prefix_bytes (a multiple of 8) for the caller's own use. The
// block to free is the frame's address minus prefix_bytes.
kv_code_state_t *kv_fun_bc_new_frame(kv_obj_fun_bc_t *fun, size_t prefix_bytes, size_t n_args, size_t n_kw,
                                     const kv_obj_t *args);

// A frame for a call that passes exactly the positional parameters of a
// function without cells, *args, **kwargs or keyword-only parameters (its
// defaults, if any, are not needed): only the sizes are decoded, and ip is
// the first opcode.
KV_ALWAYSINLINE static inline kv_code_state_t *kv_fun_bc_new_frame_exact_positional(kv_obj_fun_bc_t *self,
                                                                                    size_t prefix_bytes, size_t n_state,
                                                                                    size_t n_exc_stack, const byte *ip,
                                                                                    size_t n_args,
                                                                                    const kv_obj_t *args) {
    byte *block = static_cast<byte *>(kv_pystack_alloc(prefix_bytes + kv_code_state_size(n_state, n_exc_stack)));
    kv_code_state_t *code_state = reinterpret_cast<kv_code_state_t *>(block + prefix_bytes);
    code_state->fun_bc = self;
    code_state->ip = ip;
    code_state->sp = &code_state->state[0] - 1;
    code_state->n_state = (uint16_t)n_state;
    code_state->exc_sp_idx = 0;
    kv_obj_t *locals = &code_state->state[n_state - 1];
    switch (n_args) {
        case 3:
            locals[-2] = args[2];
            [[fallthrough]];
        case 2:
            locals[-1] = args[1];
            [[fallthrough]];
        case 1:
            locals[0] = args[0];
            [[fallthrough]];
        case 0:
            break;
        default:
            for (size_t i = 0; i < n_args; i++) {
                locals[-(kv_int_t)i] = args[i];
            }
            break;
    }
    // The stack and the other locals start null. A handful of words: a
    // plain loop, kept from turning into a memset call.
    for (kv_obj_t *p = code_state->state, *end = locals - n_args + 1; p < end; ++p) {
        *p = KV_OBJ_NULL;
        __asm__ volatile("" : : "r"(p));
    }
    return code_state;
}

// kv_fun_bc_new_frame with its commonest case inline, for the VM's calls: a
// one-byte signature (no flags, keyword-only parameters or defaults) and no
// cells, called with exactly its positional parameters.
KV_ALWAYSINLINE static inline kv_code_state_t *kv_fun_bc_new_frame_inline(kv_obj_fun_bc_t *fun, size_t prefix_bytes,
                                                                          size_t n_args, size_t n_kw,
                                                                          const kv_obj_t *args) {
    const byte *bc = fun->bytecode;
    byte sig = bc[0], sizes = bc[1];
    if (((sig | sizes) & 0x80) == 0 && (sizes & 1) == 0 && n_kw == 0 && n_args == (size_t)(sig & 3)) {
        return kv_fun_bc_new_frame_exact_positional(fun, prefix_bytes, ((sig >> 3) & 0xf) + 1, (sig >> 2) & 1,
                                                    bc + 2 + (sizes >> 1), n_args, args);
    }
    return kv_fun_bc_new_frame(fun, prefix_bytes, n_args, n_kw, args);
}

// Forgets the VM's lookup caches; a new interpreter run starts with none.
void kv_vm_reset_caches();

// The call slot of bytecode functions.
kv_obj_t kv_fun_bc_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args);
