// The file runner: compile and run source text under an exception handler
// and turn the way it ended into a result code.
#include "shared/runtime/pyexec.h"

#include "extmod/vfs.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/kvprint.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

// The line and file name start at their "none" values, so an exc that is not an exception
// instance, or one without a traceback, leaves -1 and an empty name in result.
static void record_exception(pyexec_result_t *result, kv_obj_t exc) {
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    result->exception_filename[32] = '\0';
    if (!kv_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    kv_obj_exception_get_traceback(exc, &n, &values);
    // An entry takes three values, with the file name at index 0 and the line at index 1; an empty
    // traceback has n == 0 and keeps the defaults.
    if (n >= 3) {
        result->exception_line = (int)values[1];
        const char *file = qstr_str(values[0]);
        // strncpy writes no terminator when the name has 32 bytes or more: a 40-byte name keeps
        // its first 32 bytes and relies on the NUL at index 32.
        strncpy(result->exception_filename, file, 32);
        result->exception_filename[32] = '\0';
    }
}

// The exit status of a SystemExit: None is 0, an integer its value, anything
// else is printed and gives 1.
static int system_exit_status(kv_obj_t exc) {
    kv_obj_t val = kv_obj_exception_get_value(exc);
    if (val == kv_const_none) {
        return 0;
    }
    if (kv_obj_is_int(val)) {
        return (int)kv_obj_int_get_truncated(val);
    }
    kv_obj_print_helper(&kv_plat_print, val, PRINT_STR);
    kv_print_str(&kv_plat_print, "\n");
    return 1;
}

int parse_compile_execute(const void *source, kv_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    int ret;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_lexer_t *lex;
        if (exec_flags & PYEXEC_FLAG_SOURCE_IS_VSTR) {
            const vstr_t *vstr = static_cast<const vstr_t *>(source);
            lex = kv_lexer_new_from_str_len(KV_QSTR__lt_stdin_gt_, vstr->buf, vstr->len, 0);
        } else if (exec_flags & PYEXEC_FLAG_SOURCE_IS_READER) {
            lex = kv_lexer_new(KV_QSTR__lt_stdin_gt_, *static_cast<const kv_reader_t *>(source));
        } else if (exec_flags & PYEXEC_FLAG_SOURCE_IS_FILENAME) {
            lex = kv_lexer_new_from_file(qstr_from_str(static_cast<const char *>(source)));
        } else {
            lex = static_cast<kv_lexer_t *>(const_cast<void *>(source));
        }
        qstr source_name = lex->source_name;
        if (input_kind == KV_PARSE_FILE_INPUT) {
            kv_store_global(KV_QSTR___file__, KV_OBJ_NEW_QSTR(source_name));
        }
        kv_parse_tree_t parse_tree = kv_parse(lex, input_kind);
        kv_obj_t module_fun = kv_compile(&parse_tree, source_name, (exec_flags & PYEXEC_FLAG_IS_REPL) != 0);
        if (input_kind == KV_PARSE_FILE_INPUT) {
            gc_collect();
        }
        if (!(exec_flags & PYEXEC_FLAG_NO_INTERRUPT)) {
            kv_hal_set_interrupt_char(3);
        }
        kv_call_function_0(module_fun);
        kv_hal_set_interrupt_char(-1);
        // A keyboard interrupt that arrived at the very end is raised now.
        kv_handle_pending(true);
        nlr_pop();
        ret = 0;
        if (exec_flags & PYEXEC_FLAG_PRINT_EOF) {
            kv_hal_stdout_tx_strn("\x04", 1);
        }
        if (result != nullptr) {
            result->return_code = 0;
            result->exception = KV_OBJ_NULL;
            result->exception_line = -1;
            result->exception_filename[0] = '\0';
        }
    } else {
        kv_obj_t exc = KV_OBJ_FROM_PTR(nlr.ret_val);
        kv_hal_set_interrupt_char(-1);
        kv_handle_pending(false);
        if ((exec_flags & PYEXEC_FLAG_SOURCE_IS_READER) && source != nullptr) {
            const kv_reader_t *reader = static_cast<const kv_reader_t *>(source);
            reader->close(reader->data);
        }
        if (exec_flags & PYEXEC_FLAG_PRINT_EOF) {
            kv_hal_stdout_tx_strn("\x04", 1);
        }
        if (exc == KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_reload_exception))) {
            ret = PYEXEC_RESULT_RELOAD;
        } else if (kv_obj_is_exception_instance(exc) &&
                   kv_obj_exception_match(exc, KV_OBJ_FROM_PTR(&kv_type_SystemExit))) {
            ret = PYEXEC_RESULT_EXIT | (system_exit_status(exc) & 0xff);
        } else {
            kv_obj_print_exception(&kv_plat_err_print, exc);
            ret = PYEXEC_RESULT_EXCEPTION;
        }
        if (result != nullptr) {
            result->return_code = ret;
            record_exception(result, exc);
        }
    }
    if (exec_flags & PYEXEC_FLAG_PRINT_EOF) {
        kv_hal_stdout_tx_strn("\x04", 1);
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, KV_PARSE_FILE_INPUT, PYEXEC_FLAG_SOURCE_IS_FILENAME, result);
}

