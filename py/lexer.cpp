// The lexer: bytes from a reader to tokens, with three characters of
// look-ahead and one token's text in memory.
#include "py/lexer.h"

#include "py/charclass.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr kv_int_t CHR_EOF = -1;

// The ASCII character classes (py/charclass.h); bytes of 0x80 and above
// and the end of input belong to none.
inline bool char_is(kv_int_t c, uint8_t cls) {
    return kv_char_in((uint32_t)c, cls);
}
inline bool is_space(kv_int_t c) {
    return kv_char_is_space((uint32_t)c);
}
inline bool is_alpha(kv_int_t c) {
    return char_is(c, KV_CHAR_ALPHA);
}
inline bool is_digit(kv_int_t c) {
    return char_is(c, KV_CHAR_DIGIT);
}
inline bool is_xdigit(kv_int_t c) {
    return char_is(c, KV_CHAR_XDIGIT);
}
inline bool is_oct(kv_int_t c) {
    return char_is(c, KV_CHAR_OCT);
}
inline bool is_high(kv_int_t c) {
    return c >= 0x80;
}  // false for the end
inline bool is_ident_start(kv_int_t c) {
    return is_alpha(c) || c == '_' || is_high(c);
}
inline bool is_ident_char(kv_int_t c) {
    return char_is(c, KV_CHAR_ALPHA | KV_CHAR_DIGIT) || c == '_' || is_high(c);
}
inline bool is_quote(kv_int_t c) {
    return c == '\'' || c == '"';
}
inline kv_int_t xdigit_value(kv_int_t c) {
    return kv_char_xdigit_value((uint32_t)c);
}

// Operators: each plain character starts an operator; after it, "e" + char
// means "if the next character is char, take it and stop, else try the
// next pair", "c" + char means "if the next character is char, take it and
// go on with the following pairs, else stop". Every first character and
// every pair is one entry of tok_enc_kind. '!' and '.' are special.
constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

constexpr uint8_t tok_enc_kind[] = {
    KV_TOKEN_DEL_PAREN_OPEN,
    KV_TOKEN_DEL_PAREN_CLOSE,
    KV_TOKEN_DEL_BRACKET_OPEN,
    KV_TOKEN_DEL_BRACKET_CLOSE,
    KV_TOKEN_DEL_BRACE_OPEN,
    KV_TOKEN_DEL_BRACE_CLOSE,
    KV_TOKEN_DEL_COMMA,
    KV_TOKEN_DEL_SEMICOLON,
    KV_TOKEN_OP_TILDE,

    KV_TOKEN_DEL_COLON,
    KV_TOKEN_OP_ASSIGN,
    KV_TOKEN_OP_LESS,
    KV_TOKEN_OP_LESS_EQUAL,
    KV_TOKEN_OP_DBL_LESS,
    KV_TOKEN_DEL_DBL_LESS_EQUAL,
    KV_TOKEN_OP_MORE,
    KV_TOKEN_OP_MORE_EQUAL,
    KV_TOKEN_OP_DBL_MORE,
    KV_TOKEN_DEL_DBL_MORE_EQUAL,
    KV_TOKEN_OP_STAR,
    KV_TOKEN_DEL_STAR_EQUAL,
    KV_TOKEN_OP_DBL_STAR,
    KV_TOKEN_DEL_DBL_STAR_EQUAL,
    KV_TOKEN_OP_PLUS,
    KV_TOKEN_DEL_PLUS_EQUAL,
    KV_TOKEN_OP_MINUS,
    KV_TOKEN_DEL_MINUS_EQUAL,
    KV_TOKEN_DEL_MINUS_MORE,
    KV_TOKEN_OP_AMPERSAND,
    KV_TOKEN_DEL_AMPERSAND_EQUAL,
    KV_TOKEN_OP_PIPE,
    KV_TOKEN_DEL_PIPE_EQUAL,
    KV_TOKEN_OP_SLASH,
    KV_TOKEN_DEL_SLASH_EQUAL,
    KV_TOKEN_OP_DBL_SLASH,
    KV_TOKEN_DEL_DBL_SLASH_EQUAL,
    KV_TOKEN_OP_PERCENT,
    KV_TOKEN_DEL_PERCENT_EQUAL,
    KV_TOKEN_OP_CARET,
    KV_TOKEN_DEL_CARET_EQUAL,
    KV_TOKEN_OP_AT,
    KV_TOKEN_DEL_AT_EQUAL,
    KV_TOKEN_DEL_EQUAL,
    KV_TOKEN_OP_DBL_EQUAL,
};
static_assert(sizeof(tok_enc_kind) == 44);

