// The Python grammar as data for the table-driven parser (py/parse.cpp).
//
// Each rule is OR (alternatives), AND (a sequence) or LIST (repetition).
// Arguments are tokens (kv_token_kind_t), rules, or optional rules. The rule
// ids are the node kinds of the parse tree: ids 0..57 are the rules the
// compiler compiles by their own function (dispatching through a table
// indexed 0..58), 58 is the special const_object node, and 59..175 are
// rules the compiler only meets inside other rules' nodes.
//
// Kinds used below:
//   AND        sequence; a node with one child per pushed result
//   AND_IDENT  sequence; exactly one non-null result stands for the rule
//   AND_BLANK  sequence; one extra null child at the end, which the compiler
//              overwrites with a pointer to the rule's scope
//   OR         the first alternative that matches
//   LIST       item (sep item)*
//   ONE_OR_MORE item item*
//   LIST_END   item (sep item)* [sep]    (trailing separator allowed)
// Tokens consumed by an AND rule leave no result unless they are NAME.
#pragma once

#include "py/lexer.h"

// Rule ids. The numbers are fixed: the compiler dispatches on them.
enum pn_kind_t : uint8_t {
    // Accepts an empty source too: file_input_2 needs at least one item, so file_input takes it as
    // an optional rule.
    PN_file_input = 0,
    PN_file_input_2,
    PN_decorated,
    // Pushes the name, parameters, return type and suite, then the blank child. The other tokens
    // (def, parentheses, colon) leave no result, so adding a rule argument here would shift the
    // children the compiler indexes.
    PN_funcdef,
    PN_simple_stmt_2,
    PN_expr_stmt,
    PN_testlist_star_expr,
    PN_del_stmt,
    PN_pass_stmt,
    PN_break_stmt,
    PN_continue_stmt,  // 10
    PN_return_stmt,
    PN_yield_stmt,
    PN_raise_stmt,
    PN_import_name,
    // The module part goes through import_from_2, which takes either a plain dotted name or
    // leading dots with an optional name, so both `from a.b import c` and `from . import c` match.
    PN_import_from,
    PN_global_stmt,
    PN_nonlocal_stmt,
    PN_assert_stmt,
    // Only def, with and for may follow async here. A decorated async function takes another path,
    // through async_funcdef in decorated_body.
    PN_async_stmt,
    PN_if_stmt,  // 20
    PN_while_stmt,
    // The loop target is an exprlist, whose items stop at expr level. If they were tests,
    // comparison would take `x in xs` as a membership test and the KW_IN this rule needs would
    // already be consumed.
    PN_for_stmt,
    // The part after the suite is required: either except clauses with optional else and finally,
    // or finally alone. An else without an except therefore fails to parse.
    PN_try_stmt,
    PN_with_stmt,
    PN_suite_block_stmts,
    // Permits one optional `:=` after a test. Conditions of if, elif and while and the items
    // inside parentheses and brackets use this rule; a bare expression statement goes straight to
    // test and so does not accept it.
    PN_namedexpr_test,
    PN_test_if_expr,
    PN_lambdef,
    // Differs from lambdef only in its body, which excludes a conditional expression.
    // Comprehension filters need this: in `if a if b` the second `if` must begin another filter,
    // not continue the first.
    PN_lambdef_nocond,
    // Start of the precedence chain. Each level's items are the next tighter level: or, and, not,
    // comparison, |, ^, &, shifts, + and -, * and /, unary, power. In `a + b * c`, arith_expr
    // therefore sees two items, `a` and `b * c`. A new operator has to be placed at the level that
    // gives it the right binding.
    PN_or_test,  // 30
    PN_and_test,
    // Refers back to not_test, so `not not a` nests one node inside the other.
    PN_not_test_2,
    // The separator is a rule rather than a token because the operator has to be picked from
    // several. `a < b < c` is matched as one flat run, which keeps a chained comparison together.
    PN_comparison,
    PN_star_expr,
    PN_expr,
    PN_xor_expr,
    PN_and_expr,
    PN_shift_expr,
    // `1 - 2 + 3` is one run of three terms with two operators, not nested nodes. The
    // left-to-right grouping is thus not expressed by the tree shape; whoever walks the children
    // must apply it in order.
    PN_arith_expr,
    PN_term,  // 40
    // The operand is another factor, so prefixes stack, and it reaches power only below the sign:
    // `-2 ** 2` is the negation of `2 ** 2`, giving -4.
    PN_factor_2,
    // The exponent is a factor, which allows `2 ** -1` and makes the operator group to the right:
    // `2 ** 3 ** 2` is 2 ** 9, or 512.
    PN_power,
    // The trailers belong to the awaited operand, so `await f(x)` awaits the result of the call.
    // The operand is an atom, so a second await needs parentheses.
    PN_atom_expr_await,
    PN_atom_expr_normal,
    PN_atom_paren,
    PN_atom_bracket,
    PN_atom_brace,
    PN_trailer_paren,
    // The subscript list is required, unlike the contents of the call and display rules, so `a[]`
    // is rejected while `f()` and `[]` are accepted.
    PN_trailer_bracket,
    PN_trailer_period,  // 50
    PN_subscriptlist,
    // A subscript that begins with an expression; subscript_3 is one that begins with a colon.
    // `a[1:2:3]` goes 1 here, the first colon in subscript_3, 2 in subscript_3d and `:3` in
    // sliceop. `a[::2]` goes through subscript_3 and then subscript_3c.
    PN_subscript_2,
    PN_subscript_3,
    PN_testlist,
    // One item of a brace display, with or without `: value`. The grammar does not tell a dict
    // from a set, nor does it require the items of one display to agree.
    PN_dictorsetmaker_item,
    PN_classdef,
    PN_yield_expr,
    // Its row in the rule list has no arguments and no kind, and no other rule names it, so it
    // cannot be reached by matching source text.
    PN_const_object,  // 58: one child word that is an object, not a node
    PN_generic_colon_test,
    PN_generic_equal_test,  // 60
    // A lone NEWLINE is tried first, so an empty line counts as complete input.
    PN_single_input,
    PN_file_input_3,
    PN_eval_input,
    PN_eval_input_2,
    PN_decorator,
    PN_decorators,
    PN_decorated_body,
    PN_async_funcdef,
    PN_funcdefrettype,
    PN_typedargslist,  // 70
    PN_typedargslist_item,
    PN_typedargslist_name,
    // The name is optional so that a bare `*` can introduce keyword-only parameters. The order of
    // plain, star and double-star parameters is not constrained by the list rule.
    PN_typedargslist_star,
    PN_typedargslist_dbl_star,
    PN_tfpdef,
    // Lambda parameters have their own rules, without annotations, because the colon that would
    // start an annotation is the one that ends the parameter list.
    PN_varargslist,
    PN_varargslist_item,
    PN_varargslist_name,
    PN_varargslist_star,
    PN_varargslist_dbl_star,  // 80
    PN_vfpdef,
    PN_stmt,
    PN_simple_stmt,
    PN_small_stmt,
    PN_expr_stmt_2,
    PN_expr_stmt_augassign,
    PN_expr_stmt_assign_list,
    // One `= value` link. `a = b = c` is an expr_stmt with `a` on the left and two of these links
    // in expr_stmt_assign_list; augmented assignment has no such list and cannot be chained.
    PN_expr_stmt_assign,
    PN_expr_stmt_6,
    PN_testlist_star_expr_2,  // 90
    PN_annassign,
    // Has 13 alternatives, the longest argument list of the grammar, and so sets the size of
    // rule_def_t::args.
    PN_augassign,
    PN_flow_stmt,
    PN_raise_stmt_arg,
    PN_raise_stmt_from,
    PN_import_stmt,
    PN_import_from_2,
    PN_import_from_2b,
    PN_import_from_3,
    PN_import_as_names_paren,  // 100
    // Three dots arrive as one ELLIPSIS token, so both tokens must be accepted: `from ....a import
    // b` is an ELLIPSIS followed by a DEL_PERIOD, four levels in all.
    PN_one_or_more_period_or_ellipsis,
    PN_period_or_ellipsis,
    PN_import_as_name,
    PN_dotted_as_name,
    PN_as_name,
    PN_import_as_names,
    PN_dotted_as_names,
    PN_dotted_name,
    PN_name_list,
    PN_assert_stmt_extra,  // 110
    PN_compound_stmt,
    PN_async_stmt_2,
    PN_if_stmt_elif_list,
    PN_if_stmt_elif,
    PN_try_stmt_2,
    PN_try_stmt_except_and_more,
    PN_try_stmt_except,
    PN_try_stmt_as_name,
    PN_try_stmt_except_list,
    PN_try_stmt_finally,  // 120
    PN_else_stmt,
    PN_with_stmt_list,
    PN_with_item,
    PN_with_item_as,
    PN_suite,
    PN_suite_block,
    PN_namedexpr_test_2,
    PN_test,
    // The condition stops at or_test but the else branch is a full test, so `a if b else c if d
    // else e` nests to the right.
    PN_test_if_else,
    PN_test_nocond,  // 130
    PN_not_test,
    PN_comp_op,
    PN_comp_op_not_in,
    PN_comp_op_is,
    // A rule of its own because only rules can be optional arguments, not tokens. Its presence
    // distinguishes `is not` from `is`.
    PN_comp_op_is_not,
    PN_shift_op,
    PN_arith_op,
    PN_term_op,
    PN_factor,
    PN_factor_op,  // 140
    PN_atom_expr,
    PN_atom_expr_trailers,
    PN_power_dbl_star,
    PN_atom,
    PN_atom_2b,
    PN_testlist_comp,
    PN_testlist_comp_2,
    PN_testlist_comp_3,
    // The rest after the comma is optional, so a comma alone matches. That is what separates the
    // one-element tuple `(a,)` from the parenthesised `(a)`.
    PN_testlist_comp_3b,
    PN_testlist_comp_3c,  // 150
    PN_trailer,
    PN_subscript,
    PN_subscript_3b,
    PN_subscript_3c,
    PN_subscript_3d,
    PN_sliceop,
    PN_exprlist,
    PN_exprlist_2,
    PN_dictorsetmaker,
    PN_dictorsetmaker_tail,  // 160
    PN_dictorsetmaker_list,
    PN_dictorsetmaker_list2,
    PN_classdef_2,
    PN_arglist,
    PN_arglist_2,
    PN_arglist_star,
    PN_arglist_dbl_star,
    // What precedes `=` is parsed as any test, not just a name, so the grammar alone does not
    // reject `f(a.b=1)`.
    PN_argument,
    PN_argument_2,
    PN_argument_3,  // 170
    PN_comp_iter,
    // Further for and if clauses nest through comp_iter instead of forming a list. The iterable is
    // an or_test: a full test would read a following `if` as the start of a conditional
    // expression.
    PN_comp_for,
    PN_comp_if,
    PN_yield_arg,
    PN_yield_arg_from,  // 175
    PN_NUMBER_OF,
};
// Pins the ids other code relies on: 58 ends the compiled rules, and 100 is where
// kv_grammar_arg_offset starts adding 256. An insertion or removal fails here, but swapping two
// ids between the pinned ones does not.
static_assert(PN_const_object == 58 && PN_import_as_names_paren == 100 && PN_yield_arg_from == 175 &&
              PN_NUMBER_OF == 176);

