// The Python stack (frames in stack order, exhaustion) and the machine-stack
// depth check.
#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "tests/unit/test_support.h"

namespace {

using kv_test::exception_text;
using kv_test::run_catching;

// Exercises two separate resources: the Python frame stack, measured in bytes by kv_pystack_usage,
// and the machine stack, measured by kv_stack_usage. Overflow of either is provoked inside
// run_catching, which turns the jump into an exception object. Usage is then read again, because a
// jump skips the normal returns and frees and has to give the space back itself.
class StackTest : public kv_test::InterpreterTest {};

TEST_F(StackTest, PythonStackAllocatesInStackOrder) {
    size_t base = kv_pystack_usage();
    void *a = kv_pystack_alloc(1);
    void *b = kv_pystack_alloc(13);
    // Sizes round up to 8 bytes: 1 takes 8 and 13 takes 16, so the two frames use 24.
    EXPECT_EQ(static_cast<char *>(b) - static_cast<char *>(a), 8);
    EXPECT_EQ(kv_pystack_usage(), base + 24);
    kv_pystack_free(b);
    EXPECT_EQ(kv_pystack_usage(), base + 8);
    kv_pystack_free(a);
    EXPECT_EQ(kv_pystack_usage(), base);
}

TEST_F(StackTest, PythonStackExhaustionRaisesRuntimeError) {
    // Rounded up to 8, the last two requests wrap to 0, so the limit test has to hold for the size
    // before rounding.
    const size_t requests[] = {kv_pystack_limit() + 1, SIZE_MAX, SIZE_MAX - 3};
    for (size_t n : requests) {
        SCOPED_TRACE(n);
        size_t before = kv_pystack_usage();
        kv_obj_t exc = run_catching([n] { kv_pystack_alloc(n); });
        ASSERT_NE(exc, KV_OBJ_NULL);
        EXPECT_EQ(kv_obj_get_type(exc), &kv_type_RuntimeError);
        EXPECT_EQ(exception_text(exc), "pystack exhausted");
        EXPECT_EQ(kv_pystack_usage(), before);
    }
    // Frames up to the limit fit exactly.
    kv_obj_t exc = run_catching([] {
        for (;;) {
            kv_pystack_alloc(64);
        }
    });
    EXPECT_EQ(kv_obj_get_type(exc), &kv_type_RuntimeError);
    EXPECT_EQ(kv_pystack_usage(), 0u) << "the jump freed every frame allocated under the handler";
}

// The volatile pad makes each frame at least 256 bytes, and adding pad[0] after the call keeps it
// from becoming a tail call, which would loop without using stack.
__attribute__((noinline)) int recurse(int depth) {
    kv_cstack_check();
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[0];
}

TEST_F(StackTest, DeepMachineRecursionRaisesRuntimeError) {
    size_t usage_before = kv_stack_usage();
    kv_obj_t exc = run_catching([] { recurse(0); });
    ASSERT_NE(exc, KV_OBJ_NULL);
    EXPECT_EQ(kv_obj_get_type(exc), &kv_type_RuntimeError);
    EXPECT_LT(kv_stack_usage(), usage_before + 4096) << "the jump unwound the recursion";
    EXPECT_NE(m_malloc(32), nullptr);
}

TEST_F(StackTest, PythonStackFreeReleasesLaterFrames) {
    size_t base = kv_pystack_usage();
    void *a = kv_pystack_alloc(40);
    kv_pystack_alloc(40);
    kv_pystack_alloc(40);
    kv_pystack_free(a);
    EXPECT_EQ(kv_pystack_usage(), base);
    EXPECT_EQ(kv_pystack_alloc(8), a) << "the region is reused from the freed frame";
    kv_pystack_free(a);
}

// A limit set for the board's thread: recursion is stopped within it.
TEST_F(StackTest, RecursionStopsWithinTheLimit) {
    size_t saved = KV_STATE_THREAD(stack_limit);
    size_t start = kv_stack_usage();
    kv_stack_set_limit(start + 16 * 1024);
    // Static, since a local struct's function cannot use the test's automatic variables.
    static size_t deepest;
    deepest = 0;
    struct local {
        __attribute__((noinline)) static void dive() {
            kv_cstack_check();
            // Read after the check, so only depths that passed it are recorded.
            size_t u = kv_stack_usage();
            if (u > deepest) {
                deepest = u;
            }
            volatile char pad[128];
            pad[0] = 1;
            dive();
            (void)pad[0];
        }
    };
    kv_obj_t exc = run_catching(local::dive);
    kv_stack_set_limit(saved);
    EXPECT_EQ(kv_obj_get_type(exc), &kv_type_RuntimeError);
    EXPECT_LT(deepest, start + 16 * 1024);
    // The lower bound shows that the check does not fire more than 4 KB early.
    EXPECT_GT(deepest, start + 12 * 1024);
}

}  // namespace