constexpr size_t count_tok_enc_entries() {
    size_t n = 0;
    for (size_t i = 0; tok_enc[i] != '!'; ++i) {
        if (tok_enc[i] == 'e' || tok_enc[i] == 'c') {
            ++i;
        }
        ++n;
    }
    return n;
}
static_assert(count_tok_enc_entries() == sizeof(tok_enc_kind), "operator table and kinds agree");

constexpr size_t INDENT_LEVEL_INIT = 10;
constexpr size_t INDENT_LEVEL_INC = 8;
constexpr size_t VSTR_INIT = 32;

}  // namespace

const char *const kv_lexer_keywords[36] = {
    "False", "None",  "True",     "__debug__", "and",    "as",   "assert", "async",  "await",
    "break", "class", "continue", "def",       "del",    "elif", "else",   "except", "finally",
    "for",   "from",  "global",   "if",        "import", "in",   "is",     "lambda", "nonlocal",
    "not",   "or",    "pass",     "raise",     "return", "try",  "while",  "with",   "yield",
};
static_assert(KV_TOKEN_KW_FALSE + 35 == KV_TOKEN_KW_YIELD);

// First keyword index for each leading byte (36: none), so that a name is
// compared only with the keywords sharing its first character.
namespace {
struct kw_start_table_t {
    uint8_t first[128];
};
constexpr const char *kw_text[36] = {
    "False", "None",  "True",     "__debug__", "and",    "as",   "assert", "async",  "await",
    "break", "class", "continue", "def",       "del",    "elif", "else",   "except", "finally",
    "for",   "from",  "global",   "if",        "import", "in",   "is",     "lambda", "nonlocal",
    "not",   "or",    "pass",     "raise",     "return", "try",  "while",  "with",   "yield",
};
constexpr kw_start_table_t make_kw_start() {
    kw_start_table_t t{};
    for (auto &f : t.first) {
        f = 36;
    }
    for (int i = 35; i >= 0; --i) {
        t.first[(unsigned char)kw_text[i][0]] = (uint8_t)i;
    }
    return t;
}
constexpr kw_start_table_t kw_start = make_kw_start();
constexpr bool kw_sorted() {
    for (int i = 1; i < 36; ++i) {
        const char *a = kw_text[i - 1];
        const char *b = kw_text[i];
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if ((unsigned char)*a >= (unsigned char)*b) {
            return false;
        }
    }
    return true;
}
static_assert(kw_sorted(), "keywords are in byte order");
}  // namespace

// ---------------------------------------------------------------------------
// Characters.

static inline bool is_end(kv_lexer_t *lex) {
    return lex->chr0 == CHR_EOF;
}
static inline bool is_char(kv_lexer_t *lex, kv_int_t c) {
    return lex->chr0 == c;
}

static kv_int_t read_source_byte(kv_lexer_t *lex) {
    return (kv_int_t)lex->reader.readbyte(lex->reader.data);
}

