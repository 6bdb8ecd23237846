// The parser: a table-driven recursive-descent parser with limited
// backtracking, run on two explicit heap stacks (rules still to finish,
// and results), so that deeply nested source costs heap and not machine
// stack. The tree is simplified while it is built: single-child rules,
// parentheses around one expression, constant expressions, tuples of
// constants, const() names and lone constant statements.
#define KV_GRAMMAR_DEFINE_RULES
#include "py/parse.h"

#include "py/compile.h"

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// The grammar tables, computed from the rule list in py/grammar.h.

namespace {

// Turns the token stream of a lexer into a parse tree for the compiler. Compile-time code first
// flattens the grammar into action and argument tables and derives the set of tokens that can
// start each rule. kv_parse then sets up a parser_t and calls run_parser, which pops pending
// rules, matches tokens and pushes child rules; finished rules pass through push_result_rule,
// which folds them or gathers their results into a node. Nodes live in chunks that do not move,
// and the returned tree owns these until kv_parse_tree_clear. kv_parse takes over the lexer and
// frees it on every way out. The remaining functions let the compiler read and print nodes and
// split off number prefixes.
constexpr kv_grammar_tables_t make_grammar_tables() {
    kv_grammar_tables_t t{};
    size_t pos = 0;
    for (size_t r = 0; r < PN_NUMBER_OF; ++r) {
        const kv_grammar::rule_def_t &def = kv_grammar::rules[r];
        size_t n = 0;
        while (n < 13 && def.args[n] != 0) {
            ++n;
        }
        uint8_t act = def.kind;
        // The low bits of the action hold the argument count, except for list rules, which already
        // keep their variant there. run_parser reads the same bits in both cases and interprets
        // them by the rule kind.
        if ((act & RULE_ACT_KIND_MASK) != RULE_ACT_LIST) {
            act |= (uint8_t)n;
        }
        t.rule_act_table[r] = act;
        // For a rule from number 100 on, an offset of 300 is stored as 44. The cast would silently
        // drop higher bits; grammar_is_consistent rejects a rule list for which that could happen.
        t.rule_arg_offset_table[r] = (uint8_t)(pos - (r >= 100 ? 0x100 : 0));
        for (size_t i = 0; i < n; ++i) {
            t.rule_arg_combined_table[pos++] = def.args[i];
        }
        t.rule_name[r] = def.name;
    }
    return t;
}

// Checks at compile time what make_grammar_tables and run_parser take for granted. A change to the
// rule list that breaks one of these conditions stops the build instead of producing wrong tables.
constexpr bool grammar_is_consistent() {
    size_t pos = 0;
    for (size_t r = 0; r < PN_NUMBER_OF; ++r) {
        const kv_grammar::rule_def_t &def = kv_grammar::rules[r];
        // Rule arguments refer to other rules by number, and that number is used directly as a
        // table index, so position and id must agree.
        if (def.id != r) {
            return false;  // the list is out of order
        }
        size_t n = 0;
        while (n < 13 && def.args[n] != 0) {
            ++n;
        }
        uint8_t kind = def.kind & RULE_ACT_KIND_MASK;
        if (kind == RULE_ACT_LIST) {
            uint8_t variant = def.kind & RULE_ACT_ARG_MASK;
            // A one-or-more list names just its item. The other variants need item and separator,
            // because run_parser picks between the two with arg[i & 1].
            if (n != (variant == RULE_LIST_ONE_OR_MORE ? 1u : 2u)) {
                return false;
            }
        } else if (n > RULE_ACT_ARG_MASK) {
            return false;
        }
        // The offset table keeps 8 bits, with 256 implied from rule 100.
        size_t base = r >= 100 ? 0x100 : 0;
        // The first test catches rule 100 being reached before 256 arguments are stored, where the
        // unsigned subtraction would wrap around.
        if (pos < base || pos - base > 0xff) {
            return false;
        }
        pos += n;
    }
    // The total must match the declared size of the combined table, or it would have unused
    // entries at its end or too little room.
    return pos == KV_GRAMMAR_NUM_ARGS;
}
static_assert(grammar_is_consistent(), "grammar rule list");

}  // namespace

constexpr kv_grammar_tables_t kv_grammar_tables_value = make_grammar_tables();
// The initialiser is a constant expression, so the tables are ready before any code runs and can
// be used without an initialisation step.
const kv_grammar_tables_t kv_grammar_tables = kv_grammar_tables_value;

// The tokens each rule can start with. Before a child rule is pushed, the
// current token is checked against it: a rule that cannot start with the
// token would fail at once without consuming anything, so the parser
// treats it as failed without running it. This holds because no rule
// except the top rule file_input can succeed on no input (which is
// checked below), so "cannot start with" always means "fails".
namespace {

// The nullable flags serve the computation and the compile-time check; what the running parser
// uses is the copy of the bits in rule_first.
struct first_sets_t {
    uint32_t bits[PN_NUMBER_OF][3];  // a bit per token kind
    bool nullable[PN_NUMBER_OF];
};
// Three words of 32 bits have room for token kinds 0 to 95. A larger token set needs more words
// here, in first_bits_t and in the loops over w.
static_assert(KV_TOKEN_NUMBER_OF <= 96);

// Computes a fixed point. Rules refer to later rules and, through chains, to themselves, so one
// pass over the list sees incomplete child sets. Passes repeat until nothing changes; since bits
// are only added and nullable only turns on, this ends.
constexpr first_sets_t make_first_sets() {
    first_sets_t f{};
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t r = 0; r < PN_NUMBER_OF; ++r) {
            const kv_grammar::rule_def_t &def = kv_grammar::rules[r];
            uint32_t bits[3] = {f.bits[r][0], f.bits[r][1], f.bits[r][2]};
            bool nullable = f.nullable[r];
            // Token 40, for example, sets bit 8 of word 1. For a rule argument the child's set as
            // known so far is merged in; if that set grows later, changed causes another pass that
            // picks up the rest.
            auto add_arg = [&](uint16_t a) -> bool {  // true if the arg can be empty
                unsigned v = a & RULE_ARG_ARG_MASK;
                if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    bits[v >> 5] |= 1u << (v & 31);
                    return false;
                }
                for (int w = 0; w < 3; ++w) {
                    bits[w] |= f.bits[v][w];
                }
                return (a & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE || f.nullable[v];
            };
            uint8_t kind = def.kind & RULE_ACT_KIND_MASK;
            if (kind == RULE_ACT_OR) {
                for (size_t i = 0; i < 13 && def.args[i] != 0; ++i) {
                    nullable |= add_arg(def.args[i]);
                }
            } else if (kind == RULE_ACT_AND) {
                // An argument that can be empty lets the next one supply the first token, so sets
                // are merged up to and including the first argument that must consume something.
                // The rule itself can be empty only if the loop never meets such an argument.
                bool all_empty = true;
                for (size_t i = 0; i < 13 && def.args[i] != 0; ++i) {
                    if (!add_arg(def.args[i])) {
                        all_empty = false;
                        break;
                    }
                }
                nullable |= all_empty;
            } else if (kind == RULE_ACT_LIST) {
                // The first item alone decides: a list does not start with a separator, and
                // run_parser treats a list without a first item as failed.
                nullable |= add_arg(def.args[0]);
            }
            for (int w = 0; w < 3; ++w) {
                if (bits[w] != f.bits[r][w]) {
                    f.bits[r][w] = bits[w];
                    changed = true;
                }
            }
            if (nullable != f.nullable[r]) {
                f.nullable[r] = nullable;
                changed = true;
            }
        }
    }
    return f;
}

constexpr first_sets_t first_sets_value = make_first_sets();

