// The compiler: walks the parse tree of one source text and drives the
// bytecode emitter.
//
// Every module, class body, function, lambda and comprehension is a scope.
// The scope pass runs over all scopes first (in creation order; scopes are
// created while their parents are walked), deciding what every name is.
// Then each scope is compiled again for the stack-size, code-size and emit
// passes. Every construct compiles its children directly, so the machine
// stack depth follows the nesting of the tree.
#include "py/compile.h"

#include <cassert>

#include "py/emit.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/scope.h"

namespace {

// One word that is either null (0), a small int, a leaf (identifier, string or token) or a pointer
// to a struct node. Test the kind before using pn_struct or pn_id: they only convert.
typedef kv_parse_node_t pn_t;
typedef kv_parse_node_struct_t pns_t;

// Cannot collide with a real label: the largest one handed out is 0x7ffd, and with the for-loop
// bit set it is 0xfffd.
constexpr uint16_t NO_LABEL = 0xffff;
// Labels are 15 bits: bit 15 of a break label marks a for loop.
constexpr unsigned MAX_LABELS = 0x7ffe;
// The star-argument bitmap is one small integer.
constexpr size_t MAX_STAR_ARG_POSITION = 30;

// The state of one compile_root run, zeroed at its start. scope_cur, pass and next_label change
// with each compile_scope call; the loop, exception and parameter fields are saved and restored by
// the constructs that change them, so nested constructs see their own values.
struct compiler_t {
    qstr source_file;
    bool is_repl;
    pass_kind_t pass;
    // Set once a star has been passed in the parameter list being walked; the parameters after it
    // are keyword-only.
    bool have_star;
    kv_obj_t compile_error;
    // 0 stands for unknown: compile_root then falls back to the line of the scope the error came
    // up in.
    size_t compile_error_line;
    size_t cur_line;
    // Restarts at 0 for each scope and pass. The passes walk the tree in the same way, so a
    // construct gets the same label numbers every time.
    unsigned next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    // The number of exception blocks open at the current point of the scope. exc_stack_size in the
    // scope keeps its high-water mark.
    uint16_t cur_except_level;
    // The value of cur_except_level when the innermost loop began. The difference between the two
    // is how many blocks a break or continue has to leave.
    uint16_t break_continue_except_level;
    // The list in creation order, so a parent stands before the scopes nested in it; the name
    // analysis relies on this.
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    kv_emit_common_t *common;
    // Runs of the module compiled before (kv_compile_part): the module's
    // code calls them first, in order.
    kv_raw_code_t *const *prologue;
    size_t n_prologue;
};

// Augmented assignment visits its target twice. AUG_LOAD evaluates the object and index once,
// leaves them on the stack and reads the old value; AUG_STORE reuses them, so f()[g()] += 1 calls
// f and g a single time.
enum assign_kind_t { ASSIGN_STORE, ASSIGN_AUG_LOAD, ASSIGN_AUG_STORE };

// ---------------------------------------------------------------------------
// Parse-node helpers.

inline bool pn_is_struct_kind(pn_t pn, unsigned kind) {
    return kv_parse_node_is_struct_kind(pn, kind);
}
inline pns_t *pn_struct(pn_t pn) {
    return KV_PARSE_NODE_STRUCT(pn);
}
inline unsigned pns_kind(const pns_t *pns) {
    return KV_PARSE_NODE_STRUCT_KIND(pns);
}
inline size_t pns_num(const pns_t *pns) {
    return KV_PARSE_NODE_STRUCT_NUM_NODES(pns);
}
inline qstr pn_id(pn_t pn) {
    return (qstr)KV_PARSE_NODE_LEAF_ARG(pn);
}
inline bool pn_is_id(pn_t pn) {
    return !KV_PARSE_NODE_IS_SMALL_INT(pn) && KV_PARSE_NODE_IS_ID(pn);
}
inline bool pn_is_id_of(pn_t pn, qstr q) {
    return pn_is_id(pn) && pn_id(pn) == q;
}
inline bool pn_is_token(pn_t pn, kv_token_kind_t k) {
    return KV_PARSE_NODE_IS_TOKEN_KIND(pn, k);
}
// Null is excluded first, so an absent node is not taken for the constant 0.
inline bool pn_is_small_int(pn_t pn) {
    return pn != 0 && KV_PARSE_NODE_IS_SMALL_INT(pn);
}
// Yields the children of a list node of the given kind. A node of another kind counts as a list of
// one, with nodes pointing at *pn itself, and null as an empty list. That is why the address is
// passed: the variable must outlive the use of nodes.
inline size_t pn_list(pn_t *pn, unsigned kind, pn_t **nodes) {
    return kv_parse_node_extract_list(pn, kind, nodes);
}

// ---------------------------------------------------------------------------
// Errors. The first one wins; later ones are ignored.

void compile_syntax_error(compiler_t *comp, pn_t pn, kv_rom_error_text_t msg) {
    if (comp->compile_error != KV_OBJ_NULL) {
        return;
    }
    comp->compile_error = kv_obj_new_exception_msg(&kv_type_SyntaxError, msg);
    // A leaf carries no line, so the error then gets the line of the last struct node that
    // compile_node visited.
    size_t line = KV_PARSE_NODE_IS_STRUCT(pn) ? pn_struct(pn)->source_line : 0;
    comp->compile_error_line = line != 0 ? line : comp->cur_line;
}

// On running out it records an error and returns label 0. Callers need not check: compile_node
// does nothing once an error is set, and the pass result is thrown away.
inline unsigned comp_next_label(compiler_t *comp) {
    if (comp->next_label >= MAX_LABELS) {
        compile_syntax_error(comp, KV_PARSE_NODE_NULL, KV_ERROR_TEXT("too many labels"));
        return 0;
    }
    return comp->next_label++;
}

// Shorthands for the emitter entry points.
#define EMIT(op) kv_emit_bc_##op(comp->emit)
// The operation name is pasted into the function name, so it is not evaluated as a variable. Both
// macros expect a local named comp.
#define EMIT_ARG(op, ...) kv_emit_bc_##op(comp->emit, __VA_ARGS__)

// The high-water mark sizes the exception stack of the frame. Every call needs its matching
// decrease, or later jumps in the scope would count too many blocks to leave.
void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    comp->cur_except_level -= 1;
}

// Appending at the tail while compile_root walks the list is what makes the scope pass reach the
// new scope: its loop finds it through next after the scopes already waiting.
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, pn_t pn, qstr name) {
    scope_t *scope = scope_new(kind, pn, name, 0);
    // Null for the module scope, since scope_cur is not yet set when compile_root makes it.
    scope->parent = comp->scope_cur;
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

typedef void (*apply_list_fun_t)(compiler_t *comp, pn_t pn);

// The parser folds a list of one into its element, so one parameter or import name arrives without
// a list node; pn_list hides the difference from f.
void apply_to_single_or_list(compiler_t *comp, pn_t pn, unsigned pn_list_kind, apply_list_fun_t f) {
    pn_t *nodes;
    size_t n = pn_list(&pn, pn_list_kind, &nodes);
    for (size_t i = 0; i < n; ++i) {
        f(comp, nodes[i]);
    }
}

void compile_node(compiler_t *comp, pn_t pn);

void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    for (size_t i = 0; i < pns_num(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
    }
}

// ---------------------------------------------------------------------------
// Names.

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == KV_PASS_SCOPE) {
        // A first mention as a read makes the name an implicit global. A later store in the same
        // scope may still turn it into a local, and after the pass an enclosing function may turn
        // it into a closed-over name.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        kv_emit_common_id_op(comp->emit, &kv_emit_bc_load_id_ops, comp->scope_cur, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == KV_PASS_SCOPE) {
        // Storing makes the scope own the name, unless global or nonlocal said otherwise; in a
        // function it becomes a local for the whole body, also for reads that stand before the
        // store.
        kv_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        kv_emit_common_id_op(comp->emit, &kv_emit_bc_store_id_ops, comp->scope_cur, qst);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == KV_PASS_SCOPE) {
        // Deleting counts as binding, so a name that is only deleted in a function is still a
        // local of it.
        kv_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        kv_emit_common_id_op(comp->emit, &kv_emit_bc_delete_id_ops, comp->scope_cur, qst);
    }
}

// A dotted module name (an identifier or a dotted_name node) as one qstr.
// The text is put together in a short stack buffer when it fits.
qstr compile_dotted_name_qstr(pn_t pn) {
    if (pn_is_id(pn)) {
        return pn_id(pn);
    }
    pn_t *nodes;
    size_t n = pn_list(&pn, PN_dotted_name, &nodes);
    // Starts with the dots: "a.bc.d" has 3 parts, so 2 dots plus 1 + 2 + 1 letters give 6 bytes.
    size_t len = n > 0 ? n - 1 : 0;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(pn_id(nodes[i]));
    }
    char stack_buf[64];
    char *buf = len <= sizeof(stack_buf) ? stack_buf : m_new<char>(len);
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const byte *d = qstr_data(pn_id(nodes[i]), &l);
        memcpy(p, d, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    // Frees the buffer only when it came from the heap. qstr_from_strn has interned the text by
    // now, so the buffer is no longer needed.
    if (buf != stack_buf) {
        m_free(buf);
    }
    return q;
}

// ---------------------------------------------------------------------------
// Conditional jumps.

