// The compiler: a parse tree to bytecode, scope by scope.
#pragma once

#include "py/emit.h"
#include "py/emitglue.h"
#include "py/parse.h"

// Compiles a whole parse tree (which it frees, on success and on error) and
// returns a function of no arguments that runs the module body (or the
// expression of an eval input). source_file names the text in tracebacks;
// is_repl makes module-level expression statements print their value.
// Errors raise SyntaxError (with file, line and scope name), MemoryError,
// or RuntimeError for a jump too long for the bytecode.
kv_obj_t kv_compile(kv_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// As kv_compile, but stops at the module's raw code: the caller supplies the
// context, whose tables are filled (its module part is left alone).
kv_raw_code_t *kv_compile_to_raw_code(kv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      kv_module_context_t *context);

// The leading statements of a module being parsed, compiled in runs: one
// raw code each, sharing the module's tables (kv_parse).
struct kv_compile_parts_t {
    kv_emit_common_t common;
    kv_raw_code_t **parts;
    size_t n_parts;
    size_t alloc;
};

// Compiles the n statements as the next run of the module and records it in
// the tree. Raises the compiler's errors.
void kv_compile_part(kv_parse_tree_t *parse_tree, const kv_parse_node_t *nodes, size_t n, qstr source_file);
