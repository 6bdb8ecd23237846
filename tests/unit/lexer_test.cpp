// The lexer: token kinds and texts for each literal form, indentation,
// line joining, f-string rewriting and the token kinds for bad input.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "py/lexer.h"
#include "py/nlr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;

// A token reduced to what the tests compare. The text is a copy, because the lexer it came from is
// freed before the comparison takes place.
struct tok_t {
    kv_token_kind_t kind;
    std::string text;
    bool operator==(const tok_t &o) const { return kind == o.kind && text == o.text; }
};

// The test framework uses this to print a mismatch between token lists. It finds it by argument
// type, so it has to stay in the same namespace as tok_t. The kind shows as its enum number.
std::ostream &operator<<(std::ostream &os, const tok_t &t) {
    return os << "{" << int(t.kind) << ", \"" << t.text << "\"}";
}

// Text is recorded only for tokens that carry it.
bool has_text(kv_token_kind_t k) {
    // For a kind not listed here lex_all records an empty text, so table rows write "" for
    // keywords, operators and brackets. Adding a kind changes what existing rows must expect.
    // KV_TOKEN_INVALID is listed because one check in BadInputTokens reads the text of an invalid
    // token.
    return k == KV_TOKEN_NAME || k == KV_TOKEN_INTEGER || k == KV_TOKEN_FLOAT_OR_IMAG || k == KV_TOKEN_STRING ||
           k == KV_TOKEN_BYTES || k == KV_TOKEN_INVALID || k == KV_TOKEN_LONELY_STRING_OPEN;
}

// All tokens up to and including END (at most 500).
std::vector<tok_t> lex_all(const std::string &src) {
    std::vector<tok_t> out;
    // Lexing runs inside run_catching so that a raise comes back as an object, which is checked
    // after the block, instead of leaving this function. Tokens gathered before the raise are
    // still returned.
    kv_obj_t exc = kv_test::run_catching([&] {
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        // The bound turns a lexer that never reaches END into a list without END, which fails the
        // comparison instead of hanging the run.
        for (int i = 0; i < 500; ++i) {
            // The constructor has already read the first token, so the kind is looked at before
            // the first kv_lexer_to_next.
            kv_token_kind_t k = lex->tok_kind;
            // The text is taken by length, not as a C string, so that a zero byte survives, as in
            // the row for b'\xff\0'. It has to be copied before the lexer steps to the next token.
            out.push_back({k, has_text(k) ? std::string(lex->vstr.buf, lex->vstr.len) : std::string()});
            if (k == KV_TOKEN_END) {
                break;
            }
            kv_lexer_to_next(lex);
        }
        kv_lexer_free(lex);
    });
    // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(exc, KV_OBJ_NULL) << "lexing raised: " << src;
    return out;
}

// Unlike line_tokens, this keeps the closing NEWLINE and END, so expected sequences have to spell
// them out.
std::vector<kv_token_kind_t> kinds(const std::string &src) {
    std::vector<kv_token_kind_t> k;
    for (auto &t : lex_all(src)) {
        k.push_back(t.kind);
    }
    return k;
}

// Tokens without the final NEWLINE and END, for single-line cases.
std::vector<tok_t> line_tokens(const std::string &src) {
    std::vector<tok_t> t = lex_all(src);
    // The size is tested first because t.size() - 2 would wrap round on a shorter list. If the
    // last two tokens are not NEWLINE and END, nothing is cut, and the odd ending shows up in the
    // comparison. For "x" the tokens NAME, NEWLINE, END become just NAME.
    if (t.size() >= 2 && t[t.size() - 1].kind == KV_TOKEN_END && t[t.size() - 2].kind == KV_TOKEN_NEWLINE) {
        t.resize(t.size() - 2);
    }
    return t;
}

