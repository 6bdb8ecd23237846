// The traceback module: print_exception and format_exception over the
// interpreter's own exception printer.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Turns an exception into a report, either written to a stream or returned as text. Both entry
// points parse the same argument table into an array indexed by this enum, so the enum and the
// table must keep the same order. They then hand the array to print_with_args with a printer of
// their choice. The printer reads the traceback and chain from the exception itself, so
// print_with_args changes those fields on the live object for the duration of the call.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

// The null defaults of value and tb tell an argument that was left out from an explicit None,
// which for tb means that no traceback is shown.
const kv_arg_t print_exception_args[] = {
    {KV_QSTR_exc, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_rom_obj = KV_OBJ_NULL}},
    {KV_QSTR_value, KV_ARG_OBJ, {.u_rom_obj = KV_OBJ_NULL}},
    {KV_QSTR_tb, KV_ARG_OBJ, {.u_rom_obj = KV_OBJ_NULL}},
    {KV_QSTR_limit, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
    {KV_QSTR_file, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
    {KV_QSTR_chain, KV_ARG_BOOL, {.u_bool = true}},
};
constexpr size_t N_ARGS = kv_array_size(print_exception_args);

// Prints with the traceback and chain the arguments ask for, then puts the
// exception's own traceback and chain back, also when printing raises.
void print_with_args(const kv_print_t *print, const kv_arg_val_t *args) {
    // A given value wins over exc, so the three-argument form with type, value and traceback works
    // as well as a single exception.
    kv_obj_t exc = args[ARG_value].u_obj != KV_OBJ_NULL && args[ARG_value].u_obj != kv_const_none
                       ? args[ARG_value].u_obj
                       : args[ARG_exc].u_obj;
    if (!kv_obj_is_exception_instance(exc)) {
        kv_raise_TypeError(KV_ERROR_TEXT("exception expected"));
    }
    kv_int_t limit = 0;
    bool hide_traceback = false;
    if (args[ARG_limit].u_obj != kv_const_none) {
        limit = kv_obj_get_int(args[ARG_limit].u_obj);
        // The printer also gets 0 when no limit was given, so an explicit limit of 0 needs its own
        // flag.
        hide_traceback = limit == 0;
    }
    kv_obj_t tb = args[ARG_tb].u_obj;
    kv_obj_traceback_t *replacement = nullptr;
    if (tb != KV_OBJ_NULL) {
        if (tb == kv_const_none) {
            hide_traceback = true;
        } else if (kv_obj_is_type(tb, &kv_type_traceback)) {
            replacement = KV_OBJ_TO_PTR<kv_obj_traceback_t>(tb);
        } else {
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be a traceback or None"), (qstr)KV_QSTR_tb);
        }
    }

    kv_obj_exception_t *native = kv_obj_exception_get_native(exc);
    // The argument checks that can raise all come before this point, so a wrong argument leaves
    // the exception untouched.
    kv_obj_traceback_t *const saved_traceback = native->traceback;
    const kv_obj_t saved_context = native->context;
    const kv_obj_t saved_cause = native->cause;
    // Hiding comes first: with a limit of 0, a traceback passed as tb is not shown either.
    if (hide_traceback) {
        native->traceback = const_cast<kv_obj_traceback_t *>(&kv_const_empty_traceback_obj);
    } else if (replacement != nullptr) {
        native->traceback = replacement;
    }
    if (!args[ARG_chain].u_bool) {
        native->context = KV_OBJ_NULL;
        native->cause = KV_OBJ_NULL;
    }

    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass and comes back with a nonzero result if the printing
    // raises, for instance in the stream's write. That path restores the same three fields and
    // raises the error again.
    if (nlr_push(&nlr) == 0) {
        kv_obj_print_exception_with_limit(print, exc, limit);
        nlr_pop();
        native->traceback = saved_traceback;
        native->context = saved_context;
        native->cause = saved_cause;
    } else {
        native->traceback = saved_traceback;
        native->context = saved_context;
        native->cause = saved_cause;
        nlr_jump(nlr.ret_val);
    }
}

kv_obj_t traceback_print_exception(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    kv_arg_val_t args[N_ARGS];
    kv_arg_parse_all(n_args, pos_args, kw_args, N_ARGS, print_exception_args, args);
    kv_obj_t file = args[ARG_file].u_obj;
    if (file == kv_const_none) {
        print_with_args(&kv_plat_err_print, args);  // as sys.stderr
    } else {
        kv_get_stream_raise(file, KV_STREAM_OP_WRITE);
        kv_print_t print = {KV_OBJ_TO_PTR(file), kv_stream_write_adaptor};
        print_with_args(&print, args);
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

// Sharing the argument table means the parser accepts file, so it is refused by hand here;
// file=None equals the default and passes.
kv_obj_t traceback_format_exception(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    kv_arg_val_t args[N_ARGS];
    kv_arg_parse_all(n_args, pos_args, kw_args, N_ARGS, print_exception_args, args);
    if (args[ARG_file].u_obj != kv_const_none) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("unexpected keyword argument '%q'"), (qstr)KV_QSTR_file);
    }
    vstr_t vstr;
    kv_print_t print;
    vstr_init_print(&vstr, 64, &print);
    print_with_args(&print, args);
    kv_obj_t text = kv_obj_new_str_from_vstr(&vstr);
    // The list has one string with the whole report, however many lines it spans, so its length
    // says nothing about the number of lines.
    return kv_obj_new_list(1, &text);
}
KV_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const kv_rom_map_elem_t traceback_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_traceback)},
    {KV_ROM_QSTR(KV_QSTR_format_exception), KV_ROM_PTR(&traceback_format_exception_obj)},
    {KV_ROM_QSTR(KV_QSTR_print_exception), KV_ROM_PTR(&traceback_print_exception_obj)},
};

}  // namespace

KV_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

const kv_obj_module_t kv_module_traceback = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&traceback_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_traceback, kv_module_traceback);
