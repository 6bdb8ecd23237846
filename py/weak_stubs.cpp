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