// Rules with a compile function of their own: ids below this.
constexpr unsigned KV_PN_NUM_COMPILED = PN_const_object;

// ---------------------------------------------------------------------------
// Encoding of the tables.

// rule_act_table: bits 0..3 argument count (LIST: the variant), bits 4..5
// the kind, bit 6 allow-identity, bit 7 add-blank-node.
constexpr uint8_t RULE_ACT_ARG_MASK = 0x0f;
// Compare the masked value for equality instead of testing single bits: LIST is 0x30 and so
// contains the bits of both OR and AND.
constexpr uint8_t RULE_ACT_KIND_MASK = 0x30;
constexpr uint8_t RULE_ACT_OR = 0x10;
constexpr uint8_t RULE_ACT_AND = 0x20;
constexpr uint8_t RULE_ACT_LIST = 0x30;
constexpr uint8_t RULE_ACT_ALLOW_IDENT = 0x40;
// With the count in the low bits, funcdef, an AND_BLANK of 8 arguments, encodes as 0x80 + 0x20 + 8
// = 0xa8.
constexpr uint8_t RULE_ACT_ADD_BLANK = 0x80;
// LIST variants.
constexpr uint8_t RULE_LIST_SEP = 1;          // item (sep item)*
constexpr uint8_t RULE_LIST_ONE_OR_MORE = 2;  // item item*
constexpr uint8_t RULE_LIST_SEP_END = 3;      // item (sep item)* [sep]

