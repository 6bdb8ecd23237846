// Arbitrary bytes as source, compiled and run in a fresh interpreter with a
// small heap and a step budget: any Python exception is fine; a crash, a
// hang or a sanitizer report is a finding.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::start(__builtin_frame_address(0));
    const kv_obj_type_t *exc_type = nullptr;
    kv_fuzz::compile_and_maybe_run(data, size, true, &exc_type);
    kv_fuzz::stop();
    return 0;
}
