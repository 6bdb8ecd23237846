// The runtime core: names, attributes, operators, calls, iteration,
// unpacking, import, raising and argument parsing. Every failure is a
// Python exception raised by non-local return.
#pragma once

#include "py/kvport.h"
#include "py/kvprint.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/smallint.h"
#include "py/state.h"

// Declares the calls for running Python code and working with its objects, with inline helpers for
// pending work, argument counts and the end of an iteration. A function with keywords describes
// its parameters in kv_arg_t entries, and the parsers deliver kv_arg_val_t results through
// out_vals. Two values travel through the thread state: the pending exception that
// kv_handle_pending tests, and the value left by kv_make_stop_iteration. Errors leave through
// functions marked KV_NORETURN, whereas kv_iternext reports an exhausted iterator by an ordinary
// KV_OBJ_NULL.
enum kv_handle_pending_behaviour_t {
    KV_HANDLE_PENDING_CALLBACKS_ONLY = 0,
    KV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    KV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 2,
};

// Argument descriptors for functions that take keywords.
enum : uint16_t {
    // The kinds are numbers, not bits: KV_ARG_OBJ has the bits of both KV_ARG_BOOL and KV_ARG_INT,
    // so a kind must be masked out and compared whole. For flags 0x103, masking with 0x0ff gives
    // 3, an object, and the remaining 0x100 makes it required.
    KV_ARG_BOOL = 0x001,
    KV_ARG_INT = 0x002,
    KV_ARG_OBJ = 0x003,
    KV_ARG_KIND_MASK = 0x0ff,
    // The options lie above the kind mask and combine with a kind by or: a required, keyword-only
    // integer is 0x100 | 0x200 | 0x002 = 0x302.
    KV_ARG_REQUIRED = 0x100,
    KV_ARG_KW_ONLY = 0x200,
};

// Nothing in the union tells which member was stored, so read the one that matches the kind in the
// descriptor's flags.
union kv_arg_val_t {
    bool u_bool;
    kv_int_t u_int;
    kv_obj_t u_obj;
    kv_obj_t u_rom_obj;
};

struct kv_arg_t {
    uint16_t qst;
    uint16_t flags;
    kv_arg_val_t defval;
};

// Sources for kv_parse_compile_execute (and the compiler).
enum kv_parse_input_kind_t {
    // These follow the start symbols of Python's grammar: one interactive statement, a whole file,
    // or a single expression.
    KV_PARSE_SINGLE_INPUT,
    KV_PARSE_FILE_INPUT,
    KV_PARSE_EVAL_INPUT,
};

void kv_init();
void kv_deinit();

void kv_sched_keyboard_interrupt();
void kv_handle_pending_internal(kv_handle_pending_behaviour_t behavior);
// Runs queued background work and raises a pending exception, if any.
static inline void kv_handle_pending(bool raise_exc) {
    // The slot is tested inline so that the full handler is entered only when an exception is
    // waiting; otherwise just the background check runs.
    if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL) {
        // Passing false selects the clearing mode, not the callbacks-only one. Code that wants the
        // callbacks alone must call kv_handle_pending_internal itself.
        kv_handle_pending_internal(raise_exc ? KV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS
                                             : KV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    } else {
        kv_background_run_if_due();
    }
}

// Argument checking and parsing.
void kv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
static inline void kv_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    // Packs the limits and the keyword flag into one signature word, so both forms share a single
    // check. A function of exactly two arguments passes 2 for both n_args_min and n_args_max.
    kv_arg_check_num_sig(n_args, n_kw, KV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw));
}
void kv_arg_parse_all(size_t n_pos, const kv_obj_t *pos, kv_map_t *kws, size_t n_allowed, const kv_arg_t *allowed,
                      kv_arg_val_t *out_vals);
void kv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const kv_obj_t *args, size_t n_allowed,
                               const kv_arg_t *allowed, kv_arg_val_t *out_vals);