void compile_jump_if(compiler_t *comp, pn_t pn, bool jump_if, unsigned label) {
    kv_cstack_check();
    // A constant condition needs no test: it gives either an unconditional jump or no code at all.
    // The constant's value is not pushed, so the stack is level on both paths.
    if (kv_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (kv_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (KV_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = pn_struct(pn);
        size_t n = pns_num(pns);
        unsigned kind = pns_kind(pns);
        if (kind == PN_or_test || kind == PN_and_test) {
            // `or` jumps as soon as one operand is true; `and` as soon as
            // one is false. The opposite sense needs a label after the chain.
            bool shortcut = kind == PN_or_test;
            if (jump_if == shortcut) {
                for (size_t i = 0; i < n; ++i) {
                    compile_jump_if(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // For "if a and b" the jump is wanted on false and both operands jump straight to
                // label. For "if a or b", a jumps over the rest to l2 when true, and b alone
                // decides with a jump to label when false.
                unsigned l2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    compile_jump_if(comp, pns->nodes[i], shortcut, l2);
                }
                compile_jump_if(comp, pns->nodes[n - 1], jump_if, label);
                EMIT_ARG(label_assign, l2);
            }
            return;
        }
        if (kind == PN_not_test_2) {
            // "not" costs no instruction here: the sense of the jump is turned round instead, and
            // this nests, so "not not x" gets the original sense back.
            compile_jump_if(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---------------------------------------------------------------------------
// Assignment targets.

void c_assign(compiler_t *comp, pn_t pn, assign_kind_t kind);
void compile_trailer_paren_helper(compiler_t *comp, pn_t pn_arglist, bool is_method_call, size_t n_positional_extra);
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);
void compile_namedexpr_helper(compiler_t *comp, pn_t pn_name, pn_t pn_expr);

// Compiles an atom followed by the first n_trailers of its trailers, joining
// `.name(...)` pairs into method calls and recognising argument-less
// super() in functions.
void compile_atom_expr_trailers(compiler_t *comp, pn_t pn_atom, size_t n_trail, pn_t *trails) {
    size_t i = 0;
    if (pn_is_id_of(pn_atom, KV_QSTR_super) && n_trail >= 1 && pn_is_struct_kind(trails[0], PN_trailer_paren) &&
        KV_PARSE_NODE_IS_NULL(pn_struct(trails[0])->nodes[0]) && comp->scope_cur->kind == SCOPE_FUNCTION) {
        // super() in a method: super(__class__, <first parameter>).
        const id_info_t *first = nullptr;
        for (size_t j = 0; j < comp->scope_cur->id_info_len; ++j) {
            const id_info_t *id = &comp->scope_cur->id_info[j];
            if (id->flags & ID_FLAG_IS_PARAM) {
                // In the scope pass the first parameter recorded is the first declared. Later,
                // scope_compute_things may have moved records to place *args, so the order of the
                // table no longer tells and the lowest local number decides.
                if (first == nullptr || (comp->pass != KV_PASS_SCOPE && id->local_num < first->local_num)) {
                    first = id;
                }
                if (comp->pass == KV_PASS_SCOPE) {
                    break;
                }
            }
        }
        if (first == nullptr) {
            compile_syntax_error(comp, trails[0], KV_ERROR_TEXT("super() can't find self"));
            return;
        }
        qstr self_qst = first->qst;
        // The loads go through compile_load_id, so in the scope pass the mention of __class__ is
        // recorded and becomes a closed-over name of the class body around the method.
        compile_load_id(comp, KV_QSTR_super);
        compile_load_id(comp, KV_QSTR___class__);
        compile_load_id(comp, self_qst);
        // super().name(...) is joined into one method load on the three values pushed above, so no
        // separate call of super is emitted. trails[0] to trails[2] are then used up, and the loop
        // below goes on at 3.
        if (n_trail >= 3 && pn_is_struct_kind(trails[1], PN_trailer_period) &&
            pn_is_struct_kind(trails[2], PN_trailer_paren)) {
            EMIT_ARG(load_method, pn_id(pn_struct(trails[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, pn_struct(trails[2])->nodes[0], true, 0);
            i = 3;
        } else {
            EMIT_ARG(call_function, 2, 0, 0);
            i = 1;
        }
    } else if (pn_is_id_of(pn_atom, KV_QSTR_OrderedDict) && n_trail >= 1 &&
               pn_is_struct_kind(trails[0], PN_trailer_paren) &&
               pn_is_struct_kind(pn_struct(trails[0])->nodes[0], PN_atom_brace)) {
        // OrderedDict({...}): store the entries one by one in source order.
        pn_t pn_inner = pn_struct(pn_struct(trails[0])->nodes[0])->nodes[0];
        // A display with one pair arrives as the bare item; a longer one as a dictorsetmaker node
        // with the first pair and a list of the others. Sets, comprehensions and an empty {} match
        // neither and go through the ordinary call.
        pn_t *items = nullptr;
        size_t n_items = 0;
        pn_t first = KV_PARSE_NODE_NULL;
        bool is_dict = false;
        if (pn_is_struct_kind(pn_inner, PN_dictorsetmaker_item)) {
            is_dict = true;
            first = pn_inner;
        } else if (pn_is_struct_kind(pn_inner, PN_dictorsetmaker) &&
                   pn_is_struct_kind(pn_struct(pn_inner)->nodes[0], PN_dictorsetmaker_item) &&
                   pn_is_struct_kind(pn_struct(pn_inner)->nodes[1], PN_dictorsetmaker_list)) {
            is_dict = true;
            first = pn_struct(pn_inner)->nodes[0];
            n_items = pn_list(&pn_struct(pn_struct(pn_inner)->nodes[1])->nodes[0], PN_dictorsetmaker_list2, &items);
        }
        if (is_dict) {
            compile_load_id(comp, KV_QSTR_OrderedDict);
            EMIT_ARG(call_function, 0, 0, 0);
            // Item 0 is first and item j is items[j - 1], so the loop runs n_items + 1 times. The
            // value is compiled before the key, the order in which store_map expects them on the
            // stack.
            for (size_t j = 0; j <= n_items; ++j) {
                pn_t item = j == 0 ? first : items[j - 1];
                if (!pn_is_struct_kind(item, PN_dictorsetmaker_item)) {
                    compile_syntax_error(comp, item, KV_ERROR_TEXT("expecting key:value for dict"));
                    return;
                }
                compile_node(comp, pn_struct(item)->nodes[1]);
                compile_node(comp, pn_struct(item)->nodes[0]);
                EMIT(store_map);
            }
            i = 1;
        } else {
            compile_node(comp, pn_atom);
        }
    } else {
        compile_node(comp, pn_atom);
    }
    // i already stands behind the trailers handled above. A .name followed by a call is taken as a
    // pair so that no bound method object has to be made in between; hence the extra step of i.
    for (; i < n_trail; ++i) {
        if (i + 1 < n_trail && pn_is_struct_kind(trails[i], PN_trailer_period) &&
            pn_is_struct_kind(trails[i + 1], PN_trailer_paren)) {
            EMIT_ARG(load_method, pn_id(pn_struct(trails[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, pn_struct(trails[i + 1])->nodes[0], true, 0);
            ++i;
        } else {
            compile_node(comp, trails[i]);
        }
    }
}

// The last trailer is the target; the atom and the trailers before it are compiled as a normal
// load. For a.b[i] = v, a.b is loaded, then i, and the store takes v, the object and the index. A
// call as last trailer is not a target.
void c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    pn_t *trails;
    size_t n = pn_list(&pns->nodes[1], PN_atom_expr_trailers, &trails);
    if (n == 0) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("can't assign to expression"));
        return;
    }
    pn_t last = trails[n - 1];
    if (pn_is_struct_kind(last, PN_trailer_bracket)) {
        if (kind == ASSIGN_AUG_STORE) {
            // The stack holds object, index, result; rotating moves the result below the two,
            // giving result, object, index, the layout of a plain store.
            EMIT(rot_three);
            EMIT_ARG(subscr, KV_EMIT_SUBSCR_STORE);
            return;
        }
        compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
        compile_node(comp, pn_struct(last)->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            EMIT(dup_top_two);
            EMIT_ARG(subscr, KV_EMIT_SUBSCR_LOAD);
        } else {
            EMIT_ARG(subscr, KV_EMIT_SUBSCR_STORE);
        }
        return;
    }
    if (pn_is_struct_kind(last, PN_trailer_period)) {
        qstr attr = pn_id(pn_struct(last)->nodes[0]);
        if (kind == ASSIGN_AUG_STORE) {
            // The stack holds object, result; the swap puts the object on top, as in a plain
            // attribute store.
            EMIT(rot_two);
            EMIT_ARG(attr, attr, KV_EMIT_ATTR_STORE);
            return;
        }
        compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
        if (kind == ASSIGN_AUG_LOAD) {
            EMIT(dup_top);
            EMIT_ARG(attr, attr, KV_EMIT_ATTR_LOAD);
        } else {
            EMIT_ARG(attr, attr, KV_EMIT_ATTR_STORE);
        }
        return;
    }
    compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("can't assign to expression"));
}

// Unpacks the value on the stack into n targets, at most one of them starred.
void c_assign_tuple(compiler_t *comp, size_t n, pn_t *nodes) {
    // No target has this index, so without a star the comparison in the last loop fails for every
    // i.
    size_t star_index = (size_t)-1;
    for (size_t i = 0; i < n; ++i) {
        if (pn_is_struct_kind(nodes[i], PN_star_expr)) {
            if (star_index != (size_t)-1) {
                compile_syntax_error(comp, nodes[i], KV_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index != (size_t)-1) {
        // The counts before and after the star are packed into one argument with a byte for each,
        // so neither may exceed 255. For a, *b, c they are 1 and 1.
        if (star_index > 255 || n - 1 - star_index > 255) {
            compile_syntax_error(comp, nodes[star_index], KV_ERROR_TEXT("too many targets"));
            return;
        }
        EMIT_ARG(unpack_ex, star_index, n - 1 - star_index);
    } else {
        EMIT_ARG(unpack_sequence, n);
    }
    // Targets are stored from left to right, so the unpacking has to leave the first item on top
    // of the stack.
    for (size_t i = 0; i < n; ++i) {
        if (i == star_index) {
            c_assign(comp, pn_struct(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// Targets inside parentheses or brackets: the children of a testlist_comp
// (unless it is a comprehension), a single item, or nothing.
void c_assign_bracketed(compiler_t *comp, pns_t *pns) {
    pn_t pn = pns->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(pn)) {
        // Unpacking into no targets still takes the value off the stack, so the store stays
        // balanced.
        EMIT_ARG(unpack_sequence, 0);
        return;
    }
    if (pn_is_struct_kind(pn, PN_testlist_comp)) {
        pns_t *inner = pn_struct(pn);
        if (pns_num(inner) == 2 && pn_is_struct_kind(inner->nodes[1], PN_comp_for)) {
            compile_syntax_error(comp, pn, KV_ERROR_TEXT("can't assign to expression"));
            return;
        }
        c_assign_tuple(comp, pns_num(inner), inner->nodes);
        return;
    }
    c_assign_tuple(comp, 1, &pns->nodes[0]);
}

void c_assign(compiler_t *comp, pn_t pn, assign_kind_t kind) {
    kv_cstack_check();
    if (pn_is_id(pn)) {
        // A name leaves nothing on the stack between load and store, so AUG_STORE is the same as a
        // plain store.
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, pn_id(pn));
        } else {
            compile_store_id(comp, pn_id(pn));
        }
        return;
    }
    if (!KV_PARSE_NODE_IS_STRUCT(pn)) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("can't assign to literal"));
        return;
    }
    pns_t *pns = pn_struct(pn);
    unsigned k = pns_kind(pns);
    if (k == PN_atom_expr_normal) {
        c_assign_atom_expr(comp, pns, kind);
        return;
    }
    // Tuples, lists and the like can't be augmented; past this point kind is ASSIGN_STORE, so the
    // cases below need not look at it.
    if (kind != ASSIGN_STORE) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("illegal expression for augmented assignment"));
        return;
    }
    switch (k) {
        case PN_testlist_star_expr:
        case PN_exprlist:
        case PN_testlist:
            c_assign_tuple(comp, pns_num(pns), pns->nodes);
            return;
        case PN_atom_paren:
        case PN_atom_bracket:
            c_assign_bracketed(comp, pns);
            return;
        case PN_const_object:
            compile_syntax_error(comp, pn, KV_ERROR_TEXT("can't assign to literal"));
            return;
        default:
            compile_syntax_error(comp, pn, KV_ERROR_TEXT("can't assign to expression"));
            return;
    }
}

// ---------------------------------------------------------------------------
// Functions, lambdas, classes.

// Loads the cells the new scope closes over (in the defining scope's record
// order) and makes a function or a closure.
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    size_t n_free = 0;
    // During the scope pass it is not yet known which names are closed over, so a plain function
    // is emitted; that pass gathers names and its code does not count.
    if (comp->pass != KV_PASS_SCOPE) {
        scope_t *cur = comp->scope_cur;
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            // A cell is passed on when the inner scope has the same name as a free variable.
            // scope_compute_things numbers the free variables by the same walk over the parent's
            // records, so the order of the loads here and the numbers there must change together.
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                const id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    // Loads the slot as a fast local, that is, the cell object and not the value
                    // in it, so both functions share the variable.
                    EMIT_ARG(load_local, id->qst, id->local_num, KV_EMIT_IDOP_LOCAL_FAST);
                    ++n_free;
                    break;
                }
            }
        }
    }
    if (n_free > 255) {
        compile_syntax_error(comp, KV_PARSE_NODE_NULL, KV_ERROR_TEXT("too many closed-over variables"));
        return;
    }
    if (n_free == 0) {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_closure, this_scope, n_free, n_pos_defaults, n_kw_defaults);
    }
}

// Default values, compiled in the defining scope.
void compile_funcdef_lambdef_param(compiler_t *comp, pn_t pn) {
    // Only struct nodes have a kind; for a bare identifier PN_NUMBER_OF stands in, which matches
    // none of the rules tested below.
    unsigned k = KV_PARSE_NODE_IS_STRUCT(pn) ? pns_kind(pn_struct(pn)) : (unsigned)PN_NUMBER_OF;
    if (k == PN_typedargslist_star || k == PN_varargslist_star) {
        comp->have_star = true;
        return;
    }
    if (k == PN_typedargslist_dbl_star || k == PN_varargslist_dbl_star) {
        return;
    }
    pn_t pn_id_node = pn;
    pn_t pn_equal = KV_PARSE_NODE_NULL;
    if (k == PN_typedargslist_name) {
        pn_id_node = pn_struct(pn)->nodes[0];
        // In a def the annotation sits at child 1 and the default at child 2; a lambda has no
        // annotations, so its default is at child 1. Annotations are not compiled.
        pn_equal = pn_struct(pn)->nodes[2];
    } else if (k == PN_varargslist_name) {
        pn_id_node = pn_struct(pn)->nodes[0];
        pn_equal = pn_struct(pn)->nodes[1];
    }
    if (KV_PARSE_NODE_IS_NULL(pn_equal)) {
        // After a star the order is free: def f(*, a=1, b) is accepted, while def f(a=1, b) is an
        // error.
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn, KV_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params += 1;
        compile_node(comp, pn_equal);
        return;
    }
    // A keyword-only default: the positional ones pushed so far become a
    // tuple (or null), followed by the dict of keyword-only defaults.
    if (comp->num_dict_params == 0) {
        // Runs before the first keyword-only default. For def f(a, b=1, *, c=2) the 1 on the stack
        // becomes the tuple (1,), an empty dict goes above it, and then 2 and "c" are pushed and
        // stored into the dict.
        if (comp->num_default_params > 0) {
            EMIT_ARG(build, comp->num_default_params, KV_EMIT_BUILD_TUPLE);
        } else {
            EMIT(load_null);
        }
        EMIT_ARG(build, 0, KV_EMIT_BUILD_MAP);
    }
    compile_node(comp, pn_equal);
    EMIT_ARG(load_const_str, pn_id(pn_id_node));
    EMIT(store_map);
    comp->num_dict_params += 1;
}

void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, pn_t pn_params, unsigned pn_list_kind) {
    // Default values may hold lambdas, which come back here.
    bool orig_have_star = comp->have_star;
    uint16_t orig_num_dict_params = comp->num_dict_params;
    uint16_t orig_num_default_params = comp->num_default_params;
    // These counters describe one parameter list, so they start from zero here and the saved
    // values of the outer list return at the end, also after an error.
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    apply_to_single_or_list(comp, pn_params, pn_list_kind, compile_funcdef_lambdef_param);
    if (comp->compile_error == KV_OBJ_NULL) {
        // Defaults travel as a pair of tuple and dict. When there are no keyword-only defaults the
        // pair was not started in the parameter walk, so the tuple is built here and null stands
        // for the dict. Without any defaults nothing is pushed.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, KV_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        scope->num_def_pos_args = comp->num_default_params;
        if (comp->num_dict_params > 0) {
            scope->scope_flags |= KV_SCOPE_FLAG_DEFKWARGS;
        }
        // Runs after the defaults are on the stack, so the cells lie above them; make_closure is
        // told both counts.
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = orig_have_star;
    comp->num_dict_params = orig_num_dict_params;
    comp->num_default_params = orig_num_default_params;
}

// Makes the function of a funcdef node and returns its name.
qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns) {
    qstr fname = pn_id(pns->nodes[0]);
    if (comp->pass == KV_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_FUNCTION, (pn_t)pns, fname);
        // The scope pointer is kept in a spare child of the node, where the later passes find it
        // again. It is not a parse node, so no code may walk into child 4.
        pns->nodes[4] = (pn_t)s;
    }
    scope_t *fscope = reinterpret_cast<scope_t *>(pns->nodes[4]);
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], PN_typedargslist);
    return fname;
}

// Emits the call that makes the class: the class builder, the body as a function, the name, then
// the bases and keywords. The scope pointer is kept in child 3 of the node, as child 4 is used for
// a def.
qstr compile_classdef_helper(compiler_t *comp, pns_t *pns) {
    qstr cname = pn_id(pns->nodes[0]);
    if (comp->pass == KV_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_CLASS, (pn_t)pns, cname);
        pns->nodes[3] = (pn_t)s;
    }
    scope_t *cscope = reinterpret_cast<scope_t *>(pns->nodes[3]);
    EMIT(load_build_class);
    close_over_variables_etc(comp, cscope, 0, 0);
    EMIT_ARG(load_const_str, cname);
    pn_t pn_args = pns->nodes[1];
    // Both "class A:" and "class A():" come here: two arguments, the body function and the name.
    if (KV_PARSE_NODE_IS_NULL(pn_args) || pn_is_struct_kind(pn_args, PN_classdef_2)) {
        EMIT_ARG(call_function, 2, 0, 0);
    } else {
        // The 2 counts the body function and the name already pushed, so base classes are numbered
        // from position 2 and a star among them gets the right bit in the bitmap.
        compile_trailer_paren_helper(comp, pn_args, false, 2);
    }
    return cname;
}

void compile_funcdef(compiler_t *comp, pns_t *pns) {
    compile_store_id(comp, compile_funcdef_helper(comp, pns));
}

void compile_classdef(compiler_t *comp, pns_t *pns) {
    compile_store_id(comp, compile_classdef_helper(comp, pns));
}

// Must come after compile_funcdef_helper, which creates the scope in the scope pass, and takes
// effect before the body is walked, since the new scope is still waiting in the list.
void compile_async_funcdef_flags(compiler_t *comp, pns_t *pns_funcdef) {
    if (comp->pass == KV_PASS_SCOPE) {
        scope_t *s = reinterpret_cast<scope_t *>(pns_funcdef->nodes[4]);
        s->scope_flags |= KV_SCOPE_FLAG_GENERATOR | KV_SCOPE_FLAG_ASYNC;
    }
}

void compile_lambdef(compiler_t *comp, pns_t *pns) {
    if (comp->pass == KV_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, SCOPE_LAMBDA, (pn_t)pns, KV_QSTR_);
        // Child 2 of the lambda node holds the scope for the later passes; children 0 and 1 are
        // the parameters and the body.
        pns->nodes[2] = (pn_t)s;
    }
    scope_t *lscope = reinterpret_cast<scope_t *>(pns->nodes[2]);
    compile_funcdef_lambdef(comp, lscope, pns->nodes[0], PN_varargslist);
}

