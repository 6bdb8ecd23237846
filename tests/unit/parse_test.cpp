// The parser: tree shapes (as compact text from kv_parse_node_print),
// folding, constant tuples, const() names, lone constants, and the errors
// with their lines.
#include <string>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;

// Output callback for kv_print_t. data is the target std::string, and the text is appended by
// length, so it need not end in a zero byte.
void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// The printer holds a pointer to the local string and is used just within this function, where
// that string is alive.
std::string node_text(kv_parse_node_t pn) {
    std::string out;
    kv_print_t print = {&out, append_to_string};
    kv_parse_node_print(&print, pn);
    return out;
}

// The tree of a module as text, or "raised <type> line N" when parsing
// raised.
std::string parse_text(const std::string &src, kv_parse_input_kind_t kind = KV_PARSE_FILE_INPUT) {
    // Declared outside the lambda so that the text outlives the protected call. The same string
    // then carries either the tree or the error report, and a test compares one value.
    std::string out;
    kv_obj_t exc = kv_test::run_catching([&] {
        // The source goes in as pointer and size, so it may contain zero bytes, as the random
        // inputs below can.
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        kv_parse_tree_t tree = kv_parse(lex, kind);
        // The text must be taken before kv_parse_tree_clear releases the nodes. If kv_parse
        // raises, no tree has been returned and both steps are skipped.
        out = node_text(tree.root);
        kv_parse_tree_clear(&tree);
    });
    if (exc != KV_OBJ_NULL) {
        size_t n = 0;
        size_t *tb = nullptr;
        kv_obj_exception_get_traceback(exc, &n, &tb);
        out = std::string("raised ") + qstr_str(kv_obj_get_type(exc)->name);
        // An exception may carry no traceback, as a MemoryError can; the text then has no line
        // part. Otherwise one entry is file, line and block name, and the line is the second word.
        if (n >= 3) {
            out += " line " + std::to_string(tb[1]);
            EXPECT_EQ(tb[0], (size_t)KV_QSTR__lt_string_gt_);
            EXPECT_EQ(tb[2], 0u);  // no block name
        }
    }
    return out;
}

using ParseTest = InterpreterTest;

