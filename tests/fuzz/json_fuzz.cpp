// Arbitrary bytes through json.loads: a value, or ValueError (UnicodeError
// for malformed UTF-8 in a string), TypeError (an unhashable key) or
// MemoryError (nesting beyond the heap); never a crash or a hang.
#include <cstdio>
#include <cstdlib>

#include "py/runtime.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::start(__builtin_frame_address(0));
    const kv_obj_type_t *t = nullptr;
    if (kv_fuzz::call_with_bytes(KV_QSTR_json, KV_QSTR_loads, data, size, 0, nullptr, &t) ==
            kv_fuzz::OUTCOME_EXCEPTION &&
        t != &kv_type_ValueError && t != &kv_type_UnicodeError && t != &kv_type_TypeError &&
        t != &kv_type_MemoryError) {
        fprintf(stderr, "json.loads raised %s\n", qstr_str(t->name));
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