// Reserves the dotted names that start with kivo for the compiler: they are handled here and not
// looked up at run time, so other decorators of that form are an error.
bool is_kivo_decorator(size_t n, const pn_t *name_nodes) {
    return n >= 2 && pn_is_id_of(name_nodes[0], KV_QSTR_kivo);
}

void compile_decorated(compiler_t *comp, pns_t *pns) {
    pn_t *decs;
    size_t n = pn_list(&pns->nodes[0], PN_decorators, &decs);
    size_t n_applied = 0;
    for (size_t i = 0; i < n; ++i) {
        pns_t *pns_dec = pn_struct(decs[i]);
        pn_t *names;
        size_t n_names = pn_list(&pns_dec->nodes[0], PN_dotted_name, &names);
        if (is_kivo_decorator(n_names, names)) {
            if (n_names == 2 && pn_id(names[1]) == KV_QSTR_bytecode && KV_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
                continue;  // bytecode is the only kind of code
            }
            compile_syntax_error(comp, decs[i], KV_ERROR_TEXT("invalid kivo decorator"));
            return;
        }
        // Loads the decorator's first name, then follows the dots as attributes. The decorators
        // are evaluated from top to bottom and stay on the stack below the function.
        compile_node(comp, names[0]);
        for (size_t j = 1; j < n_names; ++j) {
            EMIT_ARG(attr, pn_id(names[j]), KV_EMIT_ATTR_LOAD);
        }
        if (!KV_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
            compile_trailer_paren_helper(comp, pn_struct(pns_dec->nodes[1])->nodes[0], false, 0);
        }
        ++n_applied;
    }
    pns_t *body = pn_struct(pns->nodes[1]);
    qstr name;
    switch (pns_kind(body)) {
        case PN_funcdef:
            name = compile_funcdef_helper(comp, body);
            break;
        case PN_classdef:
            name = compile_classdef_helper(comp, body);
            break;
        default: {
            pns_t *fdef = pn_struct(body->nodes[0]);  // async_funcdef
            name = compile_funcdef_helper(comp, fdef);
            compile_async_funcdef_flags(comp, fdef);
            break;
        }
    }
    // Each call takes the object on top and the decorator just below it, so the lowest decorator
    // is applied first: @a above @b gives a(b(f)).
    for (size_t i = 0; i < n_applied; ++i) {
        EMIT_ARG(call_function, 1, 0, 0);
    }
    // The name is bound after the last call, so it refers to the decorated object and not to the
    // bare function.
    compile_store_id(comp, name);
}

// ---------------------------------------------------------------------------
// Calls.

void compile_trailer_paren_helper(compiler_t *comp, pn_t pn_arglist, bool is_method_call, size_t n_positional_extra) {
    pn_t *args;
    size_t n_args = pn_list(&pn_arglist, PN_arglist, &args);

    // Check the order in source order; then push positional items (plain
    // and starred) before keyword pairs, as the call expects them.
    bool seen_kw = false, seen_dbl_star = false;
    size_t n_positional = n_positional_extra;
    for (size_t i = 0; i < n_args; ++i) {
        pn_t a = args[i];
        // A star after keyword arguments is allowed, as in f(a=1, *b), but not after **.
        if (pn_is_struct_kind(a, PN_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, a, KV_ERROR_TEXT("* arg after **"));
                return;
            }
            // The star's position must fit its bit in the bitmap: positions 0 to 29 pass. The
            // count includes the arguments the caller has already pushed.
            if (n_positional >= MAX_STAR_ARG_POSITION) {
                compile_syntax_error(comp, a, KV_ERROR_TEXT("too many args"));
                return;
            }
            ++n_positional;
        } else if (pn_is_struct_kind(a, PN_arglist_dbl_star)) {
            seen_dbl_star = true;
        } else if (pn_is_struct_kind(a, PN_argument) && !pn_is_struct_kind(pn_struct(a)->nodes[1], PN_comp_for) &&
                   !pn_is_struct_kind(pn_struct(a)->nodes[1], PN_argument_3)) {
            if (!pn_is_id(pn_struct(a)->nodes[0])) {
                compile_syntax_error(comp, a, KV_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            seen_kw = true;
        } else {
            if (seen_dbl_star) {
                compile_syntax_error(comp, a, KV_ERROR_TEXT("positional arg after **"));
                return;
            }
            if (seen_kw) {
                compile_syntax_error(comp, a, KV_ERROR_TEXT("positional arg after keyword arg"));
                return;
            }
            ++n_positional;
        }
    }

    // The counts start again, now for the code. Positional arguments keep their source order among
    // themselves, so a star gets the same position here as in the check above.
    n_positional = n_positional_extra;
    size_t n_keyword = 0;
    size_t star_flags = 0;
    kv_uint_t star_bitmap = 0;
    // The first round takes the positional and starred arguments, the second the keywords and **.
    // In f(k=x, *y) therefore y is evaluated before x.
    for (size_t pass2 = 0; pass2 < 2; ++pass2) {
        for (size_t i = 0; i < n_args; ++i) {
            pn_t a = args[i];
            bool is_star = pn_is_struct_kind(a, PN_arglist_star);
            bool is_dbl_star = pn_is_struct_kind(a, PN_arglist_dbl_star);
            bool is_kw = pn_is_struct_kind(a, PN_argument) && !pn_is_struct_kind(pn_struct(a)->nodes[1], PN_comp_for) &&
                         !pn_is_struct_kind(pn_struct(a)->nodes[1], PN_argument_3);
            bool positional = !is_dbl_star && !is_kw;
            if (positional != (pass2 == 0)) {
                continue;
            }
            if (is_star) {
                star_flags |= 1;
                // One bit for each starred position: f(a, *b, c) sets bit 1, so the bitmap is 2.
                star_bitmap |= (kv_uint_t)1 << n_positional;
                compile_node(comp, pn_struct(a)->nodes[0]);
                ++n_positional;
            } else if (is_dbl_star) {
                star_flags |= 2;
                // A ** mapping takes the room of a keyword pair, with null in place of the name,
                // and counts as one keyword argument.
                EMIT(load_null);
                compile_node(comp, pn_struct(a)->nodes[0]);
                ++n_keyword;
            } else if (is_kw) {
                EMIT_ARG(load_const_str, pn_id(pn_struct(a)->nodes[0]));
                compile_node(comp, pn_struct(a)->nodes[1]);
                ++n_keyword;
            } else if (pn_is_struct_kind(a, PN_argument)) {
                pns_t *pns_arg = pn_struct(a);
                if (pn_is_struct_kind(pns_arg->nodes[1], PN_comp_for)) {
                    compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);  // f(x for x in y)
                } else {
                    // f(x := 1) is a positional argument that also binds x; it is parsed as an
                    // argument node and has to be told apart from a keyword.
                    compile_namedexpr_helper(comp, pns_arg->nodes[0], pn_struct(pns_arg->nodes[1])->nodes[0]);
                }
                ++n_positional;
            } else {
                compile_node(comp, a);
                ++n_positional;
            }
        }
    }
    // Each count has to fit in one byte of the call's argument. Every starred item counts as one
    // here, however many values it holds at run time.
    if (n_positional > 255 || n_keyword > 255) {
        compile_syntax_error(comp, pn_arglist, KV_ERROR_TEXT("too many args"));
        return;
    }
    // The bitmap is pushed last, and also when ** is the sole star form (it is 0 then), because
    // star_flags tells the emitter it is there.
    if (star_flags != 0) {
        EMIT_ARG(load_const_small_int, (kv_int_t)star_bitmap);
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, star_flags);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, star_flags);
    }
}

// ---------------------------------------------------------------------------
// Comprehensions.

// pns has the element (or key:value item) as child 0 and the comp_for as
// child 1.
void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *pns_comp_for = pn_struct(pns->nodes[1]);
    if (comp->pass == KV_PASS_SCOPE) {
        scope_t *s = scope_new_and_link(comp, kind, (pn_t)pns, KV_QSTR_);
        // The scope is stored in child 3 of the comp_for. Its other children are the target, the
        // iterable and the next clause.
        pns_comp_for->nodes[3] = (pn_t)s;
    }
    scope_t *this_scope = reinterpret_cast<scope_t *>(pns_comp_for->nodes[3]);
    close_over_variables_etc(comp, this_scope, 0, 0);
    compile_node(comp, pns_comp_for->nodes[1]);  // the first iterable, evaluated here
    // A generator expression gets a ready iterator, so something that can't be iterated raises
    // where the expression stands. The other kinds get the iterable itself and make a stack
    // iterator inside their own scope.
    if (kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
}

// Emits one for clause with the conditions behind it and calls itself for a nested for. The
// innermost level emits the element. Afterwards each level jumps back to its own top and closes
// its iterator.
void compile_scope_comp_iter(compiler_t *comp, pns_t *pns_comp_for, pn_t pn_inner_expr, size_t for_depth) {
    unsigned l_top = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    pn_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (KV_PARSE_NODE_IS_NULL(pn_iter)) {
            scope_kind_t kind = comp->scope_cur->kind;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner_expr);
                EMIT_ARG(yield, KV_EMIT_YIELD_VALUE);
                // A yield expression leaves the sent value on the stack; it is dropped here so
                // that the iterator is on top again.
                EMIT(pop_top);
            } else if (kind == SCOPE_DICT_COMP) {
                pns_t *item = pn_struct(pn_inner_expr);
                compile_node(comp, item->nodes[1]);
                compile_node(comp, item->nodes[0]);
                // The value goes below the key, as for store_map. The last argument says how deep
                // the container lies.
                EMIT_ARG(store_comp, kind, 4 * for_depth + 5);
            } else {
                compile_node(comp, pn_inner_expr);
                // Counts the stack entries down to the container: the element itself and four
                // iterator slots for each open loop. With one loop that is 4 * 0 + 5 = 5, with two
                // 4 * 1 + 5 = 9.
                EMIT_ARG(store_comp, kind, 4 * for_depth + 5);
            }
            break;
        }
        pns_t *pns_iter = pn_struct(pn_iter);
        if (pns_kind(pns_iter) == PN_comp_if) {
            // A failed condition goes on with the next item of the nearest for clause, without
            // touching the container.
            compile_jump_if(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for clause.
        compile_node(comp, pns_iter->nodes[1]);
        EMIT_ARG(get_iter, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

// ---------------------------------------------------------------------------
// Statements.

void compile_pass_stmt(compiler_t *, pns_t *) {}

void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    pn_t pn1 = pns->nodes[1];
    if (KV_PARSE_NODE_IS_NULL(pn1)) {
        // At the prompt an expression is passed to the print hook, constants included. Inside
        // functions typed there the value is dropped as usual.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, KV_QSTR___repl_print__);
            compile_node(comp, pns->nodes[0]);
            EMIT_ARG(call_function, 1, 0, 0);
            // The hook's own result is of no use and has to leave the stack.
            EMIT(pop_top);
        } else if (!kv_parse_node_is_const(pns->nodes[0])) {
            compile_node(comp, pns->nodes[0]);
            EMIT(pop_top);
        }
        return;
    }
    if (pn_is_struct_kind(pn1, PN_annassign)) {
        pns_t *ann = pn_struct(pn1);
        if (KV_PARSE_NODE_IS_NULL(ann->nodes[1])) {
            // A bare annotation binds nothing but makes a function's name local.
            if (comp->pass == KV_PASS_SCOPE && pn_is_id(pns->nodes[0]) && scope_is_func_like(comp->scope_cur->kind)) {
                kv_emit_common_get_id_for_modification(comp->scope_cur, pn_id(pns->nodes[0]));
            }
            return;
        }
        // The annotation itself is not evaluated: x: T = 1 compiles just as x = 1.
        compile_node(comp, ann->nodes[1]);
        c_assign(comp, pns->nodes[0], ASSIGN_STORE);
        return;
    }
    if (pn_is_struct_kind(pn1, PN_expr_stmt_augassign)) {
        pns_t *aug = pn_struct(pn1);
        pn_t target = pns->nodes[0];
        // Names, subscripts and attributes can be augmented. Checked before any code goes out, so
        // that c_assign meets valid forms with both AUG kinds.
        if (!pn_is_id(target) && !pn_is_struct_kind(target, PN_atom_expr_normal)) {
            compile_syntax_error(comp, target, KV_ERROR_TEXT("illegal expression for augmented assignment"));
            return;
        }
        c_assign(comp, target, ASSIGN_AUG_LOAD);
        compile_node(comp, aug->nodes[1]);
        kv_token_kind_t tok = (kv_token_kind_t)KV_PARSE_NODE_LEAF_ARG(aug->nodes[0]);
        // Maps token to operator by distance, so the augmented-assignment tokens and the in-place
        // operators must be listed in the same order, both starting at the bitwise or.
        EMIT_ARG(binary_op, (kv_binary_op_t)(KV_BINARY_OP_INPLACE_OR + (tok - KV_TOKEN_DEL_PIPE_EQUAL)));
        c_assign(comp, target, ASSIGN_AUG_STORE);
        return;
    }
    if (pn_is_struct_kind(pn1, PN_expr_stmt_assign_list)) {
        pns_t *list = pn_struct(pn1);
        size_t n = pns_num(list);
        compile_node(comp, list->nodes[n - 1]);
        // In a = b = v the first target is child 0 of the statement and the list holds b and v, so
        // n is 2. One copy is made, which gives two values for two targets. The value is evaluated
        // once and the targets are stored from left to right.
        for (size_t i = 0; i + 1 < n; ++i) {
            EMIT(dup_top);
        }
        c_assign(comp, pns->nodes[0], ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            c_assign(comp, list->nodes[i], ASSIGN_STORE);
        }
        return;
    }
    // One target. Two names swapped without parentheses need no tuple.
    pn_t target = pns->nodes[0];
    if (pn_is_struct_kind(target, PN_testlist_star_expr) && pn_is_struct_kind(pn1, PN_testlist_star_expr) &&
        pns_num(pn_struct(target)) == 2 && pns_num(pn_struct(pn1)) == 2 &&
        !pn_is_struct_kind(pn_struct(target)->nodes[0], PN_star_expr) &&
        !pn_is_struct_kind(pn_struct(target)->nodes[1], PN_star_expr) &&
        !pn_is_struct_kind(pn_struct(pn1)->nodes[0], PN_star_expr) &&
        !pn_is_struct_kind(pn_struct(pn1)->nodes[1], PN_star_expr)) {
        compile_node(comp, pn_struct(pn1)->nodes[0]);
        compile_node(comp, pn_struct(pn1)->nodes[1]);
        // Both values are on the stack with the second on top; the swap brings the first one up,
        // since the first target is stored first. Starred items are kept out above, as they may
        // stand for more than one value.
        EMIT(rot_two);
        c_assign(comp, pn_struct(target)->nodes[0], ASSIGN_STORE);
        c_assign(comp, pn_struct(target)->nodes[1], ASSIGN_STORE);
        return;
    }
    compile_node(comp, pn1);
    c_assign(comp, target, ASSIGN_STORE);
}

// Displays hold at most this many items on the value stack at a time, so
// that a long display neither exhausts the Python stack nor overflows the
// 16-bit stack size; a list or set takes the rest one by one, a tuple is
// joined from tuples of this size.
constexpr size_t DISPLAY_CHUNK = 32;

// A list (SCOPE_LIST_COMP) or set (SCOPE_SET_COMP) display of n items.
void compile_display_items(compiler_t *comp, pn_t *items, size_t n, scope_kind_t kind) {
    size_t first = n < DISPLAY_CHUNK ? n : DISPLAY_CHUNK;
    for (size_t i = 0; i < first; ++i) {
        compile_node(comp, items[i]);
    }
    EMIT_ARG(build, first, kind == SCOPE_LIST_COMP ? KV_EMIT_BUILD_LIST : KV_EMIT_BUILD_SET);
    for (size_t i = first; i < n; ++i) {
        compile_node(comp, items[i]);
        // The container lies directly below the item, hence the depth of 1.
        EMIT_ARG(store_comp, kind, 1);
    }
}

// Tuples written without brackets, and bracket-less subscripts.
void compile_generic_tuple(compiler_t *comp, pns_t *pns) {
    size_t n = pns_num(pns);
    // The test start == 0 lets the loop run once for an empty tuple. With 70 items it builds
    // tuples of 32, 32 and 6.
    for (size_t start = 0; start == 0 || start < n; start += DISPLAY_CHUNK) {
        size_t end = n - start < DISPLAY_CHUNK ? n : start + DISPLAY_CHUNK;
        for (size_t i = start; i < end; ++i) {
            compile_node(comp, pns->nodes[i]);
        }
        EMIT_ARG(build, end - start, KV_EMIT_BUILD_TUPLE);
        if (start > 0) {
            // Joins the new piece to the tuple gathered so far, so at most one partial result lies
            // below the current piece.
            EMIT_ARG(binary_op, KV_BINARY_OP_ADD);
        }
    }
}

// Walks the targets like c_assign, but deletes. Lists and bracketed groups are taken apart
// recursively from left to right; a subscript or attribute loads its object first and then deletes
// from it.
void c_del_stmt(compiler_t *comp, pn_t pn) {
    kv_cstack_check();
    if (pn_is_id(pn)) {
        compile_delete_id(comp, pn_id(pn));
        return;
    }
    if (KV_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = pn_struct(pn);
        unsigned k = pns_kind(pns);
        if (k == PN_atom_expr_normal) {
            pn_t *trails;
            size_t n = pn_list(&pns->nodes[1], PN_atom_expr_trailers, &trails);
            if (n > 0 && pn_is_struct_kind(trails[n - 1], PN_trailer_bracket)) {
                compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
                compile_node(comp, pn_struct(trails[n - 1])->nodes[0]);
                EMIT_ARG(subscr, KV_EMIT_SUBSCR_DELETE);
                return;
            }
            if (n > 0 && pn_is_struct_kind(trails[n - 1], PN_trailer_period)) {
                compile_atom_expr_trailers(comp, pns->nodes[0], n - 1, trails);
                EMIT_ARG(attr, pn_id(pn_struct(trails[n - 1])->nodes[0]), KV_EMIT_ATTR_DELETE);
                return;
            }
        } else if (k == PN_exprlist) {
            for (size_t i = 0; i < pns_num(pns); ++i) {
                c_del_stmt(comp, pns->nodes[i]);
            }
            return;
        } else if (k == PN_atom_paren || k == PN_atom_bracket) {
            pn_t inner = pns->nodes[0];
            if (KV_PARSE_NODE_IS_NULL(inner)) {
                return;
            }
            if (pn_is_struct_kind(inner, PN_testlist_comp)) {
                pns_t *tl = pn_struct(inner);
                if (pns_num(tl) == 2 && pn_is_struct_kind(tl->nodes[1], PN_comp_for)) {
                    compile_syntax_error(comp, pn, KV_ERROR_TEXT("can't delete expression"));
                    return;
                }
                for (size_t i = 0; i < pns_num(tl); ++i) {
                    c_del_stmt(comp, tl->nodes[i]);
                }
                return;
            }
            c_del_stmt(comp, inner);
            return;
        }
    }
    compile_syntax_error(comp, pn, KV_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, pns_t *pns) {
    c_del_stmt(comp, pns->nodes[0]);
}

void compile_break_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->break_label == NO_LABEL) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("'break' outside loop"));
        return;
    }
    // The label carries the for-loop mark when it was set by compile_for_stmt. The second argument
    // is the number of blocks opened since the loop began: a break inside one try within the loop
    // passes 1.
    EMIT_ARG(unwind_jump, comp->break_label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_continue_stmt(compiler_t *comp, pns_t *pns) {
    if (comp->continue_label == NO_LABEL) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("'continue' outside loop"));
        return;
    }
    // The same count of blocks as for break, but no for-loop mark, because the iterator stays in
    // use for the next round.
    EMIT_ARG(unwind_jump, comp->continue_label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    // Module and class bodies are refused, and so are comprehensions, which are scopes of their
    // own.
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (KV_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    scope_t *s = comp->scope_cur;
    // A comprehension is not accepted either, so a yield within one is an error even inside a
    // function.
    if (s->kind != SCOPE_FUNCTION && s->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("'yield' outside function"));
        return;
    }
    pn_t arg = pns->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
        EMIT_ARG(yield, KV_EMIT_YIELD_VALUE);
    } else if (pn_is_struct_kind(arg, PN_yield_arg_from)) {
        if (s->scope_flags & KV_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, pn_struct(arg)->nodes[0]);
        EMIT_ARG(get_iter, false);
        // Delegating needs the iterator and a first value to send, which is None.
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
        EMIT_ARG(yield, KV_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(yield, KV_EMIT_YIELD_VALUE);
    }
}