// Folding needs the whole expression to be constant, so 1 + 2 + x stays as written. Operations
// that would fail, such as 1 / 0 or 1 << -1, are also left in the tree, so that the error comes
// when the code runs and not while it is parsed.
TEST_F(ParseTest, ShapesTable) {
    // In the tree text a dash is an empty child. Names and small integers print bare, while larger
    // constants appear inside const_object. For example, 2 ** 3 ** 2 groups from the right as 2 **
    // 9 and prints as 512, and 7 % 3 | 8 ^ 1 & 3 becomes 1 | (8 ^ 1) = 9.
    struct {
        const char *src;
        const char *tree;
    } cases[] = {
        // Parentheses around one expression vanish; tuples keep their shape
        // unless all elements are constants.
        {"y = (x)", "expr_stmt(y, x)"},
        {"y = ()", "expr_stmt(y, atom_paren(-))"},
        {"y = (x,)", "expr_stmt(y, atom_paren(testlist_comp(x)))"},
        {"y = (x, z)", "expr_stmt(y, atom_paren(testlist_comp(x, z)))"},
        {"y = (x, y, z)", "expr_stmt(y, atom_paren(testlist_comp(x, y, z)))"},
        {"y = (1, 2)", "expr_stmt(y, const_object((1, 2)))"},
        {"y = (1,)", "expr_stmt(y, const_object((1,)))"},
        {"y = (1, 2, 3)", "expr_stmt(y, const_object((1, 2, 3)))"},
        {"y = (1, 'a', None, (), ...)", "expr_stmt(y, const_object((1, 'a', None, (), Ellipsis)))"},
        {"y = ((1, 2), 3)", "expr_stmt(y, const_object(((1, 2), 3)))"},
        {"y = (1, x)", "expr_stmt(y, atom_paren(testlist_comp(1, x)))"},
        {"x = 1, 2", "expr_stmt(x, const_object((1, 2)))"},
        {"x = 1,", "expr_stmt(x, const_object((1,)))"},
        {"a, b = 1, 2", "expr_stmt(testlist_star_expr(a, b), const_object((1, 2)))"},
        {"y = x[1, 2]", "expr_stmt(y, atom_expr_normal(x, trailer_bracket(const_object((1, 2)))))"},
        // No tuple building inside brackets.
        {"y = [1]", "expr_stmt(y, atom_bracket(1))"},
        {"y = [1,]", "expr_stmt(y, atom_bracket(testlist_comp(1)))"},
        {"y = [1, 2]", "expr_stmt(y, atom_bracket(testlist_comp(1, 2)))"},
        {"y = [1, 2, 3]", "expr_stmt(y, atom_bracket(testlist_comp(1, 2, 3)))"},
        {"y = (x for x in z)", "expr_stmt(y, atom_paren(testlist_comp(x, comp_for(x, z, -, -))))"},
        {"y = {1: 2}", "expr_stmt(y, atom_brace(dictorsetmaker_item(1, 2)))"},
        // Folding.
        {"y = 1 + 2 * 3", "expr_stmt(y, 7)"},
        {"y = 1 + 2 + x", "expr_stmt(y, arith_expr(1, +, 2, +, x))"},
        {"y = 1 / 0", "expr_stmt(y, term(1, /, 0))"},
        {"y = 1 // 0", "expr_stmt(y, term(1, //, 0))"},
        {"y = 1 << -1", "expr_stmt(y, shift_expr(1, <<, -1))"},
        {"y = 2 ** 100", "expr_stmt(y, const_object(1267650600228229401496703205376))"},
        {"y = 2 ** 3 ** 2", "expr_stmt(y, 512)"},
        // Huge powers are left to run time.
        {"y = 9 ** 9 ** 9", "expr_stmt(y, power(9, 387420489))"},
        {"y = 2 ** 8193", "expr_stmt(y, power(2, 8193))"},
        {"y = -1", "expr_stmt(y, -1)"},
        {"y = --1", "expr_stmt(y, 1)"},
        {"y = ~5", "expr_stmt(y, -6)"},
        {"y = ~1.5", "expr_stmt(y, factor_2(~, const_object(1.5)))"},
        {"y = 7 % 3 | 8 ^ 1 & 3", "expr_stmt(y, 9)"},
        {"y = 1 << 40", "expr_stmt(y, const_object(1099511627776))"},
        {"y = 2 @ 3", "expr_stmt(y, term(2, @, 3))"},
        {"y = 1 - 1.5", "expr_stmt(y, const_object(-0.5))"},
        {"y = 'a' + 'b'", "expr_stmt(y, arith_expr('a', +, 'b'))"},
        {"y = 0x10 + 0o10 + 0b10", "expr_stmt(y, 26)"},
        // Logical folding.
        {"y = 0 and f()", "expr_stmt(y, 0)"},
        {"y = 1 or f()", "expr_stmt(y, 1)"},
        {"y = 0 or x", "expr_stmt(y, x)"},
        {"y = x or 0 or z", "expr_stmt(y, or_test(x, z))"},
        {"y = x or True or z", "expr_stmt(y, or_test(x, True))"},
        {"y = a and b", "expr_stmt(y, and_test(a, b))"},
        {"y = not 0", "expr_stmt(y, True)"},
        {"y = not 'a'", "expr_stmt(y, False)"},
        {"y = not x", "expr_stmt(y, not_test_2(x))"},
        {"if True or f():\n pass\n", "if_stmt(True, pass_stmt(), -, -)"},
        // Lone constants do nothing (file input).
        {"'''doc'''\npass\n", "file_input_2(pass_stmt(), pass_stmt())"},
        {"1\n", "pass_stmt()"},
        {"1.5\n", "pass_stmt()"},
        {"x\n", "expr_stmt(x, -)"},
        // Other shapes the compiler relies on.
        {"def f(a, b=1): return a", "funcdef(f, typedargslist(a, typedargslist_name(b, -, 1)), -, return_stmt(a), -)"},
        {"class C(B): pass", "classdef(C, B, pass_stmt(), -)"},
        {"y = lambda: 0", "expr_stmt(y, lambdef(-, 0, -))"},
        {"y = a < b <= c", "expr_stmt(y, comparison(a, <, b, <=, c))"},
        {"y = a not in b", "expr_stmt(y, comparison(a, comp_op_not_in(), b))"},
        {"y = a is not b", "expr_stmt(y, comparison(a, comp_op_is(comp_op_is_not()), b))"},
        {"y = f(x)", "expr_stmt(y, atom_expr_normal(f, trailer_paren(x)))"},
        {"y = a.b.c", "expr_stmt(y, atom_expr_normal(a, atom_expr_trailers(trailer_period(b), trailer_period(c))))"},
        {"import a.b as c", "import_name(dotted_as_name(dotted_name(a, b), c))"},
        {"x += 1", "expr_stmt(x, expr_stmt_augassign(+=, 1))"},
        {"x = y = 1", "expr_stmt(x, expr_stmt_assign_list(y, 1))"},
        {"x: int = 1", "expr_stmt(x, annassign(int, 1))"},
        {"y = 'a' 'b'", "expr_stmt(y, 'ab')"},
        {"y = b'ab'", "expr_stmt(y, const_object(b'ab'))"},
        {"y = 'a long string here'", "expr_stmt(y, const_object('a long string here'))"},
        {"y = f'{x}'",
         "expr_stmt(y, atom_expr_normal('{}', atom_expr_trailers(trailer_period(format), "
         "trailer_paren(arglist(x)))))"},
        {"y = 1.5", "expr_stmt(y, const_object(1.5))"},
        {"y = 2j", "expr_stmt(y, const_object(2j))"},
        {"", "NEWLINE"},
        {"# c\n\nx = 1\n", "file_input_2(NEWLINE, expr_stmt(x, 1))"},
    };
    // In the logical rows a constant that cannot decide the result is dropped, as in x or 0 or z.
    // One that decides it ends the list, so z disappears from x or True or z.
    for (auto &c : cases) {
        EXPECT_EQ(parse_text(c.src), c.tree) << c.src;
    }
}