constexpr kv_token_kind_t NAME = KV_TOKEN_NAME, NL = KV_TOKEN_NEWLINE, IND = KV_TOKEN_INDENT, DED = KV_TOKEN_DEDENT,
                          END = KV_TOKEN_END, STR = KV_TOKEN_STRING, INT = KV_TOKEN_INTEGER,
                          FLT = KV_TOKEN_FLOAT_OR_IMAG, BYT = KV_TOKEN_BYTES;

using LexerTest = InterpreterTest;

// Source rows are C++ literals, so a doubled backslash is one backslash to the lexer. Escapes are
// decoded into UTF-8 for strings: '\400' is octal for 256, that is U+0100, hence the bytes c4 80.
// In '\x41\101\7' the hex 41 and the octal 101 are both 65, giving "AA" and then byte 7.
// Neighbouring literals merge only when they are of one kind: 'a' "b" gives one token, 'a' b'b'
// gives two.
TEST_F(LexerTest, LiteralsTable) {
    struct {
        // The source ends at its first zero byte, so a row can hold a NUL only as an escape. An
        // expected text containing one needs an explicit length, as in std::string("\xff\0", 2).
        const char *src;
        std::vector<tok_t> toks;
    } cases[] = {
        // Numbers: the text is kept (without underscores) for the number parser.
        {"0x1e5", {{INT, "0x1e5"}}},
        {"1e5", {{FLT, "1e5"}}},
        {"1E+5", {{FLT, "1E+5"}}},
        {"1e-5", {{FLT, "1e-5"}}},
        {"1.", {{FLT, "1."}}},
        {".5", {{FLT, ".5"}}},
        {"3j", {{FLT, "3j"}}},
        {"1.5J", {{FLT, "1.5J"}}},
        {"1_000", {{INT, "1000"}}},
        {"0b1_01", {{INT, "0b101"}}},
        {"0o17", {{INT, "0o17"}}},
        {"0XfF", {{INT, "0XfF"}}},
        {"007", {{INT, "007"}}},
        {"12abc", {{INT, "12abc"}}},  // checked later by the number parser
        {"1..2", {{FLT, "1..2"}}},
        // Strings and bytes.
        {"'abc'", {{STR, "abc"}}},
        {"\"a'b\"", {{STR, "a'b"}}},
        {"u'x'", {{STR, "x"}}},
        {"'''a'b''c\nd'''", {{STR, "a'b''c\nd"}}},
        {"\"\"\"x\"\"\"", {{STR, "x"}}},
        {"''", {{STR, ""}}},
        {"'a' \"b\"", {{STR, "ab"}}},
        {"'a' b'b'", {{STR, "a"}, {BYT, "b"}}},
        {"b'a' 'b'", {{BYT, "a"}, {STR, "b"}}},
        {"b'\\u1234'", {{BYT, "\\u1234"}}},
        {"'\\u1234'", {{STR, "\xe1\x88\xb4"}}},
        {"'\\U0001F600'", {{STR, "\xf0\x9f\x98\x80"}}},
        {"'\\x41\\101\\7'", {{STR, "AA\x07"}}},
        {"'\\400'", {{STR, "\xc4\x80"}}},
        {"'\\a\\b\\t\\n\\v\\f\\r'", {{STR, "\a\b\t\n\v\f\r"}}},
        {"'\\\\\\'\\\"'", {{STR, "\\'\""}}},
        {"'\\q'", {{STR, "\\q"}}},
        {"'\\\xe2\x82\xac'", {{STR, "\\\xe2\x82\xac"}}},  // backslash before a UTF-8 character
        {"'a\\\nb'", {{STR, "ab"}}},
        {"b'\\xff\\0'", {{BYT, std::string("\xff\0", 2)}}},
        {"'\xc3\xa9'", {{STR, "\xc3\xa9"}}},  // UTF-8 passes through
        {"r'\\n'", {{STR, "\\n"}}},
        {"r'\\''", {{STR, "\\'"}}},
        {"rb'\\x'", {{BYT, "\\x"}}},
        {"br'\\x'", {{BYT, "\\x"}}},
        {"R'x'", {{NAME, "R"}, {STR, "x"}}},  // prefixes are lower case only
        {"B'x'", {{NAME, "B"}, {STR, "x"}}},
        {"bx'y'", {{NAME, "bx"}, {STR, "y"}}},
        {"('a'\n 'b')", {{KV_TOKEN_DEL_PAREN_OPEN, ""}, {STR, "ab"}, {KV_TOKEN_DEL_PAREN_CLOSE, ""}}},
        {"'a' \\\n'b'", {{STR, "ab"}}},
        // Names and keywords.
        {"_x1 \xc3\xa9t\xc3\xa9", {{NAME, "_x1"}, {NAME, "\xc3\xa9t\xc3\xa9"}}},
        {"__debug__", {{KV_TOKEN_KW_TRUE, ""}}},
        {"x.__debug__", {{NAME, "x"}, {KV_TOKEN_DEL_PERIOD, ""}, {KV_TOKEN_KW_TRUE, ""}}},
        {"Nonex None", {{NAME, "Nonex"}, {KV_TOKEN_KW_NONE, ""}}},
        {"iff if", {{NAME, "iff"}, {KV_TOKEN_KW_IF, ""}}},
        {"...", {{KV_TOKEN_ELLIPSIS, ""}}},
        {"..", {{KV_TOKEN_DEL_PERIOD, ""}, {KV_TOKEN_DEL_PERIOD, ""}}},
        {"a.b", {{NAME, "a"}, {KV_TOKEN_DEL_PERIOD, ""}, {NAME, "b"}}},
    };
    for (auto &c : cases) {
        EXPECT_EQ(line_tokens(c.src), c.toks) << c.src;
    }
}