static void next_char(kv_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        ++lex->line;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~(size_t)7) + 1;
    } else {
        ++lex->column;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    if (lex->fstring_args_idx != 0) {
        // Feeding the ".format(...)" text; a 0 marks its end.
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = (byte)lex->fstring_args.buf[lex->fstring_args_idx++];
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
        }
        return;
    }

    lex->chr2 = read_source_byte(lex);
    if (lex->chr1 == '\r') {
        // CR and CR LF both become one LF.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = read_source_byte(lex);
        }
    }
    // Every source ends with a newline.
    if (lex->chr2 == CHR_EOF && lex->chr1 != CHR_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Skips blanks, comments and explicit line joins; newlines too, unless
// stop_at_newline is set and no bracket is open. True if it stopped at
// such a newline.
static bool skip_whitespace(kv_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        kv_int_t c = lex->chr0;
        if (c == '\n') {
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (is_space(c)) {
            next_char(lex);
        } else if (c == '#') {
            while (!is_end(lex) && lex->chr0 != '\n') {
                next_char(lex);
            }
        } else if (c == '\\' && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// String and bytes literals.

// True if a literal starts at chr0: a quote, or a lower-case prefix (u, b,
// r, f, br, rb, fr, rf) followed by a quote.
static bool is_string_or_bytes(kv_lexer_t *lex) {
    kv_int_t c0 = lex->chr0;
    kv_int_t c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'u' || c0 == 'b' || c0 == 'r' || c0 == 'f') && is_quote(c1)) {
        return true;
    }
    if (((c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'f' && c1 == 'r') ||
         (c0 == 'r' && c1 == 'f')) &&
        is_quote(lex->chr2)) {
        return true;
    }
    return false;
}

// Appends a byte; the common case (room left) without a call. A long
// token grows its buffer by a quarter at a time: growing by a few bytes
// per step would make every step walk and copy the whole block.
static inline void add_byte(vstr_t *vstr, byte b) {
    if (KV_UNLIKELY(vstr->len >= vstr->alloc)) {
        vstr_ensure_extra(vstr, vstr->len / 4 + 32);
    }
    vstr->buf[vstr->len++] = (char)b;
}

static inline void add_chr0(kv_lexer_t *lex) {
    add_byte(&lex->vstr, (byte)lex->chr0);
}

// Copies an f-string field's expression into fstring_args as "(expr),", and
// "{" (after "expr=" for the self-documenting form) into the literal. chr0
// is the first character after the opening brace; on return it is the
// field's terminator, which the caller copies as ordinary text.
static void parse_fstring_field(kv_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t start = lex->fstring_args.len;
    kv_int_t nested = 0;
    while (!is_end(lex)) {
        kv_int_t c = lex->chr0;
        if (nested == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            ++nested;
        } else if (c == ']' || c == '}') {
            --nested;
        } else if (c == 0) {
            // A NUL would end the injected text early.
            lex->tok_kind = KV_TOKEN_INVALID;
        }
        add_byte(&lex->fstring_args, (byte)c);
        next_char(lex);
    }
    size_t n = lex->fstring_args.len - start;
    if (n > 0 && lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + start, n);
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_byte(&lex->fstring_args, ')');
    vstr_add_byte(&lex->fstring_args, ',');
    vstr_add_byte(&lex->vstr, '{');
}

// Decodes one escape; chr0 is the character after the backslash. Returns
// the value to store, or -1 when nothing is to be stored.
static kv_int_t parse_escape(kv_lexer_t *lex, bool is_bytes) {
    kv_int_t c = lex->chr0;
    switch (c) {
        case '\n':
            return -1;  // continuation inside the literal
        case '\\':
        case '\'':
        case '"':
            return c;
        case 'a':
            return 0x07;
        case 'b':
            return 0x08;
        case 't':
            return 0x09;
        case 'n':
            return 0x0a;
        case 'v':
            return 0x0b;
        case 'f':
            return 0x0c;
        case 'r':
            return 0x0d;
        case 'u':
        case 'U':
            if (is_bytes) {
                break;
            }
            [[fallthrough]];
        case 'x': {
            int num_digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            kv_int_t num = 0;
            for (int i = 0; i < num_digits; ++i) {
                if (!is_xdigit(lex->chr1)) {
                    lex->tok_kind = KV_TOKEN_INVALID;
                    return -1;
                }
                next_char(lex);
                // Eight hex digits can exceed the signed range; any such
                // value is out of range anyway.
                num = (kv_int_t)(((kv_uint_t)num << 4) | (kv_uint_t)xdigit_value(lex->chr0));
            }
            if (num < 0) {
                lex->tok_kind = KV_TOKEN_INVALID;
                return -1;
            }
            return num;
        }
        case 'N':
            kv_raise_NotImplementedError(KV_ERROR_TEXT("unicode name escapes"));
        default:
            if (is_oct(c)) {
                kv_int_t num = c - '0';
                for (int i = 1; i < 3 && is_oct(lex->chr1); ++i) {
                    next_char(lex);
                    num = num * 8 + (lex->chr0 - '0');
                }
                return num;
            }
            break;
    }
    // Not an escape: keep the backslash and the character's byte as it is
    // (it may be the first byte of a UTF-8 sequence).
    vstr_add_byte(&lex->vstr, '\\');
    vstr_add_byte(&lex->vstr, (byte)c);
    return -1;
}

static void store_escaped(kv_lexer_t *lex, kv_int_t c, bool is_bytes) {
    if (c < 0x80) {
        vstr_add_byte(&lex->vstr, (byte)c);
    } else if (is_bytes) {
        if (c > 0xff) {
            lex->tok_kind = KV_TOKEN_INVALID;
        } else {
            vstr_add_byte(&lex->vstr, (byte)c);
        }
    } else if (c > 0x10ffff) {
        lex->tok_kind = KV_TOKEN_INVALID;
    } else {
        vstr_add_char(&lex->vstr, (unichar)c);
    }
}

// Copies one literal's contents into vstr; chr0 is the first character
// after the opening quotes.
static void parse_string_literal(kv_lexer_t *lex, bool is_raw, bool is_fstring, bool is_bytes, kv_int_t quote_char,
                                 size_t num_quotes) {
    size_t n_closing = 0;
    while (!is_end(lex) && (num_quotes > 1 || lex->chr0 != '\n') && n_closing < num_quotes) {
        kv_int_t c = lex->chr0;
        if (c == quote_char) {
            ++n_closing;
            add_chr0(lex);
        } else {
            n_closing = 0;
            if (is_fstring && c == '{') {
                if (lex->chr1 == '{') {
                    // "{{" stays as it is, for format to reduce to one brace.
                    vstr_add_byte(&lex->vstr, '{');
                    vstr_add_byte(&lex->vstr, '{');
                    next_char(lex);
                } else {
                    next_char(lex);
                    parse_fstring_field(lex);
                    continue;  // the terminator is copied as ordinary text
                }
            } else if (c == '\\') {
                next_char(lex);
                if (is_end(lex)) {
                    break;
                }
                if (is_raw) {
                    vstr_add_byte(&lex->vstr, '\\');
                    add_chr0(lex);
                } else {
                    kv_int_t v = parse_escape(lex, is_bytes);
                    if (v >= 0) {
                        store_escaped(lex, v, is_bytes);
                    }
                }
            } else {
                add_chr0(lex);
            }
        }
        next_char(lex);
    }
    if (n_closing < num_quotes) {
        lex->tok_kind = KV_TOKEN_LONELY_STRING_OPEN;
    }
    vstr_cut_tail_bytes(&lex->vstr, n_closing);
}

// Reads a literal and every literal adjacent to it into one token.
static void parse_string_literals(kv_lexer_t *lex) {
    bool first = true;
    do {
        bool is_raw = false;
        bool is_fstring = false;
        kv_token_kind_t kind = KV_TOKEN_STRING;
        size_t n_prefix = 0;
        kv_int_t c0 = lex->chr0;
        if (c0 == 'u') {
            n_prefix = 1;
        } else if (c0 == 'b') {
            kind = KV_TOKEN_BYTES;
            n_prefix = 1;
            if (lex->chr1 == 'r') {
                is_raw = true;
                n_prefix = 2;
            }
        } else if (c0 == 'r') {
            is_raw = true;
            n_prefix = 1;
            if (lex->chr1 == 'b') {
                kind = KV_TOKEN_BYTES;
                n_prefix = 2;
            } else if (lex->chr1 == 'f') {
                is_fstring = true;
                n_prefix = 2;
            }
        } else if (c0 == 'f') {
            is_fstring = true;
            n_prefix = 1;
            if (lex->chr1 == 'r') {
                is_raw = true;
                n_prefix = 2;
            }
        }

        if (first) {
            lex->tok_kind = kind;
            first = false;
        } else if (kind != lex->tok_kind) {
            // The other kind of literal (or a token already marked bad)
            // starts the next token.
            break;
        }

        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }
        kv_int_t quote_char = lex->chr0 == '"' ? '"' : '\'';
        size_t num_quotes = 1;
        next_char(lex);
        if (lex->chr0 == quote_char && lex->chr1 == quote_char) {
            num_quotes = 3;
            next_char(lex);
            next_char(lex);
        }

        if (is_fstring) {
            if (lex->fstring_args_idx != 0) {
                // An f-string inside an f-string's field: its arguments
                // would have to go into the text being fed back.
                lex->tok_kind = KV_TOKEN_INVALID;
                is_fstring = false;
            } else if (lex->fstring_args.len == 0) {
                vstr_add_str(&lex->fstring_args, ".format(");
            }
        }

        parse_string_literal(lex, is_raw, is_fstring, kind == KV_TOKEN_BYTES, quote_char, num_quotes);

        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    // A str holds well-formed UTF-8 only; the source's bytes are copied as
    // they are, so a literal with broken UTF-8 is bad input.
    if (lex->tok_kind == KV_TOKEN_STRING && !utf8_check((const byte *)lex->vstr.buf, lex->vstr.len)) {
        lex->tok_kind = KV_TOKEN_INVALID;
    }
}

// ---------------------------------------------------------------------------
// Names, numbers, operators.

static void parse_name(kv_lexer_t *lex) {
    bool has_high = false;
    do {
        has_high |= is_high(lex->chr0);
        add_chr0(lex);
        next_char(lex);
    } while (is_ident_char(lex->chr0));

    const char *s = lex->vstr.buf;
    size_t len = lex->vstr.len;
    if (has_high) {
        // Names become interned strings, which must be well-formed UTF-8;
        // no keyword has such bytes.
        lex->tok_kind = utf8_check((const byte *)s, len) ? KV_TOKEN_NAME : KV_TOKEN_INVALID;
        return;
    }
    lex->tok_kind = KV_TOKEN_NAME;
    for (size_t i = kw_start.first[(byte)s[0]]; i < 36; ++i) {
        const char *kw = kv_lexer_keywords[i];
        size_t j = 0;
        while (j < len && kw[j] != 0 && kw[j] == s[j]) {
            ++j;
        }
        int cmp;
        if (j == len) {
            cmp = kw[j] == 0 ? 0 : 1;  // the keyword is longer: greater
        } else if (kw[j] == 0) {
            cmp = -1;
        } else {
            cmp = (byte)kw[j] < (byte)s[j] ? -1 : 1;
        }
        if (cmp == 0) {
            kv_token_kind_t k = (kv_token_kind_t)(KV_TOKEN_KW_FALSE + i);
            if (k == KV_TOKEN_KW___DEBUG__) {
                k = KV_STATE_VM(kv_optimise_value) == 0 ? KV_TOKEN_KW_TRUE : KV_TOKEN_KW_FALSE;
            }
            lex->tok_kind = k;
            return;
        }
        if (cmp > 0) {
            return;  // sorted: no later keyword can match
        }
    }
}

static void parse_number(kv_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = KV_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = KV_TOKEN_INTEGER;
        kv_int_t c1 = lex->chr1 | 0x20;
        if (is_char(lex, '0') && (c1 == 'b' || c1 == 'o' || c1 == 'x')) {
            forced_integer = true;
        }
    }
    add_chr0(lex);
    next_char(lex);
    for (;;) {
        kv_int_t c = lex->chr0;
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = KV_TOKEN_FLOAT_OR_IMAG;
            add_chr0(lex);
            next_char(lex);
            if (is_char(lex, '+') || is_char(lex, '-')) {
                add_chr0(lex);
                next_char(lex);
            }
        } else if (char_is(c, KV_CHAR_ALPHA | KV_CHAR_DIGIT) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = KV_TOKEN_FLOAT_OR_IMAG;
            }
            add_chr0(lex);
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

static void parse_operator(kv_lexer_t *lex) {
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    for (; *t != 0 && *t != lex->chr0; ++t) {
        if (*t == 'e' || *t == 'c') {
            ++t;
        }
        ++tok_enc_index;
    }
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = KV_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = KV_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = KV_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = KV_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = KV_TOKEN_DEL_PERIOD;
        }
    } else {
        size_t kind_index = tok_enc_index;
        for (++t; *t == 'e' || *t == 'c'; ++t) {
            char op = *t++;
            ++tok_enc_index;
            if (lex->chr0 == *t) {
                next_char(lex);
                kind_index = tok_enc_index;
                if (op == 'e') {
                    break;
                }
            } else if (op == 'c') {
                break;
            }
        }
        kv_token_kind_t k = (kv_token_kind_t)tok_enc_kind[kind_index];
        lex->tok_kind = k;
        if (k == KV_TOKEN_DEL_PAREN_OPEN || k == KV_TOKEN_DEL_BRACKET_OPEN || k == KV_TOKEN_DEL_BRACE_OPEN) {
            ++lex->nested_bracket_level;
        } else if (k == KV_TOKEN_DEL_PAREN_CLOSE || k == KV_TOKEN_DEL_BRACKET_CLOSE || k == KV_TOKEN_DEL_BRACE_CLOSE) {
            --lex->nested_bracket_level;
        }
    }
}

