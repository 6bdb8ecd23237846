// The getpass module: getpass(prompt=None, stream=None).
#include "shared-bindings/getpass/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Offers getpass() to Python, which reads a line from the console without echo. The wrapper
// settles the prompt, then hands it and the stream to shared_module_getpass_getpass and returns
// the str that comes back.
KV_DEFINE_STR_OBJ(default_prompt_obj, "Password: ");

kv_obj_t getpass_getpass(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_prompt, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_stream, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, vals);
    kv_obj_t prompt = vals[ARG_prompt].u_obj;
    // A missing prompt and an explicit None are the same here, since None is the default. Anything
    // else must be a str, so the callee can rely on getting one.
    if (prompt == kv_const_none) {
        prompt = KV_OBJ_FROM_PTR(&default_prompt_obj);
    } else if (!kv_obj_is_str(prompt)) {
        kv_raise_TypeError(KV_ERROR_TEXT("prompt must be a str"));
    }
    // None is passed on as it is, because the callee takes it to mean the console.
    return shared_module_getpass_getpass(prompt, vals[ARG_stream].u_obj);
}
KV_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const kv_rom_map_elem_t getpass_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_getpass)},
    {KV_ROM_QSTR(KV_QSTR_getpass), KV_ROM_PTR(&getpass_getpass_obj)},
};
KV_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_getpass;
const kv_obj_module_t kv_module_getpass = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&getpass_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_getpass, kv_module_getpass);