// Ties two lists together: entry i of kv_lexer_keywords must lex to the kind KV_TOKEN_KW_FALSE +
// i. A keyword added to the table needs its enumerator at the same place, or each one after it is
// reported under the wrong kind.
TEST_F(LexerTest, KeywordsInTableOrder) {
    // The count is written by hand and has to follow the table: too small leaves the last keywords
    // untested, too large reads past its end.
    for (int i = 0; i < 36; ++i) {
        std::string kw = kv_lexer_keywords[i];
        auto t = line_tokens(kw);
        ASSERT_EQ(t.size(), 1u) << kw;
        kv_token_kind_t expect = (kv_token_kind_t)(KV_TOKEN_KW_FALSE + i);
        // __debug__ has a table entry and a kind of its own, but the lexer reports it as the
        // constant True, so the expected kind is replaced.
        if (expect == KV_TOKEN_KW___DEBUG__) {
            expect = KV_TOKEN_KW_TRUE;
        }
        EXPECT_EQ(t[0].kind, expect) << kw;
    }
}

// Each operator is lexed alone and must come out as exactly one token. If matching stopped too
// early, "<<=" would split into several tokens and fail the size check.
TEST_F(LexerTest, OperatorsTable) {
    struct {
        const char *text;
        kv_token_kind_t kind;
    } ops[] = {
        {":=", KV_TOKEN_OP_ASSIGN},
        {"~", KV_TOKEN_OP_TILDE},
        {"<", KV_TOKEN_OP_LESS},
        {">", KV_TOKEN_OP_MORE},
        {"==", KV_TOKEN_OP_DBL_EQUAL},
        {"<=", KV_TOKEN_OP_LESS_EQUAL},
        {">=", KV_TOKEN_OP_MORE_EQUAL},
        {"!=", KV_TOKEN_OP_NOT_EQUAL},
        {"|", KV_TOKEN_OP_PIPE},
        {"^", KV_TOKEN_OP_CARET},
        {"&", KV_TOKEN_OP_AMPERSAND},
        {"<<", KV_TOKEN_OP_DBL_LESS},
        {">>", KV_TOKEN_OP_DBL_MORE},
        {"+", KV_TOKEN_OP_PLUS},
        {"-", KV_TOKEN_OP_MINUS},
        {"*", KV_TOKEN_OP_STAR},
        {"@", KV_TOKEN_OP_AT},
        {"//", KV_TOKEN_OP_DBL_SLASH},
        {"/", KV_TOKEN_OP_SLASH},
        {"%", KV_TOKEN_OP_PERCENT},
        {"**", KV_TOKEN_OP_DBL_STAR},
        {"|=", KV_TOKEN_DEL_PIPE_EQUAL},
        {"^=", KV_TOKEN_DEL_CARET_EQUAL},
        {"&=", KV_TOKEN_DEL_AMPERSAND_EQUAL},
        {"<<=", KV_TOKEN_DEL_DBL_LESS_EQUAL},
        {">>=", KV_TOKEN_DEL_DBL_MORE_EQUAL},
        {"+=", KV_TOKEN_DEL_PLUS_EQUAL},
        {"-=", KV_TOKEN_DEL_MINUS_EQUAL},
        {"*=", KV_TOKEN_DEL_STAR_EQUAL},
        {"@=", KV_TOKEN_DEL_AT_EQUAL},
        {"//=", KV_TOKEN_DEL_DBL_SLASH_EQUAL},
        {"/=", KV_TOKEN_DEL_SLASH_EQUAL},
        {"%=", KV_TOKEN_DEL_PERCENT_EQUAL},
        {"**=", KV_TOKEN_DEL_DBL_STAR_EQUAL},
        {",", KV_TOKEN_DEL_COMMA},
        {":", KV_TOKEN_DEL_COLON},
        {".", KV_TOKEN_DEL_PERIOD},
        {";", KV_TOKEN_DEL_SEMICOLON},
        {"=", KV_TOKEN_DEL_EQUAL},
        {"->", KV_TOKEN_DEL_MINUS_MORE},
    };
    for (auto &op : ops) {
        auto t = line_tokens(op.text);
        // Fatal, because the next line reads t[0].
        ASSERT_EQ(t.size(), 1u) << op.text;
        EXPECT_EQ(t[0].kind, op.kind) << op.text;
    }
    // Longest match, then the rest.
    EXPECT_EQ(kinds("a<<=b>>c"), (std::vector<kv_token_kind_t>{NAME, KV_TOKEN_DEL_DBL_LESS_EQUAL, NAME,
                                                               KV_TOKEN_OP_DBL_MORE, NAME, NL, END}));
    // No operator starts with "--", so the first minus stands alone and the remaining "->" is
    // matched as a whole.
    EXPECT_EQ(kinds("-->"), (std::vector<kv_token_kind_t>{KV_TOKEN_OP_MINUS, KV_TOKEN_DEL_MINUS_MORE, NL, END}));
    // Matching is greedy from the left: "**" is taken first and one star is left over.
    EXPECT_EQ(kinds("***"), (std::vector<kv_token_kind_t>{KV_TOKEN_OP_DBL_STAR, KV_TOKEN_OP_STAR, NL, END}));
    EXPECT_EQ(kinds("()[]{}"),
              (std::vector<kv_token_kind_t>{KV_TOKEN_DEL_PAREN_OPEN, KV_TOKEN_DEL_PAREN_CLOSE,
                                            KV_TOKEN_DEL_BRACKET_OPEN, KV_TOKEN_DEL_BRACKET_CLOSE,
                                            KV_TOKEN_DEL_BRACE_OPEN, KV_TOKEN_DEL_BRACE_CLOSE, NL, END}));
}

