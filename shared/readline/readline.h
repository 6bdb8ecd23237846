// The line editor of the friendly REPL and input(): a one-line VT100 editor
// with history, auto-indent and tab completion.
#pragma once

#include <cstddef>

#include "py/kvprint.h"
#include "py/misc.h"

// Edits one line appended to line. Returns 0 after Enter, the control code
// 1 to 5 typed on an empty edit area, or 3 for Ctrl-C.
int readline(vstr_t *line, const char *prompt);
// Clears the history (at every interpreter start).
void readline_init0();

// Whether the statement typed so far needs another line.
bool kv_repl_continue_with_input(const char *input);
// Completion of the word at the end of str: the number of bytes to insert
// (at *compl_str), 0 for none, or (size_t)-1 when the candidates were
// printed.
size_t kv_repl_autocomplete(const char *str, size_t len, const kv_print_t *print, const char **compl_str);