void compile_yield_stmt(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // As a statement the value sent into the generator is not used, so it is dropped.
    EMIT(pop_top);
}

void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    pn_t arg = pns->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(arg)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (pn_is_struct_kind(arg, PN_raise_stmt_arg)) {
        compile_node(comp, pn_struct(arg)->nodes[0]);
        // "raise X from Y": both are evaluated, and the count of 2 tells the raise that a cause is
        // present.
        compile_node(comp, pn_struct(arg)->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, arg);
        EMIT_ARG(raise_varargs, 1);
    }
}

// Pushes level 0 and None as the list of names, so the import returns the top package. import_from
// pushes a tuple of names instead and gets the innermost module.
void compile_dotted_as_name(compiler_t *comp, pn_t pn) {
    EMIT_ARG(load_const_small_int, 0);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    if (pn_is_struct_kind(pn, PN_dotted_as_name)) {
        pns_t *pns = pn_struct(pn);
        EMIT_ARG(import, compile_dotted_name_qstr(pns->nodes[0]), KV_EMIT_IMPORT_NAME);
        pn_t *parts;
        size_t n = pn_list(&pns->nodes[0], PN_dotted_name, &parts);
        // "import a.b.c as d" has a on the stack and walks down through .b and .c before binding
        // d.
        for (size_t i = 1; i < n; ++i) {
            EMIT_ARG(attr, pn_id(parts[i]), KV_EMIT_ATTR_LOAD);
        }
        compile_store_id(comp, pn_id(pns->nodes[1]));
        return;
    }
    EMIT_ARG(import, compile_dotted_name_qstr(pn), KV_EMIT_IMPORT_NAME);
    pn_t *parts;
    pn_list(&pn, PN_dotted_name, &parts);
    // Without "as" the first part is bound: "import a.b.c" stores a. For a single name, parts
    // points at pn itself.
    compile_store_id(comp, pn_id(parts[0]));
}

void compile_import_name(compiler_t *comp, pns_t *pns) {
    apply_to_single_or_list(comp, pns->nodes[0], PN_dotted_as_names, compile_dotted_as_name);
}

