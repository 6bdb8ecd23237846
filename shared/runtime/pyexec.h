// Running source text: the file runner used by the lifecycle and the host
// program, its result codes and execution flags.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"

// Result codes of running source. 0 means the code ran to its end.
enum : int {
    PYEXEC_RESULT_EXIT = 0x100,  // SystemExit; the low 8 bits carry the status
    PYEXEC_RESULT_EXCEPTION = 0x200,
    PYEXEC_RESULT_DEEP_SLEEP = 0x400,
    PYEXEC_RESULT_RELOAD = 0x800,
};

// Execution flags.
enum : int {
    PYEXEC_FLAG_PRINT_EOF = 0x01,
    PYEXEC_FLAG_ALLOW_DEBUGGING = 0x02,
    PYEXEC_FLAG_IS_REPL = 0x04,
    PYEXEC_FLAG_SOURCE_IS_VSTR = 0x10,
    PYEXEC_FLAG_SOURCE_IS_FILENAME = 0x20,
    PYEXEC_FLAG_SOURCE_IS_READER = 0x40,
    PYEXEC_FLAG_NO_INTERRUPT = 0x80,
};

struct pyexec_result_t {
    int return_code;
    kv_obj_t exception;           // the uncaught exception, or null
    int exception_line;           // innermost traceback entry's line, -1 when none
    char exception_filename[33];  // NUL-terminated at index 32
};

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

// source is a NUL-terminated file name, a vstr_t, a kv_reader_t or a lexer
// according to the SOURCE_IS flags; result may be null.
int parse_compile_execute(const void *source, kv_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
// Runs a module given as text, named "<string>".
int pyexec_str(const char *src, pyexec_result_t *result);

// The REPLs: run until the user leaves; a result code (0 when only the
// REPL flavour changed).
int pyexec_friendly_repl();
int pyexec_raw_repl();

// The port's console hooks (kv_hal_set_interrupt_char) are in py/kvport.h.
