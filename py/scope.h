// Scopes of one source text and their identifier tables. Every module,
// class body, function, lambda and comprehension is a scope with its own
// raw code; the compiler's scope pass decides what every name is.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"

// A parse node word (small int, identifier, string, token leaf, or a
// pointer to a struct node); the same bits as the parser's node type.
typedef uintptr_t kv_scope_pn_t;

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};
// Kinds from here on get fast locals.
constexpr scope_kind_t SCOPE_IS_FUNC_LIKE_MIN = SCOPE_LAMBDA;
static inline bool scope_is_func_like(scope_kind_t k) {
    return k >= SCOPE_IS_FUNC_LIKE_MIN;
}

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,           // read but never bound here
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,  // bound in a module or class body
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,           // declared global
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,  // local that inner scopes close over
    ID_INFO_KIND_FREE = 6,  // taken from an enclosing scope
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

struct id_info_t {
    uint8_t kind;
    uint8_t flags;
    uint16_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next;     // creation order
    kv_scope_pn_t pn;  // the node that defines the scope
    kv_raw_code_t *raw_code;
    uint16_t simple_name;  // qstr
    uint16_t scope_flags;  // KV_SCOPE_FLAG_*
    uint16_t emit_options;
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

// The name of a scope whose kind has no own name (all but classes and
// functions), indexed by kind.
extern const uint16_t scope_simple_name_table[SCOPE_GEN_EXPR + 1];

// simple_name is used for classes and functions; other kinds take theirs
// from the table.
scope_t *scope_new(scope_kind_t kind, kv_scope_pn_t pn, qstr simple_name, unsigned emit_options);
void scope_free(scope_t *scope);
// Finds the record of qst, adding one of the given kind if there is none.
// *added tells whether it was added (may be null).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added = nullptr);
id_info_t *scope_find(scope_t *scope, qstr qst);
id_info_t *scope_find_global(scope_t *scope, qstr qst);  // in the module scope
// An implicit global that an enclosing function-like scope binds becomes
// free here, and a cell there.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);
