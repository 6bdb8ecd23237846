// exec, eval and compile.
#include "py/lexer.h"
#include "py/objfun.h"
#include "py/runtime.h"

// What compile() returns: a module function that runs only when passed to
// exec or eval.
struct kv_obj_code_t {
    kv_obj_base_t base;
    kv_obj_t module_fun;
};

static void code_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    // Only the object's address is printed, so two code objects compiled from the same text still
    // print differently while both are alive.
    kv_printf(print, "<code object at %p>", KV_OBJ_TO_PTR(self_in));
}

extern const kv_obj_fun_builtin_var_t kv_builtin_compile_obj;
extern const kv_obj_fun_builtin_var_t kv_builtin_eval_obj;
extern const kv_obj_fun_builtin_var_t kv_builtin_exec_obj;

KV_DEFINE_CONST_OBJ_TYPE(kv_type_code, KV_QSTR_code, KV_TYPE_FLAG_NONE, print, code_print);

namespace {
struct context_restore_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node
    kv_obj_dict_t *old_globals;
    kv_obj_dict_t *old_locals;
};
}  // namespace

// Receives the address of the node, which equals the address of the whole record because node is
// its first member; moving node would make this cast read the wrong fields.
static void restore_context(void *ctx) {
    context_restore_t *r = static_cast<context_restore_t *>(ctx);
    kv_globals_set(r->old_globals);
    kv_locals_set(r->old_locals);
}

// Runs the stored function with the given dicts as the current globals and locals. The callback
// puts the caller's dicts back on both ways out: the pop with true runs it after a normal return,
// and a raise runs it while unwinding.
static kv_obj_t code_execute(kv_obj_code_t *self, kv_obj_dict_t *globals, kv_obj_dict_t *locals) {
    context_restore_t restore;
    // The old dicts are saved before the callback is registered, since the callback reads them as
    // soon as anything raises.
    restore.old_globals = kv_globals_get();
    restore.old_locals = kv_locals_get();
    nlr_push_jump_callback(&restore.node, restore_context);
    kv_globals_set(globals);
    kv_locals_set(locals);
    // The code's module names the globals it runs in.
    kv_obj_t fun = self->module_fun;
    if (kv_obj_is_type(fun, &kv_type_fun_bc)) {
        kv_obj_fun_bc_t *fun_bc = KV_OBJ_TO_PTR<kv_obj_fun_bc_t>(fun);
        // The function reads its globals through its module context, so setting the current
        // globals alone would not reach it. compile() passed no dict, which is why the context is
        // filled in here, at run time.
        const_cast<kv_module_context_t *>(fun_bc->context)->module.globals = globals;
    }
    kv_obj_t ret = kv_call_function_0(fun);
    nlr_pop_jump_callback(true);
    return ret;
}

// compile(source, filename, mode[, flags[, dont_inherit[, optimize]]])
static kv_obj_t kv_builtin_compile(size_t n_args, const kv_obj_t *args) {
    (void)n_args;
    if (!kv_obj_is_str_or_bytes(args[0])) {
        kv_raise_TypeError(KV_ERROR_TEXT("compile() arg 1 must be a string or bytes"));
    }
    size_t len;
    const char *source = kv_obj_str_get_data(args[0], &len);
    qstr filename = KV_OBJ_QSTR_VALUE(kv_obj_str_intern_checked(args[1]));
    qstr mode = KV_OBJ_QSTR_VALUE(kv_obj_str_intern_checked(args[2]));
    kv_parse_input_kind_t kind;
    if (mode == KV_QSTR_exec) {
        kind = KV_PARSE_FILE_INPUT;
    } else if (mode == KV_QSTR_eval) {
        kind = KV_PARSE_EVAL_INPUT;
    } else if (mode == KV_QSTR_single) {
        kind = KV_PARSE_SINGLE_INPUT;
    } else {
        kv_raise_ValueError(KV_ERROR_TEXT("bad compile mode"));
    }
    kv_obj_code_t *code = kv_obj_malloc<kv_obj_code_t>(&kv_type_code);
    kv_lexer_t *lex = kv_lexer_new_from_str_len(filename, source, len, 0);
    // With null dicts the call hands back the module function instead of running it; code_execute
    // calls it later with the dicts of that moment.
    code->module_fun = kv_parse_compile_execute(lex, kind, nullptr, nullptr);
    return KV_OBJ_FROM_PTR(code);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_compile_obj, 3, 6, kv_builtin_compile);

static kv_obj_t eval_exec_helper(size_t n_args, const kv_obj_t *args, kv_parse_input_kind_t kind) {
    // Without dict arguments the code runs in the caller's own scope. None counts as an argument
    // left out, so a None in either place keeps the value set so far.
    kv_obj_dict_t *globals = kv_globals_get();
    kv_obj_dict_t *locals = kv_locals_get();
    for (size_t i = 1; i < n_args; i++) {
        if (args[i] == kv_const_none) {
            continue;
        }
        if (!kv_obj_is_dict_or_ordereddict(args[i])) {
            kv_raise_TypeError(i == 1 ? KV_ERROR_TEXT("globals must be a dict")
                                      : KV_ERROR_TEXT("locals must be a dict"));
        }
        // A globals dict also becomes the locals until a third argument replaces it: exec(s, g)
        // runs with g as both, exec(s, g, d) with g and d, and exec(s, None, d) with the current
        // globals and d.
        locals = KV_OBJ_TO_PTR<kv_obj_dict_t>(args[i]);
        if (i == 1) {
            globals = locals;
        }
    }
    if (kv_obj_is_type(args[0], &kv_type_code)) {
        // A code object already has its input kind fixed by compile(), so kind is not looked at on
        // this path.
        return code_execute(KV_OBJ_TO_PTR<kv_obj_code_t>(args[0]), globals, locals);
    }
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[0], &bufinfo, KV_BUFFER_READ);
    kv_lexer_t *lex =
        kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, static_cast<const char *>(bufinfo.buf), bufinfo.len, 0);
    return kv_parse_compile_execute(lex, kind, globals, locals);
}

static kv_obj_t kv_builtin_eval(size_t n_args, const kv_obj_t *args) {
    return eval_exec_helper(n_args, args, KV_PARSE_EVAL_INPUT);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_eval_obj, 1, 3, kv_builtin_eval);

static kv_obj_t kv_builtin_exec(size_t n_args, const kv_obj_t *args) {
    // The result is dropped, so exec returns None even for a code object that was compiled in eval
    // mode.
    eval_exec_helper(n_args, args, KV_PARSE_FILE_INPUT);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_exec_obj, 1, 3, kv_builtin_exec);