// INDENT comes just before the first token of a deeper line, and DEDENT after the NEWLINE that
// ends the block, one for each block closed. With lines at columns 0, 2, 2 and 0, only the second
// opens a block and only the fourth closes it. In the mismatch row, column 2 falls between the
// open columns 0 and 4: KV_TOKEN_DEDENT_MISMATCH then stands where the NEWLINE would be, followed
// by one DEDENT. Empty source still gives NEWLINE and END.
TEST_F(LexerTest, Indentation) {
    using V = std::vector<kv_token_kind_t>;
    struct {
        const char *src;
        V kinds;
    } cases[] = {
        {"", {NL, END}},
        {"x", {NAME, NL, END}},
        {"x\n", {NAME, NL, END}},
        {"a\n  b\n  c\nd\n", {NAME, NL, IND, NAME, NL, NAME, NL, DED, NAME, NL, END}},
        // Blocks still open at the end are closed before END.
        {"a\n b\n  c", {NAME, NL, IND, NAME, NL, IND, NAME, NL, DED, DED, END}},
        // Blank and comment lines do not count.
        {"a\n\n   # c\n\t\n b\n", {NAME, NL, IND, NAME, NL, DED, END}},
        // A tab goes to the next multiple of 8: it matches 8 spaces.
        {"a\n\tb\n        c\n", {NAME, NL, IND, NAME, NL, NAME, NL, DED, END}},
        {"a\n  \tb\n        c\n", {NAME, NL, IND, NAME, NL, NAME, NL, DED, END}},
        // Dedent to a column that matches no block.
        {"a\n    b\n  c\n", {NAME, NL, IND, NAME, KV_TOKEN_DEDENT_MISMATCH, DED, NAME, NL, END}},
        // Newlines inside brackets are skipped.
        {"(a,\n   b)\nc",
         {KV_TOKEN_DEL_PAREN_OPEN, NAME, KV_TOKEN_DEL_COMMA, NAME, KV_TOKEN_DEL_PAREN_CLOSE, NL, NAME, NL, END}},
        // Explicit line joining.
        {"x = 1 \\\n+ 2", {NAME, KV_TOKEN_DEL_EQUAL, INT, KV_TOKEN_OP_PLUS, INT, NL, END}},
        // An indented first line reads as an unexpected indent.
        {"  x\n", {IND, NL, END}},
        {"\n  x\n", {NL, IND, NAME, NL, DED, END}},
    };
    for (auto &c : cases) {
        // Here kinds(...) is the helper function and c.kinds is the expected list of the row; the
        // shared name does not clash because one is a member.
        EXPECT_EQ(kinds(c.src), c.kinds) << c.src;
    }
}