// Counts leading dots. The lexer joins three dots into an ellipsis token, so "from .... import x"
// arrives as an ellipsis and a period and gives 3 + 1 = 4.
size_t import_level_of(pn_t pn) {
    if (pn_is_token(pn, KV_TOKEN_ELLIPSIS)) {
        return 3;
    }
    if (pn_is_token(pn, KV_TOKEN_DEL_PERIOD)) {
        return 1;
    }
    size_t level = 0;
    pn_t *nodes;
    size_t n = pn_list(&pn, PN_one_or_more_period_or_ellipsis, &nodes);
    for (size_t i = 0; i < n; ++i) {
        level += pn_is_token(nodes[i], KV_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

void compile_import_from(compiler_t *comp, pns_t *pns) {
    pn_t pn_source = pns->nodes[0];
    size_t level = 0;
    qstr module = KV_QSTR_;
    if (KV_PARSE_NODE_IS_TOKEN(pn_source) || pn_is_struct_kind(pn_source, PN_one_or_more_period_or_ellipsis)) {
        level = import_level_of(pn_source);
    } else if (pn_is_struct_kind(pn_source, PN_import_from_2b)) {
        level = import_level_of(pn_struct(pn_source)->nodes[0]);
        module = compile_dotted_name_qstr(pn_struct(pn_source)->nodes[1]);
    } else {
        module = compile_dotted_name_qstr(pn_source);
    }
    // The import takes the level first and the tuple of names above it, so these two pushes must
    // stay in this order.
    EMIT_ARG(load_const_small_int, (kv_int_t)level);

    if (pn_is_token(pns->nodes[1], KV_TOKEN_OP_STAR)) {
        // The names a star import brings in are not known at compile time, so it can't be fitted
        // to the numbered locals of a function.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_str, KV_QSTR__star_);
        EMIT_ARG(build, 1, KV_EMIT_BUILD_TUPLE);
        EMIT_ARG(import, module, KV_EMIT_IMPORT_NAME);
        EMIT_ARG(import, KV_QSTR_NULL, KV_EMIT_IMPORT_STAR);
        return;
    }
    pn_t *names;
    size_t n = pn_list(&pns->nodes[1], PN_import_as_names, &names);
    // The names as written in the module go into the tuple; the "as" names matter just for the
    // stores further down.
    for (size_t i = 0; i < n; ++i) {
        EMIT_ARG(load_const_str, pn_id(pn_struct(names[i])->nodes[0]));
    }
    EMIT_ARG(build, n, KV_EMIT_BUILD_TUPLE);
    EMIT_ARG(import, module, KV_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        pns_t *pns_name = pn_struct(names[i]);
        qstr name = pn_id(pns_name->nodes[0]);
        EMIT_ARG(import, name, KV_EMIT_IMPORT_FROM);
        compile_store_id(comp, KV_PARSE_NODE_IS_NULL(pns_name->nodes[1]) ? name : pn_id(pns_name->nodes[1]));
    }
    // Each import-from step leaves the module on the stack for the next one; it is dropped when
    // the last name is bound.
    EMIT(pop_top);
}

void compile_declare_global(compiler_t *comp, pn_t pn, id_info_t *id) {
    // A name that was already used in this scope has another kind by now, so a global statement
    // after the first use is an error. Repeating the statement is fine.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // Marks the module's own record of the name as well, if it has one, so that both scopes agree
    // on how it is reached.
    id_info_t *id_module = scope_find_global(comp->scope_cur, id->qst);
    if (id_module != nullptr) {
        id_module->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

void compile_declare_nonlocal(compiler_t *comp, pn_t pn, id_info_t *id) {
    if (id->kind == ID_INFO_KIND_UNDECIDED) {
        // The lookup works on implicit globals, so the name is made one first. If an enclosing
        // function binds it, the kind changes to free; if it is unchanged afterwards, there is
        // nothing to refer to. Enclosing scopes come earlier in the list, so their names are known
        // by now.
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, KV_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global) {
    // A declaration just changes the name table, which is complete after the scope pass; it emits
    // no code.
    if (comp->pass != KV_PASS_SCOPE) {
        return;
    }
    if (!is_global && comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    pn_t *names;
    size_t n = pn_list(&pns->nodes[0], PN_name_list, &names);
    for (size_t i = 0; i < n; ++i) {
        id_info_t *id = scope_find_or_add_id(comp->scope_cur, pn_id(names[i]), ID_INFO_KIND_UNDECIDED);
        if (is_global) {
            compile_declare_global(comp, (pn_t)pns, id);
        } else {
            compile_declare_nonlocal(comp, (pn_t)pns, id);
        }
    }
}

void compile_global_stmt(compiler_t *comp, pns_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, true);
}
void compile_nonlocal_stmt(compiler_t *comp, pns_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, false);
}

void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    unsigned l_end = comp_next_label(comp);
    compile_jump_if(comp, pns->nodes[0], true, l_end);
    // Loaded as a global, so a local variable named AssertionError does not change what assert
    // raises.
    EMIT_ARG(load_global, KV_QSTR_AssertionError, KV_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!KV_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    // With a message the raised value is the new instance, without one the class itself.
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    unsigned l_done = comp_next_label(comp);
    pn_t *elifs;
    size_t n_elif = pn_list(&pns->nodes[2], PN_if_stmt_elif_list, &elifs);
    pn_t pn_else = pns->nodes[3];
    // Branch i: 0 is the if, 1..n_elif the elifs.
    for (size_t i = 0; i <= n_elif; ++i) {
        pn_t cond = i == 0 ? pns->nodes[0] : pn_struct(elifs[i - 1])->nodes[0];
        pn_t body = i == 0 ? pns->nodes[1] : pn_struct(elifs[i - 1])->nodes[1];
        // A branch that can't run is skipped in the scope pass as well, so its functions get no
        // scope and its assignments make no locals.
        if (kv_parse_node_is_const_false(cond)) {
            continue;
        }
        // After a condition that is constantly true the remaining branches can't be reached, so
        // none of them is compiled.
        if (kv_parse_node_is_const_true(cond)) {
            compile_node(comp, body);
            EMIT_ARG(label_assign, l_done);
            return;
        }
        unsigned l_fail = comp_next_label(comp);
        compile_jump_if(comp, cond, false, l_fail);
        compile_node(comp, body);
        bool more = i < n_elif || !KV_PARSE_NODE_IS_NULL(pn_else);
        // The last branch falls through to the end when there is no else, and the jump over the
        // rest is saved.
        if (more) {
            EMIT_ARG(jump, l_done);
        }
        EMIT_ARG(label_assign, l_fail);
    }
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_done);
}

// The fields a loop overwrites in compiler_t, kept in the C++ frame of the compile function while
// the loop is open.
struct loop_labels_t {
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t except_level;
};

loop_labels_t start_break_continue_block(compiler_t *comp, unsigned break_label, unsigned continue_label) {
    loop_labels_t old = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = (uint16_t)break_label;
    comp->continue_label = (uint16_t)continue_label;
    // Records how many blocks are open outside the loop, so a try around the loop is not left by a
    // break within it.
    comp->break_continue_except_level = comp->cur_except_level;
    return old;
}

void end_break_continue_block(compiler_t *comp, const loop_labels_t &old) {
    comp->break_label = old.break_label;
    comp->continue_label = old.continue_label;
    comp->break_continue_except_level = old.except_level;
}

void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    unsigned break_label = comp_next_label(comp);
    unsigned continue_label = comp_next_label(comp);
    loop_labels_t old = start_break_continue_block(comp, break_label, continue_label);
    // With a constant false condition the loop emits nothing and the else part alone runs.
    if (!kv_parse_node_is_const_false(pns->nodes[0])) {
        unsigned top_label = comp_next_label(comp);
        // The condition stands behind the body, so one jump per round is enough; this first jump
        // goes to the test. With "while True" the body can be entered directly.
        if (!kv_parse_node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(jump, continue_label);
        }
        EMIT_ARG(label_assign, top_label);
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(label_assign, continue_label);
        compile_jump_if(comp, pns->nodes[0], true, top_label);
    }
    // Comes before the else part: a break there belongs to the loop outside. break_label itself is
    // set behind the else, so a break skips it.
    end_break_continue_block(comp, old);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(label_assign, break_label);
}

// for name in range(...): a counting loop with the counter (and the end
// value, unless it is a small constant) on the stack.
void compile_for_stmt_optimised_range(compiler_t *comp, pn_t pn_var, pn_t pn_start, pn_t pn_end, pn_t pn_step,
                                      pn_t pn_body, pn_t pn_else) {
    unsigned break_label = comp_next_label(comp);
    unsigned continue_label = comp_next_label(comp);
    loop_labels_t old = start_break_continue_block(comp, break_label, continue_label);
    unsigned top_label = comp_next_label(comp);
    unsigned entry_label = comp_next_label(comp);

    // A small constant is cheaper to load again for each test than to keep on the stack. Otherwise
    // the end value is evaluated once and lies below the counter.
    bool end_on_stack = !pn_is_small_int(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    EMIT_ARG(jump, entry_label);
    EMIT_ARG(label_assign, top_label);
    // The variable gets a copy, so assigning to it in the body does not change the number of
    // rounds.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    EMIT_ARG(label_assign, continue_label);
    // continue lands here, so the counter is stepped before the next test. The jump at the start
    // skips this part, and the first test sees the start value.
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, KV_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, entry_label);
    if (end_on_stack) {
        // From end, i the stack becomes end, i, end, i and after the swap end, i, i, end; the
        // comparison uses up the upper two and leaves the pair for the next round.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // range(5, 0, -1) has to go on while the counter is above the end. The step is a constant
    // known here, so one comparison is enough.
    bool step_negative = KV_PARSE_NODE_LEAF_SMALL_INT(pn_step) < 0;
    EMIT_ARG(binary_op, step_negative ? KV_BINARY_OP_MORE : KV_BINARY_OP_LESS);
    EMIT_ARG(pop_jump_if, true, top_label);
    end_break_continue_block(comp, old);

    // The else part runs with the counter popped: it may break or continue
    // an outer loop.
    unsigned end_label = 0;
    // The entries to drop: the counter, and the end value if it was kept on the stack.
    int n_pop = end_on_stack ? 2 : 1;
    if (!KV_PARSE_NODE_IS_NULL(pn_else)) {
        for (int i = 0; i < n_pop; ++i) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        EMIT_ARG(jump, end_label);
        // The code behind the jump is reached by break, with the counter still in place, so the
        // compile-time count gets back what the else path has popped.
        EMIT_ARG(adjust_stack_size, n_pop);
    }
    EMIT_ARG(label_assign, break_label);
    for (int i = 0; i < n_pop; ++i) {
        EMIT(pop_top);
    }
    if (!KV_PARSE_NODE_IS_NULL(pn_else)) {
        EMIT_ARG(label_assign, end_label);
    }
}

// Recognises `range(...)` with 1 to 3 plain arguments, the step (if given)
// a non-zero small constant.
bool for_stmt_range_args(pn_t pn_iter, pn_t *start, pn_t *end, pn_t *step) {
    if (!pn_is_struct_kind(pn_iter, PN_atom_expr_normal)) {
        return false;
    }
    pns_t *pns = pn_struct(pn_iter);
    // The single trailer must be the call itself; range(3).x has a list of trailers and fails this
    // test.
    if (!pn_is_id_of(pns->nodes[0], KV_QSTR_range) || !pn_is_struct_kind(pns->nodes[1], PN_trailer_paren)) {
        return false;
    }
    pn_t pn_args = pn_struct(pns->nodes[1])->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(pn_args)) {
        return false;
    }
    pn_t *args;
    size_t n = pn_list(&pn_args, PN_arglist, &args);
    if (n < 1 || n > 3) {
        return false;
    }
    // Starred and keyword arguments make the number or meaning of the values unknown here, so the
    // general loop handles them.
    for (size_t i = 0; i < n; ++i) {
        if (pn_is_struct_kind(args[i], PN_arglist_star) || pn_is_struct_kind(args[i], PN_arglist_dbl_star) ||
            pn_is_struct_kind(args[i], PN_argument)) {
            return false;
        }
    }
    *start = kv_parse_node_new_small_int(0);
    *step = kv_parse_node_new_small_int(1);
    if (n == 1) {
        *end = args[0];
    } else {
        *start = args[0];
        *end = args[1];
        if (n == 3) {
            // The sign of the step picks the comparison, so it must be known now. A step of 0 is
            // left to the real range call.
            if (!pn_is_small_int(args[2]) || KV_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
                return false;
            }
            *step = args[2];
        }
    }
    return true;
}

void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    pn_t start, end, step;
    if (pn_is_id(pns->nodes[0]) && for_stmt_range_args(pns->nodes[1], &start, &end, &step)) {
        compile_for_stmt_optimised_range(comp, pns->nodes[0], start, end, step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    unsigned break_label = comp_next_label(comp);
    unsigned continue_label = comp_next_label(comp);
    // Unlike a while or range loop, this one keeps a stack iterator that a break has to drop; the
    // mark in the label tells the emitter so.
    loop_labels_t old = start_break_continue_block(comp, break_label | KV_EMIT_BREAK_FROM_FOR, continue_label);
    unsigned pop_label = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, continue_label);
    // Either pushes the next item or goes to pop_label when there is none. continue comes back
    // here through continue_label.
    EMIT_ARG(for_iter, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, continue_label);
    EMIT_ARG(label_assign, pop_label);
    // Brings the compile-time stack count in line with the iterator being gone, before the else
    // part is compiled.
    EMIT(for_iter_end);
    end_break_continue_block(comp, old);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
}

void compile_try_except(compiler_t *comp, pn_t pn_body, size_t n_except, pn_t *pn_excepts, pn_t pn_else) {
    // l_handler is where an exception arrives, l_success leads to the else part after a body
    // without one, and l_end is behind the whole statement, where a finished handler goes.
    unsigned l_handler = comp_next_label(comp);
    unsigned l_success = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);

    EMIT_ARG(setup_block, l_handler, KV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    // Leaves the block before the else part runs, so an exception raised in the else is not caught
    // by these handlers.
    EMIT_ARG(pop_except_jump, l_success, false);
    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);  // the exception is on the stack

    for (size_t i = 0; i < n_except; ++i) {
        pns_t *pns_except = pn_struct(pn_excepts[i]);
        pn_t pn_type = pns_except->nodes[0];
        qstr as_name = KV_QSTR_NULL;
        unsigned l_next = comp_next_label(comp);
        if (KV_PARSE_NODE_IS_NULL(pn_type)) {
            // A bare except takes everything, so a clause behind it could not run. The level is
            // lowered here because the normal path that does it is left.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, pn_excepts[i], KV_ERROR_TEXT("default 'except' must be last"));
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            pn_t pn_exc_type = pn_type;
            if (pn_is_struct_kind(pn_type, PN_try_stmt_as_name)) {
                pn_exc_type = pn_struct(pn_type)->nodes[0];
                as_name = pn_id(pn_struct(pn_type)->nodes[1]);
            }
            // The match uses up its copy of the exception; the original stays for the store below
            // or for the next clause.
            EMIT(dup_top);
            compile_node(comp, pn_exc_type);
            EMIT_ARG(binary_op, KV_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, l_next);
        }
        if (as_name == KV_QSTR_NULL) {
            EMIT(pop_top);
        } else {
            compile_store_id(comp, as_name);
        }
        unsigned l_cleanup = 0;
        if (as_name != KV_QSTR_NULL) {
            // The name is unbound again however the handler is left.
            l_cleanup = comp_next_label(comp);
            EMIT_ARG(setup_block, l_cleanup, KV_EMIT_SETUP_BLOCK_FINALLY);
            // The handler of a named exception is one block deeper, so a break or return in it
            // also goes through the cleanup.
            compile_increase_except_level(comp);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (as_name != KV_QSTR_NULL) {
            // None tells the end_finally below that no exception is pending when the handler body
            // ends normally.
            EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_cleanup);
            compile_decrease_except_level(comp);
            // The name is set to None first, so that the delete has something to remove even if
            // the handler has deleted the name itself.
            EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
            compile_store_id(comp, as_name);
            compile_delete_id(comp, as_name);
            EMIT(end_finally);
        }
        EMIT_ARG(pop_except_jump, l_end, true);
        if (!KV_PARSE_NODE_IS_NULL(pn_type)) {
            EMIT_ARG(label_assign, l_next);
        }
        EMIT_ARG(adjust_stack_size, 1);  // the unmatched exception
    }
    // The handlers ran with the level still raised, since the block is in place until it is left;
    // a break inside an except clause therefore counts it.
    compile_decrease_except_level(comp);
    EMIT(end_finally);  // re-raises an exception no clause matched
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, l_success);
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

void compile_try_finally(compiler_t *comp, pn_t pn_body, size_t n_except, pn_t *pn_excepts, pn_t pn_else,
                         pn_t pn_finally) {
    unsigned l_finally = comp_next_label(comp);
    EMIT_ARG(setup_block, l_finally, KV_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    // Room for what an unwinding jump or a return leaves above the block.
    EMIT_ARG(adjust_stack_size, 3);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        // try/except/finally is a try/except nested in a try/finally, so the finally part also
        // covers the handlers and the else part.
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    EMIT_ARG(adjust_stack_size, -3);
    // The normal way in pushes None, which end_finally takes as nothing pending; an exception
    // arrives at the label with its own value in that place.
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally);
    // The block stays on the frame's block stack while its body runs (its
    // END_FINALLY pops it), so a break, continue or return in the body has
    // one more block to leave.
    compile_node(comp, pn_finally);
    compile_decrease_except_level(comp);
    EMIT(end_finally);
}

// Child 1 tells the three forms apart: finally alone, except clauses followed by else or finally,
// or just except clauses.
void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    pn_t pn2 = pns->nodes[1];
    if (pn_is_struct_kind(pn2, PN_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, KV_PARSE_NODE_NULL, pn_struct(pn2)->nodes[0]);
        return;
    }
    if (pn_is_struct_kind(pn2, PN_try_stmt_except_and_more)) {
        pns_t *more = pn_struct(pn2);
        pn_t *excepts;
        size_t n = pn_list(&more->nodes[0], PN_try_stmt_except_list, &excepts);
        // In this node child 0 holds the except clauses, child 1 the else part and child 2 the
        // finally part; the else part may be null in both calls.
        if (KV_PARSE_NODE_IS_NULL(more->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n, excepts, more->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n, excepts, more->nodes[1], pn_struct(more->nodes[2])->nodes[0]);
        }
        return;
    }
    pn_t *excepts;
    size_t n = pn_list(&pns->nodes[1], PN_try_stmt_except_list, &excepts);
    compile_try_except(comp, pns->nodes[0], n, excepts, KV_PARSE_NODE_NULL);
}

// "with a, b:" is compiled as "with a:" around "with b:". Each step handles the first item and
// calls itself for the others, so b is evaluated with a already entered and is left first.
void compile_with_stmt_helper(compiler_t *comp, size_t n, pn_t *nodes, pn_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    unsigned l_end = comp_next_label(comp);
    if (pn_is_struct_kind(nodes[0], PN_with_item)) {
        pns_t *item = pn_struct(nodes[0]);
        compile_node(comp, item->nodes[0]);
        EMIT_ARG(setup_block, l_end, KV_EMIT_SETUP_BLOCK_WITH);
        c_assign(comp, item->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        EMIT_ARG(setup_block, l_end, KV_EMIT_SETUP_BLOCK_WITH);
        // Entering the block leaves the result of __enter__ on the stack; without "as" it is
        // dropped.
        EMIT(pop_top);
    }
    compile_increase_except_level(comp);
    compile_with_stmt_helper(comp, n - 1, nodes + 1, body);
    // Calls the exit method on the way out; the level is lowered after it and before end_finally,
    // as in the other block statements.
    EMIT_ARG(with_cleanup, l_end);
    compile_decrease_except_level(comp);
    EMIT(end_finally);
}

void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    pn_t *items;
    size_t n = pn_list(&pns->nodes[0], PN_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// await of obj.method(): the result of the call is iterated.
void compile_await_object_method(compiler_t *comp, qstr method) {
    // Takes the object off the stack and leaves the awaited result in its place, suspending the
    // running function as often as the method's iterator yields.
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(yield, KV_EMIT_YIELD_FROM);
}

void compile_async_for_stmt(compiler_t *comp, pns_t *pns) {
    unsigned break_label = comp_next_label(comp);
    unsigned continue_label = comp_next_label(comp);
    unsigned l_body = comp_next_label(comp);
    unsigned l_except = comp_next_label(comp);
    unsigned l_reraise = comp_next_label(comp);
    unsigned l_else = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, KV_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    // Comes after the iterator expression and before the try block is opened, so the body, which
    // runs with that block closed again, counts no extra block for break or continue.
    loop_labels_t old = start_break_continue_block(comp, break_label, continue_label);
    EMIT_ARG(label_assign, continue_label);
    EMIT_ARG(setup_block, l_except, KV_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    // The iterator stays on the stack for the whole loop; the copy is used up by the call of
    // __anext__.
    EMIT(dup_top);
    compile_await_object_method(comp, KV_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_decrease_except_level(comp);
    // The block is left before the body runs, so a StopAsyncIteration raised by the body itself
    // does not end the loop quietly.
    EMIT_ARG(pop_except_jump, l_body, false);

    EMIT_ARG(label_assign, l_except);
    EMIT(start_except_handler);
    EMIT(dup_top);
    EMIT_ARG(load_global, KV_QSTR_StopAsyncIteration, KV_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, KV_BINARY_OP_EXCEPTION_MATCH);
    // Any other exception goes on to end_finally, which raises it again. A match drops the
    // exception and goes to the else part.
    EMIT_ARG(pop_jump_if, false, l_reraise);
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, l_else, true);
    EMIT_ARG(label_assign, l_reraise);
    // The code before ended in a jump with the exception popped; at this label it is still on the
    // stack.
    EMIT_ARG(adjust_stack_size, 1);
    EMIT(end_finally);
    EMIT(end_except_handler);

    EMIT_ARG(label_assign, l_body);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, continue_label);
    EMIT_ARG(label_assign, l_else);
    end_break_continue_block(comp, old);
    // Reached when the iterator is used up. The iterator is still on the stack here, as it is
    // after a break, so both ways meet at the pop below.
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, break_label);
    EMIT(pop_top);  // the iterator
}

void compile_async_with_stmt_helper(compiler_t *comp, size_t n, pn_t *nodes, pn_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    // l_finally receives exceptions, returns and unwinding jumps; from there the code splits into
    // the exception path, l_ret_unwind_jump and l_aexit_no_exc, and the ways join again at l_end.
    // The order of the pushes has to match at each of these labels.
    unsigned l_finally = comp_next_label(comp);
    unsigned l_aexit_no_exc = comp_next_label(comp);
    unsigned l_ret_unwind_jump = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);

    if (pn_is_struct_kind(nodes[0], PN_with_item)) {
        pns_t *item = pn_struct(nodes[0]);
        compile_node(comp, item->nodes[0]);
        // __aenter__ gets a copy, because the manager itself is needed later for __aexit__.
        EMIT(dup_top);
        compile_await_object_method(comp, KV_QSTR___aenter__);
        c_assign(comp, item->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        EMIT(dup_top);
        compile_await_object_method(comp, KV_QSTR___aenter__);
        EMIT(pop_top);
    }
    // Stack: the manager.
    EMIT_ARG(setup_block, l_finally, KV_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    // Reserves three entries while the body is compiled, as in compile_try_finally, for what a
    // return or an unwinding jump leaves above the manager.
    EMIT_ARG(adjust_stack_size, 3);
    compile_async_with_stmt_helper(comp, n - 1, nodes + 1, body);
    EMIT_ARG(adjust_stack_size, -3);

    EMIT_ARG(async_with_setup_finally, l_aexit_no_exc, l_finally, l_ret_unwind_jump);

    // An exception: stack [manager, exception]. Call
    // manager.__aexit__(type(exc), exc, None) and await it.
    EMIT(dup_top);
    // With m the manager and e the exception, the copy gives m, e, e. This rotation gives e, m, e
    // and the swap e, e, m, so the method can be loaded from m with a spare e at the bottom.
    EMIT(rot_three);
    EMIT(rot_two);
    EMIT_ARG(load_method, KV_QSTR___aexit__, false);
    // From e, e, method, self two rotations give e, method, self, e. The copy, the attribute load
    // and the swap then put the class before e, and None completes the three arguments.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT(dup_top);
    EMIT_ARG(attr, KV_QSTR___class__, KV_EMIT_ATTR_LOAD);
    EMIT(rot_two);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(yield, KV_EMIT_YIELD_FROM);
    EMIT_ARG(pop_jump_if, false, l_end);  // false: the exception stays and is re-raised
    // A true result swallows the exception: it is replaced by None, so end_finally finds nothing
    // to raise.
    EMIT(pop_top);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(adjust_stack_size, 2);

    // A return or an unwinding jump: move the manager above its record.
    EMIT_ARG(label_assign, l_ret_unwind_jump);
    // Two rotations bring the third entry to the top: m, x, y becomes y, m, x and then x, y, m.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT_ARG(label_assign, l_aexit_no_exc);
    EMIT_ARG(load_method, KV_QSTR___aexit__, false);
    // Without an exception __aexit__ gets None three times; its result is dropped further down,
    // since there is nothing it could suppress.
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT(dup_top);
    EMIT(dup_top);
    EMIT_ARG(call_method, 3, 0, 0);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(yield, KV_EMIT_YIELD_FROM);
    EMIT(pop_top);
    EMIT_ARG(adjust_stack_size, -1);

    EMIT_ARG(label_assign, l_end);
    compile_decrease_except_level(comp);
    EMIT(end_finally);
}

void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pns_t *inner = pn_struct(pns->nodes[0]);
    unsigned k = pns_kind(inner);
    if (k == PN_funcdef) {
        qstr name = compile_funcdef_helper(comp, inner);
        // Called between making the function and storing it, so the flags are set in the scope
        // pass while the body is still waiting to be compiled.
        compile_async_funcdef_flags(comp, inner);
        compile_store_id(comp, name);
        return;
    }
    // The flag is set by compile_async_funcdef_flags before the function's body is walked, so it
    // is already known in the scope pass.
    if (!(comp->scope_cur->scope_flags & KV_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (k == PN_for_stmt) {
        compile_async_for_stmt(comp, inner);
    } else {
        pn_t *items;
        size_t n = pn_list(&inner->nodes[0], PN_with_stmt_list, &items);
        compile_async_with_stmt_helper(comp, n, items, inner->nodes[1]);
    }
}

// ---------------------------------------------------------------------------
// Expressions.

void compile_namedexpr_helper(compiler_t *comp, pn_t pn_name, pn_t pn_expr) {
    if (!pn_is_id(pn_name)) {
        compile_syntax_error(comp, pn_name, KV_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr target = pn_id(pn_name);
    compile_node(comp, pn_expr);
    // One copy is stored and the other stays as the value of the expression.
    EMIT(dup_top);
    scope_t *s = comp->scope_cur;
    // The range test needs the four comprehension kinds next to each other in the enumeration,
    // from SCOPE_LIST_COMP to SCOPE_GEN_EXPR.
    if (comp->pass == KV_PASS_SCOPE && s->kind >= SCOPE_LIST_COMP && s->kind <= SCOPE_GEN_EXPR) {
        // A comprehension binds the name in its enclosing scope.
        id_info_t *id_outer = kv_emit_common_get_id_for_modification(s->parent, target);
        // If the enclosing scope reaches the name as an explicit global, the comprehension has to
        // do the same, since there is no cell to share.
        if (id_outer->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(s, target, ID_INFO_KIND_GLOBAL_EXPLICIT)->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        } else {
            id_info_t *id = scope_find_or_add_id(s, target, ID_INFO_KIND_UNDECIDED);
            if (id->kind != ID_INFO_KIND_FREE && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
                // The kind is reset so that the declare functions accept the name: they refuse one
                // that was already used in another way. At module level the name becomes a global,
                // elsewhere a nonlocal.
                id->kind = ID_INFO_KIND_UNDECIDED;
                if (s->parent->kind == SCOPE_MODULE) {
                    compile_declare_global(comp, pn_name, id);
                } else {
                    compile_declare_nonlocal(comp, pn_name, id);
                }
            }
        }
    }
    compile_store_id(comp, target);
}

void compile_namedexpr(compiler_t *comp, pns_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// For "a if c else b" child 0 is a, and the second node holds c and b. The condition is compiled
// first, then a and b on separate paths.
void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    pns_t *pns_else = pn_struct(pns->nodes[1]);
    unsigned l_fail = comp_next_label(comp);
    unsigned l_end = comp_next_label(comp);
    compile_jump_if(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(label_assign, l_fail);
    EMIT_ARG(adjust_stack_size, -1);  // the other branch's value
    compile_node(comp, pns_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

// The value of the whole is the operand that decided: "a or b" keeps a when it is true and
// otherwise drops it and evaluates b. The last operand needs no test.
void compile_or_and(compiler_t *comp, pns_t *pns, bool cond) {
    unsigned l_end = comp_next_label(comp);
    size_t n = pns_num(pns);
    for (size_t i = 0; i + 1 < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(jump_if_or_pop, cond, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT_ARG(label_assign, l_end);
}

void compile_or_test(compiler_t *comp, pns_t *pns) {
    compile_or_and(comp, pns, true);
}
void compile_and_test(compiler_t *comp, pns_t *pns) {
    compile_or_and(comp, pns, false);
}

void compile_not_test_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, KV_UNARY_OP_NOT);
}

kv_binary_op_t comparison_op(pn_t pn_op) {
    if (KV_PARSE_NODE_IS_TOKEN(pn_op)) {
        kv_token_kind_t tok = (kv_token_kind_t)KV_PARSE_NODE_LEAF_ARG(pn_op);
        if (tok == KV_TOKEN_KW_IN) {
            return KV_BINARY_OP_IN;
        }
        // Works by distance, so the comparison tokens and the comparison operators have to be
        // listed in the same order.
        return (kv_binary_op_t)(KV_BINARY_OP_LESS + (tok - KV_TOKEN_OP_LESS));
    }
    if (pn_is_struct_kind(pn_op, PN_comp_op_not_in)) {
        return KV_BINARY_OP_NOT_IN;
    }
    // comp_op_is: its child is null for `is`, a node for `is not`.
    return KV_PARSE_NODE_IS_NULL(pn_struct(pn_op)->nodes[0]) ? KV_BINARY_OP_IS : KV_BINARY_OP_IS_NOT;
}

void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = pns_num(pns);
    compile_node(comp, pns->nodes[0]);
    // The children alternate between operands and operators: a < b has 3 and a < b < c has 5,
    // which needs the chained form.
    bool multi = n > 3;
    unsigned l_fail = multi ? comp_next_label(comp) : 0;
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        if (more) {
            // For a < b < c the stack a, b becomes b, a, b. The comparison leaves b and the
            // result, so b is evaluated once and is ready for the next step.
            EMIT(dup_top);
            EMIT(rot_three);
        }
        EMIT_ARG(binary_op, comparison_op(pns->nodes[i]));
        if (more) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (multi) {
        unsigned l_end = comp_next_label(comp);
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
        // At l_fail the stack holds the kept operand and the false result, one entry more than on
        // the way before the jump. The swap and the pop remove the operand, and both ways end with
        // one value.
        EMIT_ARG(adjust_stack_size, 1);
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

void compile_star_expr(compiler_t *comp, pns_t *pns) {
    compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("*x must be assignment target"));
}

void compile_binary_op_by_rule(compiler_t *comp, pns_t *pns, kv_binary_op_t op) {
    compile_node(comp, pns->nodes[0]);
    // A chain such as a | b | c is one node with three children; each operand after the first is
    // combined at once, which makes the operation group to the left.
    for (size_t i = 1; i < pns_num(pns); ++i) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

void compile_expr(compiler_t *comp, pns_t *pns) {
    compile_binary_op_by_rule(comp, pns, KV_BINARY_OP_OR);
}
void compile_xor_expr(compiler_t *comp, pns_t *pns) {
    compile_binary_op_by_rule(comp, pns, KV_BINARY_OP_XOR);
}
void compile_and_expr(compiler_t *comp, pns_t *pns) {
    compile_binary_op_by_rule(comp, pns, KV_BINARY_OP_AND);
}

// Operands alternate with operator tokens; the operator is the token kind
// less 36 (`|` ... `**` map onto the plain binary operators).
void compile_term(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // Steps over pairs: the operator is at an odd index i and its right operand at i + 1. Working
    // through them in order gives a - b - c as (a - b) - c.
    for (size_t i = 1; i + 1 < pns_num(pns); i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        kv_token_kind_t tok = (kv_token_kind_t)KV_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        EMIT_ARG(binary_op, (kv_binary_op_t)(KV_BINARY_OP_OR + (tok - KV_TOKEN_OP_PIPE)));
    }
}

void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    kv_token_kind_t tok = (kv_token_kind_t)KV_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    // The grammar lets three prefix operators through here, so what is neither plus nor minus is
    // the inversion.
    kv_unary_op_t op = tok == KV_TOKEN_OP_PLUS    ? KV_UNARY_OP_POSITIVE
                       : tok == KV_TOKEN_OP_MINUS ? KV_UNARY_OP_NEGATIVE
                                                  : KV_UNARY_OP_INVERT;
    EMIT_ARG(unary_op, op);
}

void compile_power(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, KV_BINARY_OP_POWER);
}

void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    pn_t *trails;
    size_t n = pn_list(&pns->nodes[1], PN_atom_expr_trailers, &trails);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trails);
}

// Compiles the expression and its trailers as usual, then calls __await__ on the result and
// delegates to the iterator it returns. The None is the first value sent to it.
void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("'await' outside function"));
        return;
    }
    pn_t *trails;
    size_t n = pn_list(&pns->nodes[1], PN_atom_expr_trailers, &trails);
    compile_atom_expr_trailers(comp, pns->nodes[0], n, trails);
    EMIT_ARG(load_method, KV_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    EMIT_ARG(yield, KV_EMIT_YIELD_FROM);
}

// A tuple or list of two items also has two children, so the kind of the second one is what
// decides.
bool testlist_comp_is_comprehension(pns_t *pns) {
    return pns_num(pns) == 2 && pn_is_struct_kind(pns->nodes[1], PN_comp_for);
}

void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    pn_t pn = pns->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, KV_EMIT_BUILD_TUPLE);
        return;
    }
    if (pn_is_struct_kind(pn, PN_testlist_comp)) {
        pns_t *tl = pn_struct(pn);
        if (testlist_comp_is_comprehension(tl)) {
            compile_comprehension(comp, tl, SCOPE_GEN_EXPR);
        } else {
            compile_generic_tuple(comp, tl);
        }
        return;
    }
    // Plain parentheses around one expression add no code of their own.
    compile_node(comp, pn);
}

void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    pn_t pn = pns->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, KV_EMIT_BUILD_LIST);
        return;
    }
    if (pn_is_struct_kind(pn, PN_testlist_comp)) {
        pns_t *tl = pn_struct(pn);
        if (testlist_comp_is_comprehension(tl)) {
            compile_comprehension(comp, tl, SCOPE_LIST_COMP);
        } else {
            compile_display_items(comp, tl->nodes, pns_num(tl), SCOPE_LIST_COMP);
        }
        return;
    }
    compile_node(comp, pn);
    // A single item comes without a testlist_comp node, so the list of one is built here.
    EMIT_ARG(build, 1, KV_EMIT_BUILD_LIST);
}

