// Starting and stopping the interpreter.
#include "supervisor/shared/interpreter.h"

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "supervisor/port.h"

namespace {

// A block of the asked size, else of the default size; *bytes says which.
void *take_block(size_t *bytes, size_t default_bytes) {
    // *bytes is read as the wish and, after a fallback, holds the default size, even if that fails
    // as well. Callers must compute the block's end from it, not from the config.
    void *block = port_malloc(*bytes);
    if (block == nullptr && *bytes != default_bytes) {
        *bytes = default_bytes;
        block = port_malloc(*bytes);
    }
    return block;
}

void give_blocks_back(interpreter_t *interp) {
    // Either pointer may be null after a half-failed start; port_free() ignores null. Clearing
    // both makes a second call harmless.
    port_free(interp->heap);
    port_free(interp->pystack);
    interp->heap = nullptr;
    interp->pystack = nullptr;
}

}  // namespace

bool interpreter_start(interpreter_t *interp, const interpreter_config_t &config) {
    interp->pystack_bytes = config.pystack_bytes;
    interp->heap_bytes = config.heap_start_bytes;
    interp->pystack = take_block(&interp->pystack_bytes, KV_DEFAULT_PYSTACK_SIZE);
    interp->heap = take_block(&interp->heap_bytes, KV_DEFAULT_HEAP_START_SIZE);
    if (interp->pystack == nullptr || interp->heap == nullptr) {
        give_blocks_back(interp);
        return false;
    }

    char *top = static_cast<char *>(config.stack_top != nullptr ? config.stack_top : port_stack_get_top());
    size_t limit = config.stack_limit;
    if (limit == 0) {
        // Keeps 1024 bytes in reserve: with 8192 bytes between top and the port's limit, Python
        // may use 7168.
        limit = static_cast<size_t>(top - static_cast<char *>(port_stack_get_limit())) - 1024;
    }
    kv_stack_ctrl_init();
    kv_stack_set_top(top);
    kv_stack_set_limit(limit);

    kv_pystack_init(interp->pystack, static_cast<byte *>(interp->pystack) + interp->pystack_bytes);
    KV_STATE_THREAD(nlr_top) = nullptr;
    // The heap has to be set up before the list and strings below are made from it.
    gc_init(interp->heap, static_cast<byte *>(interp->heap) + interp->heap_bytes);
    kv_init();

    nlr_buf_t nlr;
    // nlr_push() returns 0 at first and nonzero when something below raises, such as a failed
    // allocation. The raise has already removed the handler, so only the normal path calls
    // nlr_pop().
    if (nlr_push(&nlr) == 0) {
        kv_obj_t path_items[3] = {KV_OBJ_NEW_QSTR(KV_QSTR_), KV_OBJ_NEW_QSTR(KV_QSTR__slash_),
                                  KV_OBJ_NEW_QSTR(KV_QSTR__slash_lib)};
        KV_STATE_VM(sys_mutable)[0] = kv_obj_new_list(3, path_items);
        kv_obj_t sys_argv = KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_sys_argv_obj));
        for (int i = 0; i < config.argc; i++) {
            kv_obj_list_append(sys_argv, kv_obj_new_str(config.argv[i], strlen(config.argv[i])));
        }
        nlr_pop();
    } else {
        interpreter_stop(interp);
        return false;
    }
    return true;
}

void interpreter_stop(interpreter_t *interp) {
    // The order matters: finalisers run in gc_deinit() and still need the heap, so the blocks go
    // back only afterwards.
    kv_deinit();
    gc_deinit();
    qstr_reset();
    give_blocks_back(interp);
    KV_STATE_THREAD(nlr_top) = nullptr;
}
