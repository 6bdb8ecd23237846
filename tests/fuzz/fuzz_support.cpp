#include "tests/fuzz/fuzz_support.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "ports/zephyr-ot/supervisor/port_heap.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

// One region for every input: the port heap poisons what it frees, so the
// region is unpoisoned, not reallocated, before each run.
std::vector<unsigned char> port_region;
void *heap_block;
void *pystack_block;
uint32_t steps_left;
struct timespec deadline;
constexpr long kTimeBudgetMs = 1500;
bool budget_armed;
size_t output_bytes;
constexpr size_t kOutputLimit = 1 << 16;

}  // namespace

// The program's console output is counted and dropped.
void kv_hal_stdout_tx_strn(const char *str, size_t len) {
    (void)str;
    output_bytes += len;
    if (output_bytes > kOutputLimit) {
        output_bytes = kOutputLimit;
    }
}

// Every jump and call of the VM passes here: the step budget, and a time
// budget for programs whose steps are slow (big strings, big numbers).
void kv_background_run_if_due() {
    if (!budget_armed || steps_left == 0) {
        return;
    }
    if (--steps_left == 0) {
        kv_sched_keyboard_interrupt();
        return;
    }
    if ((steps_left & 255) == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec > deadline.tv_nsec)) {
            steps_left = 0;
            kv_sched_keyboard_interrupt();
        }
    }
}

namespace kv_fuzz {

void start(void *stack_top, const options_t &opts) {
    if (port_region.size() != opts.port_heap_bytes) {
        port_region.clear();
        port_region.shrink_to_fit();
        port_region.resize(opts.port_heap_bytes);
    }
    ASAN_UNPOISON_MEMORY_REGION(port_region.data(), port_region.size());
    port_heap_init(port_region.data(), port_region.size());
    pystack_block = port_malloc(KV_DEFAULT_PYSTACK_SIZE);
    heap_block = port_malloc(opts.heap_start_bytes);
    if (pystack_block == nullptr || heap_block == nullptr) {
        abort();
    }
    kv_stack_ctrl_init();
    kv_stack_set_top(stack_top);
    kv_stack_set_limit(256 * 1024);
    kv_pystack_init(pystack_block, static_cast<byte *>(pystack_block) + KV_DEFAULT_PYSTACK_SIZE);
    gc_init(heap_block, static_cast<byte *>(heap_block) + opts.heap_start_bytes);
    kv_init();
    steps_left = opts.step_budget;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kTimeBudgetMs / 1000;
    deadline.tv_nsec += (kTimeBudgetMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    budget_armed = true;
    output_bytes = 0;
}

void stop() {
    budget_armed = false;
    gc_deinit();
    qstr_reset();
    port_free(heap_block);
    port_free(pystack_block);
}

// NotImplementedError is the lexer's answer to a \N{...} escape.
bool is_compile_error(const kv_obj_type_t *t) {
    return t == &kv_type_SyntaxError || t == &kv_type_IndentationError || t == &kv_type_MemoryError ||
           t == &kv_type_RuntimeError || t == &kv_type_NotImplementedError;
}

outcome_t compile_and_maybe_run(const uint8_t *data, size_t size, bool execute, const kv_obj_type_t **exc_type) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, reinterpret_cast<const char *>(data),
            size, 0);
        kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
        kv_obj_t fun = kv_compile(&tree, KV_QSTR__lt_string_gt_, false);
        if (execute) {
            kv_call_function_0(fun);
        }
        nlr_pop();
        return OUTCOME_OK;
    }
    kv_obj_t exc = KV_OBJ_FROM_PTR(nlr.ret_val);
    *exc_type = kv_obj_get_type(exc);
    // Drop a pending interrupt that arrived after the program ended.
    KV_STATE_THREAD(kv_pending_exception) = KV_OBJ_NULL;
    return OUTCOME_EXCEPTION;
}

outcome_t run_native(void (*fn)(void *ctx), void *ctx, const kv_obj_type_t **exc_type) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(ctx);
        nlr_pop();
        return OUTCOME_OK;
    }
    *exc_type = kv_obj_get_type(KV_OBJ_FROM_PTR(nlr.ret_val));
    KV_STATE_THREAD(kv_pending_exception) = KV_OBJ_NULL;
    return OUTCOME_EXCEPTION;
}

namespace {
struct bytes_call_t {
    qstr module, fun;
    const uint8_t *data;
    size_t size, n_extra;
    const kv_obj_t *extra;
};
void call_bytes(void *ctx) {
    auto *c = static_cast<bytes_call_t *>(ctx);
    kv_obj_t args[3];
    args[0] = kv_obj_new_bytes(c->data, c->size);
    for (size_t i = 0; i < c->n_extra && i < 2; i++) {
        args[1 + i] = c->extra[i];
    }
    kv_obj_t mod = kv_import_name(c->module, kv_const_none, KV_OBJ_NEW_SMALL_INT(0));
    kv_call_function_n_kw(kv_load_attr(mod, c->fun), 1 + (c->n_extra < 2 ? c->n_extra : 2), 0, args);
}
}  // namespace

outcome_t call_with_bytes(qstr module, qstr fun, const uint8_t *data, size_t size, size_t n_extra,
    const kv_obj_t *extra, const kv_obj_type_t **exc_type) {
    bytes_call_t c = {module, fun, data, size, n_extra, extra};
    return run_native(call_bytes, &c, exc_type);
}

}  // namespace kv_fuzz
