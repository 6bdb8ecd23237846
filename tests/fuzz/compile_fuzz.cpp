// Arbitrary bytes as source: compiling ends normally or in SyntaxError,
// IndentationError, MemoryError or RuntimeError (or NotImplementedError for a
// \N{...} escape), never in anything else.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::start(__builtin_frame_address(0));
    const kv_obj_type_t *exc_type = nullptr;
    if (kv_fuzz::compile_and_maybe_run(data, size, false, &exc_type) == kv_fuzz::OUTCOME_EXCEPTION &&
        !kv_fuzz::is_compile_error(exc_type)) {
        fprintf(stderr, "compiling raised %s\n", qstr_str(exc_type->name));
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