KV_NORETURN void kv_arg_error_terse_mismatch();
KV_NORETURN void kv_arg_error_unimpl_kw();
KV_NORETURN void kv_arg_error_invalid(qstr arg_name);
// The validators return a value rather than a status, so a check can stand inside an expression; a
// rejected value never reaches the code after the call.
kv_int_t kv_arg_validate_int_min(kv_int_t i, kv_int_t min, qstr arg_name);
kv_int_t kv_arg_validate_int_range(kv_int_t i, kv_int_t min, kv_int_t max, qstr arg_name);
kv_int_t kv_arg_validate_index_range(kv_int_t index, kv_int_t min, kv_int_t max, qstr arg_name);
kv_uint_t kv_arg_validate_length(kv_uint_t length, kv_uint_t required_length, qstr arg_name);
kv_uint_t kv_arg_validate_length_min(kv_uint_t length, kv_uint_t min, qstr arg_name);
kv_obj_t kv_arg_validate_type(kv_obj_t obj, const kv_obj_type_t *type, qstr arg_name);
kv_obj_t kv_arg_validate_type_or_none(kv_obj_t obj, const kv_obj_type_t *type, qstr arg_name);
kv_int_t kv_arg_validate_type_int(kv_obj_t obj, qstr arg_name);
kv_float_t kv_arg_validate_type_float(kv_obj_t obj, qstr arg_name);
kv_float_t kv_arg_validate_obj_float_non_negative(kv_obj_t float_in, kv_float_t default_for_null, qstr arg_name);

// Names.
kv_obj_t kv_load_name(qstr qst);
kv_obj_t kv_load_global(qstr qst);
kv_obj_t kv_load_build_class();
void kv_store_name(qstr qst, kv_obj_t obj);
void kv_store_global(qstr qst, kv_obj_t obj);
void kv_delete_name(qstr qst);
void kv_delete_global(qstr qst);

// Operators.
kv_obj_t kv_unary_op(kv_unary_op_t op, kv_obj_t arg);
kv_obj_t kv_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs);

// Calls.
kv_obj_t kv_call_function_0(kv_obj_t fun);
kv_obj_t kv_call_function_1(kv_obj_t fun, kv_obj_t arg);
kv_obj_t kv_call_function_2(kv_obj_t fun, kv_obj_t arg1, kv_obj_t arg2);
kv_obj_t kv_call_function_n_kw(kv_obj_t fun, size_t n_args, size_t n_kw, const kv_obj_t *args);
kv_obj_t kv_call_method_n_kw(size_t n_args, size_t n_kw, const kv_obj_t *args);
kv_obj_t kv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const kv_obj_t *args);
kv_obj_t kv_call_method_self_n_kw(kv_obj_t meth, kv_obj_t self, size_t n_args, size_t n_kw, const kv_obj_t *args);
kv_obj_t kv_call_function_1_protected(kv_obj_t fun, kv_obj_t arg);
kv_obj_t kv_call_function_2_protected(kv_obj_t fun, kv_obj_t arg1, kv_obj_t arg2);

// Argument arrays prepared for a call with star and double-star arguments.
// args lives on the Python stack; the caller frees it with kv_pystack_free.
struct kv_call_args_t {
    kv_obj_t fun;
    size_t n_args, n_kw, n_alloc;
    kv_obj_t *args;
};
void kv_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const kv_obj_t *args, kv_call_args_t *out_args);

// Sequence unpacking.
void kv_unpack_sequence(kv_obj_t seq, size_t num, kv_obj_t *items);
void kv_unpack_ex(kv_obj_t seq, size_t num, kv_obj_t *items);

// Attributes.
kv_obj_t kv_store_map(kv_obj_t map, kv_obj_t key, kv_obj_t value);
kv_obj_t kv_load_attr(kv_obj_t base, qstr attr);
void kv_convert_member_lookup(kv_obj_t obj, const kv_obj_type_t *type, kv_obj_t member, kv_obj_t *dest);
void kv_load_method(kv_obj_t base, qstr attr, kv_obj_t *dest);
void kv_load_method_maybe(kv_obj_t base, qstr attr, kv_obj_t *dest);
void kv_load_method_protected(kv_obj_t obj, qstr attr, kv_obj_t *dest, bool catch_all_exc);
void kv_load_super_method(qstr attr, kv_obj_t *dest);
void kv_store_attr(kv_obj_t base, qstr attr, kv_obj_t val);

// Iteration. kv_iternext returns KV_OBJ_NULL (not StopIteration) at the end.
kv_obj_t kv_getiter(kv_obj_t o, kv_obj_iter_buf_t *iter_buf);
kv_obj_t kv_iternext_allow_raise(kv_obj_t o);
kv_obj_t kv_iternext(kv_obj_t o);

