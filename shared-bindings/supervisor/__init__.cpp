// The supervisor module: reloads, the next code file, the run's tick
// counter, the previous traceback and the runtime object.
#include <cstring>

#include "extmod/vfs.h"
#include "ports/zephyr-ot/supervisor/port_heap.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/main.h"
#include "supervisor/settings.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"

namespace {

kv_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// Starts 65536 ms before the 29-bit wrap so that programs meet it early.
kv_obj_t supervisor_ticks_ms() {
    uint64_t ms = supervisor_ticks_ms64();
    return KV_OBJ_NEW_SMALL_INT(kv_int_t((ms + 0x1fff0000) & 0x1fffffff));
}
KV_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

kv_obj_t supervisor_get_previous_traceback_fn() {
    const char *tb = supervisor_get_previous_traceback();
    if (tb == nullptr || tb[0] == '\0') {
        return kv_const_none;
    }
    return kv_obj_new_str(tb, strlen(tb));
}
KV_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback_fn);

kv_obj_t supervisor_set_next_code_file(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kwargs) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload
    };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_filename, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = kv_const_none}},
        {KV_QSTR_working_directory, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_reload_on_success, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_reload_on_error, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_sticky_on_success, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_sticky_on_error, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_sticky_on_reload, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
    };
    kv_arg_val_t args[7];
    kv_arg_parse_all(n_args, pos_args, kwargs, kv_array_size(allowed_args), allowed_args, args);
    kv_obj_t filename = args[ARG_filename].u_obj;
    if (filename != kv_const_none && !kv_obj_is_str(filename)) {
        kv_raise_TypeError(KV_ERROR_TEXT("filename must be a str or None"));
    }
    kv_obj_t wd = args[ARG_working_directory].u_obj;
    if (wd != kv_const_none && !kv_obj_is_str(wd)) {
        kv_raise_TypeError(KV_ERROR_TEXT("working_directory must be a str or None"));
    }
    uint8_t options = 0;
    for (int i = 0; i < 5; i++) {
        if (args[ARG_reload_on_success + i].u_bool) {
            options |= uint8_t(1u << i);
        }
    }
    const char *name = filename == kv_const_none ? "" : kv_obj_str_get_str(filename);
    const char *dir = wd == kv_const_none ? nullptr : kv_obj_str_get_str(wd);
    if (name[0] != '\0' && kv_import_stat(name) != KV_IMPORT_STAT_FILE) {
        kv_raise_ValueError(KV_ERROR_TEXT("file not found"));
    }
    if (dir != nullptr && kv_import_stat(dir) != KV_IMPORT_STAT_DIR) {
        kv_raise_ValueError(KV_ERROR_TEXT("working_directory not found"));
    }
    supervisor_set_next_code_configuration(nullptr);
    if (options == 0 && name[0] == '\0') {
        return kv_const_none;
    }
    size_t name_len = strlen(name);
    size_t dir_len = dir != nullptr ? strlen(dir) : 0;
    size_t size = sizeof(supervisor_next_code_info_t) + name_len + 1 + (dir != nullptr ? dir_len + 1 : 0);
    auto *info = static_cast<supervisor_next_code_info_t *>(port_malloc(size, false));
    if (info == nullptr) {
        kv_raise_type(&kv_type_MemoryError);
    }
    char *text = reinterpret_cast<char *>(info + 1);
    memcpy(text, name, name_len + 1);
    info->filename = text;
    info->working_directory = nullptr;
    if (dir != nullptr) {
        memcpy(text + name_len + 1, dir, dir_len + 1);
        info->working_directory = text + name_len + 1;
    }
    info->options = options | NEXT_CODE_OPT_NEWLY_SET;
    supervisor_set_next_code_configuration(info);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

kv_obj_t supervisor_set_usb_identification(size_t, const kv_obj_t *, kv_map_t *) {
    kv_raise_NotImplementedError(KV_ERROR_TEXT("USB identification cannot be changed on this board"));
}
KV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// RunReason: its members are the run-reason numbers.
const kv_rom_map_elem_t run_reason_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_STARTUP), KV_ROM_INT(RUN_REASON_STARTUP)},
    {KV_ROM_QSTR(KV_QSTR_AUTO_RELOAD), KV_ROM_INT(RUN_REASON_AUTO_RELOAD)},
    {KV_ROM_QSTR(KV_QSTR_SUPERVISOR_RELOAD), KV_ROM_INT(RUN_REASON_SUPERVISOR_RELOAD)},
    {KV_ROM_QSTR(KV_QSTR_REPL_RELOAD), KV_ROM_INT(RUN_REASON_REPL_RELOAD)},
};
KV_DEFINE_CONST_DICT(run_reason_locals, run_reason_locals_table);
}  // namespace
KV_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, KV_QSTR_RunReason, KV_TYPE_FLAG_NONE, locals_dict,
                         &run_reason_locals);
