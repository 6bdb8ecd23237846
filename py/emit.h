// The bytecode emitter, driven by the compiler. One emitter serves every
// scope of a source text; the tables it fills (interned-string indices,
// constants, child raw codes) are shared through kv_emit_common_t.
//
// Each scope goes through the passes in order: the scope pass (the emitter
// ignores it), the stack-size pass, the code-size pass, then the emit pass
// until kv_emit_bc_end_pass accepts it. Code only shrinks from pass to pass:
// labels only move down, so jumps only get shorter.
#pragma once

#include "py/obj.h"
#include "py/scope.h"

enum pass_kind_t : uint8_t {
    KV_PASS_SCOPE = 1,
    KV_PASS_STACK_SIZE = 2,
    KV_PASS_CODE_SIZE = 3,
    KV_PASS_EMIT = 4,
};

// Kinds of id operations, attribute/subscript operations and blocks.
enum : uint8_t {
    KV_EMIT_IDOP_LOCAL_FAST = 0,
    KV_EMIT_IDOP_LOCAL_DEREF = 1,
    KV_EMIT_IDOP_GLOBAL_NAME = 0,
    KV_EMIT_IDOP_GLOBAL_GLOBAL = 1,
    KV_EMIT_IMPORT_NAME = 0,
    KV_EMIT_IMPORT_FROM = 1,
    KV_EMIT_IMPORT_STAR = 2,
    KV_EMIT_ATTR_LOAD = 0,
    KV_EMIT_ATTR_STORE = 1,
    KV_EMIT_ATTR_DELETE = 2,
    KV_EMIT_SUBSCR_LOAD = 0,
    KV_EMIT_SUBSCR_STORE = 1,
    KV_EMIT_SUBSCR_DELETE = 2,
    KV_EMIT_SETUP_BLOCK_WITH = 0,
    KV_EMIT_SETUP_BLOCK_EXCEPT = 1,
    KV_EMIT_SETUP_BLOCK_FINALLY = 2,
    KV_EMIT_BUILD_TUPLE = 0,
    KV_EMIT_BUILD_LIST = 1,
    KV_EMIT_BUILD_MAP = 2,
    KV_EMIT_BUILD_SET = 3,
    KV_EMIT_BUILD_SLICE = 4,
    KV_EMIT_YIELD_VALUE = 0,
    KV_EMIT_YIELD_FROM = 1,
};

// A label operand of unwind_jump with this bit is the break label of a for
// loop: leaving it also pops the loop's four iterator slots.
constexpr unsigned KV_EMIT_BREAK_FROM_FOR = 0x8000;

// Shared state of one source text.
struct kv_emit_common_t {
    pass_kind_t pass;
    size_t ct_cur_child;  // next child index in the scope being emitted
    size_t n_children;    // room in children
    kv_raw_code_t **children;
    // The qstr table in index order, and an open-addressed index into it
    // (entry + 1 per slot, 0 for empty; index_mask + 1 slots, a power of
    // two, at most three quarters full): four bytes or so per name, where a
    // map would take ten, so that modules with thousands of names compile.
    qstr_short_t *qstrs;
    size_t n_qstrs;
    size_t qstrs_alloc;
    uint16_t *qstr_index;
    size_t index_mask;
    kv_obj_t *const_objs;  // constants in index order
    size_t const_objs_len;
    size_t const_objs_alloc;
};

void kv_emit_common_init(kv_emit_common_t *emit, qstr source_file);
void kv_emit_common_deinit(kv_emit_common_t *emit);
size_t kv_emit_common_use_qstr(kv_emit_common_t *emit, qstr qst);
size_t kv_emit_common_use_const_obj(kv_emit_common_t *emit, kv_obj_t const_obj);
// Fills a module context's tables from the shared ones.
void kv_emit_common_populate_module_context(kv_emit_common_t *emit, qstr source_file, kv_module_context_t *context);

struct emit_t;

emit_t *emit_bc_new(kv_emit_common_t *emit_common);
void emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels);
void emit_bc_free(emit_t *emit);

// Loads, stores and deletes of identifiers, chosen by the record's kind.
struct kv_emit_id_ops_t {
    void (*local)(emit_t *emit, qstr qst, kv_uint_t local_num, int kind);
    void (*global)(emit_t *emit, qstr qst, int kind);
};
extern const kv_emit_id_ops_t kv_emit_bc_load_id_ops;
extern const kv_emit_id_ops_t kv_emit_bc_store_id_ops;
extern const kv_emit_id_ops_t kv_emit_bc_delete_id_ops;

