// The REPL fuzz targets' driver: the supervisor's REPL loop over a console
// that types the fuzz input.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "tests/fuzz/fuzz_support.h"

namespace kv_fuzz {

// Runs the REPL flavour mode, switching flavours as the input asks, until
// one ends the session (Ctrl-D at an empty prompt, a program's SystemExit
// or reload request). A REPL that leaves an exception to its caller is a
// finding: the supervisor has no handler around it.
inline void run_repls(void *stack_top, pyexec_mode_kind_t mode, const uint8_t *data, size_t size) {
    options_t opts;
    opts.step_budget = 400000;
    opts.rearm_steps = 256;
    start(stack_top, opts);
    set_console_input(data, size);
    pyexec_mode_kind = mode;
    // Every switch of flavour reads at least one byte, and the console's
    // tail ends each flavour within two, so the loop is bounded.
    for (size_t switches = 0;; switches++) {
        if (switches > size + 4) {
            abort();
        }
        int ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        if (ret != 0) {
            break;
        }
    }
    stop();
}

}  // namespace kv_fuzz
