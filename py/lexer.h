// The lexer: Python source text to tokens, one token per call.
//
// Besides plain tokens it keeps the indentation stack (INDENT and DEDENT
// tokens), joins adjacent string literals into one token, rewrites f-strings
// into a call of str.format, and marks bad input with special token kinds
// instead of raising; the parser turns those kinds into SyntaxError or
// IndentationError.
#pragma once

#include "py/obj.h"
#include "py/reader.h"

// Token kinds. The numbers are fixed: the grammar tables store them, and the
// compiler maps the runs of binary operators (58..70) and augmented
// assignments (71..83) onto operator numbers by offset.
enum kv_token_kind_t : uint8_t {
    KV_TOKEN_END = 0,
    KV_TOKEN_INVALID = 1,
    KV_TOKEN_DEDENT_MISMATCH = 2,
    KV_TOKEN_LONELY_STRING_OPEN = 3,
    KV_TOKEN_MALFORMED_FSTRING = 4,  // reserved; never produced
    KV_TOKEN_NEWLINE = 5,
    KV_TOKEN_INDENT = 6,
    KV_TOKEN_DEDENT = 7,
    KV_TOKEN_NAME = 8,
    KV_TOKEN_INTEGER = 9,
    KV_TOKEN_FLOAT_OR_IMAG = 10,
    KV_TOKEN_STRING = 11,
    KV_TOKEN_BYTES = 12,
    KV_TOKEN_ELLIPSIS = 13,

    // Keywords, in the byte order of their text (see kv_lexer_keywords).
    KV_TOKEN_KW_FALSE = 14,
    KV_TOKEN_KW_NONE,
    KV_TOKEN_KW_TRUE,
    KV_TOKEN_KW___DEBUG__,
    KV_TOKEN_KW_AND,
    KV_TOKEN_KW_AS,
    KV_TOKEN_KW_ASSERT,
    KV_TOKEN_KW_ASYNC,
    KV_TOKEN_KW_AWAIT,
    KV_TOKEN_KW_BREAK,
    KV_TOKEN_KW_CLASS,
    KV_TOKEN_KW_CONTINUE,
    KV_TOKEN_KW_DEF,
    KV_TOKEN_KW_DEL,
    KV_TOKEN_KW_ELIF,
    KV_TOKEN_KW_ELSE,
    KV_TOKEN_KW_EXCEPT,
    KV_TOKEN_KW_FINALLY,
    KV_TOKEN_KW_FOR,
    KV_TOKEN_KW_FROM,
    KV_TOKEN_KW_GLOBAL,
    KV_TOKEN_KW_IF,
    KV_TOKEN_KW_IMPORT,
    KV_TOKEN_KW_IN,
    KV_TOKEN_KW_IS,
    KV_TOKEN_KW_LAMBDA,
    KV_TOKEN_KW_NONLOCAL,
    KV_TOKEN_KW_NOT,
    KV_TOKEN_KW_OR,
    KV_TOKEN_KW_PASS,
    KV_TOKEN_KW_RAISE,
    KV_TOKEN_KW_RETURN,
    KV_TOKEN_KW_TRY,
    KV_TOKEN_KW_WHILE,
    KV_TOKEN_KW_WITH,
    KV_TOKEN_KW_YIELD,  // 49

    KV_TOKEN_OP_ASSIGN = 50,  // :=
    KV_TOKEN_OP_TILDE,        // ~
    KV_TOKEN_OP_LESS,         // <
    KV_TOKEN_OP_MORE,         // >
    KV_TOKEN_OP_DBL_EQUAL,    // ==
    KV_TOKEN_OP_LESS_EQUAL,   // <=
    KV_TOKEN_OP_MORE_EQUAL,   // >=
    KV_TOKEN_OP_NOT_EQUAL,    // !=

    // Binary operators, in the order of the binary operator numbers.
    KV_TOKEN_OP_PIPE = 58,  // |
    KV_TOKEN_OP_CARET,      // ^
    KV_TOKEN_OP_AMPERSAND,  // &
    KV_TOKEN_OP_DBL_LESS,   // <<
    KV_TOKEN_OP_DBL_MORE,   // >>
    KV_TOKEN_OP_PLUS,       // +
    KV_TOKEN_OP_MINUS,      // -
    KV_TOKEN_OP_STAR,       // *
    KV_TOKEN_OP_AT,         // @
    KV_TOKEN_OP_DBL_SLASH,  // //
    KV_TOKEN_OP_SLASH,      // /
    KV_TOKEN_OP_PERCENT,    // %
    KV_TOKEN_OP_DBL_STAR,   // ** (70)