// The sample has a block, a blank line inside it and a dedent, so newlines are tried in each of
// these roles. Only equality with the LF form is checked here; Indentation checks which tokens
// such layouts give.
TEST_F(LexerTest, LineEndingsAreEquivalent) {
    std::string lf = "if a:\n    b = 'x'\n\n    c\nd\n";
    std::string crlf, cr;
    for (char ch : lf) {
        // A CR LF pair must count as one line end. If it counted as two, the token lists would
        // still have to agree, since blank lines give no tokens within a block.
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        cr += ch == '\n' ? '\r' : ch;
    }
    auto ref = lex_all(lf);
    EXPECT_EQ(lex_all(crlf), ref);
    EXPECT_EQ(lex_all(cr), ref);
    // The lexer supplies the NEWLINE, and the dedents, that a missing last line end would have
    // brought.
    EXPECT_EQ(lex_all(lf.substr(0, lf.size() - 1)), ref);  // no final newline
    // A CR LF inside a triple-quoted string is one newline too.
    EXPECT_EQ(line_tokens("'''a\r\nb'''"), (std::vector<tok_t>{{STR, "a\nb"}}));
}

TEST_F(LexerTest, Positions) {
    std::string src = "a = (1,\n\tbb)\n  # c\nx";
    kv_obj_t exc = kv_test::run_catching([&] {
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        std::vector<std::pair<size_t, size_t>> pos;
        // The loop stops on END without recording it, so the list below ends with the last
        // NEWLINE.
        while (lex->tok_kind != KV_TOKEN_END) {
            pos.push_back({lex->tok_line, lex->tok_column});
            kv_lexer_to_next(lex);
        }
        // a = ( 1 , bb ) NEWLINE x NEWLINE
        std::vector<std::pair<size_t, size_t>> expect = {{1, 1}, {1, 3},  {1, 5},  {1, 6}, {1, 7},
                                                         {2, 9}, {2, 11}, {2, 12}, {4, 1}, {4, 2}};
        EXPECT_EQ(pos, expect);
        // END stays END.
        kv_lexer_to_next(lex);
        EXPECT_EQ(lex->tok_kind, KV_TOKEN_END);
        kv_lexer_free(lex);
    });
    EXPECT_EQ(exc, KV_OBJ_NULL);
}