namespace {

struct runtime_obj_t {
    kv_obj_base_t base;
};
uint8_t stored_brightness = 255;

void runtime_attr(kv_obj_t, qstr attr, kv_obj_t *dest) {
    if (dest[0] == KV_OBJ_NULL) {
        switch (attr) {
            case KV_QSTR_usb_connected:
                dest[0] = kv_const_false;
                break;
            case KV_QSTR_serial_connected:
                dest[0] = kv_obj_new_bool(serial_connected());
                break;
            case KV_QSTR_serial_bytes_available:
                dest[0] = KV_OBJ_NEW_SMALL_INT(kv_int_t(serial_bytes_available()));
                break;
            case KV_QSTR_run_reason:
                dest[0] = KV_OBJ_NEW_SMALL_INT(supervisor_get_run_reason());
                break;
            case KV_QSTR_autoreload:
                dest[0] = kv_obj_new_bool(autoreload_is_enabled());
                break;
            case KV_QSTR_ble_workflow:
                dest[0] = kv_const_false;
                break;
            case KV_QSTR_rgb_status_brightness:
                dest[0] = KV_OBJ_NEW_SMALL_INT(stored_brightness);
                break;
            case KV_QSTR_safe_mode_reason:
                kv_raise_NotImplementedError(KV_ERROR_TEXT("safe_mode_reason is not available"));
            default:
                break;
        }
        return;
    }
    if (dest[1] == KV_OBJ_NULL) {
        return;  // deleting: not supported
    }
    switch (attr) {
        case KV_QSTR_autoreload:
            if (kv_obj_is_true(dest[1])) {
                autoreload_enable();
            } else {
                autoreload_disable();
            }
            dest[0] = KV_OBJ_NULL;
            break;
        case KV_QSTR_rgb_status_brightness: {
            kv_int_t b = kv_obj_get_int(dest[1]);
            stored_brightness = uint8_t(kv_arg_validate_int_range(b, 0, 255, KV_QSTR_brightness));
            set_status_brightness(stored_brightness);
            dest[0] = KV_OBJ_NULL;
            break;
        }
        case KV_QSTR_ble_workflow:
            kv_raise_NotImplementedError(KV_ERROR_TEXT("no BLE on this board"));
        default:
            break;
    }
}
}  // namespace
KV_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, KV_QSTR_Runtime, KV_TYPE_FLAG_NONE, attr, runtime_attr);
namespace {
const runtime_obj_t supervisor_runtime_obj = {{&supervisor_runtime_type}};

// get_setting(key, default=None): the value from settings.toml; the default
// when the file or the key is missing; ValueError for a malformed value.
kv_obj_t supervisor_get_setting(size_t n_args, const kv_obj_t *args) {
    const char *key = kv_obj_str_get_str(args[0]);
    kv_obj_t value;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return n_args > 1 ? args[1] : kv_const_none;
    }
    kv_arg_error_invalid(KV_QSTR_value);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

const kv_rom_map_elem_t supervisor_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_supervisor)},
    {KV_ROM_QSTR(KV_QSTR_runtime), KV_ROM_PTR(&supervisor_runtime_obj)},
    {KV_ROM_QSTR(KV_QSTR_reload), KV_ROM_PTR(&supervisor_reload_obj)},
    {KV_ROM_QSTR(KV_QSTR_RunReason), KV_ROM_PTR(&supervisor_run_reason_type)},
    {KV_ROM_QSTR(KV_QSTR_SafeModeReason), kv_const_none},
    {KV_ROM_QSTR(KV_QSTR_set_next_code_file), KV_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {KV_ROM_QSTR(KV_QSTR_ticks_ms), KV_ROM_PTR(&supervisor_ticks_ms_obj)},
    {KV_ROM_QSTR(KV_QSTR_get_setting), KV_ROM_PTR(&supervisor_get_setting_obj)},
    {KV_ROM_QSTR(KV_QSTR_get_previous_traceback), KV_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {KV_ROM_QSTR(KV_QSTR_set_usb_identification), KV_ROM_PTR(&supervisor_set_usb_identification_obj)},
};
KV_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_supervisor;
const kv_obj_module_t kv_module_supervisor = {{&kv_type_module},
                                              const_cast<kv_obj_dict_t *>(&supervisor_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_supervisor, kv_module_supervisor);
