// Starting and stopping the interpreter: one fresh interpreter per program
// run (boot.py, each code.py run, each REPL), and the same start for the host
// program, the emulated board, the tests and the fuzz targets.
#pragma once

#include <cstddef>

#include "py/kvconfig.h"

struct interpreter_config_t {
    // The first heap area; the heap grows from the port heap on demand.
    size_t heap_start_bytes = KV_DEFAULT_HEAP_START_SIZE;
    size_t pystack_bytes = KV_DEFAULT_PYSTACK_SIZE;
    // The machine stack: the collector scans up to stack_top (null: the
    // port's stack top), and Python may use stack_limit bytes below it (0:
    // down to 1024 bytes above the port's stack limit).
    void *stack_top = nullptr;
    size_t stack_limit = 0;
    // sys.argv.
    int argc = 0;
    const char *const *argv = nullptr;
};

// The port-heap blocks of a running interpreter.
struct interpreter_t {
    void *heap;
    void *pystack;
    size_t heap_bytes;
    size_t pystack_bytes;
};

// Takes the heap and the Python-stack blocks from the port heap (a size the
// port heap cannot give falls back to the default size), sets the stack
// bounds, initialises the collected heap and the interpreter state, and sets
// sys.path to ["", "/", "/lib"] and sys.argv. False, with nothing held, when
// even the default sizes cannot be had or sys cannot be set up.
bool interpreter_start(interpreter_t *interp, const interpreter_config_t &config);

// Shuts the collected heap down (finalisers run), resets the interned
// strings made during the run and gives both blocks back.
void interpreter_stop(interpreter_t *interp);
