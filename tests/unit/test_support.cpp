#include "tests/unit/test_support.h"

#include <pthread.h>

#include <vector>

#include "ports/zephyr-ot/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/kvprint.h"
#include "py/nlr.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace kv_test {

namespace {

bool running;
void *heap_block;
void *pystack_block;
size_t port_heap_configured = SIZE_MAX;
std::vector<unsigned char> host_region;

// The board's port heap is the default. A test that asks for another size
// gets a host region; the board's heap is kept aside meanwhile, so blocks
// that other subsystems keep across runs stay valid.
port_heap_saved_t board_heap;
bool board_heap_saved;

void setup_port_heap(size_t bytes) {
    if (bytes == port_heap_configured) {
        return;
    }
    bool on_board = port_heap_configured == 0 || port_heap_configured == SIZE_MAX;
    if (bytes == 0) {
        if (board_heap_saved) {
            port_heap_restore(board_heap);
        }
    } else {
        if (on_board) {
            board_heap = port_heap_save();
            board_heap_saved = true;
        }
        // Fresh storage: the old region's free blocks are poisoned for the
        // sanitizer.
        std::vector<unsigned char>().swap(host_region);
        host_region.assign(bytes, 0);
        port_heap_init(host_region.data(), host_region.size());
    }
    port_heap_configured = bytes;
}

// The real top of this thread's stack, so that every frame of a test lies
// below it and is scanned by the collector.
void thread_stack_bounds(char **top, size_t *size) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t sz = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &sz);
    pthread_attr_destroy(&attr);
    *top = static_cast<char *>(addr) + sz;
    *size = sz;
}

void print_to_string(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

}  // namespace

void interp_start(const interp_config_t &config) {
    if (running) {
        interp_stop();
    }
    setup_port_heap(config.port_heap_bytes);
    pystack_block = port_malloc(config.pystack_bytes);
    heap_block = port_malloc(config.heap_bytes);
    if (pystack_block == nullptr || heap_block == nullptr) {
        ADD_FAILURE() << "port heap cannot hold the interpreter";
        abort();
    }
    kv_stack_ctrl_init();
    char *top;
    size_t size;
    thread_stack_bounds(&top, &size);
    kv_stack_set_top(top);
    size_t limit = config.stack_limit;
    if (limit == 0) {
        // Leave room for the sanitizers and the test framework's own frames.
        limit = size > (256u << 10) ? size - (128u << 10) : size / 2;
        if (limit > (2u << 20)) {
            limit = 2u << 20;
        }
    }
    kv_stack_set_limit(limit);
    kv_pystack_init(pystack_block, static_cast<unsigned char *>(pystack_block) + config.pystack_bytes);
    KV_STATE_THREAD(nlr_top) = nullptr;
    gc_init(heap_block, static_cast<unsigned char *>(heap_block) + config.heap_bytes);
    kv_init();
    running = true;
}

void interp_stop() {
    if (!running) {
        return;
    }
    gc_deinit();
    qstr_reset();
    port_free(heap_block);
    port_free(pystack_block);
    heap_block = pystack_block = nullptr;
    KV_STATE_THREAD(nlr_top) = nullptr;
    running = false;
}

bool interp_running() { return running; }

kv_obj_t run_catching(const std::function<void()> &fn) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn();
        nlr_pop();
        return KV_OBJ_NULL;
    }
    return reinterpret_cast<kv_obj_t>(nlr.ret_val);
}

const kv_obj_type_t *raised_type(const std::function<void()> &fn) {
    kv_obj_t exc = run_catching(fn);
    return exc == KV_OBJ_NULL ? nullptr : kv_obj_get_type(exc);
}

std::string exception_text(kv_obj_t exc) {
    std::string out;
    kv_print_t print = {&out, print_to_string};
    kv_obj_print_helper(&print, exc, PRINT_STR);
    return out;
}

}  // namespace kv_test
