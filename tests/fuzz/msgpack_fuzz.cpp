// Arbitrary bytes through msgpack.unpack from a BytesIO, with the first
// byte choosing use_list and an ext_hook: a value, or EOFError, ValueError
// (truncated data, unassigned type bytes, malformed UTF-8), TypeError (an
// unhashable key), RuntimeError (nesting deeper than the stack allows) or
// MemoryError; never a crash, a hang or an allocation the data does not
// back.
#include <cstdio>
#include <cstdlib>

#include "py/runtime.h"
#include "py/stream.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct job_t {
    const uint8_t *data;
    size_t size;
    bool use_list;
    bool hook;
};

void unpack_all(void *ctx) {
    auto *j = static_cast<job_t *>(ctx);
    kv_obj_t bytes = kv_obj_new_bytes(j->data, j->size);
    kv_obj_t stream = kv_call_function_1(KV_OBJ_FROM_PTR(&kv_type_bytesio), bytes);
    kv_obj_t mod = kv_import_name(KV_QSTR_msgpack, kv_const_none, KV_OBJ_NEW_SMALL_INT(0));
    kv_obj_t args[5] = {stream, KV_OBJ_NEW_QSTR(KV_QSTR_use_list), kv_obj_new_bool(j->use_list),
                        KV_OBJ_NEW_QSTR(KV_QSTR_ext_hook),
                        j->hook ? kv_load_attr(mod, KV_QSTR_ExtType) : kv_const_none};
    kv_obj_t unpack = kv_load_attr(mod, KV_QSTR_unpack);
    // Values one after another until the stream ends.
    for (int i = 0; i < 64; i++) {
        kv_call_function_n_kw(unpack, 1, 2, args);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    kv_fuzz::start(__builtin_frame_address(0));
    job_t job = {data + 1, size - 1, (data[0] & 1) != 0, (data[0] & 2) != 0};
    const kv_obj_type_t *t = nullptr;
    if (kv_fuzz::run_native(unpack_all, &job, &t) == kv_fuzz::OUTCOME_EXCEPTION && t != &kv_type_EOFError &&
        t != &kv_type_ValueError && t != &kv_type_UnicodeError && t != &kv_type_TypeError &&
        t != &kv_type_RuntimeError && t != &kv_type_MemoryError) {
        fprintf(stderr, "msgpack.unpack raised %s\n", qstr_str(t->name));
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
