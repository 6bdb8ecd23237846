// The board's life from power-on: start the port, decide on safe mode, run
// boot.py once with its output kept in /boot_out.txt, then for ever: run
// code.py in a fresh interpreter, show the result on the status LED, wait
// for a reload or a key, and run the REPL when asked.
#include "supervisor/main.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/kvconfig.h"
#include "py/kvprint.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/settings.h"
#include "supervisor/shared/interpreter.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

#include "supervisor/shared/subsystems.h"

namespace {

safe_mode_t _safe_mode_at_start;
// Result of the latest maybe_run_list call. The return code outlives the interpreter, but the
// exception lives in its heap, so the callers that run boot and code files set it to null after
// cleanup_after_vm.
pyexec_result_t _exec_result;
// Set only while a file or the friendly REPL is running; supervisor_execution_status shows it in
// preference to a result.
const char *_current_executing_filename;
// A copy on the port heap, so it can still be read after the interpreter that raised the exception
// is gone.
char *prev_traceback_string;
bool _vm_is_running;
interpreter_t _interp;  // the heap and Python-stack blocks of the current run
// Owned here and allocated on the port heap. It is freed when replaced, or after a run whose
// outcome it was not set to survive.
supervisor_next_code_info_t *next_code_configuration;

const char *const boot_files[] = {"boot.py", "boot.txt"};
// The order is the priority: when both exist, code.txt runs and code.py does not.
const char *const code_files[] = {"code.txt", "code.py", "main.py", "main.txt"};
const char *const double_extension_files[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                              "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
const char *const repl_files[] = {"repl.py"};

template <size_t N>
constexpr size_t count_of(const char *const (&)[N]) {
    return N;
}

void write_identification(const kv_print_t *print) {
    kv_printf(print, "Tamsel Ostrel %s on %s; %s with %s", KV_OSTREL_VERSION_STRING, KV_OSTREL_BUILD_DATE,
              kv_board_name, kv_mcu_name);
}

// --- Interpreter start and teardown -----------------------------------------

// A size from the settings file (a positive integer), except in safe mode.
// Read before the interpreter exists, so a malformed value is reported once
// it does (*err).
static size_t setting_size(const char *key, size_t dflt, safe_mode_t safe_mode, settings_err_t *err) {
    kv_int_t v;
    *err = SETTINGS_OK;
    // The tests run left to right, so safe mode never reads the setting and leaves *err as
    // SETTINGS_OK. A well-formed zero or negative value falls through to the default without being
    // reported.
    if (safe_mode == SAFE_MODE_NONE && (*err = settings_get_int_quiet(key, &v)) == SETTINGS_OK && v > 0) {
        return (size_t)v;
    }
    return dflt;
}

// Starts one interpreter. Each run needs its own call, and cleanup_after_vm must follow before the
// next, since _interp holds the blocks of a single run.
void start_kv(safe_mode_t safe_mode) {
    filesystem_flush();
    // Sizes from the settings file; interpreter_start falls back to the
    // default size of a block the port heap cannot give. A malformed value
    // is reported once the interpreter exists to print the message.
    settings_err_t pystack_err, heap_err;
    interpreter_config_t config;
    config.pystack_bytes = setting_size("OSTREL_PYSTACK_SIZE", KV_DEFAULT_PYSTACK_SIZE, safe_mode, &pystack_err);
    config.heap_start_bytes = setting_size("OSTREL_HEAP_START_SIZE", KV_DEFAULT_HEAP_START_SIZE, safe_mode, &heap_err);
    if (!interpreter_start(&_interp, config)) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    settings_report("OSTREL_PYSTACK_SIZE", pystack_err);
    settings_report("OSTREL_HEAP_START_SIZE", heap_err);
    readline_init0();
    _vm_is_running = true;
}

// Counts what a print would write.
void count_strn(void *data, const char *, size_t len) {
    *static_cast<size_t *>(data) += len;
}

struct fill_t {
    char *buf;
    size_t len;
    size_t cap;
};
void fill_strn(void *data, const char *str, size_t len) {
    fill_t *f = static_cast<fill_t *>(data);
    // The buffer was sized by an earlier print of the same exception. If this print is longer, the
    // excess is cut: with cap 10 and 8 bytes filled, a piece of 5 adds only 2.
    size_t n = f->len + len <= f->cap ? len : f->cap - f->len;
    memcpy(f->buf + f->len, str, n);
    f->len += n;
}

// Ends the run begun by start_kv. The sentinel keeps the previous traceback; null or the reload
// exception clears it; any other exception replaces it with its own text. The text must be made
// first, while the heap holding the exception still exists.
void cleanup_after_vm(kv_obj_t exception) {
    if (exception != KV_OBJ_SENTINEL) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != KV_OBJ_NULL && exception != KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_reload_exception))) {
            nlr_buf_t nlr;
            // Printing an exception can itself raise. Catching that here lets the teardown below
            // go ahead regardless.
            if (nlr_push(&nlr) == 0) {
                // The exception is printed twice: once to count its bytes, then into a block of
                // that size plus the terminating NUL. If the block cannot be had, there is simply
                // no stored traceback.
                size_t n = 0;
                kv_print_t counter = {&n, count_strn};
                kv_obj_print_exception(&counter, exception);
                prev_traceback_string = static_cast<char *>(port_malloc(n + 1, false));
                if (prev_traceback_string != nullptr) {
                    fill_t f = {prev_traceback_string, 0, n};
                    kv_print_t filler = {&f, fill_strn};
                    kv_obj_print_exception(&filler, exception);
                    prev_traceback_string[f.len] = '\0';
                }
                nlr_pop();
            }
        }
    }
    // Displays first: they move what they keep off the heap while it is
    // still there, and keep their pins through the port's reset.
    reset_displays();
    reset_port();
    filesystem_flush();
    _vm_is_running = false;
    // This has to come before the heap is released, or a queued record could later be run from, or
    // with a pointer into, memory that is gone.
    background_callback_reset();
    interpreter_stop(&_interp);
}