// ---------------------------------------------------------------------------
// Tokens.

static void indent_push(kv_lexer_t *lex, size_t n) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew<uint16_t>(lex->indent_level, lex->alloc_indent_level + INDENT_LEVEL_INC);
        lex->alloc_indent_level += INDENT_LEVEL_INC;
    }
    lex->indent_level[lex->num_indent_level++] = (uint16_t)n;
}

static inline size_t indent_top(kv_lexer_t *lex) {
    return lex->indent_level[lex->num_indent_level - 1];
}

void kv_lexer_to_next(kv_lexer_t *lex) {
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        // An f-string just ended: read its ".format(...)" call next.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = (byte)lex->fstring_args.buf[0];
        lex->chr1 = (byte)lex->fstring_args.buf[1];
        lex->chr2 = (byte)lex->fstring_args.buf[2];
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);

    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = KV_TOKEN_DEDENT;
        ++lex->emit_dent;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = KV_TOKEN_INDENT;
        --lex->emit_dent;
    } else if (had_physical_newline) {
        // Swallow blank and comment lines and the next line's indentation.
        skip_whitespace(lex, false);
        lex->tok_kind = KV_TOKEN_NEWLINE;
        size_t num_spaces = lex->column - 1;
        if (num_spaces > 0xffff) {
            num_spaces = 0xffff;  // widths beyond 16 bits are not represented
        }
        if (num_spaces == indent_top(lex)) {
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            lex->emit_dent = 1;
        } else {
            while (num_spaces < indent_top(lex)) {
                --lex->num_indent_level;
                --lex->emit_dent;
            }
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = KV_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = KV_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_string_literals(lex);
    } else if (is_ident_start(lex->chr0)) {
        parse_name(lex);
    } else if (is_digit(lex->chr0) || (is_char(lex, '.') && is_digit(lex->chr1))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

// ---------------------------------------------------------------------------
// Construction.

namespace {
// Frees a lexer under construction if reading its first token raises.
struct lexer_guard_t {
    nlr_jump_callback_node_t node;  // first: the callback gets its address
    kv_lexer_t *lex;
};
void lexer_guard_free(void *ctx) {
    kv_lexer_free(static_cast<lexer_guard_t *>(ctx)->lex);
}
}  // namespace

kv_lexer_t *kv_lexer_new(qstr source_name, kv_reader_t reader) {
    kv_lexer_t *lex = static_cast<kv_lexer_t *>(m_malloc_maybe(sizeof(kv_lexer_t)));
    if (lex == nullptr) {
        reader.close(reader.data);
        m_malloc_fail(sizeof(kv_lexer_t));
    }
    memset(lex, 0, sizeof(*lex));
    lex->source_name = source_name;
    lex->reader = reader;

    lexer_guard_t guard;
    guard.lex = lex;
    nlr_push_jump_callback(&guard.node, lexer_guard_free);

    lex->line = 1;
    lex->column = (size_t)-2;  // three advances bring it to 1
    lex->indent_level = m_new<uint16_t>(INDENT_LEVEL_INIT);
    lex->alloc_indent_level = INDENT_LEVEL_INIT;
    lex->num_indent_level = 1;
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, VSTR_INIT);
    vstr_init(&lex->fstring_args, 0);

    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    next_char(lex);
    next_char(lex);
    next_char(lex);
    // Editors on the host may begin a file with a UTF-8 byte-order mark: it
    // is skipped there, at the start of a file (whose source name is not
    // one in angle brackets such as <stdin> or <string>), and nowhere else.
    if (lex->chr0 == 0xef && lex->chr1 == 0xbb && lex->chr2 == 0xbf && qstr_str(source_name)[0] != '<') {
        next_char(lex);
        next_char(lex);
        next_char(lex);
        lex->column -= 3;
    }

    kv_lexer_to_next(lex);
    // An indented first line: the parser reports an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != KV_TOKEN_NEWLINE) {
        lex->tok_kind = KV_TOKEN_INDENT;
    }

    nlr_pop_jump_callback(false);
    return lex;
}

kv_lexer_t *kv_lexer_new_from_str_len(qstr source_name, const char *str, size_t len, size_t free_len) {
    kv_reader_t reader;
    kv_reader_new_mem(&reader, (const byte *)str, len, free_len);
    return kv_lexer_new(source_name, reader);
}

kv_lexer_t *kv_lexer_new_from_file(qstr filename) {
    kv_reader_t reader;
    kv_reader_new_file(&reader, filename);
    return kv_lexer_new(filename, reader);
}

void kv_lexer_free(kv_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    if (lex->vstr.buf != nullptr) {
        vstr_clear(&lex->vstr);
    }
    if (lex->fstring_args.buf != nullptr) {
        vstr_clear(&lex->fstring_args);
    }
    m_del(lex->indent_level);
    m_del(lex);
}
