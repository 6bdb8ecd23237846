#include "tests/unit/test_support.h"

#include <pthread.h>

#include <vector>

#include "py/kvprint.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"

namespace kv_test {

namespace {

bool running;
interpreter_t interp;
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

void print_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

}  // namespace

void interp_start(const interp_config_t &config) {
    if (running) {
        interp_stop();
    }
    setup_port_heap(config.port_heap_bytes);
    interpreter_config_t start;
    start.heap_start_bytes = config.heap_bytes;
    start.pystack_bytes = config.pystack_bytes;
    char *top;
    size_t size;
    thread_stack_bounds(&top, &size);
    start.stack_top = top;
    start.stack_limit = config.stack_limit;
    if (start.stack_limit == 0) {
        // Leave room for the sanitizers and the test framework's own frames.
        start.stack_limit = size > (256u << 10) ? size - (128u << 10) : size / 2;
        if (start.stack_limit > (2u << 20)) {
            start.stack_limit = 2u << 20;
        }
    }
    if (!interpreter_start(&interp, start) || interp.heap_bytes != config.heap_bytes ||
        interp.pystack_bytes != config.pystack_bytes) {
        ADD_FAILURE() << "port heap cannot hold the interpreter";
        abort();
    }
    running = true;
}

void interp_stop() {
    if (!running) {
        return;
    }
    interpreter_stop(&interp);
    running = false;
}

bool interp_running() {
    return running;
}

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
