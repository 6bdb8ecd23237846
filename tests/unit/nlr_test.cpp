// Non-local return: nesting, popping, jump callbacks, the Python-stack
// restore and register preservation across a jump.
#include <vector>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "tests/unit/test_support.h"

namespace {

using kv_test::InterpreterTest;

// Drives the non-local jump directly: nlr_push returns 0 when it registers a buffer and nonzero
// when a jump lands in it, with the jumped value in ret_val. Buffers form a stack headed by
// nlr_top in the thread state, and landing removes the buffer it used, so nlr_pop belongs just to
// the path that did not jump. Helpers jump from deeper frames with distinct values, and the tests
// check where they land and what state is restored.
class NlrTest : public InterpreterTest {};

// Small integers stand in for exception objects; the pointers are compared or cast back, not
// dereferenced.
void *val(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}

// Builds depth + 1 frames and jumps from the last, so it does not return. The volatile array keeps
// storage in each frame and noinline keeps the call real.
__attribute__((noinline)) void jump_from_depth(int depth, void *value) {
    volatile char pad[64];
    pad[0] = 0;
    if (depth > 0) {
        jump_from_depth(depth - 1, value);
    }
    nlr_jump(value);
}

TEST_F(NlrTest, PushReturnsZeroThenOneWithTheValue) {
    nlr_buf_t *outer_top = KV_STATE_THREAD(nlr_top);
    nlr_buf_t nlr;
    // A local changed between the push and the jump may be lost in a register when the push
    // returns again; volatile forces it into memory.
    volatile int entered = 0;
    if (nlr_push(&nlr) == 0) {
        entered = entered + 1;
        EXPECT_EQ(KV_STATE_THREAD(nlr_top), &nlr);
        jump_from_depth(0, val(0x1230));
        FAIL() << "nlr_jump returned";
    } else {
        EXPECT_EQ(entered, 1);
        EXPECT_EQ(nlr.ret_val, val(0x1230));
        EXPECT_EQ(KV_STATE_THREAD(nlr_top), outer_top) << "the landing pops the buffer";
    }
}

TEST_F(NlrTest, NestedHandlersCatchInnermostFirst) {
    std::vector<int> trace;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t middle;
        if (nlr_push(&middle) == 0) {
            nlr_buf_t inner;
            if (nlr_push(&inner) == 0) {
                jump_from_depth(10, val(1));
            } else {
                trace.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(inner.ret_val)));
                EXPECT_EQ(KV_STATE_THREAD(nlr_top), &middle);
                // The landing already removed inner, so a jump from its own handler goes to middle
                // instead of looping back here.
                nlr_jump(val(2));  // re-raise to the next handler
            }
        } else {
            trace.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(middle.ret_val)));
            EXPECT_EQ(KV_STATE_THREAD(nlr_top), &outer);
            // Handled: leave the outer handler normally.
        }
        // The jump ended at middle, so outer is still registered and this pop matches its push.
        // Without it nlr_top would point into a finished frame.
        nlr_pop();
        trace.push_back(3);
    } else {
        trace.push_back(-1);
    }
    EXPECT_EQ(trace, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(KV_STATE_THREAD(nlr_top), nullptr);
}

TEST_F(NlrTest, PoppedHandlerIsSkipped) {
    nlr_buf_t outer;
    volatile int landed = 0;
    if (nlr_push(&outer) == 0) {
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            // inner's frame is still alive, but once unlinked it is no longer a target, so the
            // jump below must go to outer.
            nlr_pop();
        } else {
            landed = 1;  // must not happen: it was popped
        }
        jump_from_depth(3, val(7));
    } else {
        EXPECT_EQ(landed, 0);
        EXPECT_EQ(outer.ret_val, val(7));
    }
}

// Values a caller keeps in callee-saved registers across a call that pushes
// and lands a jump must survive it.
__attribute__((noinline)) int push_and_land(int n) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        jump_from_depth(n, val(static_cast<uintptr_t>(n) * 4));
    }
    return static_cast<int>(reinterpret_cast<uintptr_t>(nlr.ret_val));
}