// Field expressions leave the template in order of appearance and become arguments, while literal
// text, conversions and format specs stay. For f'{a+1:{w}}' the template is '{:{}}' and the
// arguments are a + 1, then w. The "!" in a!=b belongs to the operator and starts no conversion.
// In f'{a=}' the text "a=" is kept in the template as well. A brace in a plain string joined to an
// f-string is doubled, 'b{' to 'b{{', because format would otherwise read it as a field.
TEST_F(LexerTest, FStringsBecomeFormatCalls) {
    // Each f-string is its template followed by the tokens of
    // .format((arg),...,); the lexed text of the call is compared as a
    // string of token texts.
    auto render = [](const std::string &src) {
        std::string out;
        for (auto &t : line_tokens(src)) {
            if (!out.empty()) {
                out += ' ';
            }
            // This has to come before the has_text branch, which is true for strings too and would
            // drop the quotes. Single quotes are used whatever the source had, so d["k"] is
            // expected as d [ 'k' ].
            if (t.kind == STR) {
                out += "'" + t.text + "'";
            } else if (has_text(t.kind)) {
                out += t.text;
            } else if (t.kind == KV_TOKEN_DEL_PERIOD) {
                out += ".";
            } else if (t.kind == KV_TOKEN_DEL_PAREN_OPEN) {
                out += "(";
            } else if (t.kind == KV_TOKEN_DEL_PAREN_CLOSE) {
                out += ")";
            } else if (t.kind == KV_TOKEN_DEL_COMMA) {
                out += ",";
            } else if (t.kind == KV_TOKEN_OP_NOT_EQUAL) {
                out += "!=";
            } else if (t.kind == KV_TOKEN_OP_PLUS) {
                out += "+";
            } else if (t.kind == KV_TOKEN_DEL_BRACKET_OPEN) {
                out += "[";
            } else if (t.kind == KV_TOKEN_DEL_BRACKET_CLOSE) {
                out += "]";
            } else {
                // A kind without a branch of its own appears as its number, so an unexpected token
                // shows in the mismatch and does not vanish.
                out += "#" + std::to_string(t.kind);
            }
        }
        return out;
    };
    struct {
        const char *src;
        const char *expect;
    } cases[] = {
        {"f'x'", "'x' . format ( )"},
        {"f'{x}'", "'{}' . format ( ( x ) , )"},
        {"f'{x!r:>10}'", "'{!r:>10}' . format ( ( x ) , )"},
        {"f'{a!=b}'", "'{}' . format ( ( a != b ) , )"},
        {"f'{d[\"k\"]}'", "'{}' . format ( ( d [ 'k' ] ) , )"},
        {"f'{{x}}'", "'{{x}}' . format ( )"},
        {"f'{a=}'", "'a={}' . format ( ( a ) , )"},
        {"f'{a+1:{w}}'", "'{:{}}' . format ( ( a + 1 ) , ( w ) , )"},
        {"f'{a}' 'b{' f'{c}'", "'{}b{{}' . format ( ( a ) , ( c ) , )"},
        {"'p' f'{a}'", "'p{}' . format ( ( a ) , )"},
        // In a raw f-string a backslash takes the next character, brace or not.
        {"rf'\\{x}'", "'\\{x}' . format ( )"},
        {"f'''{x}\n'''", "'{}\n' . format ( ( x ) , )"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(render(c.src), c.expect) << c.src;
    }
    // The source continues after the injected call.
    EXPECT_EQ(kinds("f'{x}'; y\nz"), (std::vector<kv_token_kind_t>{
                                         STR, KV_TOKEN_DEL_PERIOD, NAME, KV_TOKEN_DEL_PAREN_OPEN,
                                         KV_TOKEN_DEL_PAREN_OPEN, NAME, KV_TOKEN_DEL_PAREN_CLOSE, KV_TOKEN_DEL_COMMA,
                                         KV_TOKEN_DEL_PAREN_CLOSE, KV_TOKEN_DEL_SEMICOLON, NAME, NL, NAME, NL, END}));
}

// Malformed input has to show up as a token kind, not as an exception: lex_all fails the test if
// the lexer raises. A few valid rows mark the border. '\400' is 256, which fits a string but not a
// byte. Triple quotes need all three closing characters, so two at the end leave the string open.
// The last row is a currency sign: a name is checked for well-formed UTF-8, not for being made of
// letters.
TEST_F(LexerTest, BadInputTokens) {
    struct {
        const char *src;
        kv_token_kind_t kind;  // of the first token
    } cases[] = {
        {"$", KV_TOKEN_INVALID},
        {"?", KV_TOKEN_INVALID},
        {"!", KV_TOKEN_INVALID},
        {"!x", KV_TOKEN_INVALID},
        {"\\x", KV_TOKEN_INVALID},  // backslash not before a newline
        {"'\\x4'", KV_TOKEN_INVALID},
        {"'\\u12'", KV_TOKEN_INVALID},
        {"'\\U00110000'", KV_TOKEN_INVALID},  // beyond Unicode
        {"'\\Uffffffff'", KV_TOKEN_INVALID},
        {"b'\\400'", KV_TOKEN_INVALID},  // beyond a byte
        {"'abc", KV_TOKEN_LONELY_STRING_OPEN},
        {"'abc\n'", KV_TOKEN_LONELY_STRING_OPEN},
        {"'''abc\n\n", KV_TOKEN_LONELY_STRING_OPEN},
        {"\"\"\"ab\"\"", KV_TOKEN_LONELY_STRING_OPEN},
        {"'abc\\", KV_TOKEN_LONELY_STRING_OPEN},
        {"f'{x", KV_TOKEN_LONELY_STRING_OPEN},
        {"f'{f\"{x}\"}'", KV_TOKEN_STRING},  // the nested one is marked, below
        // Strings and names must be well-formed UTF-8; bytes may hold anything.
        {"'\xff'", KV_TOKEN_INVALID},
        {"'a\xc3'", KV_TOKEN_INVALID},
        {"'\xc3' 'x'", KV_TOKEN_INVALID},
        {"\xc3", KV_TOKEN_INVALID},
        {"a\xe2\x82", KV_TOKEN_INVALID},
        {"b'\xff'", KV_TOKEN_BYTES},
        {"\xe2\x82\xac", KV_TOKEN_NAME},
    };
    for (auto &c : cases) {
        auto t = lex_all(c.src);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0].kind, c.kind) << c.src;
    }
    // A nested f-string in a field is refused (it would feed its own
    // arguments into the text being fed back).
    bool saw_invalid = false;
    // The outer f-string still gives a STRING first, as the table says, so the whole list is
    // searched for the invalid token among those that follow.
    for (auto &t : lex_all("f'{f\"{x}\"}'")) {
        saw_invalid |= t.kind == KV_TOKEN_INVALID;
    }
    EXPECT_TRUE(saw_invalid);
    // Hex collecting stops at the first non-hex character, which is text.
    EXPECT_EQ(line_tokens("'\\x4g'")[0].text, "g");
}