int pyexec_str(const char *src, pyexec_result_t *result) {
    kv_lexer_t *lex;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, src, strlen(src), 0);
        nlr_pop();
    } else {
        // Not even the lexer could be made (out of memory).
        kv_obj_t exc = KV_OBJ_FROM_PTR(nlr.ret_val);
        kv_obj_print_exception(&kv_plat_err_print, exc);
        if (result != nullptr) {
            result->return_code = PYEXEC_RESULT_EXCEPTION;
            record_exception(result, exc);
        }
        return PYEXEC_RESULT_EXCEPTION;
    }
    return parse_compile_execute(lex, KV_PARSE_FILE_INPUT, 0, result);
}

// ---------------------------------------------------------------------------
// The REPLs.

#include "shared/readline/readline.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/main.h"

extern "C++" int readline(vstr_t *line, const char *prompt);
bool kv_repl_continue_with_input(const char *input);

static void write_str(const char *s) {
    kv_hal_stdout_tx_str(s);
}

static void write_banner() {
    write_str("\r\n");
    supervisor_write_identification(&kv_plat_print);
    write_str("\r\n");
}

// Paste mode: raw bytes until Ctrl-D runs them or Ctrl-C abandons them.
static int paste_mode(vstr_t *line) {
    write_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    for (;;) {
        int c = kv_hal_stdin_rx_chr();
        if (c == 3) {
            write_str("\r\n");
            return -1;
        }
        if (c == 4) {
            write_str("\r\n");
            return parse_compile_execute(line, KV_PARSE_FILE_INPUT,
                                         PYEXEC_FLAG_ALLOW_DEBUGGING | PYEXEC_FLAG_IS_REPL | PYEXEC_FLAG_SOURCE_IS_VSTR,
                                         nullptr);
        }
        vstr_add_byte(line, byte(c));
        if (c == '\r') {
            write_str("\r\n=== ");
        } else {
            char ch = char(c);
            kv_hal_stdout_tx_strn(&ch, 1);
        }
    }
}

// Reads "... " lines onto line while the statement needs more; false when
// the user abandons it (Ctrl-C). Kept apart from the REPL loop so that no
// local of that loop is live across this non-local return.
static bool read_continuation_lines(vstr_t *line) {
    while (kv_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int r;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            r = readline(line, "... ");
            nlr_pop();
        } else {
            kv_handle_pending(false);
            write_str("\r\n");
            kv_obj_print_exception(&kv_plat_print, KV_OBJ_FROM_PTR(nlr.ret_val));
            r = 3;
        }
        if (r == 3) {
            write_str("\r\n");
            return false;
        }
        if (r == 4) {
            break;
        }
    }
    return true;
}

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        write_banner();
        for (;;) {
            if (KV_STATE_THREAD(gc_lock_depth) != 0) {
                KV_STATE_THREAD(gc_lock_depth) = 0;
            }
            vstr_reset(&line);
            int ret;
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                ret = readline(&line, ">>> ");
                nlr_pop();
            } else {
                kv_handle_pending(false);
                write_str("\r\n");
                kv_obj_print_exception(&kv_plat_print, KV_OBJ_FROM_PTR(nlr.ret_val));
                ret = 0;
            }
            if (ret == 1) {
                write_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                return 0;
            }
            if (ret == 2) {
                write_str("\r\n");
                break;  // the banner again
            }
            if (ret == 3) {
                write_str("\r\n");
                continue;
            }
            if (ret == 4) {
                write_str("\r\n");
                vstr_clear(&line);
                return PYEXEC_RESULT_EXIT;
            }
            int result;
            if (ret == 5) {
                result = paste_mode(&line);
                if (result < 0) {
                    continue;
                }
            } else {
                if (line.len == 0) {
                    continue;
                }
                if (!read_continuation_lines(&line)) {
                    continue;
                }
                result = parse_compile_execute(
                    &line, KV_PARSE_SINGLE_INPUT,
                    PYEXEC_FLAG_ALLOW_DEBUGGING | PYEXEC_FLAG_IS_REPL | PYEXEC_FLAG_SOURCE_IS_VSTR, nullptr);
            }
            if (result & (PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD)) {
                return result;
            }
        }
    }
}

