// The warnings module: warn and simplefilter.
#include "shared-bindings/warnings/__init__.h"

#include "py/objexcept.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Only validates its arguments and passes them on; the current filter is not looked at here. The
// category is checked before the message, so a call with both wrong reports the category.
kv_obj_t warnings_warn(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_message, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_category, KV_ARG_OBJ, {.u_obj = KV_OBJ_FROM_PTR(&kv_type_Warning)}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, vals);
    kv_obj_t category = vals[ARG_category].u_obj;
    // The order matters: the subclass test works on type objects, so an instance or other value
    // must be turned away first by the short circuit.
    if (!kv_obj_is_type(category, &kv_type_type) ||
        !kv_obj_is_subclass_fast(category, KV_OBJ_FROM_PTR(&kv_type_Warning))) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be a subclass of %q"), (qstr)KV_QSTR_category,
                                (qstr)KV_QSTR_Warning);
    }
    // A Warning instance is not accepted as the message, unlike in CPython.
    if (!kv_obj_is_str(vals[ARG_message].u_obj)) {
        kv_raise_TypeError(KV_ERROR_TEXT("message must be a str"));
    }
    common_hal_warnings_warn(vals[ARG_message].u_obj, KV_OBJ_TO_PTR<const kv_obj_type_t>(category));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 1, warnings_warn);

// Takes the action alone, so the setting covers all categories at once.
kv_obj_t warnings_simplefilter(kv_obj_t action_in) {
    if (!kv_obj_is_str(action_in)) {
        kv_raise_TypeError(KV_ERROR_TEXT("action must be a str"));
    }
    const char *action = kv_obj_str_get_str(action_in);
    // Names are compared exactly, with case.
    if (strcmp(action, "error") == 0) {
        common_hal_warnings_set_action(WARNINGS_ERROR);
    } else if (strcmp(action, "ignore") == 0) {
        common_hal_warnings_set_action(WARNINGS_IGNORE);
    } else if (strcmp(action, "always") == 0) {
        common_hal_warnings_set_action(WARNINGS_ALWAYS);
    } else {
        // Other names, including CPython's "default", "module" and "once", end here with a
        // ValueError that has no text, and the filter keeps its earlier setting.
        kv_raise_type(&kv_type_ValueError);
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

const kv_rom_map_elem_t warnings_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_warnings)},
    {KV_ROM_QSTR(KV_QSTR_warn), KV_ROM_PTR(&warnings_warn_obj)},
    {KV_ROM_QSTR(KV_QSTR_simplefilter), KV_ROM_PTR(&warnings_simplefilter_obj)},
};
KV_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

}  // namespace

// Gives the module object external linkage, which a const lacks by default in C++.
extern const kv_obj_module_t kv_module_warnings;
const kv_obj_module_t kv_module_warnings = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&warnings_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_warnings, kv_module_warnings);
