// Compiled but unbound code (raw codes), the per-source-text tables they
// share, and making function objects from them.
#pragma once

#include "py/bc.h"
#include "py/obj.h"

typedef uint16_t qstr_short_t;

enum kv_raw_code_kind_t : uint8_t {
    KV_CODE_UNUSED = 0,
    KV_CODE_RESERVED = 1,  // scope being compiled
    KV_CODE_BYTECODE = 2,  // fun_data assigned
};

// One scope's code. Made zeroed when the compiler creates the scope and
// completed once its bytecode is final. The two leading zero bytes mark the
// record as a raw code.
struct kv_raw_code_t {
    uint8_t proto_fun_indicator[2];
    uint8_t kind;  // kv_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const byte *fun_data;      // prelude followed by bytecode
    kv_raw_code_t **children;  // inner scopes in the order the bytecode uses them
    // Not part of the run-time contract; kept for the disassembler and for
    // writers of compiled-module files. Packed so that the record fits one
    // 16-byte heap block.
    uint32_t fun_data_len : 20;
    uint32_t n_children : 12;
};
static_assert(sizeof(kv_raw_code_t) == 16, "one heap block per raw code");
constexpr size_t KV_RAW_CODE_MAX_LEN = (1u << 20) - 1;
constexpr size_t KV_RAW_CODE_MAX_CHILDREN = (1u << 12) - 1;

// Interned-string and constant tables of one source text. Both live in one
// heap block: the 16-bit qstr table rounded up to whole words, then the
// objects.
struct kv_module_constants_t {
    qstr_short_t *qstr_table;  // entry 0 is the source file name
    kv_obj_t *obj_table;
};

// A module object (type word and globals) followed by its constant tables.
// Every bytecode function points at the context of its source text.
struct kv_module_context_t {
    kv_obj_module_t module;
    kv_module_constants_t constants;
};

struct kv_compiled_module_t {
    kv_module_context_t *context;
    kv_raw_code_t *rc;
};

kv_raw_code_t *kv_emit_glue_new_raw_code();
// Sets fun_data, children, kind KV_CODE_BYTECODE, and the generator and
// async bits from scope flags 0x01 and 0x10.
void kv_emit_glue_assign_bytecode(kv_raw_code_t *rc, const byte *code, size_t len, kv_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags);

// def_args is null or two words: the positional-defaults tuple and the
// keyword-defaults dict, either of which may be null. A generator's function
// gets the generator wrapper type (the coroutine wrapper if async).
kv_obj_t kv_make_function_from_proto_fun(const kv_raw_code_t *rc, const kv_module_context_t *context,
                                         const kv_obj_t *def_args);
static inline kv_obj_t kv_make_function_from_raw_code(const kv_raw_code_t *rc, const kv_module_context_t *context,
                                                      const kv_obj_t *def_args) {
    return kv_make_function_from_proto_fun(rc, context, def_args);
}
// Bits 0-7 of n_closed_over: the number of cells; bit 8: args begins with the
// two default words. The cells follow.
kv_obj_t kv_make_closure_from_proto_fun(const kv_raw_code_t *rc, const kv_module_context_t *context,
                                        kv_uint_t n_closed_over, const kv_obj_t *args);

// Allocates both constant tables of a context in one heap block.
void kv_module_context_alloc_tables(kv_module_context_t *context, size_t n_qstr, size_t n_obj);

// Function objects live with the VM (py/objfun.cpp); the glue only calls
// these.
kv_obj_t kv_obj_new_fun_bc(const kv_obj_t *def_args, const byte *code, const kv_module_context_t *context,
                           kv_raw_code_t *const *child_table);
kv_obj_t kv_obj_new_closure(kv_obj_t fun, size_t n_closed, const kv_obj_t *closed);
