// The executable form of one scope: a prelude (signature, sizes, names,
// line-number table, cell list) followed by the bytecode, plus the frame
// record that runs it.
//
// Block layout, no padding:
//   signature   1+ bytes: n_state - 1, n_exc_stack, scope flags & 0x1f,
//               positional, keyword-only and defaulted-positional counts
//   sizes       1+ bytes: bytes of the code-info part, number of cells
//   code info   simple-name qstr index, one qstr index per parameter,
//               line-number table
//   cells       one byte per local that becomes a cell on entry
//   bytecode
#pragma once

#include "py/bc0.h"
#include "py/obj.h"

// Scope flags; the low five travel in the signature.
enum : uint16_t {
    KV_SCOPE_FLAG_GENERATOR = 0x01,
    KV_SCOPE_FLAG_VARKEYWORDS = 0x02,
    KV_SCOPE_FLAG_VARARGS = 0x04,
    KV_SCOPE_FLAG_DEFKWARGS = 0x08,
    KV_SCOPE_FLAG_ASYNC = 0x10,
};
constexpr uint16_t KV_SCOPE_FLAG_PRELUDE_MASK = 0x1f;

// ---------------------------------------------------------------------------
// Variable-length unsigned integers: 7 bits a byte, most significant group
// first, bit 7 set on every byte but the last.