constexpr bool only_top_rule_nullable() {
    for (size_t r = 0; r < PN_NUMBER_OF; ++r) {
        if (first_sets_value.nullable[r] && r != PN_file_input) {
            return false;
        }
    }
    return true;
}
static_assert(only_top_rule_nullable(), "pruning by first tokens relies on this");

struct first_bits_t {
    uint32_t bits[PN_NUMBER_OF][3];
};
constexpr first_bits_t make_first_bits() {
    first_bits_t b{};
    for (size_t r = 0; r < PN_NUMBER_OF; ++r) {
        for (int w = 0; w < 3; ++w) {
            b.bits[r][w] = first_sets_value.bits[r][w];
        }
    }
    return b;
}
constexpr first_bits_t rule_first = make_first_bits();

// False if the rule would fail at once on this token.
inline bool rule_can_start(unsigned rule_id, unsigned tok) {
    // The token kind splits into word and bit as in make_first_sets, so tok must be below
    // KV_TOKEN_NUMBER_OF.
    return (rule_first.bits[rule_id][tok >> 5] >> (tok & 31)) & 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parser state.

namespace {

constexpr size_t RULE_STACK_INIT = 64;
constexpr size_t RESULT_STACK_INIT = 32;
constexpr size_t STACK_INC = 16;
constexpr size_t CHUNK_MIN = 16;
constexpr size_t CHUNK_GROW_STEP = 256;
constexpr size_t CHUNK_GROW_LIMIT = 4096;
// Node bytes of top-level statements after which they are compiled as a run
// of the module (see kv_parse): small enough that a run's tree, scopes and
// code sit in a heap already holding a large program, large enough that the
// runs' own records and the calls joining them cost little.
constexpr size_t PART_BYTES = 6144;
// Strings up to this length are interned at once; longer ones only if an
// equal interned string already exists.
constexpr size_t STRING_INTERN_MAX = 10;

struct rule_stack_t {
    uint32_t src_line_rule_id;  // source line << 8 | rule id
    // For an alternative rule this is the next alternative to try if the child fails. For
    // sequences and lists it is one past the argument or step whose child is running, so i - 1
    // names that child when the entry is popped.
    uint32_t arg_i;             // how far the rule has got
};

struct parser_t {
    // In both stacks, alloc is the capacity in entries and top is the number in use, which is also
    // the index of the next free entry.
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    kv_parse_node_t *result_stack;

    kv_lexer_t *lexer;
    kv_parse_tree_t tree;
    // The chunk being filled, kept apart from tree.chunk. While it is current, its union_ holds
    // the used byte count; once retired, the same space holds the link to the next chunk. The two
    // uses must not be mixed.
    kv_parse_chunk_t *cur_chunk;
    kv_parse_input_kind_t input_kind;

    kv_map_t consts;    // qstr object -> value, for names bound with const()
    size_t part_bytes;  // node bytes allocated since the last compiled run
};

// Frees the lexer when parsing ends, also when it ends by an exception.
struct lexer_owner_t {
    nlr_jump_callback_node_t node;  // first: the callback gets its address
    kv_lexer_t *lex;
};
void lexer_owner_free(void *ctx) {
    kv_lexer_free(static_cast<lexer_owner_t *>(ctx)->lex);
}

}  // namespace

// ---------------------------------------------------------------------------
// Node memory.

static void chunk_retire(parser_t *parser, kv_parse_chunk_t *chunk) {
    // Shrinking in place cannot fail, and leaves the block where it is.
    (void)m_realloc_maybe(chunk, sizeof(kv_parse_chunk_t) + chunk->union_.used, false);
    // The used count must be saved here before the next line overwrites it, because both share the
    // union.
    chunk->alloc = chunk->union_.used;
    chunk->union_.next = parser->tree.chunk;
    parser->tree.chunk = chunk;
}

// Capacity of a heap block holding a chunk with room for n bytes: the
// heap hands out whole blocks, and the slack is usable.
static inline size_t chunk_capacity(size_t n) {
    // If blocks had 16 bytes and the header 8, a request for 20 bytes would total 28, round up to
    // 32 and leave a capacity of 24. The mask works because the block size is a power of two.
    size_t total = sizeof(kv_parse_chunk_t) + n;
    return ((total + KV_GC_BLOCK_BYTES - 1) & ~(KV_GC_BLOCK_BYTES - 1)) - sizeof(kv_parse_chunk_t);
}

static void *parser_alloc(parser_t *parser, size_t num_bytes) {
    kv_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place, never move: nodes already in the chunk are
        // referenced by address. Growing costs the heap a walk over the
        // block's length, so a chunk grows by a step at a time and up to a
        // limit; past it, or when the blocks after it are taken, it is
        // retired and a new one started.
        void *grown = nullptr;
        if (chunk->alloc < CHUNK_GROW_LIMIT) {
            size_t want = chunk->union_.used + (num_bytes > CHUNK_GROW_STEP ? num_bytes : CHUNK_GROW_STEP);
            grown = m_realloc_maybe(chunk, sizeof(kv_parse_chunk_t) + want, false);
            if (grown == nullptr) {
                want = chunk->union_.used + num_bytes;
                grown = m_realloc_maybe(chunk, sizeof(kv_parse_chunk_t) + want, false);
            }
            if (grown != nullptr) {
                chunk->alloc = chunk_capacity(want);
            }
        }
        if (grown == nullptr) {
            chunk_retire(parser, chunk);
            parser->cur_chunk = chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = chunk_capacity(num_bytes > CHUNK_MIN ? num_bytes : CHUNK_MIN);
        chunk = static_cast<kv_parse_chunk_t *>(m_malloc(sizeof(kv_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    byte *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    parser->part_bytes += num_bytes;
    return ret;
}

static inline size_t struct_node_bytes(size_t num_nodes) {
    return sizeof(kv_parse_node_struct_t) + num_nodes * sizeof(kv_parse_node_t);
}

// Gives back the memory of a node that was the last thing allocated in the
// current chunk (nodes are popped in reverse order of their allocation).
static void chunk_give_back(parser_t *parser, kv_parse_node_t pn) {
    kv_parse_chunk_t *chunk = parser->cur_chunk;
    // Leaves are encoded in the node word itself and own no chunk memory. There may also be no
    // current chunk yet.
    if (!KV_PARSE_NODE_IS_STRUCT(pn) || chunk == nullptr) {
        return;
    }
    byte *p = reinterpret_cast<byte *>(pn);
    size_t n = struct_node_bytes(KV_PARSE_NODE_STRUCT_NUM_NODES(KV_PARSE_NODE_STRUCT(pn)));
    // The node must end exactly where the used part ends. Otherwise something was allocated after
    // it, or it lies in a retired chunk, and its memory stays with the tree. After a successful
    // return the next allocation may overwrite the node, so callers must have read what they need.
    if (p >= chunk->data && p + n == chunk->data + chunk->union_.used) {
        chunk->union_.used -= n;
    }
}

// ---------------------------------------------------------------------------
// Stacks.

__attribute__((noinline)) static void grow_rule_stack(parser_t *parser) {
    // Renewing can move the array, so a pointer into the stack must not be used after a push. The
    // same holds for the result stack.
    parser->rule_stack = m_renew<rule_stack_t>(parser->rule_stack, parser->rule_stack_alloc + STACK_INC);
    parser->rule_stack_alloc += STACK_INC;
}

static inline void push_rule(parser_t *parser, size_t src_line, unsigned rule_id, size_t arg_i) {
    if (KV_UNLIKELY(parser->rule_stack_top >= parser->rule_stack_alloc)) {
        grow_rule_stack(parser);
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line_rule_id = (uint32_t)(src_line << 8) | rule_id;
    rs->arg_i = (uint32_t)arg_i;
}

static inline void push_rule_from_arg(parser_t *parser, uint16_t arg) {
    // The line of the current token is where the child begins; it later becomes the source_line of
    // the child's node.
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

static inline void pop_rule(parser_t *parser, unsigned *rule_id, size_t *arg_i, size_t *src_line) {
    // Does not check for an empty stack; run_parser pops only while entries remain.
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *rule_id = rs->src_line_rule_id & 0xff;
    *src_line = rs->src_line_rule_id >> 8;
    *arg_i = rs->arg_i;
}

// The rule being finished has already been popped, so n = 0 gives the nearest rule still waiting.
// That need not be its direct parent: an alternative rule with no other candidate leaves no entry
// behind. The caller must make sure that more than n entries exist.
static inline unsigned peek_rule(parser_t *parser, size_t n) {
    return parser->rule_stack[parser->rule_stack_top - 1 - n].src_line_rule_id & 0xff;
}

__attribute__((noinline)) static void grow_result_stack(parser_t *parser) {
    parser->result_stack = m_renew<kv_parse_node_t>(parser->result_stack, parser->result_stack_alloc + STACK_INC);
    parser->result_stack_alloc += STACK_INC;
}

static inline void push_result_node(parser_t *parser, kv_parse_node_t pn) {
    if (KV_UNLIKELY(parser->result_stack_top >= parser->result_stack_alloc)) {
        grow_result_stack(parser);
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

static inline kv_parse_node_t pop_result(parser_t *parser) {
    return parser->result_stack[--parser->result_stack_top];
}

// Counts from the newest result: the children of a rule with two results are at position 1 (first)
// and position 0 (second).
static inline kv_parse_node_t peek_result(parser_t *parser, size_t pos) {
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

// ---------------------------------------------------------------------------
// Node helpers for the compiler.

size_t kv_parse_node_get_line(kv_parse_node_t pn) {
    // Leaves have no room for a line number, so 0 means that the line is unknown.
    return KV_PARSE_NODE_IS_STRUCT(pn) ? KV_PARSE_NODE_STRUCT(pn)->source_line : 0;
}

// Gives the compiler one view of lists that the parser stored in different shapes. A null node has
// no items, and a lone item that was not wrapped in a list node counts as a list of one. In that
// case *nodes points at the caller's own variable, which must live as long as the result is used.
size_t kv_parse_node_extract_list(kv_parse_node_t *pn, size_t rule_id, kv_parse_node_t **nodes) {
    if (KV_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (KV_PARSE_NODE_IS_LEAF(*pn)) {
        *nodes = pn;
        return 1;
    }
    kv_parse_node_struct_t *pns = KV_PARSE_NODE_STRUCT(*pn);
    if (KV_PARSE_NODE_STRUCT_KIND(pns) != rule_id) {
        *nodes = pn;
        return 1;
    }
    *nodes = pns->nodes;
    return KV_PARSE_NODE_STRUCT_NUM_NODES(pns);
}

// Must not be given a null node; the callers in the parser test for null first. The constants
// accepted here are those that kv_parse_node_convert_to_obj can turn into objects, so the two
// functions have to change together.
bool kv_parse_node_is_const(kv_parse_node_t pn) {
    if (KV_PARSE_NODE_IS_SMALL_INT(pn) || KV_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (KV_PARSE_NODE_IS_TOKEN(pn)) {
        uintptr_t k = KV_PARSE_NODE_LEAF_ARG(pn);
        return k == KV_TOKEN_KW_NONE || k == KV_TOKEN_KW_TRUE || k == KV_TOKEN_KW_FALSE || k == KV_TOKEN_ELLIPSIS;
    }
    if (KV_PARSE_NODE_IS_STRUCT(pn)) {
        kv_parse_node_struct_t *pns = KV_PARSE_NODE_STRUCT(pn);
        unsigned kind = KV_PARSE_NODE_STRUCT_KIND(pns);
        if (kind == PN_const_object) {
            return true;
        }
        // () : the empty tuple
        return kind == PN_atom_paren && KV_PARSE_NODE_IS_NULL(pns->nodes[0]);
    }
    return false;
}

// Requires that kv_parse_node_is_const holds. It does not check again: a token other than None,
// True and False is taken as the ellipsis, and a struct node other than const_object as the empty
// tuple.
kv_obj_t kv_parse_node_convert_to_obj(kv_parse_node_t pn) {
    if (KV_PARSE_NODE_IS_SMALL_INT(pn)) {
        return (kv_obj_t)pn;  // the leaf has the bits of the small-integer word
    }
    if (KV_PARSE_NODE_IS_STRING(pn)) {
        return KV_OBJ_NEW_QSTR(KV_PARSE_NODE_LEAF_ARG(pn));
    }
    if (KV_PARSE_NODE_IS_TOKEN(pn)) {
        switch (KV_PARSE_NODE_LEAF_ARG(pn)) {
            case KV_TOKEN_KW_NONE:
                return kv_const_none;
            case KV_TOKEN_KW_TRUE:
                return kv_const_true;
            case KV_TOKEN_KW_FALSE:
                return kv_const_false;
            default:
                return kv_const_ellipsis;
        }
    }
    kv_parse_node_struct_t *pns = KV_PARSE_NODE_STRUCT(pn);
    if (KV_PARSE_NODE_STRUCT_KIND(pns) == PN_const_object) {
        return kv_parse_node_const_object(pns);
    }
    return kv_const_empty_tuple;
}

// Returns whether the truth value is known, not the value itself; *truth is left unset on false.
// None and False count as false, and strings are judged by length, so '' is false and '0' is true.
static bool const_truth(kv_parse_node_t pn, bool *truth) {
    if (KV_PARSE_NODE_IS_NULL(pn) || !kv_parse_node_is_const(pn)) {
        return false;
    }
    if (KV_PARSE_NODE_IS_SMALL_INT(pn)) {
        *truth = KV_PARSE_NODE_LEAF_SMALL_INT(pn) != 0;
    } else if (KV_PARSE_NODE_IS_TOKEN(pn)) {
        uintptr_t k = KV_PARSE_NODE_LEAF_ARG(pn);
        *truth = k == KV_TOKEN_KW_TRUE || k == KV_TOKEN_ELLIPSIS;
    } else if (KV_PARSE_NODE_IS_STRING(pn)) {
        *truth = qstr_len(KV_PARSE_NODE_LEAF_ARG(pn)) != 0;
    } else {
        *truth = kv_obj_is_true(kv_parse_node_convert_to_obj(pn));
    }
    return true;
}

// An expression that is not constant gives false here and in kv_parse_node_is_const_true, so
// neither function can stand for the negation of the other.
bool kv_parse_node_is_const_false(kv_parse_node_t pn) {
    bool truth;
    return const_truth(pn, &truth) && !truth;
}

bool kv_parse_node_is_const_true(kv_parse_node_t pn) {
    bool truth;
    return const_truth(pn, &truth) && truth;
}

// ---------------------------------------------------------------------------
// Results.

static kv_parse_node_t make_node_const_object(parser_t *parser, size_t src_line, kv_obj_t obj) {
    kv_parse_node_struct_t *pn = static_cast<kv_parse_node_struct_t *>(parser_alloc(parser, struct_node_bytes(1)));
    pn->source_line = (uint32_t)src_line;
    pn->kind_num_nodes = PN_const_object | (1 << 8);
    // The slot holds an object word and not a node. Code that walks the tree must test for
    // PN_const_object before it treats children as nodes.
    pn->nodes[0] = (kv_parse_node_t)obj;
    return (kv_parse_node_t)pn;
}

// Small integers become leaves; other objects const_object nodes.
static kv_parse_node_t make_node_const_object_optimise_int(parser_t *parser, size_t src_line, kv_obj_t obj) {
    if (kv_obj_is_small_int(obj)) {
        return (kv_parse_node_t)obj;
    }
    return make_node_const_object(parser, src_line, obj);
}

// Reads text, kind and line of the lexer's current token, so it has to run before kv_lexer_to_next
// moves on. It pushes exactly one result.
static void push_result_token(parser_t *parser, unsigned rule_id) {
    kv_lexer_t *lex = parser->lexer;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    kv_parse_node_t pn;
    switch (lex->tok_kind) {
        case KV_TOKEN_NAME: {
            qstr id = qstr_from_strn(text, len);
            pn = kv_parse_node_new_leaf(KV_PARSE_NODE_ID, id);
            // A name bound with const() is replaced where it is matched as an atom. Names that
            // other rules match directly stay identifiers. The replacement applies to tokens
            // pushed after the const statement was finished, not to earlier ones.
            if (rule_id == PN_atom && parser->consts.used != 0) {
                kv_map_elem_t *elem = kv_map_lookup(&parser->consts, KV_OBJ_NEW_QSTR(id), KV_MAP_LOOKUP);
                if (elem != nullptr) {
                    pn = make_node_const_object_optimise_int(parser, lex->tok_line, elem->value);
                }
            }
            break;
        }
        case KV_TOKEN_INTEGER:
            // Base 0 leaves the choice of base to the literal's prefix. The lexer is passed along
            // for the case that the number is malformed or out of place.
            pn = make_node_const_object_optimise_int(parser, lex->tok_line, kv_parse_num_integer(text, len, 0, lex));
            break;
        case KV_TOKEN_FLOAT_OR_IMAG:
            pn = make_node_const_object(parser, lex->tok_line, kv_parse_num_decimal(text, len, true, false, lex));
            break;
        case KV_TOKEN_STRING: {
            qstr q = len <= STRING_INTERN_MAX ? qstr_from_strn(text, len) : qstr_find_strn(text, len);
            // Zero means that the text was longer than the limit and no equal interned string
            // exists. The node then carries a string object instead of being a leaf, which is why
            // users of string constants must handle both forms.
            if (q != 0) {
                pn = kv_parse_node_new_leaf(KV_PARSE_NODE_STRING, q);
            } else {
                pn = make_node_const_object(parser, lex->tok_line,
                                            kv_obj_new_str_copy(&kv_type_str, (const byte *)text, len));
            }
            break;
        }
        case KV_TOKEN_BYTES:
            pn = make_node_const_object(parser, lex->tok_line, kv_obj_new_bytes((const byte *)text, len));
            break;
        default:
            pn = kv_parse_node_new_leaf(KV_PARSE_NODE_TOKEN, lex->tok_kind);
            break;
    }
    push_result_node(parser, pn);
}

// `or` / `and` with constant operands: an operand that decides the result
// ends the expression, an operand that cannot decide it is dropped. The
// last operand always stays. True if a single operand is left as result.
static bool fold_logical_constants(parser_t *parser, unsigned rule_id, size_t *num_args) {
    // For `0 or x or 5 or y`, 0 is dropped, x is kept, 5 is kept and ends the scan, which leaves
    // `x or 5`. For `1 and x` only x remains, and the caller needs no node at all.
    bool is_or = rule_id == PN_or_test;
    size_t base = parser->result_stack_top - *num_args;
    size_t top = parser->result_stack_top;
    size_t j = base;
    for (size_t k = base; k < top; ++k) {
        kv_parse_node_t pn = parser->result_stack[k];
        // The value of the last operand can be the value of the whole expression, so it stays even
        // when it is constant: `x or 0` must still give 0 for a false x.
        if (k + 1 == top) {
            parser->result_stack[j++] = pn;
            break;
        }
        bool truth;
        if (const_truth(pn, &truth)) {
            if (truth == is_or) {
                parser->result_stack[j++] = pn;  // decides: later operands never run
                break;
            }
            continue;  // cannot decide: drop
        }
        // Survivors are moved down within the stack. This works in place because j never passes k.
        parser->result_stack[j++] = pn;
    }
    parser->result_stack_top = j;
    *num_args = j - base;
    return *num_args == 1;
}

// A number usable for folding: a small integer, or an int or float object.
static bool node_number(kv_parse_node_t pn, kv_obj_t *obj) {
    // The token leaves for True and False do not qualify, so `True + 1` is left for run time.
    if (KV_PARSE_NODE_IS_SMALL_INT(pn)) {
        *obj = (kv_obj_t)pn;
        return true;
    }
    if (kv_parse_node_is_struct_kind(pn, PN_const_object)) {
        kv_obj_t o = kv_parse_node_const_object(KV_PARSE_NODE_STRUCT(pn));
        if (kv_obj_is_int(o) || kv_obj_is_float(o)) {
            *obj = o;
            return true;
        }
    }
    return false;
}

// One binary step of folding; false if it raised or gave a complex number.
// Kept out of line: its handler must sit in a deeper frame than the
// parser's jump callback, which would otherwise run when it catches.
__attribute__((noinline)) static bool fold_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs, kv_obj_t *result) {
    // An operation that raises, such as `1 / 0`, must not stop the compiler: the exception is
    // dropped and the expression stays in the tree, to raise if it is executed. On a false return
    // *result is unchanged.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_obj_t r = kv_binary_op(op, lhs, rhs);
        // The handler lives in this frame and must be removed before the function returns
        // normally.
        nlr_pop();
        if (!kv_obj_is_int(r) && !kv_obj_is_float(r)) {
            return false;
        }
        *result = r;
        return true;
    }
    return false;
}

// Folding `**` is skipped when the integer result would be large: the
// expression may never run, and squaring huge numbers would stall the
// compiler for as long as running it would (`9 ** 9 ** 9`). It is then
// computed at run time, if it is reached.
constexpr size_t FOLD_POWER_MAX_BITS = 8192;

static bool power_result_too_big(kv_obj_t base, kv_obj_t exp) {
    if (!kv_obj_is_int(base) || !kv_obj_is_int(exp)) {
        return false;  // a float result is bounded
    }
    size_t bits;
    if (kv_obj_is_small_int(base)) {
        kv_int_t b = KV_OBJ_SMALL_INT_VALUE(base);
        // Powers of -1, 0 and 1 do not grow. This also keeps zero away from the bit count below,
        // which is undefined for it.
        if (b >= -1 && b <= 1) {
            return false;
        }
        // Negating as an unsigned value avoids signed overflow for the most negative number.
        kv_uint_t mag = b < 0 ? (kv_uint_t)0 - (kv_uint_t)b : (kv_uint_t)b;
        bits = 32 - (size_t)__builtin_clz(mag);
    } else {
        bits = (size_t)KV_OBJ_SMALL_INT_VALUE(kv_obj_int_bit_length(base));
    }
    // With a base beyond 1 in magnitude, a positive exponent too large for a small integer would
    // give an enormous result. A negative one does not give a large integer.
    if (!kv_obj_is_small_int(exp)) {
        return kv_obj_int_sign(exp) > 0;
    }
    kv_int_t e = KV_OBJ_SMALL_INT_VALUE(exp);
    if (e <= 1) {
        return false;
    }
    // A base of the given bit length is at least 2 to the power bits - 1, so the product is a
    // lower bound for the result's size. 2 ** 8192 gives 1 * 8192 and is folded, while 2 ** 8193
    // is not. For 10, with 4 bits, the last folded exponent is 2730. The 64-bit product keeps
    // large exponents from overflowing.
    return (uint64_t)(bits - 1) * (uint64_t)e > FOLD_POWER_MAX_BITS;
}

// Folds a numeric rule whose children are all numbers. True if the
// children were replaced by one folded result.
static bool fold_constants(parser_t *parser, unsigned rule_id, size_t num_args) {
    kv_obj_t value = KV_OBJ_NULL;
    size_t base = parser->result_stack_top - num_args;
    // Valid only until something is pushed, since a push can move the stack.
    kv_parse_node_t *args = &parser->result_stack[base];

    if (rule_id == PN_expr || rule_id == PN_xor_expr || rule_id == PN_and_expr || rule_id == PN_power) {
        kv_binary_op_t op = rule_id == PN_expr       ? KV_BINARY_OP_OR
                            : rule_id == PN_xor_expr ? KV_BINARY_OP_XOR
                            : rule_id == PN_and_expr ? KV_BINARY_OP_AND
                                                     : KV_BINARY_OP_POWER;
        if (!node_number(args[0], &value)) {
            return false;
        }
        // The running result is combined with one operand after another, from left to right. It
        // stays in a local variable, so giving up halfway leaves the children on the stack as they
        // were.
        for (size_t i = 1; i < num_args; ++i) {
            kv_obj_t rhs;
            // The size test has to come first, since the power would otherwise already have been
            // computed when it is found to be too large.
            if (!node_number(args[i], &rhs) || (op == KV_BINARY_OP_POWER && power_result_too_big(value, rhs)) ||
                !fold_binary_op(op, value, rhs, &value)) {
                return false;
            }
        }
    } else if (rule_id == PN_shift_expr || rule_id == PN_arith_expr || rule_id == PN_term) {
        // number (op number)*; the operator number is the token kind - 36.
        if (!node_number(args[0], &value)) {
            return false;
        }
        // Children alternate between numbers and operator tokens: `10 - 3 - 2` goes from 10 to 7
        // to 5. In `1 + 2 + x` the last operand is no number, so the whole rule stays unfolded,
        // including the `1 + 2`.
        for (size_t i = 1; i + 1 < num_args; i += 2) {
            kv_obj_t rhs;
            if (!KV_PARSE_NODE_IS_TOKEN(args[i]) || !node_number(args[i + 1], &rhs)) {
                return false;
            }
            kv_binary_op_t op = (kv_binary_op_t)(KV_PARSE_NODE_LEAF_ARG(args[i]) - 36);
            if (!fold_binary_op(op, value, rhs, &value)) {
                return false;
            }
        }
    } else if (rule_id == PN_factor_2) {
        kv_obj_t arg;
        if (num_args != 2 || !KV_PARSE_NODE_IS_TOKEN(args[0]) || !node_number(args[1], &arg)) {
            return false;
        }
        uintptr_t tok = KV_PARSE_NODE_LEAF_ARG(args[0]);
        if (tok == KV_TOKEN_OP_PLUS) {
            value = kv_unary_op(KV_UNARY_OP_POSITIVE, arg);
        } else if (tok == KV_TOKEN_OP_MINUS) {
            value = kv_unary_op(KV_UNARY_OP_NEGATIVE, arg);
        } else if (tok == KV_TOKEN_OP_TILDE && kv_obj_is_int(arg)) {
            // Inversion is defined for integers, so `~1.5` takes the branch below and is left to
            // fail at run time.
            value = kv_unary_op(KV_UNARY_OP_INVERT, arg);
        } else {
            return false;
        }
    } else {
        return false;
    }

    parser->result_stack_top = base;
    push_result_node(parser, make_node_const_object_optimise_int(parser, 0, value));
    return true;
}

// Takes the line from the caller because the lexer has usually read past the offending statement
// by now. Raising leaves kv_parse, whose jump callback then frees the lexer.
KV_NORETURN static void raise_syntax_error_at(parser_t *parser, kv_rom_error_text_t msg, size_t line) {
    kv_obj_t exc = kv_obj_new_exception_msg(&kv_type_SyntaxError, msg);
    kv_obj_exception_add_traceback(exc, parser->lexer->source_name, line, 0);
    nlr_raise(exc);
}

// `NAME = const(value)`. True if the statement was replaced by a pass_stmt.
static bool fold_const_assignment(parser_t *parser, size_t num_args) {
    if (num_args != 2) {
        return false;
    }
    kv_parse_node_t pn_name = peek_result(parser, 1);
    kv_parse_node_t pn_value = peek_result(parser, 0);
    if (!KV_PARSE_NODE_IS_ID(pn_name) || !kv_parse_node_is_struct_kind(pn_value, PN_atom_expr_normal)) {
        return false;
    }
    kv_parse_node_struct_t *pns = KV_PARSE_NODE_STRUCT(pn_value);
    // The value must be a plain call of the name const: the name itself followed by a single
    // parenthesised trailer. Anything else is an ordinary assignment.
    if (KV_PARSE_NODE_STRUCT_NUM_NODES(pns) != 2 ||
        pns->nodes[0] != kv_parse_node_new_leaf(KV_PARSE_NODE_ID, KV_QSTR_const) ||
        !kv_parse_node_is_struct_kind(pns->nodes[1], PN_trailer_paren)) {
        return false;
    }
    kv_parse_node_t pn_arg = KV_PARSE_NODE_STRUCT(pns->nodes[1])->nodes[0];
    // Folding of the argument is complete by now, so `B = const(A + 1)` is accepted once A was
    // bound with const() to a number. An empty argument list, or an expression that is still open,
    // is an error.
    if (KV_PARSE_NODE_IS_NULL(pn_arg) || !kv_parse_node_is_const(pn_arg)) {
        raise_syntax_error_at(parser, KV_ERROR_TEXT("not a constant"), pns->source_line);
    }
    qstr id = KV_PARSE_NODE_LEAF_ARG(pn_name);
    kv_map_lookup(&parser->consts, KV_OBJ_NEW_QSTR(id), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        kv_parse_node_convert_to_obj(pn_arg);

    size_t len;
    const byte *name = qstr_data(id, &len);
    // `_X = const(5)` becomes a pass statement, and later uses of _X rely on the consts map alone.
    // `X = const(5)` becomes `X = 5`, so that the name also exists at run time.
    if (len > 0 && name[0] == '_') {
        // A private constant leaves nothing at run time.
        parser->result_stack_top -= 2;
        kv_parse_node_struct_t *pass =
            static_cast<kv_parse_node_struct_t *>(parser_alloc(parser, struct_node_bytes(0)));
        pass->source_line = pns->source_line;
        // The bits above the rule id are zero, which marks a node without children.
        pass->kind_num_nodes = PN_pass_stmt;
        push_result_node(parser, (kv_parse_node_t)pass);
        return true;
    }
    // Only the const() wrapper is removed. Returning false makes the caller build the normal
    // assignment node from the name and the bare value.
    parser->result_stack[parser->result_stack_top - 1] = pn_arg;
    return false;
}

// The modules whose integer attributes are folded as constants.
static const kv_obj_module_t *const_module_lookup(qstr name) {
    if (name == KV_QSTR_errno) {
        return &kv_module_errno;
    }
    return nullptr;
}

// `module.ATTR` of a constant module with an integer attribute.
static bool fold_module_constant(parser_t *parser, size_t num_args) {
    if (num_args != 2) {
        return false;
    }
    kv_parse_node_t pn0 = peek_result(parser, 1);
    kv_parse_node_t pn1 = peek_result(parser, 0);
    if (!KV_PARSE_NODE_IS_ID(pn0) || !kv_parse_node_is_struct_kind(pn1, PN_trailer_period)) {
        return false;
    }
    const kv_obj_module_t *mod = const_module_lookup(KV_PARSE_NODE_LEAF_ARG(pn0));
    if (mod == nullptr) {
        return false;
    }
    kv_parse_node_t pn_attr = KV_PARSE_NODE_STRUCT(pn1)->nodes[0];
    kv_map_elem_t *elem =
        kv_map_lookup(&mod->globals->map, KV_OBJ_NEW_QSTR(KV_PARSE_NODE_LEAF_ARG(pn_attr)), KV_MAP_LOOKUP);
    // An unknown attribute, or one that is not an integer, is left in the tree, so the ordinary
    // lookup at run time decides what happens.
    if (elem == nullptr || !kv_obj_is_int(elem->value)) {
        return false;
    }
    parser->result_stack_top -= 2;
    push_result_node(parser, make_node_const_object_optimise_int(parser, 0, elem->value));
    return true;
}

// Replaces the children by a const_object tuple if they are all constants.
static bool build_tuple(parser_t *parser, size_t src_line, size_t num_args) {
    size_t base = parser->result_stack_top - num_args;
    kv_parse_node_t *args = &parser->result_stack[base];
    // All children are tested before any is changed, because the conversion below overwrites their
    // stack entries and could not be undone if a later child turned out not to be constant.
    for (size_t i = 0; i < num_args; ++i) {
        if (KV_PARSE_NODE_IS_NULL(args[i]) || !kv_parse_node_is_const(args[i])) {
            return false;
        }
    }
    // Converting in place keeps the values reachable for the collector.
    // The children leave the tree; those allocated last in the current
    // chunk give their memory back (in reverse order of allocation).
    for (size_t i = num_args; i > 0; --i) {
        kv_parse_node_t pn = args[i - 1];
        // The conversion reads the node, so it must come before chunk_give_back frees that memory
        // for reuse.
        args[i - 1] = (kv_parse_node_t)kv_parse_node_convert_to_obj(pn);
        chunk_give_back(parser, pn);
    }
    kv_obj_t tuple = kv_obj_new_tuple(num_args, (const kv_obj_t *)args);
    parser->result_stack_top = base;
    push_result_node(parser, tuple);  // keep it reachable while allocating
    kv_parse_node_t pn = make_node_const_object(parser, src_line, tuple);
    parser->result_stack[parser->result_stack_top - 1] = pn;
    return true;
}

// Expects the rule's num_args results on top of the stack and replaces them by the rule's result.
// Special shapes are treated first, then constant folding and constant tuples; what remains
// becomes a struct node. The order matters: a testlist_comp must have its final children before it
// is tested for being a constant tuple.
static void push_result_rule(parser_t *parser, size_t src_line, unsigned rule_id, size_t num_args) {
    // Shapes that vanish or are relabelled.
    if (rule_id == PN_atom_paren) {
        kv_parse_node_t pn = peek_result(parser, 0);
        // A null child is the empty pair `()`, and a testlist_comp is more than one plain
        // expression. Both need the atom_paren node to keep their meaning.
        if (!KV_PARSE_NODE_IS_NULL(pn) && !kv_parse_node_is_struct_kind(pn, PN_testlist_comp)) {
            return;  // (expr) is expr
        }
    } else if (rule_id == PN_testlist_comp) {
        kv_parse_node_t pn = peek_result(parser, 0);
        if (kv_parse_node_is_struct_kind(pn, PN_testlist_comp_3b)) {
            // (x,): the trailing comma leaves one element
            pop_result(parser);
            chunk_give_back(parser, pn);
            --num_args;
        } else if (kv_parse_node_is_struct_kind(pn, PN_testlist_comp_3c)) {
            // It took the first element over already; pop it and the
            // placeholder copy below it.
            pop_result(parser);
            pop_result(parser);
            // Changes the rule id in the low 8 bits and keeps the child count above them. For `(a,
            // b, c)` the node already holds all three elements, so no second node is needed.
            KV_PARSE_NODE_STRUCT(pn)->kind_num_nodes =
                (KV_PARSE_NODE_STRUCT(pn)->kind_num_nodes & ~0xffu) | PN_testlist_comp;
            push_result_node(parser, pn);
            return;
        }
    } else if (rule_id == PN_testlist_comp_3c) {
        // The first element lies just below this list's own results on the stack, so a larger
        // count is enough to include it: in `(a, b, c)` the list itself found b and c, and the
        // node takes three.
        ++num_args;  // the enclosing testlist_comp's first element
    }

    // Folding.
    if (rule_id == PN_or_test || rule_id == PN_and_test) {
        if (fold_logical_constants(parser, rule_id, &num_args)) {
            return;
        }
    } else if (rule_id == PN_not_test_2) {
        bool truth;
        if (const_truth(peek_result(parser, 0), &truth)) {
            pop_result(parser);
            push_result_node(parser,
                             kv_parse_node_new_leaf(KV_PARSE_NODE_TOKEN, truth ? KV_TOKEN_KW_FALSE : KV_TOKEN_KW_TRUE));
            return;
        }
    } else if (rule_id == PN_expr_stmt) {
        if (fold_const_assignment(parser, num_args)) {
            return;
        }
    } else if (rule_id == PN_atom_expr_normal) {
        if (fold_module_constant(parser, num_args)) {
            return;
        }
    } else if (fold_constants(parser, rule_id, num_args)) {
        return;
    }

    // Tuples of constants.
    if (rule_id == PN_testlist_star_expr || rule_id == PN_testlist || rule_id == PN_subscriptlist ||
        (rule_id == PN_testlist_comp && parser->rule_stack_top > 0 && peek_rule(parser, 0) == PN_atom_paren)) {
        // A testlist_comp becomes a tuple only directly inside parentheses. Under another parent
        // the same items can mean something else, so they stay separate there.
        if (build_tuple(parser, src_line, num_args)) {
            return;
        }
    } else if (rule_id == PN_testlist_comp_3c && parser->rule_stack_top > 2 &&
               peek_rule(parser, 0) == PN_testlist_comp_3b && peek_rule(parser, 1) == PN_testlist_comp &&
               peek_rule(parser, 2) == PN_atom_paren) {
        if (build_tuple(parser, src_line, num_args)) {
            // The tuple is the whole parenthesised content: the pending
            // testlist_comp_3b and testlist_comp have nothing left to do.
            parser->rule_stack_top -= 2;
            return;
        }
    }

    kv_parse_node_struct_t *pn =
        static_cast<kv_parse_node_struct_t *>(parser_alloc(parser, struct_node_bytes(num_args)));
    pn->source_line = (uint32_t)src_line;
    // Rule 5 with two children gives 0x205.
    pn->kind_num_nodes = (uint32_t)(rule_id | (num_args << 8));
    // Results come off the stack in reverse, so the slots are filled from the last to the first.
    // Allocating before popping leaves the children on the stack until the node exists.
    for (size_t i = num_args; i > 0; --i) {
        pn->nodes[i - 1] = pop_result(parser);
    }
    push_result_node(parser, (kv_parse_node_t)pn);
    if (rule_id == PN_testlist_comp_3c) {
        // Fills the place of the element it took, so the enclosing rule
        // sees a non-null result there.
        push_result_node(parser, (kv_parse_node_t)pn);
    }
}

// ---------------------------------------------------------------------------
// The main loop.

KV_NORETURN static void raise_parse_error(parser_t *parser) {
    // The current token is the one that no rule could accept, so it gives both the reported line
    // and, for some kinds, a more exact message. The exception is raised while the lexer is still
    // alive, since its source name is needed.
    kv_lexer_t *lex = parser->lexer;
    const kv_obj_type_t *type = &kv_type_SyntaxError;
    kv_rom_error_text_t msg = KV_ERROR_TEXT("invalid syntax");
    if (lex->tok_kind == KV_TOKEN_INDENT) {
        type = &kv_type_IndentationError;
        msg = KV_ERROR_TEXT("unexpected indent");
    } else if (lex->tok_kind == KV_TOKEN_DEDENT_MISMATCH) {
        type = &kv_type_IndentationError;
        msg = KV_ERROR_TEXT("unindent doesn't match any outer indent level");
    } else if (lex->tok_kind == KV_TOKEN_MALFORMED_FSTRING) {
        msg = KV_ERROR_TEXT("malformed f-string");
    }
    kv_obj_t exc = kv_obj_new_exception_msg(type, msg);
    kv_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    nlr_raise(exc);
}

template <typename T>
static T *alloc_stack(size_t *alloc) {
    // When memory is short, the size is halved until an allocation succeeds: 64, 32 and so on down
    // to 2 entries. *alloc then tells the real capacity, and the push functions enlarge the stack
    // when it is needed.
    for (size_t n = *alloc; n >= 2; n /= 2) {
        T *p = m_new_maybe<T>(n);
        if (p != nullptr) {
            *alloc = n;
            return p;
        }
    }
    return nullptr;
}

// Compiles the n top-level statements on top of the result stack as a run
// of the module and replaces them by one null node. Nothing else on the
// stacks is a struct node then (the list of statements is the only open
// rule holding results), so every chunk can go.
static void compile_part(parser_t *parser, size_t n) {
    kv_compile_part(&parser->tree, &parser->result_stack[parser->result_stack_top - n], n, parser->lexer->source_name);
    parser->result_stack_top -= n;
    push_result_node(parser, KV_PARSE_NODE_NULL);
    if (parser->cur_chunk != nullptr) {
        chunk_retire(parser, parser->cur_chunk);
        parser->cur_chunk = nullptr;
    }
    kv_parse_tree_clear(&parser->tree);
    parser->part_bytes = 0;
}

static void run_parser(parser_t *parser, unsigned top_rule) {
    kv_lexer_t *lex = parser->lexer;
    push_rule(parser, lex->tok_line, top_rule, 0);
    bool backtrack = false;

    while (parser->rule_stack_top > 0) {
        unsigned rule_id;
        size_t i;
        size_t rule_src_line;
        pop_rule(parser, &rule_id, &i, &rule_src_line);
        uint8_t act = rule_act_table[rule_id];
        size_t n = act & RULE_ACT_ARG_MASK;
        const uint16_t *arg = &rule_arg_combined_table[kv_grammar_arg_offset(rule_id)];

        switch (act & RULE_ACT_KIND_MASK) {
            case RULE_ACT_OR: {
                if (i > 0 && !backtrack) {
                    break;  // the alternative pushed last succeeded
                }
                backtrack = false;
                bool done = false;
                for (; i < n; ++i) {
                    uint16_t a = arg[i];
                    if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (a & RULE_ARG_ARG_MASK)) {
                            push_result_token(parser, rule_id);
                            kv_lexer_to_next(lex);
                            done = true;
                            break;
                        }
                    } else {
                        if (!rule_can_start(a & RULE_ARG_ARG_MASK, lex->tok_kind)) {
                            continue;  // it would fail at once
                        }
                        // Come back for the later alternatives only if one
                        // of them could start here: a failed alternative
                        // has consumed nothing.
                        for (size_t j = i + 1; j < n; ++j) {
                            uint16_t b = arg[j];
                            unsigned v = b & RULE_ARG_ARG_MASK;
                            if ((b & RULE_ARG_KIND_MASK) == RULE_ARG_TOK ? lex->tok_kind == v
                                                                         : rule_can_start(v, lex->tok_kind)) {
                                push_rule(parser, rule_src_line, rule_id, j);
                                break;
                            }
                        }
                        push_rule_from_arg(parser, a);
                        done = true;
                        break;
                    }
                }
                if (!done) {
                    backtrack = true;
                }
                break;
            }

            case RULE_ACT_AND: {
                if (backtrack) {
                    // The child for argument i - 1 failed.
                    if ((arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                        push_result_node(parser, KV_PARSE_NODE_NULL);
                        backtrack = false;
                    } else if (i == 1) {
                        break;  // nothing consumed: this rule fails too
                    } else {
                        raise_parse_error(parser);
                    }
                }
                bool pending = false;
                for (; i < n; ++i) {
                    uint16_t a = arg[i];
                    if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        unsigned tok = a & RULE_ARG_ARG_MASK;
                        if (lex->tok_kind == tok) {
                            if (tok == KV_TOKEN_NAME) {
                                push_result_token(parser, rule_id);
                            }
                            kv_lexer_to_next(lex);
                        } else if (i > 0) {
                            raise_parse_error(parser);
                        } else {
                            backtrack = true;
                            pending = true;
                            break;
                        }
                    } else {
                        if (!rule_can_start(a & RULE_ARG_ARG_MASK, lex->tok_kind)) {
                            // It would fail at once.
                            if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                                push_result_node(parser, KV_PARSE_NODE_NULL);
                                continue;
                            }
                            if (i > 0) {
                                raise_parse_error(parser);
                            }
                            backtrack = true;
                            pending = true;
                            break;
                        }
                        push_rule(parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(parser, a);
                        pending = true;
                        break;
                    }
                }
                if (pending) {
                    break;
                }

                // All arguments done: build the node.
                if (parser->input_kind != KV_PARSE_SINGLE_INPUT && rule_id == PN_expr_stmt &&
                    KV_PARSE_NODE_IS_NULL(peek_result(parser, 0))) {
                    kv_parse_node_t p = peek_result(parser, 1);
                    if ((KV_PARSE_NODE_IS_LEAF(p) && !KV_PARSE_NODE_IS_ID(p)) ||
                        kv_parse_node_is_struct_kind(p, PN_const_object)) {
                        // A lone constant (such as a docstring) does nothing.
                        parser->result_stack_top -= 2;
                        push_result_rule(parser, rule_src_line, PN_pass_stmt, 0);
                        break;
                    }
                }

                size_t num_results = 0;
                for (size_t x = 0; x < n; ++x) {
                    uint16_t a = arg[x];
                    if ((a & RULE_ARG_KIND_MASK) != RULE_ARG_TOK || (a & RULE_ARG_ARG_MASK) == KV_TOKEN_NAME) {
                        ++num_results;
                    }
                }
                size_t num_not_null = 0;
                kv_parse_node_t the_one = KV_PARSE_NODE_NULL;
                for (size_t x = 0; x < num_results; ++x) {
                    kv_parse_node_t p = peek_result(parser, x);
                    if (!KV_PARSE_NODE_IS_NULL(p)) {
                        ++num_not_null;
                        the_one = p;
                    }
                }
                if ((act & RULE_ACT_ALLOW_IDENT) && num_not_null == 1) {
                    parser->result_stack_top -= num_results;
                    push_result_node(parser, the_one);
                } else {
                    if (act & RULE_ACT_ADD_BLANK) {
                        push_result_node(parser, KV_PARSE_NODE_NULL);
                        ++num_results;
                    }
                    push_result_rule(parser, rule_src_line, rule_id, num_results);
                }
                break;
            }

            default: {  // RULE_ACT_LIST; n is the variant
                bool had_trailing_sep = false;
                bool finished = false;
                bool child_failed = backtrack;  // the child for step i - 1
                if (!child_failed) {
                    for (;;) {
                        uint16_t a = arg[n == RULE_LIST_ONE_OR_MORE ? 0 : (i & 1)];
                        if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                            if (lex->tok_kind == (a & RULE_ARG_ARG_MASK)) {
                                if (n == RULE_LIST_ONE_OR_MORE || (i & 1) == 0) {
                                    push_result_token(parser, rule_id);
                                }
                                kv_lexer_to_next(lex);
                                ++i;
                                continue;
                            }
                        } else if (rule_can_start(a & RULE_ARG_ARG_MASK, lex->tok_kind)) {
                            if (rule_id == PN_file_input_2 && i > 1 && parser->part_bytes >= PART_BYTES) {
                                // Each statement (or NEWLINE) left one result.
                                compile_part(parser, i);
                                i = 1;
                            }
                            push_rule(parser, rule_src_line, rule_id, i + 1);
                            push_rule_from_arg(parser, a);
                            break;
                        }
                        // Step i fails without consuming anything.
                        ++i;
                        child_failed = true;
                        break;
                    }
                }
                if (child_failed) {
                    if (i == 1) {
                        backtrack = true;  // no first item: the list fails
                        break;
                    }
                    backtrack = false;
                    if (n != RULE_LIST_ONE_OR_MORE && (i & 1) == 1) {
                        // An item after a separator failed.
                        if (n == RULE_LIST_SEP) {
                            raise_parse_error(parser);
                        }
                        had_trailing_sep = true;
                    }
                    finished = true;
                }
                if (!finished) {
                    break;
                }
                // i - 1 steps succeeded.
                size_t num = i - 1;
                if (n != RULE_LIST_ONE_OR_MORE && (arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    num = (num + 1) / 2;  // token separators left no result
                }
                if (num > 1 || had_trailing_sep) {
                    push_result_rule(parser, rule_src_line, rule_id, num);
                }
                break;
            }
        }
    }

    if (backtrack || lex->tok_kind != KV_TOKEN_END || parser->result_stack_top != 1) {
        raise_parse_error(parser);
    }
}

kv_parse_tree_t kv_parse(kv_lexer_t *lex, kv_parse_input_kind_t input_kind) {
    lexer_owner_t owner;
    owner.lex = lex;
    nlr_push_jump_callback(&owner.node, lexer_owner_free);

    parser_t parser;
    parser.rule_stack_alloc = RULE_STACK_INIT;
    parser.rule_stack_top = 0;
    parser.rule_stack = alloc_stack<rule_stack_t>(&parser.rule_stack_alloc);
    parser.result_stack_alloc = RESULT_STACK_INIT;
    parser.result_stack_top = 0;
    parser.result_stack = alloc_stack<kv_parse_node_t>(&parser.result_stack_alloc);
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        m_malloc_fail(RULE_STACK_INIT * sizeof(rule_stack_t));
    }
    parser.lexer = lex;
    parser.tree.root = KV_PARSE_NODE_NULL;
    parser.tree.chunk = nullptr;
    parser.tree.parts = nullptr;
    parser.cur_chunk = nullptr;
    parser.part_bytes = 0;
    parser.input_kind = input_kind;
    kv_map_init(&parser.consts, 0);

    unsigned top_rule = input_kind == KV_PARSE_SINGLE_INPUT ? PN_single_input
                        : input_kind == KV_PARSE_EVAL_INPUT ? PN_eval_input
                                                            : PN_file_input;
    run_parser(&parser, top_rule);

    parser.tree.root = pop_result(&parser);
    if (parser.cur_chunk != nullptr) {
        chunk_retire(&parser, parser.cur_chunk);
        parser.cur_chunk = nullptr;
    }
    kv_map_deinit(&parser.consts);
    m_del(parser.rule_stack);
    m_del(parser.result_stack);

    nlr_pop_jump_callback(true);  // frees the lexer
    return parser.tree;
}

void kv_parse_tree_clear(kv_parse_tree_t *tree) {
    kv_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        // The link lies inside the chunk, so it must be read before the chunk is freed.
        kv_parse_chunk_t *next = chunk->union_.next;
        m_del(chunk);
        chunk = next;
    }
    // A second call then finds nothing to free. The root is not reset and must not be used after
    // this, since it may point into freed chunks.
    tree->chunk = nullptr;
}

// ---------------------------------------------------------------------------

size_t kv_parse_num_base(const char *str, size_t len, int *base) {
    const byte *p = (const byte *)str;
    if (len == 0) {
        if (*base == 0) {
            *base = 10;
        }
        return 0;
    }
    int c = p[0];
    if (len > 1 && c == '0') {
        // Setting this bit turns an upper-case letter into lower case, so `0X` and `0x` are
        // treated alike.
        int c1 = p[1] | 0x20;
        if ((*base == 0 || *base == 16) && c1 == 'x') {
            *base = 16;
            return 2;
        }
        if ((*base == 0 || *base == 8) && c1 == 'o') {
            *base = 8;
            return 2;
        }
        if ((*base == 0 || *base == 2) && c1 == 'b') {
            *base = 2;
            return 2;
        }
    }
    if (*base == 0) {
        // A leading zero without prefix: decimal, but only zeros may follow.
        *base = c == '0' ? 1 : 10;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Debug printer.

static const char *token_text(uintptr_t kind) {
    static const char *const op_text[] = {
        ":=", "~",   "<", ">", "==", "<=", ">=", "!=", "|",   "^",   "&",  "<<", ">>", "+",  "-",   "*",
        "@",  "//",  "/", "%", "**", "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=",
        "%=", "**=", "(", ")", "[",  "]",  "{",  "}",  ",",   ":",   ".",  ";",  "=",  "->",
    };
    static_assert(sizeof(op_text) / sizeof(op_text[0]) == KV_TOKEN_NUMBER_OF - KV_TOKEN_OP_ASSIGN);
    static const char *const special_text[] = {
        "END",
        "INVALID",
        "DEDENT_MISMATCH",
        "LONELY_STRING_OPEN",
        "MALFORMED_FSTRING",
        "NEWLINE",
        "INDENT",
        "DEDENT",
        "NAME",
        "INTEGER",
        "FLOAT_OR_IMAG",
        "STRING",
        "BYTES",
        "...",
    };
    if (kind < KV_TOKEN_KW_FALSE) {
        return special_text[kind];
    }
    if (kind < KV_TOKEN_OP_ASSIGN) {
        return kv_lexer_keywords[kind - KV_TOKEN_KW_FALSE];
    }
    if (kind < KV_TOKEN_NUMBER_OF) {
        return op_text[kind - KV_TOKEN_OP_ASSIGN];
    }
    return "?";
}

// Writes a node as its rule name with the children in parentheses, and a missing child as a dash.
// It calls itself for each child, so unlike the parser it uses machine stack in proportion to the
// depth of the tree.
void kv_parse_node_print(const kv_print_t *print, kv_parse_node_t pn) {
    if (KV_PARSE_NODE_IS_NULL(pn)) {
        kv_print_str(print, "-");
    } else if (KV_PARSE_NODE_IS_SMALL_INT(pn)) {
        kv_printf(print, "%d", (int)KV_PARSE_NODE_LEAF_SMALL_INT(pn));
    } else if (KV_PARSE_NODE_IS_ID(pn)) {
        kv_printf(print, "%q", (qstr)KV_PARSE_NODE_LEAF_ARG(pn));
    } else if (KV_PARSE_NODE_IS_STRING(pn)) {
        kv_obj_print_helper(print, KV_OBJ_NEW_QSTR(KV_PARSE_NODE_LEAF_ARG(pn)), PRINT_REPR);
    } else if (KV_PARSE_NODE_IS_TOKEN(pn)) {
        kv_print_str(print, token_text(KV_PARSE_NODE_LEAF_ARG(pn)));
    } else {
        kv_parse_node_struct_t *pns = KV_PARSE_NODE_STRUCT(pn);
        unsigned kind = KV_PARSE_NODE_STRUCT_KIND(pns);
        kv_print_str(print, kind < PN_NUMBER_OF ? kv_grammar_tables.rule_name[kind] : "?");
        kv_print_str(print, "(");
        // The child of this node is an object, and passing it to this function would misread its
        // bits as a node.
        if (kind == PN_const_object) {
            kv_obj_print_helper(print, kv_parse_node_const_object(pns), PRINT_REPR);
        } else {
            size_t n = KV_PARSE_NODE_STRUCT_NUM_NODES(pns);
            for (size_t i = 0; i < n; ++i) {
                if (i > 0) {
                    kv_print_str(print, ", ");
                }
                kv_parse_node_print(print, pns->nodes[i]);
            }
        }
        kv_print_str(print, ")");
    }
}