// Child 0 is null for {}, a bare item for one entry, or a dictorsetmaker with the first entry and
// either a comp_for or a list of the others. The first entry decides between dict and set, and the
// others must be of the same sort.
void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    pn_t pn = pns->nodes[0];
    if (KV_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, KV_EMIT_BUILD_MAP);
        return;
    }
    pn_t first = pn;
    pn_t *rest = nullptr;
    size_t n_rest = 0;
    if (pn_is_struct_kind(pn, PN_dictorsetmaker)) {
        pns_t *dsm = pn_struct(pn);
        if (pn_is_struct_kind(dsm->nodes[1], PN_comp_for)) {
            bool is_dict = pn_is_struct_kind(dsm->nodes[0], PN_dictorsetmaker_item);
            compile_comprehension(comp, dsm, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
        first = dsm->nodes[0];
        if (pn_is_struct_kind(dsm->nodes[1], PN_dictorsetmaker_list)) {
            n_rest = pn_list(&pn_struct(dsm->nodes[1])->nodes[0], PN_dictorsetmaker_list2, &rest);
        }
    }
    bool is_dict = pn_is_struct_kind(first, PN_dictorsetmaker_item);
    if (is_dict) {
        // The map is made first, with the number of pairs as its size, and filled pair by pair. So
        // no more than one pair is on the value stack at a time.
        EMIT_ARG(build, 1 + n_rest, KV_EMIT_BUILD_MAP);
    }
    // Does two jobs: for a dict it checks and stores the pairs, for a set it just looks for stray
    // pairs. The set's items are compiled after the loop.
    for (size_t i = 0; i <= n_rest; ++i) {
        pn_t item = i == 0 ? first : rest[i - 1];
        bool item_is_pair = pn_is_struct_kind(item, PN_dictorsetmaker_item);
        if (is_dict) {
            if (!item_is_pair) {
                compile_syntax_error(comp, item, KV_ERROR_TEXT("expecting key:value for dict"));
                return;
            }
            compile_node(comp, pn_struct(item)->nodes[1]);
            compile_node(comp, pn_struct(item)->nodes[0]);
            EMIT(store_map);
        } else if (item_is_pair) {
            compile_syntax_error(comp, item, KV_ERROR_TEXT("expecting just a value for set"));
            return;
        }
    }
    if (!is_dict) {
        // The items after the first are rest[0...]: the first goes alone.
        if (n_rest + 1 <= DISPLAY_CHUNK) {
            compile_node(comp, first);
            for (size_t i = 0; i < n_rest; ++i) {
                compile_node(comp, rest[i]);
            }
            EMIT_ARG(build, 1 + n_rest, KV_EMIT_BUILD_SET);
        } else {
            // The entries lie in two places, so they can't be handed to compile_display_items as
            // one array; a long set starts with one item and takes the others singly.
            compile_node(comp, first);
            EMIT_ARG(build, 1, KV_EMIT_BUILD_SET);
            for (size_t i = 0; i < n_rest; ++i) {
                compile_node(comp, rest[i]);
                EMIT_ARG(store_comp, SCOPE_SET_COMP, 1);
            }
        }
    }
}

void compile_trailer_paren(compiler_t *comp, pns_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, KV_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, pns_t *pns) {
    EMIT_ARG(attr, pn_id(pns->nodes[0]), KV_EMIT_ATTR_LOAD);
}

// The stop and step of a slice whose start is already on the stack.
void compile_subscript_3_helper(compiler_t *comp, pns_t *pns) {
    pn_t pn = pns->nodes[0];
    // x[a:] ends here: the start is on the stack, None is the stop, and a slice of two parts is
    // built.
    if (KV_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
        EMIT_ARG(build, 2, KV_EMIT_BUILD_SLICE);
        return;
    }
    if (pn_is_struct_kind(pn, PN_subscript_3c)) {  // `::step`
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
        pn_t step = pn_struct(pn)->nodes[0];
        if (KV_PARSE_NODE_IS_NULL(step)) {
            EMIT_ARG(build, 2, KV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            EMIT_ARG(build, 3, KV_EMIT_BUILD_SLICE);
        }
        return;
    }
    if (pn_is_struct_kind(pn, PN_subscript_3d)) {  // `stop:step`
        compile_node(comp, pn_struct(pn)->nodes[0]);
        pn_t sliceop = pn_struct(pn)->nodes[1];
        // The step comes either wrapped in a sliceop node or bare; both are reduced to the step
        // itself, which is null for "a:b:" and then left out of the slice.
        pn_t step = pn_is_struct_kind(sliceop, PN_sliceop) ? pn_struct(sliceop)->nodes[0] : sliceop;
        if (KV_PARSE_NODE_IS_NULL(step)) {
            EMIT_ARG(build, 2, KV_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, step);
            EMIT_ARG(build, 3, KV_EMIT_BUILD_SLICE);
        }
        return;
    }
    compile_node(comp, pn);
    EMIT_ARG(build, 2, KV_EMIT_BUILD_SLICE);
}

void compile_subscript_2(compiler_t *comp, pns_t *pns) {
    // The start goes on the stack before the helper adds the others; subscript_3 pushes None
    // instead for a slice without a start.
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_helper(comp, pn_struct(pns->nodes[1]));
}

void compile_subscript_3(compiler_t *comp, pns_t *pns) {
    EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns) {
    // A key:value pair is handled by the display that contains it, so reaching one through
    // compile_node means it stands where no pair may be.
    compile_syntax_error(comp, (pn_t)pns, KV_ERROR_TEXT("invalid syntax"));
}

void compile_suite(compiler_t *comp, pns_t *pns) {
    compile_generic_all_nodes(comp, pns);
}

void compile_const_object(compiler_t *comp, pns_t *pns) {
    kv_obj_t obj = kv_parse_node_const_object(pns);
    // Values that have a short instruction of their own use it; whatever is left goes into the
    // constant table as an object.
    if (kv_obj_is_small_int(obj)) {
        EMIT_ARG(load_const_small_int, KV_OBJ_SMALL_INT_VALUE(obj));
    } else if (kv_obj_is_qstr(obj)) {
        EMIT_ARG(load_const_str, KV_OBJ_QSTR_VALUE(obj));
    } else if (obj == kv_const_none) {
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
    } else if (obj == kv_const_true) {
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_TRUE);
    } else if (obj == kv_const_false) {
        EMIT_ARG(load_const_tok, KV_TOKEN_KW_FALSE);
    } else {
        EMIT_ARG(load_const_obj, obj);
    }
}

typedef void (*compile_function_t)(compiler_t *, pns_t *);

// Indexed by rule id; the rules that have no compile function of their own
// are only ever met inside others.
const compile_function_t compile_function[KV_PN_NUM_COMPILED + 1] = {
    compile_suite,                // file_input
    compile_suite,                // file_input_2
    compile_decorated,            // decorated
    compile_funcdef,              // funcdef
    compile_suite,                // simple_stmt_2
    compile_expr_stmt,            // expr_stmt
    compile_generic_tuple,        // testlist_star_expr
    compile_del_stmt,             // del_stmt
    compile_pass_stmt,            // pass_stmt
    compile_break_stmt,           // break_stmt
    compile_continue_stmt,        // continue_stmt
    compile_return_stmt,          // return_stmt
    compile_yield_stmt,           // yield_stmt
    compile_raise_stmt,           // raise_stmt
    compile_import_name,          // import_name
    compile_import_from,          // import_from
    compile_global_stmt,          // global_stmt
    compile_nonlocal_stmt,        // nonlocal_stmt
    compile_assert_stmt,          // assert_stmt
    compile_async_stmt,           // async_stmt
    compile_if_stmt,              // if_stmt
    compile_while_stmt,           // while_stmt
    compile_for_stmt,             // for_stmt
    compile_try_stmt,             // try_stmt
    compile_with_stmt,            // with_stmt
    compile_suite,                // suite_block_stmts
    compile_namedexpr,            // namedexpr_test
    compile_test_if_expr,         // test_if_expr
    compile_lambdef,              // lambdef
    compile_lambdef,              // lambdef_nocond
    compile_or_test,              // or_test
    compile_and_test,             // and_test
    compile_not_test_2,           // not_test_2
    compile_comparison,           // comparison
    compile_star_expr,            // star_expr
    compile_expr,                 // expr
    compile_xor_expr,             // xor_expr
    compile_and_expr,             // and_expr
    compile_term,                 // shift_expr
    compile_term,                 // arith_expr
    compile_term,                 // term
    compile_factor_2,             // factor_2
    compile_power,                // power
    compile_atom_expr_await,      // atom_expr_await
    compile_atom_expr_normal,     // atom_expr_normal
    compile_atom_paren,           // atom_paren
    compile_atom_bracket,         // atom_bracket
    compile_atom_brace,           // atom_brace
    compile_trailer_paren,        // trailer_paren
    compile_trailer_bracket,      // trailer_bracket
    compile_trailer_period,       // trailer_period
    compile_generic_tuple,        // subscriptlist
    compile_subscript_2,          // subscript_2
    compile_subscript_3,          // subscript_3
    compile_generic_tuple,        // testlist
    compile_dictorsetmaker_item,  // dictorsetmaker_item
    compile_classdef,             // classdef
    compile_yield_expr,           // yield_expr
    compile_const_object,         // const_object
};
// The table is matched to the rule ids by position alone. These spot checks stop the build when a
// rule is added, removed or moved ahead of one of the named rules without the table being changed
// too.
static_assert(PN_yield_expr == 57 && PN_classdef == 56 && PN_testlist == 54 && PN_atom_expr_await == 43 &&
              PN_namedexpr_test == 26 && PN_file_input_2 == 1);

// The single way into the table of compile functions. A null node gives no code, so optional parts
// can be passed unchecked, and after the first error the call returns at once, which lets callers
// carry on without testing for errors.
void compile_node(compiler_t *comp, pn_t pn) {
    if (KV_PARSE_NODE_IS_NULL(pn) || comp->compile_error != KV_OBJ_NULL) {
        return;
    }
    // Recursion follows the tree's nesting, which only the heap bounds.
    kv_cstack_check();
    if (KV_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, KV_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (KV_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = KV_PARSE_NODE_LEAF_ARG(pn);
        switch (KV_PARSE_NODE_LEAF_KIND(pn)) {
            case KV_PARSE_NODE_ID:
                compile_load_id(comp, (qstr)arg);
                return;
            case KV_PARSE_NODE_STRING:
                EMIT_ARG(load_const_str, (qstr)arg);
                return;
            case KV_PARSE_NODE_TOKEN:
                // An empty line is a statement without effect.
                if (arg == KV_TOKEN_NEWLINE) {
                    return;
                }
                if (arg == KV_TOKEN_KW_NONE || arg == KV_TOKEN_KW_TRUE || arg == KV_TOKEN_KW_FALSE ||
                    arg == KV_TOKEN_ELLIPSIS) {
                    EMIT_ARG(load_const_tok, (int)arg);
                    return;
                }
                break;
            default:
                break;
        }
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("invalid syntax"));
        return;
    }
    pns_t *pns = pn_struct(pn);
    // Nodes without a line keep the previous one. cur_line serves errors on leaves, and the
    // emitter gets the line for tracebacks.
    if (pns->source_line != 0) {
        comp->cur_line = pns->source_line;
        EMIT_ARG(set_source_line, pns->source_line);
    }
    unsigned kind = pns_kind(pns);
    // Rules above the table are parts of other constructs and have no function; the test keeps the
    // index within the table.
    if (kind > KV_PN_NUM_COMPILED) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function[kind](comp, pns);
}

// ---------------------------------------------------------------------------
// Scopes.

// Declares one parameter of a function or lambda (scope pass).
void compile_scope_func_lambda_param(compiler_t *comp, pn_t pn, unsigned pn_name, unsigned pn_star,
                                     unsigned pn_dbl_star) {
    scope_t *scope = comp->scope_cur;
    // The flag is set by a ** parameter, so anything after it in the list is refused.
    if (scope->scope_flags & KV_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr param_name = KV_QSTR_NULL;
    uint8_t flags = ID_FLAG_IS_PARAM;
    if (pn_is_id(pn)) {
        param_name = pn_id(pn);
    } else if (KV_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = pn_struct(pn);
        unsigned k = pns_kind(pns);
        if (k == pn_name) {
            param_name = pn_id(pns->nodes[0]);
        } else if (k == pn_star) {
            if (comp->have_star) {
                compile_syntax_error(comp, pn, KV_ERROR_TEXT("invalid syntax"));
                return;
            }
            comp->have_star = true;
            if (KV_PARSE_NODE_IS_NULL(pns->nodes[0])) {
                return;  // a bare *: keyword-only parameters follow
            }
            pn_t pn_param = pns->nodes[0];
            // An annotated *args: T is wrapped in a tfpdef node; the name is its first child.
            if (pn_is_struct_kind(pn_param, PN_tfpdef)) {
                pn_param = pn_struct(pn_param)->nodes[0];
            }
            param_name = pn_id(pn_param);
            scope->scope_flags |= KV_SCOPE_FLAG_VARARGS;
            flags |= ID_FLAG_IS_STAR_PARAM;
        } else if (k == pn_dbl_star) {
            param_name = pn_id(pns->nodes[0]);
            scope->scope_flags |= KV_SCOPE_FLAG_VARKEYWORDS;
            flags |= ID_FLAG_IS_DBL_STAR_PARAM;
        }
    }
    if (param_name == KV_QSTR_NULL) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("invalid syntax"));
        return;
    }
    // Holds for plain parameters alone: *args and **kw carry another flag and are not counted. In
    // def f(a, *b, c) a is positional and c keyword-only, giving counts of 1 and 1.
    if (flags == ID_FLAG_IS_PARAM) {
        if (comp->have_star) {
            scope->num_kwonly_args += 1;
        } else {
            scope->num_pos_args += 1;
        }
    }
    bool added;
    // Parameters are declared before the body is walked, so a name already in the table can just
    // be an earlier parameter.
    id_info_t *id = scope_find_or_add_id(scope, param_name, ID_INFO_KIND_LOCAL, &added);
    if (!added) {
        compile_syntax_error(comp, pn, KV_ERROR_TEXT("duplicate argument in function definition"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

void compile_scope_func_param(compiler_t *comp, pn_t pn) {
    compile_scope_func_lambda_param(comp, pn, PN_typedargslist_name, PN_typedargslist_star, PN_typedargslist_dbl_star);
}

void compile_scope_lambda_param(compiler_t *comp, pn_t pn) {
    compile_scope_func_lambda_param(comp, pn, PN_varargslist_name, PN_varargslist_star, PN_varargslist_dbl_star);
}

// Compiles one scope for one pass. The label counter and line restart, the scope's kind picks the
// framing code around the body, and every kind ends with a return, so its branch must leave one
// value on the stack.
void compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->cur_line = scope->pn != KV_PARSE_NODE_NULL ? kv_parse_node_get_line(scope->pn) : 1;
    if (pass == KV_PASS_CODE_SIZE) {
        // The stack-size pass has counted the children.
        size_t n_children = comp->common->ct_cur_child;
        // Sized from the count of the pass before, so the stack-size pass must have run on the
        // same scope directly before this one.
        comp->common->children = n_children > 0 ? m_new0<kv_raw_code_t *>(n_children) : nullptr;
        comp->common->n_children = n_children;
    }
    kv_emit_bc_start_pass(comp->emit, pass, scope);
    if (pass == KV_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    switch (scope->kind) {
        case SCOPE_MODULE: {
            pn_t pn = scope->pn;
            if (pn_is_struct_kind(pn, PN_eval_input)) {
                // An eval input leaves the expression's value as the module's result; a file
                // leaves None.
                compile_node(comp, pn_struct(pn)->nodes[0]);
            } else {
                for (size_t i = 0; i < comp->n_prologue; ++i) {
                    // A scope holding nothing but the raw code is enough for make_function. The
                    // earlier runs are called in order before this body, so the names they define
                    // are there when it starts.
                    scope_t run{};
                    run.raw_code = comp->prologue[i];
                    EMIT_ARG(make_function, &run, 0, 0);
                    EMIT_ARG(call_function, 0, 0, 0);
                    EMIT(pop_top);
                }
                compile_node(comp, pn);
                EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_FUNCTION: {
            pns_t *pns = pn_struct(scope->pn);
            if (pass == KV_PASS_SCOPE) {
                comp->have_star = false;
                apply_to_single_or_list(comp, pns->nodes[1], PN_typedargslist, compile_scope_func_param);
            }
            compile_node(comp, pns->nodes[3]);
            // The value for running off the end of the body; after an explicit return it is not
            // reached.
            EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
            break;
        }
        case SCOPE_LAMBDA: {
            pns_t *pns = pn_struct(scope->pn);
            if (pass == KV_PASS_SCOPE) {
                comp->have_star = false;
                apply_to_single_or_list(comp, pns->nodes[0], PN_varargslist, compile_scope_lambda_param);
            }
            // A lambda that is a generator returns its body's value too, as
            // the StopIteration value.
            compile_node(comp, pns->nodes[1]);
            break;
        }
        case SCOPE_CLASS: {
            pns_t *pns = pn_struct(scope->pn);
            if (pass == KV_PASS_SCOPE) {
                // Starts as a local. When a method mentions __class__ or uses super() without
                // arguments, the closing-over step turns it into a cell, and the test after the
                // body sees which of the two it is.
                scope_find_or_add_id(scope, KV_QSTR___class__, ID_INFO_KIND_LOCAL)->kind = ID_INFO_KIND_LOCAL;
            }
            // Copies the module's __name__ into the class as __module__ before the body runs, so
            // the body can read or replace it.
            compile_load_id(comp, KV_QSTR___name__);
            compile_store_id(comp, KV_QSTR___module__);
            EMIT_ARG(load_const_str, pn_id(pns->nodes[0]));
            compile_store_id(comp, KV_QSTR___qualname__);
            compile_node(comp, pns->nodes[2]);
            id_info_t *id = scope_find(scope, KV_QSTR___class__);
            if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
                EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
            } else {
                // The cell itself: the class machinery fills it.
                EMIT_ARG(load_local, KV_QSTR___class__, id->local_num, KV_EMIT_IDOP_LOCAL_FAST);
            }
            break;
        }
        default: {  // comprehensions
            pns_t *pns = pn_struct(scope->pn);
            pns_t *pns_comp_for = pn_struct(pns->nodes[1]);
            if (pass == KV_PASS_SCOPE) {
                // The comprehension takes its first iterable as one argument under a name that
                // source code can't use, so it can't clash with a variable.
                id_info_t *id = scope_find_or_add_id(scope, KV_QSTR_, ID_INFO_KIND_LOCAL);
                id->kind = ID_INFO_KIND_LOCAL;
                id->flags = ID_FLAG_IS_PARAM;
                scope->num_pos_args = 1;
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // The four slots of a stack iterator over the iterator the
                // enclosing scope made.
                EMIT(load_null);
                compile_load_id(comp, KV_QSTR_);
                EMIT(load_null);
                EMIT(load_null);
            } else {
                int build = scope->kind == SCOPE_LIST_COMP   ? KV_EMIT_BUILD_LIST
                            : scope->kind == SCOPE_DICT_COMP ? KV_EMIT_BUILD_MAP
                                                             : KV_EMIT_BUILD_SET;
                // The empty container goes below the iterator and stays there until the return, so
                // it is the result when the loops are done.
                EMIT_ARG(build, 0, build);
                compile_load_id(comp, KV_QSTR_);
                EMIT_ARG(get_iter, true);
            }
            // Depth 0 is the outermost for clause; its iterator is already on the stack at this
            // point.
            compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                EMIT_ARG(load_const_tok, KV_TOKEN_KW_NONE);
            }
            break;
        }
    }
    EMIT(return_value);
}

// Numbers the locals of a scope once every scope pass is done.
void scope_compute_things(compiler_t *comp, scope_t *scope) {
    // *args goes after the keyword-only parameters: it trades places with
    // the last plain parameter recorded after it.
    if (scope->scope_flags & KV_SCOPE_FLAG_VARARGS) {
        id_info_t *id_param = nullptr;
        // Walks backwards: the first plain parameter met is the last one declared, and it is
        // remembered until the star parameter turns up. In def f(a, *args, b) the records a, args,
        // b become a, b, args. Without keyword-only parameters nothing has been remembered and the
        // order stays.
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (id_param != nullptr) {
                    id_info_t tmp = *id_param;
                    *id_param = *id;
                    *id = tmp;
                }
                break;
            }
            if (id_param == nullptr && id->flags == ID_FLAG_IS_PARAM) {
                id_param = id;
            }
        }
    }
    bool func_like = scope_is_func_like(scope->kind);
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        // Left out of the numbering here; if a method needs it, it is a cell and gets its number
        // in the next loop.
        if (scope->kind == SCOPE_CLASS && id->qst == KV_QSTR___class__) {
            continue;
        }
        // What is still an implicit global after every scope was walked is bound by no enclosing
        // function, so a function can go straight to the globals.
        if (func_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        // Parameters were recorded first and so get the lowest numbers, in the order in which
        // arguments arrive. A parameter that became a cell keeps its place because of the flag.
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }
    // Closed-over cells come first, as leading positional arguments, in the
    // parent's record order.
    if (scope->parent != nullptr) {
        size_t n_free = 0;
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            const id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    // The number is the position of the cell in the walk over the parent's
                    // records, the same walk that close_over_variables_etc makes when it pushes
                    // the cells.
                    id->local_num = (uint16_t)n_free++;
                    break;
                }
            }
        }
        // Makes room at the front: with 2 closed-over cells, a first parameter numbered 0 moves to
        // 2, and the cells take 0 and 1.
        if (n_free > 0) {
            for (size_t i = 0; i < scope->id_info_len; ++i) {
                id_info_t *id = &scope->id_info[i];
                if (id->kind != ID_INFO_KIND_FREE) {
                    id->local_num += (uint16_t)n_free;
                }
            }
            // The cells are passed as extra leading arguments, so they count as positional ones.
            scope->num_pos_args += (uint16_t)n_free;
            scope->num_locals += (uint16_t)n_free;
        }
    }
    // Cells are listed by one-byte local numbers.
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].kind == ID_INFO_KIND_CELL && scope->id_info[i].local_num > 255) {
            // No scope is being compiled at this point; setting it lets the error name the right
            // function.
            comp->scope_cur = scope;
            compile_syntax_error(comp, scope->pn, KV_ERROR_TEXT("too many local variables"));
            return;
        }
    }
}