TEST_F(LexerTest, NamedUnicodeEscapeRaises) {
    std::string src = "'\\N{DASH}'";
    EXPECT_EQ(kv_test::raised_type([&] {
                  // The raise comes from the constructor, since that is where the first token is
                  // read. No call to kv_lexer_to_next is needed.
                  kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
                  kv_lexer_free(lex);
              }),
              &kv_type_NotImplementedError);
}

TEST_F(LexerTest, RandomBytesNeverFail) {
    // Whatever the bytes, the lexer produces tokens and ends.
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string src;
        size_t len = (seed >> 8) % 200;
        for (size_t i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            unsigned c = (seed >> 16) & 0xff;
            // One bit of the generator state decides whether the byte stays arbitrary or is
            // swapped for one that matters to the lexer: quotes, brackets, prefixes, line ends and
            // a stray UTF-8 continuation byte. Plain random bytes would seldom form nested or
            // unfinished constructs.
            if ((seed >> 9) & 1) {
                // The 27 is the number of characters in the string and has to change with it.
                c = " \n\t\r'\"\\{}()[]#fbr0x.e:!=_a\x80"[c % 27];
            }
            // The cast keeps the low byte, so \x80, which can be negative as a char, comes back as
            // the same byte.
            src += (char)c;
        }
        const kv_obj_type_t *t = kv_test::raised_type([&] {
            kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src.data(), src.size(), 0);
            size_t n = 0;
            while (lex->tok_kind != KV_TOKEN_END) {
                kv_lexer_to_next(lex);
                // The count is raised inside the assertion, once for each token. On failure ASSERT
                // returns from the lambda only, which is enough to end an endless loop.
                ASSERT_LT(++n, 100000u);
            }
            kv_lexer_free(lex);
        });
        // \N escapes are the only thing the lexer itself raises for.
        EXPECT_TRUE(t == nullptr || t == &kv_type_NotImplementedError);
    }
}

