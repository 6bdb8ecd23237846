// Arbitrary bytes through zlib.decompress in the container the first byte
// picks: a bytearray, ValueError with the decoder's code, or MemoryError for
// output beyond the heap; never a crash, a hang or an access outside the
// input.
#include <cstdio>
#include <cstdlib>

#include "py/runtime.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static const kv_int_t wbits_of[4] = {0, 31, -15, 15};
    kv_fuzz::start(__builtin_frame_address(0));
    kv_obj_t wbits = KV_OBJ_NEW_SMALL_INT(wbits_of[data[0] & 3]);
    const kv_obj_type_t *t = nullptr;
    if (kv_fuzz::call_with_bytes(KV_QSTR_zlib, KV_QSTR_decompress, data + 1, size - 1, 1, &wbits, &t) ==
            kv_fuzz::OUTCOME_EXCEPTION &&
        t != &kv_type_ValueError && t != &kv_type_MemoryError) {
        fprintf(stderr, "zlib.decompress raised %s\n", qstr_str(t->name));
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