// Compiles the tree under root as a module (or eval input) with the shared
// tables; returns the module's raw code, or null with *error set.
kv_raw_code_t *compile_root(kv_emit_common_t *common, pn_t root, qstr source_file, bool is_repl,
                            kv_raw_code_t *const *prologue, size_t n_prologue, kv_obj_t *error_out) {
    compiler_t comp_state;
    compiler_t *comp = &comp_state;
    memset(comp, 0, sizeof(*comp));
    comp->source_file = source_file;
    comp->is_repl = is_repl;
    comp->break_label = NO_LABEL;
    comp->continue_label = NO_LABEL;
    comp->compile_error = KV_OBJ_NULL;
    comp->common = common;
    comp->prologue = prologue;
    comp->n_prologue = n_prologue;

    // Becomes the head of the list, and so the first scope walked; the nested ones are added
    // behind it as they are met.
    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, root, KV_QSTR_);
    comp->emit = emit_bc_new(common);

    // The scope pass, over scopes as they are created.
    unsigned max_num_labels = 0;
    // The list grows while it is walked: s->next is read after s is compiled, so scopes created in
    // it are reached too.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KV_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, KV_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            id_info_t *id = &s->id_info[i];
            // Asked once the whole scope is walked, because a store further down may still make
            // the name a local. The enclosing scopes come earlier in the list and are already
            // settled in this respect.
            if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, id);
            }
        }
        // The label table is shared by all scopes, so it is sized for the one with the most
        // labels.
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }
    // A separate loop, because an inner scope can still turn a name of an outer one into a cell;
    // numbering has to wait until the last scope was walked.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KV_OBJ_NULL; s = s->next) {
        scope_compute_things(comp, s);
    }
    emit_bc_set_max_num_labels(comp->emit, max_num_labels);

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KV_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, KV_PASS_STACK_SIZE);
        if (comp->compile_error != KV_OBJ_NULL) {
            break;
        }
        kv_emit_bc_end_pass(comp->emit);
        compile_scope(comp, s, KV_PASS_CODE_SIZE);
        if (comp->compile_error != KV_OBJ_NULL) {
            break;
        }
        kv_emit_bc_end_pass(comp->emit);
        // Repeats the pass until the emitter reports it as final, since changed jump sizes may
        // move the labels behind them.
        do {
            compile_scope(comp, s, KV_PASS_EMIT);
        } while (comp->compile_error == KV_OBJ_NULL && !kv_emit_bc_end_pass(comp->emit));
        if (comp->compile_error == KV_OBJ_NULL && kv_emit_bc_stack_error(comp->emit)) {
            assert(!"stack count out of balance");
            comp->compile_error =
                kv_obj_new_exception_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("internal compiler error"));
        }
        // The line is set to 0 because the size concerns the whole scope; the traceback then uses
        // the line where the scope begins.
        if (comp->compile_error == KV_OBJ_NULL && kv_emit_bc_overflowed(comp->emit)) {
            comp->compile_error = kv_obj_new_exception_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("bytecode too large"));
            comp->compile_error_line = 0;
        }
    }

    kv_obj_t error = comp->compile_error;
    if (error != KV_OBJ_NULL) {
        scope_t *s = comp->scope_cur != nullptr ? comp->scope_cur : module_scope;
        size_t line = comp->compile_error_line;
        if (line == 0) {
            line = s->pn != KV_PARSE_NODE_NULL ? kv_parse_node_get_line(s->pn) : 0;
        }
        kv_obj_exception_add_traceback(error, source_file, line, s->simple_name);
    }
    // Fetched before the scopes are freed below.
    kv_raw_code_t *rc = module_scope->raw_code;

    // Clean up: the raw codes live on in the result, nothing else does.
    emit_bc_free(comp->emit);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    *error_out = error;
    return error != KV_OBJ_NULL ? nullptr : rc;
}

}  // namespace