// --- Running files ------------------------------------------------------------

bool maybe_run_list(const char *const *names, size_t count) {
    // Cleared before the search, so a call that finds no file leaves a result of 0 and no
    // exception for the caller to read.
    _exec_result.return_code = 0;
    _exec_result.exception = KV_OBJ_NULL;
    _exec_result.exception_line = 0;
    _current_executing_filename = nullptr;
    // The first name that is a regular file wins, so a directory called code.py is passed over.
    for (size_t i = 0; i < count; i++) {
        if (kv_import_stat(names[i]) == KV_IMPORT_STAT_FILE) {
            _current_executing_filename = names[i];
            break;
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }
    // The escape sequences erase the current terminal line and return the cursor to its start.
    serial_write("\x1b[2K\x1b[0G");
    kv_hal_stdout_tx_str(_current_executing_filename);
    serial_write_compressed(KV_ERROR_TEXT(" output:\n"));
    // The status bar is updated while the file name is set, and again once it is cleared, so that
    // it can follow both changes.
    supervisor_status_bar_update();
    pyexec_file(_current_executing_filename, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

void print_code_status_message(safe_mode_t safe_mode) {
    serial_write("\x1b[2K\x1b[0G");
    if (autoreload_is_enabled()) {
        serial_write_compressed(
            KV_ERROR_TEXT("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n"));
    } else {
        serial_write_compressed(KV_ERROR_TEXT("Auto-reload is off.\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(KV_ERROR_TEXT("Running in safe mode! Not running saved code.\n"));
    }
}

// The status LED's blink cycle and the wait for a key or a reload. Returns
// skip_repl.
bool wait_after_run(safe_mode_t safe_mode, uint32_t color, int blinks, uint8_t *situation, bool skip_repl,
                    bool printed_status, bool printed_safe_mode) {
    uint32_t t0 = supervisor_ticks_ms32();
    // Each blink takes 400 ms and 5 seconds of darkness follow. Two blinks, for example, fill the
    // first 800 ms of a 5800 ms cycle.
    uint32_t blink_time = 400u * uint32_t(blinks);
    uint32_t cycle = blink_time + 5000;
    bool printed_press_any_key = false;
    bool led_active = false;
    // Starting at 1 makes the first pass ask for a refresh. The value returned then limits the
    // sleep, and 0 ends the asking.
    uint32_t epaper_countdown = 1;
    for (;;) {
        // No interpreter is running during this wait, so the loop has to run the queued work
        // itself.
        background_callback_run_all();
        if (autoreload_ready()) {
            *situation |= NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            skip_repl = true;
            break;
        }
        // Input is left unread while an auto-reload is pending, so a key cannot open the REPL
        // ahead of the reload.
        if (serial_connected() && serial_bytes_available() != 0 && !autoreload_pending()) {
            char c = serial_read();
            // 4 is Ctrl-D, which runs the code again. Any other key opens the REPL and is used up
            // in doing so.
            if (c == 4) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                skip_repl = true;
            } else {
                skip_repl = false;
            }
            break;
        }
        // Checked after the read above, so bytes that are still waiting are acted on before the
        // power goes off.
        if (port_serial_input_finished()) {
            port_power_off();
        }
        if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
            if (!printed_status) {
                print_code_status_message(safe_mode);
                printed_status = true;
            }
            if (!printed_safe_mode) {
                print_safe_mode_message(safe_mode);
                printed_safe_mode = true;
            }
            serial_write("\r\n");
            serial_write_compressed(KV_ERROR_TEXT("Press any key to enter the REPL. Use CTRL-D to reload.\n"));
            printed_press_any_key = true;
        }
        // After a disconnect, the next console to connect gets the status and the key prompt
        // again. The safe mode flag is not cleared, so that message is not repeated.
        if (!serial_connected()) {
            printed_press_any_key = false;
            printed_status = false;
        }
        if (epaper_countdown != 0 && !autoreload_pending()) {
            epaper_countdown = maybe_refresh_epaperdisplay();
        }
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
        uint32_t elapsed = supervisor_ticks_ms32() - t0;
        uint32_t sleep_ms;
        if (elapsed < blink_time) {
            // The LED is lit for the first 100 ms of each 400. At 450 ms the phase is 50, so it is
            // on with 50 ms to sleep; at 550 ms the phase is 150, so it is off for another 250 ms.
            uint32_t phase = elapsed % 400;
            bool on = phase < 100;
            // The LED is set up on the first blink only, and led_active tells the code after the
            // loop that it has to be released.
            if (!led_active) {
                status_led_init();
                led_active = true;
            }
            new_status_color(on ? color : BLACK);
            sleep_ms = on ? 100 - phase : 400 - phase;
        } else if (elapsed < cycle) {
            new_status_color(BLACK);
            sleep_ms = cycle - elapsed;
        } else {
            t0 = supervisor_ticks_ms32();
            continue;
        }
        // A pending auto-reload restarts the code once the writes have
        // settled, not at the end of the LED cycle.
        uint32_t reload_ms = autoreload_ms_until_ready();
        if (reload_ms < sleep_ms) {
            // A reload that is already due gets a 1 ms sleep instead of 0, and the next pass
            // checks for it.
            sleep_ms = reload_ms == 0 ? 1 : reload_ms;
        }
        if (epaper_countdown != 0 && epaper_countdown < sleep_ms) {
            sleep_ms = epaper_countdown;
        }
        // The wait may end early on another interrupt. Everything is worked out afresh from the
        // elapsed time, so that costs just one more pass.
        port_interrupt_after_ticks(sleep_ms);
        port_idle_until_interrupt();
    }
    if (led_active) {
        new_status_color(BLACK);
        status_led_deinit();
    }
    return skip_repl;
}

// Returns true to run the code again and false to open the REPL. skip_wait leaves out the LED and
// key wait, in which case the value of skip_repl set here stands; otherwise wait_after_run
// decides.
bool run_code_py(safe_mode_t safe_mode) {
    bool serial_connected_at_start = serial_connected();
    bool printed_status = false;
    bool printed_safe_mode = false;
    if (serial_connected_at_start) {
        serial_write("\r\n");
        print_code_status_message(safe_mode);
        print_safe_mode_message(safe_mode);
        printed_status = true;
        printed_safe_mode = true;
    }
    bool skip_repl = false;
    bool skip_wait = false;
    uint8_t situation = NEXT_CODE_OPT_NEWLY_SET;
    uint8_t options = 0;
    uint32_t color;
    int blinks;
    filesystem_flush();
    // No interpreter is started in safe mode or when a reload is already pending. The LED then
    // reflects the return code left by the previous file run, and an exception there takes
    // precedence over the safe mode colour.
    if (safe_mode != SAFE_MODE_NONE || autoreload_pending()) {
        bool error = _exec_result.return_code == PYEXEC_RESULT_EXCEPTION;
        if (safe_mode != SAFE_MODE_NONE && !error) {
            color = SAFE_MODE;
            blinks = SAFE_MODE_BLINKS;
        } else {
            color = error ? EXCEPTION : ALL_DONE;
            blinks = error ? EXCEPTION_BLINKS : ALL_DONE_BLINKS;
        }
    } else {
        start_kv(safe_mode);
        bool found = false;
        if (next_code_configuration != nullptr) {
            // Clearing this bit marks the configuration as used. If the running code sets another
            // one with the bit on, that one passes the test at the end of this function and is
            // kept for the next run.
            next_code_configuration->options &= ~NEXT_CODE_OPT_NEWLY_SET;
            // Copied before the run, because the code may replace the configuration and so free
            // this one.
            options = next_code_configuration->options;
            if (next_code_configuration->filename[0] != '\0') {
                if (next_code_configuration->working_directory != nullptr) {
                    kv_vfs_chdir(next_code_configuration->working_directory);
                }
                const char *list[] = {next_code_configuration->filename};
                found = maybe_run_list(list, 1);
                if (!found) {
                    kv_hal_stdout_tx_str(next_code_configuration->filename);
                    serial_write_compressed(KV_ERROR_TEXT(" not found.\n"));
                }
            }
        }
        // The default names are also tried when a configured file was not found.
        if (!found) {
            found = maybe_run_list(code_files, count_of(code_files));
        }
        if (!found) {
            found = maybe_run_list(double_extension_files, count_of(double_extension_files));
            if (found) {
                serial_write_compressed(KV_ERROR_TEXT("WARNING: Your code filename has two extensions\n"));
            }
        }
        int result = _exec_result.return_code;
        if ((result & PYEXEC_RESULT_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write_compressed(KV_ERROR_TEXT("\nCode stopped by auto-reload. Reloading soon.\n"));
        } else {
            serial_write_compressed(KV_ERROR_TEXT("\nCode done running.\n"));
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);
        _exec_result.exception = KV_OBJ_NULL;
        if (result & PYEXEC_RESULT_RELOAD) {
            situation = NEXT_CODE_OPT_NEWLY_SET | NEXT_CODE_OPT_STICKY_ON_RELOAD;
            // A reload the code asked for restarts at once. One caused by auto-reload goes through
            // the wait, which holds off until the file writes have settled.
            skip_repl = skip_wait = supervisor_get_run_reason() != RUN_REASON_AUTO_RELOAD;
        } else if (result == 0) {
            situation = NEXT_CODE_OPT_NEWLY_SET | NEXT_CODE_OPT_STICKY_ON_SUCCESS;
            skip_repl = skip_wait = (options & NEXT_CODE_OPT_RELOAD_ON_SUCCESS) != 0;
        } else {
            situation = NEXT_CODE_OPT_NEWLY_SET | NEXT_CODE_OPT_STICKY_ON_ERROR;
            // A deep sleep result never restarts at once, even with the reload-on-error option.
            skip_repl = skip_wait =
                (options & NEXT_CODE_OPT_RELOAD_ON_ERROR) != 0 && !(result & PYEXEC_RESULT_DEEP_SLEEP);
        }
        // SystemExit overrides the choices above: it skips the wait and goes directly to the REPL.
        if (result & PYEXEC_RESULT_EXIT) {
            skip_wait = true;
            skip_repl = false;
        }
        if (result == PYEXEC_RESULT_EXCEPTION) {
            color = EXCEPTION;
            blinks = EXCEPTION_BLINKS;
        } else {
            color = ALL_DONE;
            blinks = ALL_DONE_BLINKS;
        }
    }
    if (!skip_wait) {
        skip_repl = wait_after_run(safe_mode, color, blinks, &situation, skip_repl, printed_status, printed_safe_mode);
    }
    // situation includes the newly-set bit on every path, plus sticky bits for how the run ended.
    // A used configuration therefore survives only if one of its own sticky options matches.
    if (next_code_configuration != nullptr && (next_code_configuration->options & situation) == 0) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    return skip_repl;
}

// boot_out.txt is rewritten only when its contents change.
void write_boot_out_if_changed(const vstr_t *capture) {
    // The extra byte leaves room for a longer file to show itself: for a capture of 100 bytes, a
    // count of 101 already proves a difference.
    size_t cap = capture->len + 1;
    char *old = static_cast<char *>(port_malloc(cap, false));
    bool same = false;
    if (old != nullptr) {
        long n = kv_vfs_read_file_prefix("/boot_out.txt", old, cap);
        same = n == long(capture->len) && memcmp(old, capture->buf, capture->len) == 0;
        port_free(old);
    }
    // If the buffer could not be allocated, same is still false and the file is written without a
    // comparison.
    if (!same) {
        kv_hal_delay_ms(1000);
        kv_vfs_write_whole_file("/boot_out.txt", capture->buf, capture->len);
        filesystem_flush();
    }
}

void run_boot_py(safe_mode_t safe_mode) {
    // This safe mode means that the interpreter's heap could not be had, so starting one here
    // would only fail again.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    start_kv(safe_mode);
    usb_set_defaults();
    if (filesystem_present() && safe_mode == SAFE_MODE_NONE) {
        supervisor_status_bar_suspend();
        static char capture_buf[512];
        vstr_t capture;
        vstr_init_fixed_buf(&capture, sizeof(capture_buf), capture_buf);
        boot_output = &capture;
        // Lifted for boot.py as well as for writing boot_out.txt, and put back only after that
        // file is written.
        filesystem_set_ignore_write_protection(true);
        kv_printf(&kv_plat_print, "");
        vstr_t id;
        char id_buf[160];
        vstr_init_fixed_buf(&id, sizeof(id_buf), id_buf);
        kv_print_t id_print = {&id,
                               [](void *d, const char *s, size_t n) { vstr_add_strn(static_cast<vstr_t *>(d), s, n); }};
        write_identification(&id_print);
        // The buffer is printed with %s below, which needs a terminating NUL.
        vstr_add_byte(&id, '\0');
        kv_printf(&kv_plat_print, "%s\nBoard ID:%s\n", id.buf, kv_board_id);
        uint8_t uid[32];
        common_hal_mcu_processor_get_uid(uid);
        kv_cprintf(&kv_plat_print, KV_ERROR_TEXT("UID:"));
        for (uint8_t b : uid) {
            kv_cprintf(&kv_plat_print, KV_ERROR_TEXT("%02X"), b);
        }
        kv_printf(&kv_plat_print, "\n");
        maybe_run_list(boot_files, count_of(boot_files));
        // Text already captured is kept even if boot_output was set to null during the run.
        bool captured = boot_output != nullptr || capture.len > 0;
        boot_output = nullptr;
        supervisor_status_bar_resume();
        if (captured) {
            write_boot_out_if_changed(&capture);
        }
        filesystem_set_ignore_write_protection(false);
    }
    // Needed even when no boot file ran, because start_kv has already created an interpreter.
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = KV_OBJ_NULL;
}

int run_repl(safe_mode_t safe_mode) {
    filesystem_flush();
    start_kv(safe_mode);
    // Without this, saving a file would end the REPL session. The matching resume comes after the
    // teardown.
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
    if (safe_mode == SAFE_MODE_NONE) {
        maybe_run_list(repl_files, count_of(repl_files));
    }
    status_led_init();
    new_status_color(REPL_RUNNING);
    status_led_deinit();
    int exit_code;
    // The raw REPL is meant to be driven by a program, so status bar updates are kept out of its
    // output.
    if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
        supervisor_status_bar_suspend();
        exit_code = pyexec_raw_repl();
        supervisor_status_bar_resume();
    } else {
        _current_executing_filename = "REPL";
        supervisor_status_bar_update();
        exit_code = pyexec_friendly_repl();
        _current_executing_filename = nullptr;
        supervisor_status_bar_update();
    }
    // The sentinel keeps the traceback of the last code run available after a REPL session.
    cleanup_after_vm(KV_OBJ_SENTINEL);
    status_led_init();
    new_status_color(BLACK);
    status_led_deinit();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
    return exit_code;
}

}  // namespace

// --- Interfaces used elsewhere -------------------------------------------------

bool vm_is_running() {
    return _vm_is_running;
}

const char *supervisor_get_previous_traceback() {
    return prev_traceback_string;
}

supervisor_next_code_info_t *supervisor_get_next_code_configuration() {
    return next_code_configuration;
}

// Takes ownership of info, which must be null or a port heap block. It must not be the
// configuration already set, because that one is freed first.
void supervisor_set_next_code_configuration(supervisor_next_code_info_t *info) {
    port_free(next_code_configuration);
    next_code_configuration = info;
}

void supervisor_execution_status() {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else if ((_exec_result.return_code & PYEXEC_RESULT_EXCEPTION) && _exec_result.exception_line > 0 &&
               _exec_result.exception != KV_OBJ_NULL) {
        kv_print_t serial_print = {nullptr, [](void *, const char *s, size_t n) { serial_write_substring(s, n); }};
        kv_printf(&serial_print, "%d@%s %q", _exec_result.exception_line, _exec_result.exception_filename,
                  kv_obj_get_type(_exec_result.exception)->name);
    } else {
        serial_write_compressed(KV_ERROR_TEXT("Done"));
    }
}

void supervisor_write_identification(const kv_print_t *print) {
    write_identification(print);
}

// Brings the board up once, then alternates between code.py and the REPL. It returns only when the
// REPL gives a nonzero code with neither the exit nor the reload bit.
int ostrel_main() {
    safe_mode_t safe_mode = port_init();
    port_heap_init();
    serial_early_init();
    serial_write("\x1b[2K\x1b[0G");
    if (safe_mode == SAFE_MODE_NONE) {
        safe_mode = wait_for_safe_mode_reset();
    }
    supervisor_status_bar_init();
    // Formatting is allowed only in a normal start, so a safe mode start never creates a file
    // system over what is on the drive. A failure here replaces any earlier safe mode reason.
    if (!filesystem_init(safe_mode == SAFE_MODE_NONE, false)) {
        safe_mode = SAFE_MODE_NO_OSTREL;
    }
    set_safe_mode(safe_mode);
    _safe_mode_at_start = safe_mode;
    reset_port();
    common_hal_displayio_auto_primary_display();
    serial_write("\x1b[2K\x1b[0G");
    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (safe_mode == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);
    // USB defaults are set inside this call before boot.py runs, and USB starts only after it, so
    // changes made by boot.py are in place by then.
    run_boot_py(safe_mode);
    usb_init();
    serial_init();
    supervisor_status_bar_request_update(true);

    // Starting with the exit code makes the first pass run code.py as if a REPL had just been
    // left; first_run only suppresses the soft reboot message.
    int exit_code = PYEXEC_RESULT_EXIT;
    bool skip_repl = true;
    bool first_run = true;
    for (;;) {
        if (exit_code & (PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD)) {
            if (!first_run) {
                serial_write_compressed(KV_ERROR_TEXT("soft reboot\n"));
            }
            first_run = false;
            // A soft reboot from the raw REPL goes back to it without running code.py, since the
            // mode outlives the interpreter.
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(safe_mode);
            }
        } else if (exit_code != 0) {
            break;
        }
        if (skip_repl) {
            // exit_code is unchanged here, so the next pass runs code.py again.
            continue;
        }
        exit_code = run_repl(safe_mode);
        // A REPL result of 0 means that only the flavour changed. The next pass then skips the
        // code run, and this value sends it into the other REPL.
        skip_repl = false;
    }
    return 0;
}