    // Augmented assignments, in the same order as the binary operators.
    KV_TOKEN_DEL_PIPE_EQUAL = 71,  // |=
    KV_TOKEN_DEL_CARET_EQUAL,      // ^=
    KV_TOKEN_DEL_AMPERSAND_EQUAL,  // &=
    KV_TOKEN_DEL_DBL_LESS_EQUAL,   // <<=
    KV_TOKEN_DEL_DBL_MORE_EQUAL,   // >>=
    KV_TOKEN_DEL_PLUS_EQUAL,       // +=
    KV_TOKEN_DEL_MINUS_EQUAL,      // -=
    KV_TOKEN_DEL_STAR_EQUAL,       // *=
    KV_TOKEN_DEL_AT_EQUAL,         // @=
    KV_TOKEN_DEL_DBL_SLASH_EQUAL,  // //=
    KV_TOKEN_DEL_SLASH_EQUAL,      // /=
    KV_TOKEN_DEL_PERCENT_EQUAL,    // %=
    KV_TOKEN_DEL_DBL_STAR_EQUAL,   // **= (83)

    KV_TOKEN_DEL_PAREN_OPEN = 84,  // (
    KV_TOKEN_DEL_PAREN_CLOSE,      // )
    KV_TOKEN_DEL_BRACKET_OPEN,     // [
    KV_TOKEN_DEL_BRACKET_CLOSE,    // ]
    KV_TOKEN_DEL_BRACE_OPEN,       // {
    KV_TOKEN_DEL_BRACE_CLOSE,      // }
    KV_TOKEN_DEL_COMMA,            // ,
    KV_TOKEN_DEL_COLON,            // :
    KV_TOKEN_DEL_PERIOD,           // .
    KV_TOKEN_DEL_SEMICOLON,        // ;
    KV_TOKEN_DEL_EQUAL,            // =
    KV_TOKEN_DEL_MINUS_MORE,       // ->

    KV_TOKEN_NUMBER_OF = 96,
};
static_assert(KV_TOKEN_KW_YIELD == 49 && KV_TOKEN_OP_DBL_STAR == 70 && KV_TOKEN_DEL_DBL_STAR_EQUAL == 83 &&
              KV_TOKEN_DEL_MINUS_MORE == 95);

// One lexer per source text, on the collected heap.
struct kv_lexer_t {
    qstr source_name;  // file name or "<stdin>", "<string>": for tracebacks
    kv_reader_t reader;

    // Look-ahead: the current character and the two after it; a byte or -1.
    kv_int_t chr0, chr1, chr2;
    // The look-ahead of the source, parked while f-string arguments are read.
    kv_int_t chr0_saved, chr1_saved, chr2_saved;

    size_t line;    // of chr0, from 1
    size_t column;  // of chr0, from 1

    kv_int_t emit_dent;  // > 0: INDENTs still to emit; < 0: DEDENTs
    kv_int_t nested_bracket_level;

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;  // indent_level[0] == 0 always

    size_t tok_line;
    size_t tok_column;
    kv_token_kind_t tok_kind;
    vstr_t vstr;  // the token's text: name, number text, decoded literal

    // The ".format(...)" call built from an f-string, and the read position
    // while it is fed back in as source (0: not being fed).
    vstr_t fstring_args;
    size_t fstring_args_idx;
};

// Allocates a lexer over the reader (which it then owns) and reads the
// first token. Raises MemoryError when out of memory.
kv_lexer_t *kv_lexer_new(qstr source_name, kv_reader_t reader);
// A lexer over len bytes in memory; free_len as for kv_reader_new_mem.
kv_lexer_t *kv_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len);
// A lexer over a file; raises OSError when it cannot be opened.
kv_lexer_t *kv_lexer_new_from_file(qstr filename);
// Closes the reader and frees the lexer; accepts null.
void kv_lexer_free(kv_lexer_t *lex);
// Moves to the next token; after KV_TOKEN_END it stays there.
void kv_lexer_to_next(kv_lexer_t *lex);

// The 36 keywords in byte order; entry i is token kind KV_TOKEN_KW_FALSE + i.
extern const char *const kv_lexer_keywords[36];