TEST_F(NlrTest, CalleeSavedRegistersSurvive) {
    // Reading the seed through volatile stops the compiler from computing the sums in advance, so
    // the five values really live across the calls.
    volatile int seed = 3;
    int a = seed, b = seed * 5, c = seed * 7, d = seed * 11, e = seed * 13;
    int sum = 0;
    for (int i = 0; i < 50; i++) {
        // The first round turns 3, 15, 21, 33, 39 into 4, 19, 6, 39, 0. Each value feeds the next,
        // so one damaged register spoils the later results.
        sum += push_and_land(i % 8);
        a += 1;
        b += a;
        c ^= b;
        d += c;
        e -= d;
    }
    // The same recurrence without any jumps gives the expected values; the sum comes to 676.
    int expect_a = 3, expect_b = 15, expect_c = 21, expect_d = 33, expect_e = 39;
    int expect_sum = 0;
    for (int i = 0; i < 50; i++) {
        expect_sum += (i % 8) * 4;
        expect_a += 1;
        expect_b += expect_a;
        expect_c ^= expect_b;
        expect_d += expect_c;
        expect_e -= expect_d;
    }
    EXPECT_EQ(sum, expect_sum);
    EXPECT_EQ(a, expect_a);
    EXPECT_EQ(b, expect_b);
    EXPECT_EQ(c, expect_c);
    EXPECT_EQ(d, expect_d);
    EXPECT_EQ(e, expect_e);
}

TEST_F(NlrTest, JumpRestoresThePythonStack) {
    size_t before = kv_pystack_usage();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // Neither allocation is freed; the jump alone must bring the usage back.
        kv_pystack_alloc(100);
        kv_pystack_alloc(200);
        EXPECT_GT(kv_pystack_usage(), before);
        nlr_jump(val(4));
    }
    EXPECT_EQ(kv_pystack_usage(), before);
}

// A callback node with context, as users embed it.
struct recording_node_t {
    // Must stay the first member: record() gets the node's address as its context and casts it to
    // the whole struct.
    nlr_jump_callback_node_t node;
    std::vector<int> *log;
    int id;
};

void record(void *ctx) {
    recording_node_t *n = static_cast<recording_node_t *>(ctx);
    n->log->push_back(n->id);
}

// Each call keeps its node in its own frame, and the frames stay in place until the innermost call
// jumps. Called with id 1 and remaining 2, it registers 1, 2 and 3.
__attribute__((noinline)) void register_and_jump(std::vector<int> *log, int id, int remaining) {
    recording_node_t node = {{}, log, id};
    nlr_push_jump_callback(&node.node, record);
    if (remaining > 0) {
        register_and_jump(log, id + 1, remaining - 1);
    }
    nlr_jump(val(8));
}

// The handler lives in a deeper frame than the node registered before it:
// the order of locals within one frame is the compiler's choice, so only
// frames tell "registered before the push" from "after".
__attribute__((noinline)) void push_then_register(std::vector<int> *log) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        register_and_jump(log, 1, 2);
    }
}

TEST_F(NlrTest, JumpRunsCallbacksRegisteredAfterThePushNewestFirst) {
    std::vector<int> log;
    recording_node_t before_push = {{}, &log, 100};
    nlr_push_jump_callback(&before_push.node, record);
    push_then_register(&log);
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(KV_STATE_THREAD(nlr_jump_callback_top), &before_push.node);
    // The node is a local of this test, so it has to be unlinked before the frame ends.
    nlr_pop_jump_callback(false);
    EXPECT_EQ(log.size(), 3u) << "popping without running";
    EXPECT_EQ(KV_STATE_THREAD(nlr_jump_callback_top), nullptr);

    recording_node_t explicit_run = {{}, &log, 9};
    nlr_push_jump_callback(&explicit_run.node, record);
    nlr_pop_jump_callback(true);
    EXPECT_EQ(log.back(), 9);
}

TEST_F(NlrTest, ManyJumpsLeaveNoTrace) {
    for (int i = 0; i < 1000; i++) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // Depths cycle from 0 to 31, and a new buffer each round would expose a landing that
            // leaves the old one linked.
            jump_from_depth(i % 32, val(static_cast<uintptr_t>(i)));
        }
        ASSERT_EQ(nlr.ret_val, val(static_cast<uintptr_t>(i)));
    }
    EXPECT_EQ(KV_STATE_THREAD(nlr_top), nullptr);
}

// A raise through the runtime lands here with an exception object.
TEST_F(NlrTest, RuntimeRaiseLandsWithTheException) {
    kv_obj_t exc = kv_test::run_catching([] { kv_raise_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("boom")); });
    ASSERT_NE(exc, KV_OBJ_NULL);
    EXPECT_EQ(kv_obj_get_type(exc), &kv_type_RuntimeError);
    EXPECT_EQ(kv_test::exception_text(exc), "boom");
}

TEST(NlrDeathTest, JumpWithoutHandlerIsFatal) {
    // This style runs the test binary again for the child process, so the fatal jump cannot harm
    // the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KV_STATE_THREAD(nlr_top) = nullptr;
            nlr_jump(val(1));
        },
        [](int) { return true; }, "");
}

}  // namespace
