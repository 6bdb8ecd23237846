// Number text to objects: integer literals and int(), decimal numbers for
// float(), complex() and the compiler.
#pragma once

#include "py/obj.h"

struct kv_lexer_t;

// Parses an integer in base 2..36, or 0 for the base given by a prefix.
// Malformed text raises ValueError, or SyntaxError at the lexer's current
// token when lex is given (a source literal).
kv_obj_t kv_parse_num_integer(const char *str, size_t len, int base, kv_lexer_t *lex);

// Parses a float, or with allow_imag an imaginary literal, or with
// force_complex a complex number "a+bj". Errors as for integers.
kv_obj_t kv_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, kv_lexer_t *lex);

// Digits of a decimal number with optional fraction and exponent, '_'
// skipped. Returns the position after the text consumed; str itself when
// there are no digits. An 'e' without exponent digits is not consumed.
const char *kv_parse_float_internal(const char *str, const char *top, kv_float_t *value);

// x * 10**e in single precision: 2**e applied to the exponent, then 5**e.
kv_float_t kv_decimal_exp(kv_float_t x, int e);
