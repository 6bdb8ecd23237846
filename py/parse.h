// The parser: tokens to a compact parse tree for the compiler.
//
// Node words (kv_parse_node_t), one machine word each:
//   0                      the null node: an absent optional part
//   ...xxx1                small-integer leaf: value << 1 | 1 (the same bits
//                          as the small-integer object word)
//   qstr << 4 | 0b0010     identifier leaf
//   qstr << 4 | 0b0110     string leaf (the same bits as the interned-string
//                          object word)
//   kind << 4 | 0b1010     token leaf: a kv_token_kind_t such as None, True,
//                          False, `...` or an operator
//   pointer, low bits 00   a struct node (kv_parse_node_struct_t)
//
// A struct node holds the source line of its first token, its rule id
// (pn_kind_t, py/grammar.h) and its children in source order. The special
// rule PN_const_object has exactly one child word, and that word is an
// object (kv_obj_t), not a node: a big integer, a float or complex, a long
// string, a bytes object, a folded constant or a constant tuple.
//
// Shapes the compiler can rely on (besides the grammar itself):
// - A rule that would have one child is not made: `(x)` is the node of x,
//   `a + b` is an arith_expr node [a, '+', b] but plain `a` is just a.
// - LIST rules keep separators only when they are rules (comp_op,
//   shift_op, arith_op, term_op give token leaves between the operands);
//   token separators (`,`, `or`, `.`) leave nothing.
// - AND rules keep NAME tokens as identifier leaves; keywords and punctuation
//   leave nothing; an optional rule that is absent leaves a null child.
// - funcdef, lambdef, lambdef_nocond, classdef and comp_for carry one extra
//   null child at the end, for the compiler to store the scope in.
// - `()` is an atom_paren node with one null child (the empty tuple);
//   `(x,)` and `(x, y)` are atom_paren over a testlist_comp node; a tuple
//   of constants is a const_object holding the tuple, wherever it is a
//   parenthesised tuple or a testlist_star_expr, testlist or subscriptlist.
// - Constant expressions are folded to a small-integer leaf or const_object;
//   `or`/`and` with constant operands are shortened; `not` of a constant is
//   the token leaf True or False.
// - `NAME = const(value)` binds NAME for the rest of the source text: later
//   uses of NAME as an atom are replaced by the value. A NAME starting with
//   `_` makes the whole statement a pass_stmt.
// - A statement that is a lone constant (a docstring) becomes a pass_stmt
//   with no children, for file and eval input.
// - Blank or comment lines at the very start of a module give a NEWLINE
//   token leaf among the children of file_input_2 (or as the root itself
//   for an empty module); eval input with its final newline is
//   eval_input(expr, eval_input_2()).
#pragma once

#include "py/grammar.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/runtime.h"

typedef uintptr_t kv_parse_node_t;

struct kv_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes;  // bits 0..7 rule id, bits 8..31 number of children
    kv_parse_node_t nodes[];
};
static_assert(sizeof(kv_parse_node_struct_t) == 8);

constexpr kv_parse_node_t KV_PARSE_NODE_NULL = 0;

// Leaf kinds: the low four bits of a non-small-integer leaf.
enum : uintptr_t {
    KV_PARSE_NODE_SMALL_INT = 0x1,
    KV_PARSE_NODE_ID = 0x02,
    KV_PARSE_NODE_STRING = 0x06,
    KV_PARSE_NODE_TOKEN = 0x0a,
};

static inline constexpr bool KV_PARSE_NODE_IS_NULL(kv_parse_node_t pn) {
    return pn == KV_PARSE_NODE_NULL;
}
static inline constexpr bool KV_PARSE_NODE_IS_LEAF(kv_parse_node_t pn) {
    return (pn & 3) != 0;
}
static inline constexpr bool KV_PARSE_NODE_IS_STRUCT(kv_parse_node_t pn) {
    return pn != KV_PARSE_NODE_NULL && (pn & 3) == 0;
}
static inline constexpr bool KV_PARSE_NODE_IS_SMALL_INT(kv_parse_node_t pn) {
    return (pn & 1) != 0;
}
static inline constexpr bool KV_PARSE_NODE_IS_ID(kv_parse_node_t pn) {
    return (pn & 0x0f) == KV_PARSE_NODE_ID;
}
static inline constexpr bool KV_PARSE_NODE_IS_STRING(kv_parse_node_t pn) {
    return (pn & 0x0f) == KV_PARSE_NODE_STRING;
}
static inline constexpr bool KV_PARSE_NODE_IS_TOKEN(kv_parse_node_t pn) {
    return (pn & 0x0f) == KV_PARSE_NODE_TOKEN;
}
static inline constexpr bool KV_PARSE_NODE_IS_TOKEN_KIND(kv_parse_node_t pn, kv_token_kind_t k) {
    return pn == (((kv_parse_node_t)k << 4) | KV_PARSE_NODE_TOKEN);
}
// Kind of a leaf that is not a small integer: KV_PARSE_NODE_ID, _STRING, _TOKEN.
static inline constexpr uintptr_t KV_PARSE_NODE_LEAF_KIND(kv_parse_node_t pn) {
    return pn & 0x0f;
}
// qstr of an identifier or string leaf, token kind of a token leaf.
static inline constexpr uintptr_t KV_PARSE_NODE_LEAF_ARG(kv_parse_node_t pn) {
    return pn >> 4;
}
static inline constexpr kv_int_t KV_PARSE_NODE_LEAF_SMALL_INT(kv_parse_node_t pn) {
    return ((kv_int_t)pn) >> 1;
}
static inline constexpr kv_parse_node_t kv_parse_node_new_leaf(uintptr_t kind, uintptr_t arg) {
    return kind == KV_PARSE_NODE_SMALL_INT ? ((arg << 1) | 1) : ((arg << 4) | kind);
}
static inline constexpr kv_parse_node_t kv_parse_node_new_small_int(kv_int_t v) {
    return ((kv_parse_node_t)v << 1) | 1;
}