// Finds or adds the record of a name being bound.
id_info_t *kv_emit_common_get_id_for_modification(scope_t *scope, qstr qst);
void kv_emit_common_id_op(emit_t *emit, const kv_emit_id_ops_t *ops, scope_t *scope, qstr qst);

void kv_emit_bc_start_pass(emit_t *emit, pass_kind_t pass, scope_t *scope);
bool kv_emit_bc_end_pass(emit_t *emit);  // false: run the emit pass again
bool kv_emit_bc_last_emit_was_return_value(emit_t *emit);
// A jump needed more than 15 bits: no raw code was assigned.
bool kv_emit_bc_overflowed(emit_t *emit);
// The stack count went negative or did not end at 0 (a compiler fault).
bool kv_emit_bc_stack_error(emit_t *emit);
void kv_emit_bc_adjust_stack_size(emit_t *emit, int delta);
void kv_emit_bc_set_source_line(emit_t *emit, size_t line);

void kv_emit_bc_load_const_tok(emit_t *emit, int tok);
void kv_emit_bc_load_const_small_int(emit_t *emit, kv_int_t arg);
void kv_emit_bc_load_const_str(emit_t *emit, qstr qst);
void kv_emit_bc_load_const_obj(emit_t *emit, kv_obj_t obj);
void kv_emit_bc_load_null(emit_t *emit);
void kv_emit_bc_load_local(emit_t *emit, qstr qst, kv_uint_t local_num, int kind);
void kv_emit_bc_load_global(emit_t *emit, qstr qst, int kind);
void kv_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
void kv_emit_bc_load_build_class(emit_t *emit);
void kv_emit_bc_store_local(emit_t *emit, qstr qst, kv_uint_t local_num, int kind);
void kv_emit_bc_store_global(emit_t *emit, qstr qst, int kind);
void kv_emit_bc_delete_local(emit_t *emit, qstr qst, kv_uint_t local_num, int kind);
void kv_emit_bc_delete_global(emit_t *emit, qstr qst, int kind);

void kv_emit_bc_label_assign(emit_t *emit, unsigned label);
void kv_emit_bc_import(emit_t *emit, qstr qst, int kind);
void kv_emit_bc_attr(emit_t *emit, qstr qst, int kind);
void kv_emit_bc_subscr(emit_t *emit, int kind);
void kv_emit_bc_dup_top(emit_t *emit);
void kv_emit_bc_dup_top_two(emit_t *emit);
void kv_emit_bc_pop_top(emit_t *emit);
void kv_emit_bc_rot_two(emit_t *emit);
void kv_emit_bc_rot_three(emit_t *emit);
void kv_emit_bc_jump(emit_t *emit, unsigned label);
void kv_emit_bc_pop_jump_if(emit_t *emit, bool cond, unsigned label);
void kv_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, unsigned label);
void kv_emit_bc_unwind_jump(emit_t *emit, unsigned label, size_t except_depth);
void kv_emit_bc_setup_block(emit_t *emit, unsigned label, int kind);
void kv_emit_bc_with_cleanup(emit_t *emit, unsigned label);
void kv_emit_bc_async_with_setup_finally(emit_t *emit, unsigned label_aexit_no_exc, unsigned label_finally_block,
                                         unsigned label_ret_unwind_jump);
void kv_emit_bc_end_finally(emit_t *emit);
void kv_emit_bc_get_iter(emit_t *emit, bool use_stack);
void kv_emit_bc_for_iter(emit_t *emit, unsigned label);
void kv_emit_bc_for_iter_end(emit_t *emit);
void kv_emit_bc_pop_except_jump(emit_t *emit, unsigned label, bool within_exc_handler);
void kv_emit_bc_unary_op(emit_t *emit, kv_unary_op_t op);
void kv_emit_bc_binary_op(emit_t *emit, kv_binary_op_t op);
void kv_emit_bc_build(emit_t *emit, size_t n_args, int kind);
void kv_emit_bc_store_map(emit_t *emit);
void kv_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
void kv_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
void kv_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);
void kv_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults);
void kv_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults);
void kv_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void kv_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags);
void kv_emit_bc_return_value(emit_t *emit);
void kv_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
void kv_emit_bc_yield(emit_t *emit, int kind);
void kv_emit_bc_start_except_handler(emit_t *emit);
void kv_emit_bc_end_except_handler(emit_t *emit);