// Tells how a kv_resume call ended. An exception is one of the returned outcomes, so the caller
// must look at the kind before it treats *ret_val as a result.
enum kv_vm_return_kind_t {
    KV_VM_RETURN_NORMAL,
    KV_VM_RETURN_YIELD,
    KV_VM_RETURN_EXCEPTION,
};
kv_vm_return_kind_t kv_resume(kv_obj_t self_in, kv_obj_t send_value, kv_obj_t throw_value, kv_obj_t *ret_val);

// Lets an iterator finish with a value without raising: the value is parked in the thread state
// and the returned KV_OBJ_NULL marks the end, so an iterator can return this call's result
// directly.
static inline kv_obj_t kv_make_stop_iteration(kv_obj_t o) {
    // The thread state has one slot for this, so a later call overwrites the value: after 5 and
    // then 7, only 7 can be read.
    KV_STATE_THREAD(stop_iteration_arg) = o;
    return KV_OBJ_NULL;
}

// Import.
kv_obj_t kv_import_name(qstr name, kv_obj_t fromlist, kv_obj_t level);
kv_obj_t kv_import_from(kv_obj_t module, qstr name);
void kv_import_all(kv_obj_t module);
kv_obj_t kv_builtin___import__(size_t n_args, const kv_obj_t *args);
extern const kv_obj_fun_builtin_var_t kv_builtin_open_obj;

// Declared by name only, because this header just passes a pointer to it; code that looks inside
// needs the full definition.
struct kv_lexer_t;
kv_obj_t kv_parse_compile_execute(kv_lexer_t *lex, kv_parse_input_kind_t parse_input_kind, kv_obj_dict_t *globals,
                                  kv_obj_dict_t *locals);

// Raising.
kv_obj_t kv_make_raise_obj(kv_obj_t o);
KV_NORETURN void kv_raise_type(const kv_obj_type_t *exc_type);
KV_NORETURN void kv_raise_msg(const kv_obj_type_t *exc_type, kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_msg_varg(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_msg_vlist(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, va_list argptr);
// Takes an ordinary C string rather than the kv_rom_error_text_t of its neighbours, so it suits
// text put together at run time.
KV_NORETURN void kv_raise_msg_str(const kv_obj_type_t *exc_type, const char *msg);
KV_NORETURN void kv_raise_type_arg(const kv_obj_type_t *exc_type, kv_obj_t arg);
KV_NORETURN void kv_raise_ValueError(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_ValueError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_TypeError(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_TypeError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_AttributeError(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_AttributeError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_RuntimeError(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_RuntimeError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_IndexError(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_IndexError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_NotImplementedError(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_NotImplementedError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_OverflowError_varg(kv_rom_error_text_t fmt, ...);
KV_NORETURN void kv_raise_StopIteration(kv_obj_t arg);
KV_NORETURN void kv_raise_TypeError_int_conversion(kv_obj_t arg);
KV_NORETURN void kv_raise_OSError(int errno_);
KV_NORETURN void kv_raise_OSError_msg(kv_rom_error_text_t msg);
KV_NORETURN void kv_raise_OSError_errno_str(int errno_, kv_obj_t str);
KV_NORETURN void kv_raise_ZeroDivisionError();
KV_NORETURN void kv_raise_recursion_depth();

// Built-in functions and modules used across the core.
extern const kv_obj_fun_builtin_var_t kv_builtin___build_class___obj;
extern const kv_obj_fun_builtin_var_t kv_builtin___import___obj;
extern const kv_obj_fun_builtin_fixed_t kv_builtin_next_obj;
extern const kv_obj_fun_builtin_var_t kv_builtin_print_obj;
extern const kv_obj_fun_builtin_fixed_t kv_builtin_repr_obj;
extern const kv_obj_fun_builtin_fixed_t kv_builtin_len_obj;
extern const kv_obj_fun_builtin_fixed_t kv_builtin_hash_obj;
extern const kv_obj_module_t kv_module_builtins;
extern const kv_obj_module_t kv_module_sys;
extern const kv_obj_dict_t kv_module_builtins_globals;
// Built-in module lookup: the module object, or KV_OBJ_NULL.
// extensible: the table of modules that files on the drive may replace.
kv_obj_t kv_module_get_builtin(qstr module_name, bool extensible = false);
kv_obj_t kv_module_get_loaded_or_builtin(qstr module_name);
// The first parameter hides the type of the same name for the rest of this declaration, so a later
// parameter here could not use that type.
void kv_module_register(qstr qstr, kv_obj_t module);
