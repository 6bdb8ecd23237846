// Temporary placeholders for functions whose real definitions are still
// being written. Each is weak, so the real definition replaces it at link
// time; each aborts if it is ever reached. This file shrinks to nothing.
#include <cstdio>
#include <cstdlib>

#include "py/runtime.h"

#define KV_WEAK __attribute__((weak))
[[noreturn]] [[maybe_unused]] static void kv_stub_reached(const char *name) {
    fprintf(stderr, "placeholder reached: %s\n", name);
    abort();
}
enum safe_mode_t : uint8_t;
KV_WEAK void reset_into_safe_mode(safe_mode_t) { kv_stub_reached("reset_into_safe_mode"); }
KV_WEAK kv_obj_t kv_obj_float_binary_op(kv_binary_op_t, kv_float_t, kv_obj_t) { kv_stub_reached("kv_obj_float_binary_op"); }
KV_WEAK kv_obj_t kv_obj_complex_binary_op(kv_binary_op_t, kv_float_t, kv_float_t, kv_obj_t) { kv_stub_reached("kv_obj_complex_binary_op"); }
KV_WEAK void kv_obj_complex_get(kv_obj_t, kv_float_t *, kv_float_t *) { kv_stub_reached("kv_obj_complex_get"); }
KV_WEAK kv_obj_t kv_obj_new_complex(kv_float_t, kv_float_t) { kv_stub_reached("kv_obj_new_complex"); }
KV_WEAK KV_DEFINE_CONST_OBJ_TYPE(kv_type_float, KV_QSTR_float, KV_TYPE_FLAG_NONE);
KV_WEAK KV_DEFINE_CONST_OBJ_TYPE(kv_type_complex, KV_QSTR_complex, KV_TYPE_FLAG_NONE);
