#include "tests/fuzz/fuzz_support.h"

#include <sanitizer/asan_interface.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"

namespace {

// One region for every input: the port heap poisons what it frees, so the
// region is unpoisoned, not reallocated, before each run.
std::vector<unsigned char> port_region;
interpreter_t interp;
uint32_t steps_left;
struct timespec deadline;
constexpr long kTimeBudgetMs = 1500;
bool budget_armed;
size_t output_bytes;
constexpr size_t kOutputLimit = 1 << 16;

}  // namespace

// ---------------------------------------------------------------------------
// The fuzz targets' port: a console that counts and drops output and has no
// input, no files, and a reset that is a crash.

void kv_hal_stdout_tx_strn(const char *str, size_t len) {
    (void)str;
    output_bytes += len;
    if (output_bytes > kOutputLimit) {
        output_bytes = kOutputLimit;
    }
}

int kv_hal_stdin_rx_chr() { return 4; }

uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags) {
    (void)poll_flags;
    return 0;
}

void kv_hal_set_interrupt_char(int c) { (void)c; }

kv_import_stat_t kv_import_stat(const char *path) {
    (void)path;
    return KV_IMPORT_STAT_NO_EXIST;
}

void kv_reader_new_file(kv_reader_t *reader, qstr filename) {
    (void)reader;
    (void)filename;
    kv_raise_OSError(ENOENT);
}

kv_obj_t kv_vfs_open(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    (void)n_args;
    (void)args;
    (void)kwargs;
    kv_raise_OSError(ENOENT);
}

void kv_raw_code_load_file(qstr filename, kv_compiled_module_t *cm) {
    (void)filename;
    (void)cm;
    kv_raise_OSError(ENOENT);
}

// Every input sets the heap up over its own region first.
void port_heap_init() { abort(); }

// Every input passes its own stack bounds.
char *port_stack_get_top() { abort(); }
char *port_stack_get_limit() { abort(); }

void reset_cpu() { abort(); }
uint32_t port_get_saved_word() { return 0; }
void port_set_saved_word(uint32_t word) { (void)word; }
void port_idle_until_interrupt() {}

// Every jump and call of the VM passes here: the step budget, and a time
// budget for programs whose steps are slow (big strings, big numbers).
void port_background_task() {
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
    interpreter_config_t config;
    config.heap_start_bytes = opts.heap_start_bytes;
    config.stack_top = static_cast<char *>(stack_top);
    config.stack_limit = 256 * 1024;
    if (!interpreter_start(&interp, config)) {
        abort();
    }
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
    interpreter_stop(&interp);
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

}  // namespace kv_fuzz
