// Scope records and identifier resolution.
#include "py/scope.h"

#include "py/gc.h"

// Creates and frees scopes, keeps their identifier tables, and turns names bound in enclosing
// functions into shared variables. Records start inside the scope's own block and move to a
// separate array when scope_find_or_add_id runs out of room, so an id_info_t pointer may go stale
// once another name is added to that scope. Closure resolution walks the parent links, which the
// caller must set after scope_new.
const uint16_t scope_simple_name_table[SCOPE_GEN_EXPR + 1] = {
    KV_QSTR__lt_module_gt_,
    KV_QSTR_,  // classes carry their own name
    KV_QSTR__lt_lambda_gt_,
    KV_QSTR__lt_listcomp_gt_,
    KV_QSTR__lt_dictcomp_gt_,
    KV_QSTR__lt_setcomp_gt_,
    KV_QSTR__lt_genexpr_gt_,
};

constexpr uint16_t SCOPE_ID_INFO_START = 4;
constexpr uint16_t SCOPE_ID_INFO_GROW = 6;

// The first identifier records live in the scope's own block: most scopes
// never need more, and one allocation is cheaper than two.
struct scope_with_ids_t {
    // Must stay the first member: scope_inline_ids casts a scope_t pointer back to the whole
    // block, and scope_free releases the block through it.
    scope_t scope;
    id_info_t ids[SCOPE_ID_INFO_START];
};

static inline id_info_t *scope_inline_ids(scope_t *scope) {
    return reinterpret_cast<scope_with_ids_t *>(scope)->ids;
}

scope_t *scope_new(scope_kind_t kind, kv_scope_pn_t pn, qstr simple_name, unsigned emit_options) {
    // Zeroed memory leaves parent, next, the counts and id_info_len at zero.
    scope_t *scope = &m_new0<scope_with_ids_t>(1)->scope;
    scope->kind = kind;
    scope->pn = pn;
    scope->raw_code = kv_emit_glue_new_raw_code();
    // The table ends at SCOPE_GEN_EXPR (6), so SCOPE_FUNCTION (7) must not index it.
    scope->simple_name =
        (uint16_t)(kind == SCOPE_FUNCTION || kind == SCOPE_CLASS ? simple_name : scope_simple_name_table[kind]);
    scope->emit_options = (uint16_t)emit_options;
    scope->id_info_alloc = SCOPE_ID_INFO_START;
    scope->id_info = scope_inline_ids(scope);
    return scope;
}

void scope_free(scope_t *scope) {
    // Inline records belong to the scope's block and must not be freed separately.
    if (scope->id_info != scope_inline_ids(scope)) {
        m_free(scope->id_info);
    }
    m_free(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (added != nullptr) {
        *added = id == nullptr;
    }
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t n = scope->id_info_alloc + SCOPE_ID_INFO_GROW;
        // Inline records are not an allocation of their own, so m_renew cannot resize them; the
        // first growth, from 4 to 10, copies them out.
        if (scope->id_info == scope_inline_ids(scope)) {
            id_info_t *ids = m_new<id_info_t>(n);
            memcpy(ids, scope->id_info, scope->id_info_len * sizeof(id_info_t));
            scope->id_info = ids;
        } else {
            scope->id_info = m_renew(scope->id_info, n);
        }
        scope->id_info_alloc += SCOPE_ID_INFO_GROW;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// Marks qst free in every scope from `from` out to (not including) `owner`,
// adding records where missing.
static void scope_mark_free_between(scope_t *from, scope_t *owner, qstr qst) {
    // The owner must be an ancestor of the starting scope, or the walk would run past the module
    // into null.
    for (scope_t *s = from; s != owner; s = s->parent) {
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT || id->kind == ID_INFO_KIND_UNDECIDED) {
            id->kind = ID_INFO_KIND_FREE;
        }
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    qstr qst = id->qst;
    for (scope_t *s = scope->parent; s != nullptr && s->parent != nullptr; s = s->parent) {
        id_info_t *outer = scope_find(s, qst);
        if (outer == nullptr) {
            continue;
        }
        if (outer->kind == ID_INFO_KIND_LOCAL || outer->kind == ID_INFO_KIND_CELL || outer->kind == ID_INFO_KIND_FREE) {
            // If a binds x, b lies in a, and c in b reads x, then x becomes free in c and b and a
            // cell in a.
            id->kind = ID_INFO_KIND_FREE;
            // scope_mark_free_between may grow s's table, but not scope's.
            scope_mark_free_between(scope->parent, s, qst);
            outer = scope_find(s, qst);
            if (outer->kind == ID_INFO_KIND_LOCAL) {
                outer->kind = ID_INFO_KIND_CELL;
            }
        }
        return;
    }
}
