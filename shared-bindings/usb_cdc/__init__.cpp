// The usb_cdc module: usb_cdc.console and usb_cdc.data (the ports made at
// the USB set-up, or None), enable() and disable() for boot.py.
#include "shared-bindings/usb_cdc/__init__.h"

#include "py/runtime.h"

namespace {

// Each call sets both interfaces: an omitted argument takes its default and not the earlier
// setting, so enable(data=True) turns console on as well.
kv_obj_t usb_cdc_enable(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_console, ARG_data };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_console, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = true}},
        {KV_QSTR_data, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args, pos, kw, 2, allowed, vals);
    // A false result means that USB has already started, so the request is refused with an
    // exception and not silently dropped.
    if (!common_hal_usb_cdc_enable(vals[ARG_console].u_bool, vals[ARG_data].u_bool)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Cannot change USB devices now"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

// Asks for neither port through the same call as enable(), so it is bound by the same timing and
// raises the same error.
kv_obj_t usb_cdc_disable() {
    if (!common_hal_usb_cdc_enable(false, false)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Cannot change USB devices now"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// console and data change at the USB set-up, so they are answered when
// asked.
kv_obj_t usb_cdc_getattr(kv_obj_t name) {
    qstr q = KV_OBJ_QSTR_VALUE(name);
    if (q == KV_QSTR_console) {
        return common_hal_usb_cdc_console();
    }
    if (q == KV_QSTR_data) {
        return common_hal_usb_cdc_data();
    }
    // A name that is neither port has to end in AttributeError, which is what hasattr() and
    // getattr() with a default rely on.
    kv_raise_msg_varg(&kv_type_AttributeError, KV_ERROR_TEXT("module '%q' has no attribute '%q'"), KV_QSTR_usb_cdc, q);
}
KV_DEFINE_CONST_FUN_OBJ_1(usb_cdc_getattr_obj, usb_cdc_getattr);

// console and data are left out on purpose: module __getattr__ is consulted only for names missing
// here, and an entry would freeze one value.
const kv_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_usb_cdc)},
    {KV_ROM_QSTR(KV_QSTR_Serial), KV_ROM_PTR(&usb_cdc_serial_type)},
    {KV_ROM_QSTR(KV_QSTR_enable), KV_ROM_PTR(&usb_cdc_enable_obj)},
    {KV_ROM_QSTR(KV_QSTR_disable), KV_ROM_PTR(&usb_cdc_disable_obj)},
    {KV_ROM_QSTR(KV_QSTR___getattr__), KV_ROM_PTR(&usb_cdc_getattr_obj)},
};
KV_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

}  // namespace

const kv_obj_module_t kv_module_usb_cdc = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&usb_cdc_module_globals)};