// rule_arg_combined_table: bits 12..15 the argument kind, bits 0..11 the
// token kind or rule id.
constexpr uint16_t RULE_ARG_KIND_MASK = 0xf000;
constexpr uint16_t RULE_ARG_ARG_MASK = 0x0fff;
// The kinds start at 0x1000, so an encoded argument is never zero. As with the rule kinds, 0x3000
// overlaps the other two and has to be compared under the mask.
constexpr uint16_t RULE_ARG_TOK = 0x1000;
constexpr uint16_t RULE_ARG_RULE = 0x2000;
constexpr uint16_t RULE_ARG_OPT_RULE = 0x3000;

// The sum of the argument counts of all rules; the first four rules contribute 1 + 1 + 2 + 8 = 12.
// It changes whenever a rule gains or loses an argument.
constexpr size_t KV_GRAMMAR_NUM_ARGS = 452;

// The read-only tables the parser runs on, built at compile time from the
// rule list below (py/parse.cpp).
struct kv_grammar_tables_t {
    uint8_t rule_act_table[PN_NUMBER_OF];
    // The argument lists lie end to end. A LIST rule keeps its item first and then its separator;
    // a ONE_OR_MORE rule has only the item.
    uint16_t rule_arg_combined_table[KV_GRAMMAR_NUM_ARGS];
    // Low eight bits of each rule's first argument index; ids from 100 on
    // have 256 added.
    uint8_t rule_arg_offset_table[PN_NUMBER_OF];
    const char *rule_name[PN_NUMBER_OF];  // for the parse-tree printer
};
extern const kv_grammar_tables_t kv_grammar_tables;
// These names are references into the one table object, so nothing is copied, and the array type
// keeps its bound for sizeof and range checks.
inline constexpr const uint8_t (&rule_act_table)[PN_NUMBER_OF] = kv_grammar_tables.rule_act_table;
inline constexpr const uint16_t (&rule_arg_combined_table)[KV_GRAMMAR_NUM_ARGS] =
    kv_grammar_tables.rule_arg_combined_table;
