// A harness for unit tests that need a whole interpreter: it starts one the
// way the supervisor does for a program run and tears it down again, and it
// runs code under a non-local-return handler to report what it raised.
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "py/obj.h"

namespace kv_test {

struct interp_config_t {
    size_t heap_bytes = KV_DEFAULT_HEAP_START_SIZE;  // the first heap area
    size_t pystack_bytes = KV_DEFAULT_PYSTACK_SIZE;
    // 0: the board's port heap. Otherwise a host region of this size.
    size_t port_heap_bytes = 0;
    // Machine stack that Python recursion may use; 0 picks a host default.
    size_t stack_limit = 0;
};

// Port heap (set up once per size), Python stack and the first heap area
// from it, stack bounds, heap, runtime.
void interp_start(const interp_config_t &config = interp_config_t());
// Heap shut down (all finalisers run), interned strings reset, both blocks
// back to the port heap.
void interp_stop();
bool interp_running();

// Runs fn under an nlr handler: KV_OBJ_NULL if it returned, otherwise the
// exception object it raised. fn must not keep objects with destructors
// alive in frames a jump abandons.
kv_obj_t run_catching(const std::function<void()> &fn);
// The type of what fn raised, or null if it returned normally.
const kv_obj_type_t *raised_type(const std::function<void()> &fn);
// str() of an exception (its message), printed without allocating from
// the host.
std::string exception_text(kv_obj_t exc);

// A fixture that runs each test inside a fresh interpreter.
class InterpreterTest : public ::testing::Test {
   protected:
    virtual interp_config_t config() const { return interp_config_t(); }
    void SetUp() override { interp_start(config()); }
    void TearDown() override { interp_stop(); }
};

}  // namespace kv_test