// Compiles a run of statements before the rest of the source is parsed, so their parse nodes need
// not be kept. The raw code is stored with the tree, and kv_compile_to_raw_code later makes the
// module call the runs in order. The tables in common are shared by the runs and the final module.
void kv_compile_part(kv_parse_tree_t *parse_tree, const kv_parse_node_t *nodes, size_t n, qstr source_file) {
    kv_compile_parts_t *parts = parse_tree->parts;
    if (parts == nullptr) {
        parts = m_new0<kv_compile_parts_t>(1);
        kv_emit_common_init(&parts->common, source_file);
        parse_tree->parts = parts;
    }
    // The array doubles when full: 8, 16, 32 entries and so on.
    if (parts->n_parts == parts->alloc) {
        size_t alloc = parts->alloc == 0 ? 8 : parts->alloc * 2;
        parts->parts = m_renew(parts->parts, alloc);
        parts->alloc = alloc;
    }
    // The statements as the module body of their own.
    pns_t *root = static_cast<pns_t *>(m_malloc(sizeof(pns_t) + n * sizeof(pn_t)));
    root->source_line = 0;
    // Takes the line of the first statement that has one. 0 means no line in a node, so 1 is used
    // when none is found.
    for (size_t i = 0; i < n && root->source_line == 0; ++i) {
        if (KV_PARSE_NODE_IS_STRUCT(nodes[i])) {
            root->source_line = pn_struct(nodes[i])->source_line;
        }
    }
    if (root->source_line == 0) {
        root->source_line = 1;
    }
    // The rule id goes in the low 8 bits and the number of children above them, the layout that
    // pns_kind and pns_num take apart.
    root->kind_num_nodes = PN_file_input_2 | (uint32_t)(n << 8);
    memcpy(root->nodes, nodes, n * sizeof(pn_t));
    kv_obj_t error;
    kv_raw_code_t *rc = compile_root(&parts->common, (pn_t)root, source_file, false, nullptr, 0, &error);
    // The node copy is needed just during the compilation; the raw code does not refer to it.
    m_free(root);
    if (error != KV_OBJ_NULL) {
        // The parts are detached from the tree before the tables are torn down, so later cleanup
        // of the tree does not meet them again.
        parse_tree->parts = nullptr;
        kv_emit_common_deinit(&parts->common);
        nlr_raise(error);
    }
    parts->parts[parts->n_parts++] = rc;
}

// Compiles the final part of the source and fills the module context with the shared tables. It
// takes over the tree and the earlier parts and releases them on success and on error alike; just
// the raw code and the context live on.
kv_raw_code_t *kv_compile_to_raw_code(kv_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      kv_module_context_t *context) {
    kv_compile_parts_t *parts = parse_tree->parts;
    parse_tree->parts = nullptr;
    kv_emit_common_t own_common;
    kv_emit_common_t *common = &own_common;
    if (parts != nullptr) {
        // With earlier parts their tables must be used again, because the raw code of those runs
        // refers to entries by index.
        common = &parts->common;
    } else {
        kv_emit_common_init(common, source_file);
    }
    kv_obj_t error;
    kv_raw_code_t *rc =
        compile_root(common, parse_tree->root, source_file, is_repl, parts != nullptr ? parts->parts : nullptr,
                     parts != nullptr ? parts->n_parts : 0, &error);
    if (error == KV_OBJ_NULL) {
        kv_emit_common_populate_module_context(common, source_file, context);
    }
    // The tree is cleared after compile_root is done with it and before a possible raise, so an
    // error leaves nothing behind.
    kv_parse_tree_clear(parse_tree);
    kv_emit_common_deinit(common);
    if (parts != nullptr) {
        m_del(parts->parts);
        m_del(parts);
    }
    if (error != KV_OBJ_NULL) {
        nlr_raise(error);
    }
    return rc;
}

// Compiles for immediate use: makes a module context bound to the current globals and returns the
// module's code as a function. The caller decides when to call it.
kv_obj_t kv_compile(kv_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    kv_module_context_t *context = m_new0<kv_module_context_t>(1);
    context->module.base.type = &kv_type_module;
    // The function reads its globals through this context, so the dict current at compile time is
    // the one it will run with unless the context is changed.
    context->module.globals = kv_globals_get();
    kv_raw_code_t *rc = kv_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    return kv_make_function_from_proto_fun(rc, context, nullptr);
}
