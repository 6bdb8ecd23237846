// Shared pieces of the fuzz targets: a fresh interpreter per input on a
// small heap, a bounded output sink, and a budget after which the running
// program gets a KeyboardInterrupt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

namespace kv_fuzz {

struct options_t {
    size_t port_heap_bytes = 64 * 1024;
    size_t heap_start_bytes = 8192;
    // Background checks (one per jump and call) before the program is
    // interrupted.
    uint32_t step_budget = 200000;
    // Once the budget is spent (steps or time), interrupt again after this
    // many more checks (0: never). A session of several programs needs it:
    // each one after the first would otherwise run unbounded.
    uint32_t rearm_steps = 0;
};

// stack_top: the frame of the fuzz entry point, above every frame that may
// hold objects (the collector scans the machine stack up to it).
void start(void *stack_top, const options_t &opts = options_t());
void stop();

// The console reads these bytes (after start), then Ctrl-C and Ctrl-D by
// turns; while a program runs the interrupt character among them interrupts
// it, as the receive interrupt does.
void set_console_input(const uint8_t *data, size_t size);

enum outcome_t { OUTCOME_OK, OUTCOME_EXCEPTION };

// Compiles the bytes as a module; runs it too when execute is set. Returns
// the outcome and, for an exception, its type in *exc_type.
outcome_t compile_and_maybe_run(const uint8_t *data, size_t size, bool execute, const kv_obj_type_t **exc_type);

// Runs fn(ctx) under a non-local-return handler, like
// compile_and_maybe_run. fn must keep no object with a destructor alive.
outcome_t run_native(void (*fn)(void *ctx), void *ctx, const kv_obj_type_t **exc_type);

// Calls module.fun(bytes(data), *extra) under a handler: the data
// decoders' entry. n_extra is at most 2.
outcome_t call_with_bytes(qstr module, qstr fun, const uint8_t *data, size_t size, size_t n_extra,
                          const kv_obj_t *extra, const kv_obj_type_t **exc_type);

// True for the exceptions compiling may raise on any input.
bool is_compile_error(const kv_obj_type_t *t);

}  // namespace kv_fuzz
