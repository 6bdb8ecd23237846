// Arbitrary bytes through the compiled-module loader (not run: the bytecode
// of a compiled module is trusted like source). A module, or ValueError
// (malformed, truncated, incompatible), MemoryError or a number parser's
// ValueError; never a crash or a read past the input.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct input_t {
    const uint8_t *data;
    size_t size;
};

void load(void *ctx) {
    input_t *in = static_cast<input_t *>(ctx);
    // A heap copy, so that a read past the end is caught.
    byte *copy = m_new<byte>(in->size > 0 ? in->size : 1);
    memcpy(copy, in->data, in->size);
    kv_reader_t reader;
    kv_reader_new_mem(&reader, copy, in->size, in->size > 0 ? in->size : 1);
    kv_compiled_module_t cm;
    cm.context = m_new0<kv_module_context_t>(1);
    cm.context->module.base.type = &kv_type_module;
    cm.rc = nullptr;
    kv_raw_code_load(&reader, &cm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::start(__builtin_frame_address(0));
    input_t in = {data, size};
    const kv_obj_type_t *t = nullptr;
    if (kv_fuzz::run_native(load, &in, &t) == kv_fuzz::OUTCOME_EXCEPTION && t != &kv_type_ValueError &&
        t != &kv_type_MemoryError && t != &kv_type_UnicodeError) {
        fprintf(stderr, "the loader raised %s\n", qstr_str(t->name));
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