// Writes val to buf (which may be null to only count) and returns the
// number of bytes; at most 5.
size_t kv_encode_uint(byte *buf, kv_uint_t val);
static inline kv_uint_t kv_decode_uint(const byte **ptr) {
    kv_uint_t v = 0;
    byte b;
    do {
        b = *(*ptr)++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}
static inline const byte *kv_decode_uint_skip(const byte *ptr) {
    while (*ptr++ & 0x80) {
    }
    return ptr;
}
static inline kv_uint_t kv_decode_uint_value(const byte *ptr) {
    return kv_decode_uint(&ptr);
}

// Signed form (operand of KV_BC_LOAD_CONST_SMALL_INT): bit 6 of the first
// byte is the sign.
size_t kv_encode_int(byte *buf, kv_int_t val);
static inline kv_int_t kv_decode_int(const byte **ptr) {
    const byte *p = *ptr;
    kv_uint_t v = (*p & 0x40) ? (kv_uint_t)-1 : 0;
    byte b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return (kv_int_t)v;
}

// ---------------------------------------------------------------------------
// Prelude.

struct kv_bc_signature_t {
    size_t n_state;      // locals plus maximum stack depth, at least 1
    size_t n_exc_stack;  // maximum nesting of exception blocks
    size_t scope_flags;  // KV_SCOPE_FLAG_* & 0x1f
    size_t n_pos_args;   // including closed-over cells passed first
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Encodes the signature into buf (may be null to count); returns the length.
size_t kv_bc_encode_signature(byte *buf, const kv_bc_signature_t *sig);
// Decodes the signature at *ip and advances *ip past it.
void kv_bc_decode_signature(const byte **ip, kv_bc_signature_t *sig);

// The same, inline for the call path, which decodes a signature per call.
static inline void kv_bc_decode_signature_inline(const byte **ip, kv_bc_signature_t *sig) {
    const byte *p = *ip;
    byte z = *p++;
    size_t S = (z >> 3) & 0xf, E = (z >> 2) & 1, A = z & 3, F = 0, K = 0, D = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        F |= (size_t)((z >> 6) & 1) << n;
        S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
        K |= (size_t)((z >> 3) & 1) << n;
        A |= (size_t)((z >> 2) & 1) << (2 + n);
        E |= (size_t)((z >> 1) & 1) << (1 + n);
        D |= (size_t)(z & 1) << n;
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = F;
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
    *ip = p;
}
// Only n_state and n_exc_stack, as a call needs them to size the frame.
void kv_bc_decode_state_size(const byte *ip, size_t *n_state, size_t *n_exc_stack);
// Scope flags only (the compiled-module loader needs them).
size_t kv_bc_decode_scope_flags(const byte *ip);

// Sizes: bytes of the code-info part and the number of cell bytes.
size_t kv_bc_encode_sizes(byte *buf, size_t n_info, size_t n_cell);
void kv_bc_decode_sizes(const byte **ip, size_t *n_info, size_t *n_cell);

// The whole prelude decoded, with pointers into the block.
struct kv_bc_prelude_t {
    kv_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    const byte *code_info;       // the simple name's qstr index
    size_t qstr_block_name_idx;  // qstr-table index of the simple name
    const byte *arg_names;       // n_pos_args + n_kwonly_args qstr indices
    const byte *line_info;       // line-number table
    const byte *line_info_top;   // end of the table (start of the cells)
    const byte *cells;           // n_cell local numbers
    const byte *opcodes;         // first opcode
};
void kv_bc_decode_prelude(const byte *fun_data, kv_bc_prelude_t *prelude);

// Source line of the opcode at byte offset bc_offset (from the first
// opcode), from the line-number table.
size_t kv_bc_get_line(const byte *line_info, const byte *line_info_top, size_t bc_offset);

// Line-number table entries: writes the entries for a step of `bytes`
// bytecode bytes and `lines` source lines into buf (may be null to count);
// returns the length.
size_t kv_bc_encode_line_step(byte *buf, size_t bytes, size_t lines);

// Total size in bytes of the opcode at ip, operands included. Invalid
// opcodes count one byte.
size_t kv_bc_opcode_size(const byte *ip);

// ---------------------------------------------------------------------------
// Frames.

struct kv_obj_fun_bc_t;

// One exception block of a frame. val_sp carries a tag in its low bits:
// bit 1 set for a finally/with block (its handler also runs on normal exit,
// break, continue and return), clear for an except block; bit 0 is 0.
struct kv_exc_stack_t {
    const byte *handler;
    kv_obj_t *val_sp;
    kv_obj_t prev_exc;  // exception being handled by this block, or null
};
static_assert(sizeof(kv_exc_stack_t) == 3 * sizeof(kv_obj_t));

constexpr uintptr_t KV_EXC_STACK_FLAG_FINALLY = 2;
static inline bool kv_exc_stack_is_finally(const kv_exc_stack_t *e) {
    return ((uintptr_t)e->val_sp & KV_EXC_STACK_FLAG_FINALLY) != 0;
}
static inline kv_obj_t *kv_exc_stack_sp(const kv_exc_stack_t *e) {
    return (kv_obj_t *)((uintptr_t)e->val_sp & ~(uintptr_t)3);
}
static inline kv_obj_t *kv_exc_stack_make_sp(kv_obj_t *sp, bool is_finally) {
    return (kv_obj_t *)((uintptr_t)sp | (is_finally ? KV_EXC_STACK_FLAG_FINALLY : 0));
}

// A running activation. Local i is state[n_state - 1 - i]; the value stack
// grows upward from state[0] (empty: sp == &state[0] - 1). The exception
// blocks follow state[n_state - 1]; entry k is active for k < exc_sp_idx.
struct kv_code_state_t {
    kv_obj_fun_bc_t *fun_bc;
    const byte *ip;
    kv_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    kv_obj_dict_t *old_globals;
    kv_obj_t state[];
};
static_assert(sizeof(kv_code_state_t) == 5 * sizeof(void *));

static inline kv_exc_stack_t *kv_code_state_exc_stack(kv_code_state_t *cs) {
    return reinterpret_cast<kv_exc_stack_t *>(cs->state + cs->n_state);
}
// Bytes of a frame with the given state and exception-stack sizes.
static inline constexpr size_t kv_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(kv_code_state_t) + n_state * sizeof(kv_obj_t) + n_exc_stack * sizeof(kv_exc_stack_t);
}
