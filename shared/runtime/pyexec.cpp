// The file runner: compile and run source text under an exception handler
// and turn the way it ended into a result code.
#include "shared/runtime/pyexec.h"

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/kvprint.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/compile.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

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
    if (n >= 3) {
        result->exception_line = (int)values[1];
        const char *file = qstr_str(values[0]);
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
            kv_obj_print_exception(&kv_plat_print, exc);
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
        kv_obj_print_exception(&kv_plat_print, exc);
        if (result != nullptr) {
            result->return_code = PYEXEC_RESULT_EXCEPTION;
            record_exception(result, exc);
        }
        return PYEXEC_RESULT_EXCEPTION;
    }
    return parse_compile_execute(lex, KV_PARSE_FILE_INPUT, 0, result);
}
