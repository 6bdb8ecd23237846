#include "tests/fuzz/fuzz_support.h"

#include <pthread.h>
#include <sanitizer/asan_interface.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "extmod/vfs.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "shared-bindings/time/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/subsystems.h"

extern volatile int kv_interrupt_char;

namespace {

// One region for every input: the port heap poisons what it frees, so the
// region is unpoisoned, not reallocated, before each run.
std::vector<unsigned char> port_region;
interpreter_t interp;
uint32_t steps_left;
uint32_t rearm_steps;
struct timespec deadline;
constexpr long kTimeBudgetMs = 1500;
bool budget_armed;
size_t output_bytes;
constexpr size_t kOutputLimit = 1 << 16;

// Console input of the running input; once it is used up the console types
// Ctrl-C and Ctrl-D by turns, which ends every REPL and every read.
const uint8_t *console_in;
size_t console_in_left;
unsigned console_tail;

int console_peek() {
    if (console_in_left != 0) {
        return *console_in;
    }
    return (console_tail & 1) != 0 ? 4 : 3;
}
int console_take() {
    if (console_in_left != 0) {
        console_in_left--;
        return *console_in++;
    }
    return (console_tail++ & 1) != 0 ? 4 : 3;
}

}  // namespace

// ---------------------------------------------------------------------------
// The fuzz targets' port: a console that counts and drops output and reads
// the input's console bytes (Ctrl-D when there are none), no files, no
// clock, and a reset that is a crash.

void port_serial_write_substring(const char *text, size_t length) {
    (void)text;
    output_bytes += length;
    if (output_bytes > kOutputLimit) {
        output_bytes = kOutputLimit;
    }
}
void port_serial_init() {}
bool port_serial_connected() {
    return true;
}
size_t port_serial_bytes_available() {
    return 1;
}
char port_serial_read() {
    return char(console_take());
}
bool port_serial_input_finished() {
    return false;
}
void port_console_wait(uint32_t ms) {
    (void)ms;
}
void port_console_notify_input() {}
void port_power_off() {
    abort();
}

// No files: the file system falls back on the port's folder, which is empty,
// and nothing is mounted.
kv_import_stat_t port_folder_import_stat(const char *path) {
    (void)path;
    return KV_IMPORT_STAT_NO_EXIST;
}
void port_folder_reader_new_file(kv_reader_t *reader, qstr filename) {
    (void)reader;
    (void)filename;
    kv_raise_OSError(ENOENT);
}
bool port_folder_owns(qstr filename) {
    (void)filename;
    return false;
}

// The board the supervisor module describes.
extern const char kv_board_name[] = "fuzz";
extern const char kv_board_id[] = "fuzz";
extern const char kv_mcu_name[] = "host";
void common_hal_mcu_processor_get_uid(uint8_t raw_id[32]) {
    memset(raw_id, 0, 32);
}
bool common_hal_os_urandom(uint8_t *buffer, kv_uint_t length) {
    (void)buffer;
    (void)length;
    return false;
}

// The simulated board's event log: the device models (the status LED on its
// pin) report to it; here there is no board around them to log to.
void board_event(const char *type, const char *fields) {
    (void)type;
    (void)fields;
}
double board_time() {
    return 0;
}
// The platform log (printk): off.
int platform_log_fd() {
    return -1;
}
// Threads of the platform's kernel (its timer thread): plain detached
// threads, without the board's signal routing.
void platform_thread_create(pthread_t *thread, void *(*fn)(void *), void *arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(thread, &attr, fn, arg);
    pthread_attr_destroy(&attr);
}

// Every input sets the heap up over its own region first.
void port_heap_init() {
    abort();
}

// Every input passes its own stack bounds.
void *port_stack_get_top() {
    abort();
}
void *port_stack_get_limit() {
    abort();
}

safe_mode_t port_init() {
    return SAFE_MODE_NONE;
}
void reset_port() {}
void reset_cpu() {
    abort();
}
uint32_t port_get_saved_word() {
    return 0;
}
void port_set_saved_word(uint32_t word) {
    (void)word;
}
uint64_t port_get_raw_ticks(uint8_t *subticks) {
    if (subticks != nullptr) {
        *subticks = 0;
    }
    return 0;
}
void port_enable_tick() {}
void port_disable_tick() {}
void port_interrupt_after_ticks(uint32_t ticks) {
    (void)ticks;
}
void port_idle_until_interrupt() {}
void port_wake_main_task() {}
void common_hal_mcu_disable_interrupts() {}
void common_hal_mcu_enable_interrupts() {}
void port_print_diagnostic(const char *fmt, ...) {
    (void)fmt;
}
void port_status_led_init(bool on) {
    (void)on;
}
void port_status_led_set(bool on) {
    (void)on;
}
void port_status_led_deinit() {}
void board_note_safe_mode(safe_mode_t reason) {
    (void)reason;
}
void board_note_reload(supervisor_run_reason_t reason) {
    (void)reason;
}

namespace {

// The budget is a background callback that queues itself again each time it
// runs, so it runs at every safe point of the VM (every jump and call): the
// step budget, and a time budget for programs whose steps are slow (big
// strings, big numbers).
background_callback_t budget_callback;

void budget_check(void *data) {
    (void)data;
    if (!budget_armed || steps_left == 0) {
        return;
    }
    background_callback_add(&budget_callback, budget_check, nullptr);
    // The console's receive interrupt: the interrupt character, while a
    // program runs, is taken out of the input and interrupts it.
    if (kv_interrupt_char >= 0 && console_in_left != 0 && console_peek() == kv_interrupt_char) {
        console_take();
        kv_sched_keyboard_interrupt();
        return;
    }
    if (--steps_left == 0) {
        steps_left = rearm_steps;
        kv_sched_keyboard_interrupt();
        return;
    }
    if ((steps_left & 255) == 0) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec > deadline.tv_nsec)) {
            steps_left = rearm_steps;
            kv_sched_keyboard_interrupt();
        }
    }
}

}  // namespace

namespace kv_fuzz {

void set_console_input(const uint8_t *data, size_t size) {
    console_in = data;
    console_in_left = size;
    console_tail = 0;
}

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
    config.stack_top = stack_top;
    config.stack_limit = 256 * 1024;
    if (!interpreter_start(&interp, config)) {
        abort();
    }
    steps_left = opts.step_budget;
    rearm_steps = opts.rearm_steps;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kTimeBudgetMs / 1000;
    deadline.tv_nsec += (kTimeBudgetMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    budget_armed = true;
    output_bytes = 0;
    console_in = nullptr;
    console_in_left = 0;
    console_tail = 1;
    kv_hal_set_interrupt_char(-1);
    background_callback_add(&budget_callback, budget_check, nullptr);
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
        kv_lexer_t *lex =
            kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, reinterpret_cast<const char *>(data), size, 0);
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