inline constexpr const uint8_t (&rule_arg_offset_table)[PN_NUMBER_OF] = kv_grammar_tables.rule_arg_offset_table;

// Index of a rule's first argument in rule_arg_combined_table.
static inline size_t kv_grammar_arg_offset(unsigned rule_id) {
    // Laid out in rule order, rule 99 starts at 253 and rule 100 at exactly 256, stored as 0; rule
    // 175 is stored as 194 and gives 194 + 256 = 450. The split at 100 holds only while rules 0 to
    // 99 have 256 arguments in total: with one fewer, rule 100 would start at 255 and be read as
    // 511. Changing their argument counts means revisiting this test.
    return rule_arg_offset_table[rule_id] | (rule_id >= 100 ? 0x100 : 0);
}

// ---------------------------------------------------------------------------
// The grammar. Included only by py/parse.cpp, which turns it into the
// tables above at compile time.
#ifdef KV_GRAMMAR_DEFINE_RULES

namespace kv_grammar {

// The kind is not masked, so token kinds must stay below 0x1000 or they would spill into the
// argument-kind bits.
constexpr uint16_t tok(kv_token_kind_t k) {
    return (uint16_t)(RULE_ARG_TOK | (uint16_t)k);
}
// Example: suite is id 125, or 0x7d, so a required suite is 0x207d and an optional one 0x307d.
constexpr uint16_t rule(pn_kind_t r) {
    return (uint16_t)(RULE_ARG_RULE | (uint16_t)r);
}
// There is no optional form for tokens. An optional token gets a small rule around it, as
// eval_input_2 does for NEWLINE.
constexpr uint16_t opt(pn_kind_t r) {
    return (uint16_t)(RULE_ARG_OPT_RULE | (uint16_t)r);
}

// Values are the act byte before an argument count is added. The AND and OR kinds leave the low
// four bits clear for that count; the LIST kinds already hold their variant there, 0x31 to 0x33,
// so a count must not be merged into them.
enum rule_kind_t : uint8_t {
    AND = RULE_ACT_AND,
    AND_IDENT = RULE_ACT_AND | RULE_ACT_ALLOW_IDENT,
    AND_BLANK = RULE_ACT_AND | RULE_ACT_ADD_BLANK,
    OR = RULE_ACT_OR,
    LIST = RULE_ACT_LIST | RULE_LIST_SEP,
    ONE_OR_MORE = RULE_ACT_LIST | RULE_LIST_ONE_OR_MORE,
    LIST_END = RULE_ACT_LIST | RULE_LIST_SEP_END,
    SPECIAL = 0,
};

// One row of the grammar source. Unused entries of args are zero, which no encoded argument can
// be, so the first zero marks the end of a list shorter than 13. A fourteenth argument would not
// compile.
struct rule_def_t {
    pn_kind_t id;
    const char *name;
    rule_kind_t kind;
    uint16_t args[13];
};

// Expands to two initialisers, the id and its name as a string, so the printed name cannot drift
// from the enumerator.
#define R(name_) PN_##name_, #name_
#define T(k) tok(KV_TOKEN_##k)
#define N(r) rule(PN_##r)
#define O(r) opt(PN_##r)

// Rows stand in id order, so a row's index equals its id; keep both in step when editing.
// Alternatives of an OR rule are tried in the order written, which makes their order part of the
// grammar. The array bound rejects surplus rows, but a missing row would leave a zeroed one at the
// end.
constexpr rule_def_t rules[PN_NUMBER_OF] = {
    {R(file_input), AND_IDENT, {O(file_input_2)}},
    {R(file_input_2), ONE_OR_MORE, {N(file_input_3)}},
    {R(decorated), AND_IDENT, {N(decorators), N(decorated_body)}},
    {R(funcdef),
     AND_BLANK,
     {T(KW_DEF), T(NAME), T(DEL_PAREN_OPEN), O(typedargslist), T(DEL_PAREN_CLOSE), O(funcdefrettype), T(DEL_COLON),
      N(suite)}},
    {R(simple_stmt_2), LIST_END, {N(small_stmt), T(DEL_SEMICOLON)}},
    {R(expr_stmt), AND, {N(testlist_star_expr), O(expr_stmt_2)}},
    {R(testlist_star_expr), LIST_END, {N(testlist_star_expr_2), T(DEL_COMMA)}},
    {R(del_stmt), AND, {T(KW_DEL), N(exprlist)}},
    {R(pass_stmt), AND, {T(KW_PASS)}},
    {R(break_stmt), AND, {T(KW_BREAK)}},
    {R(continue_stmt), AND, {T(KW_CONTINUE)}},
    {R(return_stmt), AND, {T(KW_RETURN), O(testlist)}},
    {R(yield_stmt), AND, {N(yield_expr)}},
    {R(raise_stmt), AND, {T(KW_RAISE), O(raise_stmt_arg)}},
    {R(import_name), AND, {T(KW_IMPORT), N(dotted_as_names)}},
    {R(import_from), AND, {T(KW_FROM), N(import_from_2), T(KW_IMPORT), N(import_from_3)}},
    {R(global_stmt), AND, {T(KW_GLOBAL), N(name_list)}},
    {R(nonlocal_stmt), AND, {T(KW_NONLOCAL), N(name_list)}},
    {R(assert_stmt), AND, {T(KW_ASSERT), N(test), O(assert_stmt_extra)}},
    {R(async_stmt), AND, {T(KW_ASYNC), N(async_stmt_2)}},
    {R(if_stmt), AND, {T(KW_IF), N(namedexpr_test), T(DEL_COLON), N(suite), O(if_stmt_elif_list), O(else_stmt)}},
    {R(while_stmt), AND, {T(KW_WHILE), N(namedexpr_test), T(DEL_COLON), N(suite), O(else_stmt)}},
    {R(for_stmt), AND, {T(KW_FOR), N(exprlist), T(KW_IN), N(testlist), T(DEL_COLON), N(suite), O(else_stmt)}},
    {R(try_stmt), AND, {T(KW_TRY), T(DEL_COLON), N(suite), N(try_stmt_2)}},
    {R(with_stmt), AND, {T(KW_WITH), N(with_stmt_list), T(DEL_COLON), N(suite)}},
    {R(suite_block_stmts), ONE_OR_MORE, {N(stmt)}},
    {R(namedexpr_test), AND_IDENT, {N(test), O(namedexpr_test_2)}},
    {R(test_if_expr), AND_IDENT, {N(or_test), O(test_if_else)}},
    {R(lambdef), AND_BLANK, {T(KW_LAMBDA), O(varargslist), T(DEL_COLON), N(test)}},
    {R(lambdef_nocond), AND_BLANK, {T(KW_LAMBDA), O(varargslist), T(DEL_COLON), N(test_nocond)}},
    {R(or_test), LIST, {N(and_test), T(KW_OR)}},
    {R(and_test), LIST, {N(not_test), T(KW_AND)}},
    {R(not_test_2), AND, {T(KW_NOT), N(not_test)}},
    {R(comparison), LIST, {N(expr), N(comp_op)}},
    {R(star_expr), AND, {T(OP_STAR), N(expr)}},
    {R(expr), LIST, {N(xor_expr), T(OP_PIPE)}},
    {R(xor_expr), LIST, {N(and_expr), T(OP_CARET)}},
    {R(and_expr), LIST, {N(shift_expr), T(OP_AMPERSAND)}},
    {R(shift_expr), LIST, {N(arith_expr), N(shift_op)}},
    {R(arith_expr), LIST, {N(term), N(arith_op)}},
    {R(term), LIST, {N(factor), N(term_op)}},
    {R(factor_2), AND_IDENT, {N(factor_op), N(factor)}},
    {R(power), AND_IDENT, {N(atom_expr), O(power_dbl_star)}},
    {R(atom_expr_await), AND, {T(KW_AWAIT), N(atom), O(atom_expr_trailers)}},
    {R(atom_expr_normal), AND_IDENT, {N(atom), O(atom_expr_trailers)}},
    {R(atom_paren), AND, {T(DEL_PAREN_OPEN), O(atom_2b), T(DEL_PAREN_CLOSE)}},
    {R(atom_bracket), AND, {T(DEL_BRACKET_OPEN), O(testlist_comp), T(DEL_BRACKET_CLOSE)}},
    {R(atom_brace), AND, {T(DEL_BRACE_OPEN), O(dictorsetmaker), T(DEL_BRACE_CLOSE)}},
    {R(trailer_paren), AND, {T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE)}},
    {R(trailer_bracket), AND, {T(DEL_BRACKET_OPEN), N(subscriptlist), T(DEL_BRACKET_CLOSE)}},
    {R(trailer_period), AND, {T(DEL_PERIOD), T(NAME)}},
    {R(subscriptlist), LIST_END, {N(subscript), T(DEL_COMMA)}},
    {R(subscript_2), AND_IDENT, {N(test), O(subscript_3)}},
    {R(subscript_3), AND, {T(DEL_COLON), O(subscript_3b)}},
    {R(testlist), LIST_END, {N(test), T(DEL_COMMA)}},
    {R(dictorsetmaker_item), AND_IDENT, {N(test), O(generic_colon_test)}},
    {R(classdef), AND_BLANK, {T(KW_CLASS), T(NAME), O(classdef_2), T(DEL_COLON), N(suite)}},
    {R(yield_expr), AND, {T(KW_YIELD), O(yield_arg)}},
    {R(const_object), SPECIAL, {}},
    {R(generic_colon_test), AND_IDENT, {T(DEL_COLON), N(test)}},
    {R(generic_equal_test), AND_IDENT, {T(DEL_EQUAL), N(test)}},
    {R(single_input), OR, {T(NEWLINE), N(simple_stmt), N(compound_stmt)}},
    {R(file_input_3), OR, {T(NEWLINE), N(stmt)}},
    {R(eval_input), AND_IDENT, {N(testlist), O(eval_input_2)}},
    {R(eval_input_2), AND, {T(NEWLINE)}},
    {R(decorator), AND, {T(OP_AT), N(dotted_name), O(trailer_paren), T(NEWLINE)}},
    {R(decorators), ONE_OR_MORE, {N(decorator)}},
    {R(decorated_body), OR, {N(classdef), N(funcdef), N(async_funcdef)}},
    {R(async_funcdef), AND, {T(KW_ASYNC), N(funcdef)}},
    {R(funcdefrettype), AND_IDENT, {T(DEL_MINUS_MORE), N(test)}},
    {R(typedargslist), LIST_END, {N(typedargslist_item), T(DEL_COMMA)}},
    {R(typedargslist_item), OR, {N(typedargslist_name), N(typedargslist_star), N(typedargslist_dbl_star)}},
    {R(typedargslist_name), AND_IDENT, {T(NAME), O(generic_colon_test), O(generic_equal_test)}},
    {R(typedargslist_star), AND, {T(OP_STAR), O(tfpdef)}},
    {R(typedargslist_dbl_star), AND, {T(OP_DBL_STAR), T(NAME), O(generic_colon_test)}},
    {R(tfpdef), AND, {T(NAME), O(generic_colon_test)}},
    {R(varargslist), LIST_END, {N(varargslist_item), T(DEL_COMMA)}},
    {R(varargslist_item), OR, {N(varargslist_name), N(varargslist_star), N(varargslist_dbl_star)}},
    {R(varargslist_name), AND_IDENT, {T(NAME), O(generic_equal_test)}},
    {R(varargslist_star), AND, {T(OP_STAR), O(vfpdef)}},
    {R(varargslist_dbl_star), AND, {T(OP_DBL_STAR), T(NAME)}},
    {R(vfpdef), AND_IDENT, {T(NAME)}},
    {R(stmt), OR, {N(compound_stmt), N(simple_stmt)}},
    {R(simple_stmt), AND_IDENT, {N(simple_stmt_2), T(NEWLINE)}},
    {R(small_stmt),
     OR,
     {N(del_stmt), N(pass_stmt), N(flow_stmt), N(import_stmt), N(global_stmt), N(nonlocal_stmt), N(assert_stmt),
      N(expr_stmt)}},
    {R(expr_stmt_2), OR, {N(annassign), N(expr_stmt_augassign), N(expr_stmt_assign_list)}},
    {R(expr_stmt_augassign), AND_IDENT, {N(augassign), N(expr_stmt_6)}},
    {R(expr_stmt_assign_list), ONE_OR_MORE, {N(expr_stmt_assign)}},
    {R(expr_stmt_assign), AND_IDENT, {T(DEL_EQUAL), N(expr_stmt_6)}},
    {R(expr_stmt_6), OR, {N(yield_expr), N(testlist_star_expr)}},
    {R(testlist_star_expr_2), OR, {N(star_expr), N(test)}},
    {R(annassign), AND, {T(DEL_COLON), N(test), O(expr_stmt_assign)}},
    {R(augassign),
     OR,
     {T(DEL_PLUS_EQUAL), T(DEL_MINUS_EQUAL), T(DEL_STAR_EQUAL), T(DEL_AT_EQUAL), T(DEL_SLASH_EQUAL),
      T(DEL_PERCENT_EQUAL), T(DEL_AMPERSAND_EQUAL), T(DEL_PIPE_EQUAL), T(DEL_CARET_EQUAL), T(DEL_DBL_LESS_EQUAL),
      T(DEL_DBL_MORE_EQUAL), T(DEL_DBL_STAR_EQUAL), T(DEL_DBL_SLASH_EQUAL)}},
    {R(flow_stmt), OR, {N(break_stmt), N(continue_stmt), N(return_stmt), N(raise_stmt), N(yield_stmt)}},
    {R(raise_stmt_arg), AND_IDENT, {N(test), O(raise_stmt_from)}},
    {R(raise_stmt_from), AND_IDENT, {T(KW_FROM), N(test)}},
    {R(import_stmt), OR, {N(import_name), N(import_from)}},
    {R(import_from_2), OR, {N(dotted_name), N(import_from_2b)}},
    {R(import_from_2b), AND_IDENT, {N(one_or_more_period_or_ellipsis), O(dotted_name)}},
    {R(import_from_3), OR, {T(OP_STAR), N(import_as_names_paren), N(import_as_names)}},
    {R(import_as_names_paren), AND_IDENT, {T(DEL_PAREN_OPEN), N(import_as_names), T(DEL_PAREN_CLOSE)}},
    {R(one_or_more_period_or_ellipsis), ONE_OR_MORE, {N(period_or_ellipsis)}},
    {R(period_or_ellipsis), OR, {T(DEL_PERIOD), T(ELLIPSIS)}},
    {R(import_as_name), AND, {T(NAME), O(as_name)}},
    {R(dotted_as_name), AND_IDENT, {N(dotted_name), O(as_name)}},
    {R(as_name), AND_IDENT, {T(KW_AS), T(NAME)}},
    {R(import_as_names), LIST_END, {N(import_as_name), T(DEL_COMMA)}},
    {R(dotted_as_names), LIST, {N(dotted_as_name), T(DEL_COMMA)}},
    {R(dotted_name), LIST, {T(NAME), T(DEL_PERIOD)}},
    {R(name_list), LIST, {T(NAME), T(DEL_COMMA)}},
    {R(assert_stmt_extra), AND_IDENT, {T(DEL_COMMA), N(test)}},
    {R(compound_stmt),
     OR,
     {N(if_stmt), N(while_stmt), N(for_stmt), N(try_stmt), N(with_stmt), N(funcdef), N(classdef), N(decorated),
      N(async_stmt)}},
    {R(async_stmt_2), OR, {N(funcdef), N(with_stmt), N(for_stmt)}},
    {R(if_stmt_elif_list), ONE_OR_MORE, {N(if_stmt_elif)}},
    {R(if_stmt_elif), AND, {T(KW_ELIF), N(namedexpr_test), T(DEL_COLON), N(suite)}},
    {R(try_stmt_2), OR, {N(try_stmt_except_and_more), N(try_stmt_finally)}},
    {R(try_stmt_except_and_more), AND_IDENT, {N(try_stmt_except_list), O(else_stmt), O(try_stmt_finally)}},
    {R(try_stmt_except), AND, {T(KW_EXCEPT), O(try_stmt_as_name), T(DEL_COLON), N(suite)}},
    {R(try_stmt_as_name), AND_IDENT, {N(test), O(as_name)}},
    {R(try_stmt_except_list), ONE_OR_MORE, {N(try_stmt_except)}},
    {R(try_stmt_finally), AND, {T(KW_FINALLY), T(DEL_COLON), N(suite)}},
    {R(else_stmt), AND_IDENT, {T(KW_ELSE), T(DEL_COLON), N(suite)}},
    {R(with_stmt_list), LIST, {N(with_item), T(DEL_COMMA)}},
    {R(with_item), AND_IDENT, {N(test), O(with_item_as)}},
    {R(with_item_as), AND_IDENT, {T(KW_AS), N(expr)}},
    {R(suite), OR, {N(suite_block), N(simple_stmt)}},
    {R(suite_block), AND_IDENT, {T(NEWLINE), T(INDENT), N(suite_block_stmts), T(DEDENT)}},
    {R(namedexpr_test_2), AND_IDENT, {T(OP_ASSIGN), N(test)}},
    {R(test), OR, {N(lambdef), N(test_if_expr)}},
    {R(test_if_else), AND, {T(KW_IF), N(or_test), T(KW_ELSE), N(test)}},
    {R(test_nocond), OR, {N(lambdef_nocond), N(or_test)}},
    {R(not_test), OR, {N(not_test_2), N(comparison)}},
    {R(comp_op),
     OR,
     {T(OP_LESS), T(OP_MORE), T(OP_DBL_EQUAL), T(OP_LESS_EQUAL), T(OP_MORE_EQUAL), T(OP_NOT_EQUAL), T(KW_IN),
      N(comp_op_not_in), N(comp_op_is)}},
    {R(comp_op_not_in), AND, {T(KW_NOT), T(KW_IN)}},
    {R(comp_op_is), AND, {T(KW_IS), O(comp_op_is_not)}},
    {R(comp_op_is_not), AND, {T(KW_NOT)}},
    {R(shift_op), OR, {T(OP_DBL_LESS), T(OP_DBL_MORE)}},
    {R(arith_op), OR, {T(OP_PLUS), T(OP_MINUS)}},
    {R(term_op), OR, {T(OP_STAR), T(OP_AT), T(OP_SLASH), T(OP_PERCENT), T(OP_DBL_SLASH)}},
    {R(factor), OR, {N(factor_2), N(power)}},
    {R(factor_op), OR, {T(OP_PLUS), T(OP_MINUS), T(OP_TILDE)}},
    {R(atom_expr), OR, {N(atom_expr_await), N(atom_expr_normal)}},
    {R(atom_expr_trailers), ONE_OR_MORE, {N(trailer)}},
    {R(power_dbl_star), AND_IDENT, {T(OP_DBL_STAR), N(factor)}},
    {R(atom),
     OR,
     {T(NAME), T(INTEGER), T(FLOAT_OR_IMAG), T(STRING), T(BYTES), T(ELLIPSIS), T(KW_NONE), T(KW_TRUE), T(KW_FALSE),
      N(atom_paren), N(atom_bracket), N(atom_brace)}},
    {R(atom_2b), OR, {N(yield_expr), N(testlist_comp)}},
    {R(testlist_comp), AND_IDENT, {N(testlist_comp_2), O(testlist_comp_3)}},
    {R(testlist_comp_2), OR, {N(star_expr), N(namedexpr_test)}},
    {R(testlist_comp_3), OR, {N(comp_for), N(testlist_comp_3b)}},
    {R(testlist_comp_3b), AND_IDENT, {T(DEL_COMMA), O(testlist_comp_3c)}},
    {R(testlist_comp_3c), LIST_END, {N(testlist_comp_2), T(DEL_COMMA)}},
    {R(trailer), OR, {N(trailer_paren), N(trailer_bracket), N(trailer_period)}},
    {R(subscript), OR, {N(subscript_3), N(subscript_2)}},
    {R(subscript_3b), OR, {N(subscript_3c), N(subscript_3d)}},
    {R(subscript_3c), AND, {T(DEL_COLON), O(test)}},
    {R(subscript_3d), AND_IDENT, {N(test), O(sliceop)}},
    {R(sliceop), AND, {T(DEL_COLON), O(test)}},
    {R(exprlist), LIST_END, {N(exprlist_2), T(DEL_COMMA)}},
    {R(exprlist_2), OR, {N(star_expr), N(expr)}},
    {R(dictorsetmaker), AND_IDENT, {N(dictorsetmaker_item), O(dictorsetmaker_tail)}},
    {R(dictorsetmaker_tail), OR, {N(comp_for), N(dictorsetmaker_list)}},
    {R(dictorsetmaker_list), AND, {T(DEL_COMMA), O(dictorsetmaker_list2)}},
    {R(dictorsetmaker_list2), LIST_END, {N(dictorsetmaker_item), T(DEL_COMMA)}},
    {R(classdef_2), AND_IDENT, {T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE)}},
    {R(arglist), LIST_END, {N(arglist_2), T(DEL_COMMA)}},
    {R(arglist_2), OR, {N(arglist_star), N(arglist_dbl_star), N(argument)}},
    {R(arglist_star), AND, {T(OP_STAR), N(test)}},
    {R(arglist_dbl_star), AND, {T(OP_DBL_STAR), N(test)}},
    {R(argument), AND_IDENT, {N(test), O(argument_2)}},
    {R(argument_2), OR, {N(comp_for), N(generic_equal_test), N(argument_3)}},
    {R(argument_3), AND, {T(OP_ASSIGN), N(test)}},
    {R(comp_iter), OR, {N(comp_for), N(comp_if)}},
    {R(comp_for), AND_BLANK, {T(KW_FOR), N(exprlist), T(KW_IN), N(or_test), O(comp_iter)}},
    {R(comp_if), AND, {T(KW_IF), N(test_nocond), O(comp_iter)}},
    {R(yield_arg), OR, {N(yield_arg_from), N(testlist)}},
    {R(yield_arg_from), AND, {T(KW_FROM), N(test)}},
};

#undef R
#undef T
#undef N
#undef O

}  // namespace kv_grammar

#endif  // KV_GRAMMAR_DEFINE_RULES