// A name bound by const() is replaced by its value as the text is parsed, so the value can take
// part in later folding: X + 1 with X = 2 ** 40 becomes 1099511627777. With a leading underscore
// the assignment itself goes too and leaves a pass_stmt; without one it stays. const() needs
// exactly one constant argument.
TEST_F(ParseTest, ConstNames) {
    struct {
        const char *src;
        const char *tree;
    } cases[] = {
        {"X = const(10)\ny = X\n", "file_input_2(expr_stmt(X, 10), expr_stmt(y, 10))"},
        {"_X = const(10)\ny = _X\n", "file_input_2(pass_stmt(), expr_stmt(y, 10))"},
        {"X = const(2 ** 40)\ny = X + 1\n",
         "file_input_2(expr_stmt(X, const_object(1099511627776)), expr_stmt(y, const_object(1099511627777)))"},
        {"X = const('s')\ny = X\n", "file_input_2(expr_stmt(X, 's'), expr_stmt(y, const_object('s')))"},
        // Only atoms are replaced, not attribute names.
        {"X = const(1)\ny = a.X\n",
         "file_input_2(expr_stmt(X, 1), expr_stmt(y, atom_expr_normal(a, trailer_period(X))))"},
        // Bindings hold for the rest of the text, across scopes.
        {"def f():\n X = const(3)\ny = X\n", "file_input_2(funcdef(f, -, -, expr_stmt(X, 3), -), expr_stmt(y, 3))"},
        {"X = const(a)\n", "raised SyntaxError line 1"},
        {"\nX = const(1, 2)\n", "raised SyntaxError line 2"},
        {"X = const()\n", "raised SyntaxError line 1"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(parse_text(c.src), c.tree) << c.src;
    }
}

// The starting rule decides what is accepted and how the root looks. Eval input wraps the
// expression together with an eval_input_2 node and refuses statements, so x = 1 is a SyntaxError
// there.
TEST_F(ParseTest, InputKinds) {
    EXPECT_EQ(parse_text("1 + x", KV_PARSE_EVAL_INPUT), "eval_input(arith_expr(1, +, x), eval_input_2())");
    EXPECT_EQ(parse_text("1, 2", KV_PARSE_EVAL_INPUT), "eval_input(const_object((1, 2)), eval_input_2())");
    EXPECT_EQ(parse_text("x", KV_PARSE_EVAL_INPUT), "eval_input(x, eval_input_2())");
    EXPECT_EQ(parse_text("x = 1", KV_PARSE_EVAL_INPUT), "raised SyntaxError line 1");
    // Single input keeps lone constants: the REPL prints them.
    EXPECT_EQ(parse_text("1\n", KV_PARSE_SINGLE_INPUT), "expr_stmt(1, -)");
    // A whole block counts as one input, and its root is the statement itself without a wrapper.
    EXPECT_EQ(parse_text("if x:\n  y\n", KV_PARSE_SINGLE_INPUT), "if_stmt(x, expr_stmt(y, -), -, -)");
}

TEST_F(ParseTest, ErrorsAndLines) {
    struct {
        const char *src;
        const char *result;
    } cases[] = {
        {"x = 1\ny = )\n", "raised SyntaxError line 2"},
        {"x = = 1", "raised SyntaxError line 1"},
        {"a\nb c\n", "raised SyntaxError line 2"},
        {"  x = 1\n", "raised IndentationError line 1"},
        // The bad dedent is reported on the NEWLINE token, at the end of
        // the line before.
        {"if x:\n    y\n  z\n", "raised IndentationError line 2"},
        {"if x:\ny\n", "raised SyntaxError line 2"},
        {"x = 1\n  y = 2\n", "raised IndentationError line 2"},
        {"x = 'abc\n", "raised SyntaxError line 1"},
        {"x = $\n", "raised SyntaxError line 1"},
        {"x = 1 \\ 2\n", "raised SyntaxError line 1"},
        {"x.__debug__\n", "raised SyntaxError line 1"},
        {"y = \"a\" b\"b\"\n", "raised SyntaxError line 1"},
        {"y = 1e\n", "raised SyntaxError line 1"},
        {"y = 12abc\n", "raised SyntaxError line 1"},
        {"y = 09\n", "raised SyntaxError line 1"},
        {"\n\ny = 0x\n", "raised SyntaxError line 3"},
        {"import a.\n", "raised SyntaxError line 1"},
        {"(1, 2\n", "raised SyntaxError line 2"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(parse_text(c.src), c.result) << c.src;
    }
}

TEST_F(ParseTest, ExtractListAndConstants) {
    // Parsing can raise, so the whole walk runs under run_catching, and the check after it makes
    // sure that nothing was raised.
    kv_obj_t exc = kv_test::run_catching([] {
        std::string src = "f(a, b, c)\n";
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
        // expr_stmt(atom_expr_normal(f, trailer_paren(arglist(a, b, c))), -)
        kv_parse_node_struct_t *stmt = KV_PARSE_NODE_STRUCT(tree.root);
        // Guards the casts that follow: reading children through the wrong kind of node would be
        // meaningless. A failed assertion returns from the lambda alone, not from the test.
        ASSERT_EQ(KV_PARSE_NODE_STRUCT_KIND(stmt), PN_expr_stmt);
        EXPECT_EQ(stmt->source_line, 1u);
        kv_parse_node_struct_t *call = KV_PARSE_NODE_STRUCT(stmt->nodes[0]);
        kv_parse_node_struct_t *paren = KV_PARSE_NODE_STRUCT(call->nodes[1]);
        kv_parse_node_t *items;
        // Takes the address of the child slot, not the node, and handles three cases. A node of
        // the wanted kind gives its children, here a, b and c.
        EXPECT_EQ(kv_parse_node_extract_list(&paren->nodes[0], PN_arglist, &items), 3u);
        EXPECT_TRUE(KV_PARSE_NODE_IS_ID(items[2]));
        EXPECT_EQ(kv_parse_node_extract_list(&call->nodes[0], PN_arglist, &items), 1u);  // a leaf: itself
        // For a single item the result points at the slot itself and nothing is copied. The
        // pointer is therefore valid only as long as the tree.
        EXPECT_EQ(items, &call->nodes[0]);
        EXPECT_EQ(kv_parse_node_extract_list(&stmt->nodes[1], PN_arglist, &items), 0u);  // null
        kv_parse_tree_clear(&tree);
        // Clearing also resets the chunk pointer, so a cleared tree can be told from a live one.
        EXPECT_EQ(tree.chunk, nullptr);
    });
    EXPECT_EQ(exc, KV_OBJ_NULL);

    // These leaves are built directly, with no parser or tree involved.
    kv_parse_node_t none = kv_parse_node_new_leaf(KV_PARSE_NODE_TOKEN, KV_TOKEN_KW_NONE);
    kv_parse_node_t zero = kv_parse_node_new_small_int(0);
    kv_parse_node_t seven = kv_parse_node_new_small_int(7);
    kv_parse_node_t name = kv_parse_node_new_leaf(KV_PARSE_NODE_ID, KV_QSTR_print);
    EXPECT_TRUE(kv_parse_node_is_const_false(none));
    EXPECT_TRUE(kv_parse_node_is_const_false(zero));
    EXPECT_TRUE(kv_parse_node_is_const_true(seven));
    // A name is neither true nor false, since its value is unknown until run time. Code that folds
    // conditions must therefore test for both and not take "not true" to mean false.
    EXPECT_FALSE(kv_parse_node_is_const_true(name));
    EXPECT_FALSE(kv_parse_node_is_const_false(name));
    EXPECT_EQ(kv_parse_node_convert_to_obj(seven), KV_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(kv_parse_node_convert_to_obj(none), kv_const_none);
}

// The return value is the number of prefix characters to skip, and base is both input and output.
// Base 0 asks for detection: "0x1f" skips 2 and sets 16. A prefix that does not suit the given
// base is left alone, so "0b1" in base 16 skips nothing and reads as 0xb1 = 177.
TEST_F(ParseTest, NumBase) {
    struct {
        const char *text;
        int base_in;
        size_t ret;
        int base_out;
    } cases[] = {
        {"0x1f", 0, 2, 16},  {"0X1f", 16, 2, 16}, {"0o7", 0, 2, 8}, {"0b1", 0, 2, 2}, {"0B1", 2, 2, 2},
        {"0x1f", 10, 0, 10}, {"0b1", 16, 0, 16},  // 0b1 is a hex number
        {"017", 0, 0, 1},    {"0", 0, 0, 1},      {"", 0, 0, 10},   {"17", 0, 0, 10}, {"17", 7, 0, 7},
    };
    for (auto &c : cases) {
        // A copy, because the call writes through the pointer. A leading zero without a prefix
        // letter, as in "017", comes back as base 1 with nothing skipped, and empty text gives
        // base 10.
        int base = c.base_in;
        EXPECT_EQ(kv_parse_num_base(c.text, strlen(c.text), &base), c.ret) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text;
    }
}

// Deep nesting costs heap, not machine stack; it ends in an exception
// (or a tree), never in a crash.
TEST_F(ParseTest, DeepNestingEndsCleanly) {
    // The parentheses are never closed, so a tree is impossible. Which of the two errors appears
    // depends on whether the heap lasts until the end of the text.
    std::string brackets = "x = " + std::string(10000, '(') + "\n";
    std::string r = parse_text(brackets);
    EXPECT_TRUE(r == "raised MemoryError" || r.rfind("raised SyntaxError", 0) == 0) << r;

    std::string blocks;
    for (int i = 0; i < 1000; ++i) {
        // Level i is indented by i spaces, so each line opens a block one deeper than the line
        // before, and the final pass sits at 1000.
        blocks += std::string(i, ' ') + "if x:\n";
    }
    blocks += std::string(1000, ' ') + "pass\n";
    r = parse_text(blocks);
    // Checks just the start of the tree, which would be too long to spell out; the failure message
    // is cut to 80 characters for the same reason.
    EXPECT_TRUE(r.rfind("if_stmt(x, if_stmt(", 0) == 0 || r == "raised MemoryError") << r.substr(0, 80);

    // At a depth of 200 the result has to be exact: each pair of parentheses vanishes and the bare
    // 1 remains.
    std::string closed = "x = " + std::string(200, '(') + "1" + std::string(200, ')') + "\n";
    EXPECT_EQ(parse_text(closed), "expr_stmt(x, 1)");
}

TEST_F(ParseTest, BadInputEndsInPythonErrors) {
    // Random bytes and truncated programs: only these exceptions, no crash.
    std::string program =
        "import sys\nclass A(object):\n    def f(self, a, *b, c=1, **d):\n        return [x for x in b if x] + "
        "{1: 2}\n@dec\ndef g():\n    try:\n        yield from h()\n    except E as e:\n        pass\n    "
        "finally:\n        z = f'{a!r:>3}' if a else b'\\x00'\nwhile 1: break\n";
    // Text that does not begin with "raised" is a tree and passes. SyntaxError is matched either
    // whole or with a following space, so that a longer type name with the same start is not let
    // through.
    auto acceptable = [](const std::string &r) {
        return r.rfind("raised", 0) != 0 || r == "raised SyntaxError" || r.rfind("raised SyntaxError ", 0) == 0 ||
               r.rfind("raised IndentationError", 0) == 0 || r.rfind("raised MemoryError", 0) == 0 ||
               r.rfind("raised NotImplementedError", 0) == 0;
    };
    // The full program must parse first. If it were itself wrong, the cut versions below would
    // fail early at one place and test little.
    EXPECT_EQ(parse_text(program).rfind("raised", 0), std::string::npos) << parse_text(program);
    // Cutting every third character ends the text inside strings, brackets, blocks and f-strings
    // alike.
    for (size_t len = 0; len < program.size(); len += 3) {
        std::string r = parse_text(program.substr(0, len));
        EXPECT_TRUE(acceptable(r)) << len << ": " << r;
    }
    // A fixed start makes the sequence the same on each run, so a failing input can be reproduced.
    uint32_t seed = 99;
    for (int round = 0; round < 300; ++round) {
        std::string src;
        // Lengths run from 0 to 119 and come from the current state; the first is 99 >> 4 = 6.
        size_t len = (seed >> 4) % 120;
        for (size_t i = 0; i < len; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator depends on. The character
            // is taken from higher bits, as the lowest bits of such a sequence repeat after a few
            // steps.
            seed = seed * 1103515245u + 12345u;
            unsigned c = (seed >> 16) & 0xff;
            if ((seed >> 10) & 1) {
                // One bit of the state decides between a raw byte and a character common in
                // programs, so that some inputs get past the lexer into the parser. The 27 must
                // equal the number of characters in the string.
                c = " \n\t():[]{},.=+-*1x'\"ifdefas"[c % 27];
            }
            src += (char)c;
        }
        std::string r = parse_text(src);
        EXPECT_TRUE(acceptable(r)) << r;
    }
}

}  // namespace
