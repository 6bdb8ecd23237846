// The warning filter and warn.
#include "shared-bindings/warnings/__init__.h"

#include "py/runtime.h"

warnings_action_t common_hal_warnings_get_action() {
    return KV_STATE_THREAD(warnings_action);
}

void common_hal_warnings_set_action(warnings_action_t action) {
    KV_STATE_THREAD(warnings_action) = action;
}

void common_hal_warnings_warn(kv_obj_t message, const kv_obj_type_t *category) {
    switch (KV_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            // The category may be a class written in Python: it is called.
            nlr_raise(kv_make_raise_obj(kv_call_function_1(KV_OBJ_FROM_PTR(category), message)));
        default:
            // Printed every time: there is no registry of warnings seen.
            kv_printf(&kv_plat_print, "%q: %s\n", (qstr)category->name, kv_obj_str_get_str(message));
            return;
    }
}
