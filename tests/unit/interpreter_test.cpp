// Starting and stopping an interpreter the way every program run does: the
// two port-heap blocks with their fall-back to the default sizes, sys.path
// and sys.argv, and a teardown that gives everything back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"
#include "tests/unit/test_support.h"

namespace {

std::vector<std::string> str_list(kv_obj_t list) {
    size_t len;
    kv_obj_t *items;
    kv_obj_list_get(list, &len, &items);
    std::vector<std::string> out;
    for (size_t i = 0; i < len; i++) {
        out.emplace_back(kv_obj_str_get_str(items[i]));
    }
    return out;
}

// Each test runs on a port heap of its own size; the board's heap is put
// back afterwards.
class InterpreterStartTest : public ::testing::Test {
   protected:
    std::vector<unsigned char> region;
    port_heap_saved_t board{};
    void use_port_heap(size_t bytes) {
        // Fresh storage: the port heap poisons its free blocks for the
        // sanitizer.
        std::vector<unsigned char>().swap(region);
        region.assign(bytes, 0);
        port_heap_init(region.data(), region.size());
    }
    void SetUp() override {
        if (kv_test::interp_running()) {
            kv_test::interp_stop();
        }
        board = port_heap_save();
    }
    void TearDown() override { port_heap_restore(board); }
};

TEST_F(InterpreterStartTest, SetsSysAndGivesEverythingBack) {
    use_port_heap(64 * 1024);
    size_t used_before = port_heap_used();
    const char *argv[] = {"prog.py", "one"};
    interpreter_config_t config;
    config.argc = 2;
    config.argv = argv;
    interpreter_t interp;
    ASSERT_TRUE(interpreter_start(&interp, config));
    EXPECT_EQ(interp.heap_bytes, (size_t)KV_DEFAULT_HEAP_START_SIZE);
    EXPECT_EQ(interp.pystack_bytes, (size_t)KV_DEFAULT_PYSTACK_SIZE);
    EXPECT_EQ(str_list(KV_STATE_VM(sys_mutable)[0]), (std::vector<std::string>{"", "/", "/lib"}));
    EXPECT_EQ(str_list(KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_sys_argv_obj))), (std::vector<std::string>{"prog.py", "one"}));
    // Without bounds of its own the interpreter takes the port's.
    char *top = static_cast<char *>(port_stack_get_top());
    EXPECT_EQ(KV_STATE_THREAD(stack_top), top);
    EXPECT_EQ(KV_STATE_THREAD(stack_limit),
              static_cast<size_t>(top - static_cast<char *>(port_stack_get_limit())) - 1024);
    interpreter_stop(&interp);
    EXPECT_EQ(port_heap_used(), used_before);
    EXPECT_EQ(interp.heap, nullptr);
    EXPECT_EQ(interp.pystack, nullptr);
}

// Sizes the port heap cannot give fall back to the defaults; without room
// even for those the start fails and holds nothing.
TEST_F(InterpreterStartTest, FallsBackToDefaultSizesThenFails) {
    struct case_t {
        const char *name;
        size_t port_heap, heap_start, pystack;
        bool starts;
        size_t heap_bytes, pystack_bytes;
    };
    const case_t cases[] = {
        {"asked sizes fit", 64 * 1024, 16 * 1024, 4096, true, 16 * 1024, 4096},
        {"heap too large", 64 * 1024, 1 << 20, 4096, true, KV_DEFAULT_HEAP_START_SIZE, 4096},
        {"Python stack too large", 64 * 1024, 16 * 1024, 1 << 20, true, 16 * 1024, KV_DEFAULT_PYSTACK_SIZE},
        {"no room for the defaults", 8 * 1024, 1 << 20, 1 << 20, false, 0, 0},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        use_port_heap(c.port_heap);
        interpreter_config_t config;
        config.heap_start_bytes = c.heap_start;
        config.pystack_bytes = c.pystack;
        interpreter_t interp;
        ASSERT_EQ(interpreter_start(&interp, config), c.starts);
        if (!c.starts) {
            EXPECT_EQ(port_heap_used(), 0u);
            continue;
        }
        EXPECT_EQ(interp.heap_bytes, c.heap_bytes);
        EXPECT_EQ(interp.pystack_bytes, c.pystack_bytes);
        interpreter_stop(&interp);
        EXPECT_EQ(port_heap_used(), 0u);
    }
}

}  // namespace