// --- Raw REPL and raw-paste mode ----------------------------------------------

struct kv_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

static kv_uint_t stdin_reader_readbyte(void *data) {
    kv_reader_stdin_t *r = static_cast<kv_reader_stdin_t *>(data);
    if (r->eof) {
        return KV_READER_EOF;
    }
    int c = kv_hal_stdin_rx_chr();
    if (c == 4) {
        r->eof = true;
        kv_hal_stdout_tx_strn("\x04", 1);
        return KV_READER_EOF;
    }
    if (c == 3) {
        r->eof = true;
        kv_hal_stdout_tx_strn("\x04", 1);
        kv_obj_exception_t *exc = &KV_STATE_VM(kv_kbd_exception);
        exc->traceback = const_cast<kv_obj_traceback_t *>(&kv_const_empty_traceback_obj);
        nlr_raise(KV_OBJ_FROM_PTR(exc));
    }
    if (--r->window_remain == 0) {
        kv_hal_stdout_tx_strn("\x01", 1);
        r->window_remain = r->window_max;
    }
    return kv_uint_t(c);
}

static void stdin_reader_close(void *data) {
    kv_reader_stdin_t *r = static_cast<kv_reader_stdin_t *>(data);
    if (!r->eof) {
        r->eof = true;
        kv_hal_stdout_tx_strn("\x04", 1);
        for (;;) {
            int c = kv_hal_stdin_rx_chr();
            if (c == 3 || c == 4) {
                break;
            }
        }
    }
}

static int raw_paste(void) {
    kv_hal_stdout_tx_strn("R\x01", 2);
    kv_hal_stdout_tx_strn("\x80\x00\x01", 3);
    kv_reader_stdin_t state = {false, 128, 128};
    kv_reader_t reader = {&state, stdin_reader_readbyte, stdin_reader_close};
    return parse_compile_execute(&reader, KV_PARSE_FILE_INPUT, PYEXEC_FLAG_PRINT_EOF | PYEXEC_FLAG_SOURCE_IS_READER,
                                 nullptr);
}

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        write_str("raw REPL; CTRL-B to exit\r\n");
        bool restart = false;
        while (!restart) {
            vstr_reset(&line);
            kv_hal_stdout_tx_strn(">", 1);
            for (;;) {
                int c = kv_hal_stdin_rx_chr();
                if (c == 1) {
                    if (line.len == 2 && line.buf[0] == 0x05 && line.buf[1] == 'A') {
                        int ret = raw_paste();
                        if (ret & PYEXEC_RESULT_EXIT) {
                            return ret;
                        }
                        break;  // a fresh prompt
                    }
                    if (line.len == 2 && line.buf[0] == 0x05) {
                        kv_hal_stdout_tx_strn("R\x00", 2);
                        break;
                    }
                    restart = true;
                    break;
                }
                if (c == 2) {
                    write_str("\r\n");
                    vstr_clear(&line);
                    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                    return 0;
                }
                if (c == 3) {
                    vstr_reset(&line);
                    continue;
                }
                if (c == 4) {
                    kv_hal_stdout_tx_strn("OK", 2);
                    if (line.len == 0) {
                        write_str("\r\n");
                        vstr_clear(&line);
                        return PYEXEC_RESULT_EXIT;
                    }
                    int ret = parse_compile_execute(&line, KV_PARSE_FILE_INPUT,
                                                    PYEXEC_FLAG_PRINT_EOF | PYEXEC_FLAG_SOURCE_IS_VSTR, nullptr);
                    if (ret & (PYEXEC_RESULT_EXIT | PYEXEC_RESULT_RELOAD)) {
                        return ret;
                    }
                    break;
                }
                vstr_add_byte(&line, byte(c));
            }
        }
    }
}