static inline kv_parse_node_struct_t *KV_PARSE_NODE_STRUCT(kv_parse_node_t pn) {
    return reinterpret_cast<kv_parse_node_struct_t *>(pn);
}
static inline unsigned KV_PARSE_NODE_STRUCT_KIND(const kv_parse_node_struct_t *pns) {
    return pns->kind_num_nodes & 0xff;
}
static inline size_t KV_PARSE_NODE_STRUCT_NUM_NODES(const kv_parse_node_struct_t *pns) {
    return pns->kind_num_nodes >> 8;
}
// True if pn is a struct node of the given rule.
static inline bool kv_parse_node_is_struct_kind(kv_parse_node_t pn, unsigned rule_id) {
    return KV_PARSE_NODE_IS_STRUCT(pn) && KV_PARSE_NODE_STRUCT_KIND(KV_PARSE_NODE_STRUCT(pn)) == rule_id;
}

// The object held by a const_object node.
static inline kv_obj_t kv_parse_node_const_object(const kv_parse_node_struct_t *pns) {
    return (kv_obj_t)pns->nodes[0];
}

// Memory for struct nodes. A chunk is filled until a node no longer fits;
// then it is shrunk to its use and linked into the tree's list.
struct kv_parse_chunk_t {
    size_t alloc;  // capacity of data, in bytes
    union {
        size_t used;             // while the chunk is being filled
        kv_parse_chunk_t *next;  // once it is retired into the list
    } union_;
    byte data[];
};

struct kv_compile_parts_t;

struct kv_parse_tree_t {
    kv_parse_node_t root;
    kv_parse_chunk_t *chunk;  // all chunks holding the tree's struct nodes
    // The leading statements of a long module, already compiled (py/compile.h):
    // the tree then holds only the statements after them. Null otherwise.
    kv_compile_parts_t *parts;
};

// Parses the lexer's whole text. Takes ownership of the lexer and frees it
// on success and on error. Raises SyntaxError or IndentationError (with
// the source name and line in the traceback), MemoryError.
//
// A module's tree would not fit the heap beside its compiled code once the
// text has a few thousand lines, so for file input the top-level statements
// are compiled in runs, each once its nodes take a few kilobytes, and
// their nodes freed; kv_compile then joins the runs ahead of the rest. The
// compiler's errors in such a run are raised from here.
kv_parse_tree_t kv_parse(kv_lexer_t *lex, kv_parse_input_kind_t input_kind);
// Frees every chunk of the tree.
void kv_parse_tree_clear(kv_parse_tree_t *tree);

// Children of pn if it is a struct node of rule_id; 0 children for the null
// node; otherwise pn itself as the one child (*nodes points at pn).
size_t kv_parse_node_extract_list(kv_parse_node_t *pn, size_t rule_id, kv_parse_node_t **nodes);

// Constants: small-integer, string and None/True/False/... leaves,
// const_object nodes and the empty tuple `()`.
bool kv_parse_node_is_const(kv_parse_node_t pn);
bool kv_parse_node_is_const_false(kv_parse_node_t pn);
bool kv_parse_node_is_const_true(kv_parse_node_t pn);
// A constant node as an object (only valid if kv_parse_node_is_const).
kv_obj_t kv_parse_node_convert_to_obj(kv_parse_node_t pn);
// Source line of a struct node, 0 for leaves.
size_t kv_parse_node_get_line(kv_parse_node_t pn);

// Base prefix of integer text (see the integer parser): returns the number
// of prefix characters (0 or 2) and may narrow *base: 0 becomes 16, 8 or 2
// with a prefix, 1 for a leading 0 without prefix (zeros only), else 10.
size_t kv_parse_num_base(const char *str, size_t len, int *base);

// Debug printer: a compact one-line text of the tree below pn, e.g.
//   expr_stmt(x, const_object(1.5))   arith_expr(a, +, 3)   pass_stmt()
// Identifiers print bare, strings quoted, small integers as numbers, tokens
// by their text, const_object by the object's repr.
void kv_parse_node_print(const kv_print_t *print, kv_parse_node_t pn);