// Files come through the host program's folder mount: the working
// directory is the file system's root.
TEST_F(LexerTest, ReadsFiles) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char dir[] = "/tmp/ostrel_lexer_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The working directory belongs to the whole process, so it is saved here and put back for the
    // tests that run afterwards.
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    // Longer than one refill of the reader.
    std::string src;
    // Ten lines of 16 bytes and forty of 17 make 840 bytes.
    for (int i = 0; i < 50; ++i) {
        src += "name" + std::to_string(i) + " = 'value'\n";
    }
    int fd = open("source.py", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, src.data(), src.size()), (ssize_t)src.size());
    close(fd);
    // Both spellings reach the same file, because the mount's root is the directory just entered.
    for (const char *path : {"/source.py", "source.py"}) {
        SCOPED_TRACE(path);
        size_t n_names = 0;
        kv_obj_t exc = kv_test::run_catching([&] {
            kv_lexer_t *lex = kv_lexer_new_from_file(qstr_from_str(path));
            // The source name is the path as it was passed in, with or without the leading slash.
            EXPECT_STREQ(qstr_str(lex->source_name), path);
            while (lex->tok_kind != KV_TOKEN_END) {
                // Adds 1 for each name and 0 otherwise. A line holds one name, an equals sign and
                // a string, so 50 lines give 50; a token lost or split where the reader refills
                // would be likely to change the count.
                n_names += lex->tok_kind == KV_TOKEN_NAME;
                kv_lexer_to_next(lex);
            }
            kv_lexer_free(lex);
        });
        EXPECT_EQ(exc, KV_OBJ_NULL);
        EXPECT_EQ(n_names, 50u);
    }
    // The order matters: rmdir removes only an empty directory, so the file goes first.
    unlink("source.py");
    EXPECT_EQ(chdir(old_cwd), 0);
    rmdir(dir);
    // A failed open raises from the constructor, so there is no lexer to free.
    EXPECT_EQ(kv_test::raised_type([] { kv_lexer_new_from_file(qstr_from_str("/nonexistent/dir/x.py")); }),
              &kv_type_OSError);
}

}  // namespace
