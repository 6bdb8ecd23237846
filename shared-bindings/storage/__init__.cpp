// The storage module: mounting FAT volumes into the file tree, the write
// arbitration with the USB host, and erasing the drive.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr int KV_EPERM = 1;
constexpr int KV_EINVAL_ = 22;

kv_vfs_mount_t *mount_at(const char *abs) {
    for (kv_vfs_mount_t *m = KV_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (strcmp(m->str, abs) == 0) {
            return m;
        }
    }
    return nullptr;
}

kv_obj_t storage_mount(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_filesystem, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mount_path, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_readonly, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all(n_args, args, kwargs, 3, allowed_args, vals);
    kv_obj_t fs = vals[ARG_filesystem].u_obj;
    if (!kv_obj_is_type(fs, &kv_type_vfs_fat)) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be of type %q"), KV_QSTR_filesystem,
                          KV_QSTR_VfsFat);
    }
    const char *abs = common_hal_os_path_abspath(kv_obj_str_get_str(vals[ARG_mount_path].u_obj));
    // "/" or an existing directory.
    if (strcmp(abs, "/") != 0 && kv_import_stat(abs) != KV_IMPORT_STAT_DIR) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Mount point directory missing"));
    }
    const char *p;
    kv_vfs_mount_t *under = kv_vfs_lookup_path(abs, &p);
    if (under != KV_VFS_ROOT && under != KV_VFS_NONE && (strcmp(abs, "/") == 0 || under->len != 1)) {
        kv_raise_OSError(KV_EPERM);
    }
    bool readonly = vals[ARG_readonly].u_bool;
    fs_user_mount_t *vfs = KV_OBJ_TO_PTR<fs_user_mount_t>(fs);
    fat_vfs_mount(vfs, readonly, false);
    filesystem_set_writable_by_usb(vfs, readonly);
    filesystem_set_concurrent_write_protection(vfs, true);
    kv_vfs_mount_t *m = m_new<kv_vfs_mount_t>(1);
    size_t len = strlen(abs);
    char *str = static_cast<char *>(m_malloc(len + 1));
    memcpy(str, abs, len + 1);
    m->str = str;
    m->len = len;
    m->obj = fs;
    m->next = KV_STATE_VM(vfs_mount_table);
    KV_STATE_VM(vfs_mount_table) = m;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

kv_obj_t storage_umount(kv_obj_t target) {
    kv_vfs_mount_t *found = nullptr;
    if (kv_obj_is_str(target)) {
        found = mount_at(common_hal_os_path_abspath(kv_obj_str_get_str(target)));
    } else {
        for (kv_vfs_mount_t *m = KV_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
            if (m->obj == target) {
                found = m;
                break;
            }
        }
    }
    if (found == nullptr) {
        kv_raise_OSError(KV_EINVAL_);
    }
    kv_vfs_umount(found);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

kv_obj_t storage_remount(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_mount_path, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_readonly, KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_disable_concurrent_write_protection, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all(n_args, args, kwargs, 3, allowed_args, vals);
    kv_vfs_mount_t *m = mount_at(common_hal_os_path_abspath(kv_obj_str_get_str(vals[ARG_mount_path].u_obj)));
    if (m == nullptr) {
        kv_raise_OSError(KV_EINVAL_);
    }
    fs_user_mount_t *vfs = KV_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
    filesystem_set_writable_by_usb(vfs, vals[ARG_readonly].u_bool);
    filesystem_set_concurrent_write_protection(vfs, !vals[ARG_disable_concurrent_write_protection].u_bool);
    blockdev_unlock(vfs);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

kv_obj_t storage_getmount(kv_obj_t path) {
    kv_vfs_mount_t *m = mount_at(common_hal_os_path_abspath(kv_obj_str_get_str(path)));
    if (m == nullptr) {
        kv_raise_OSError(KV_EINVAL_);
    }
    return m->obj;
}
KV_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

kv_obj_t storage_erase_filesystem(size_t n_args, const kv_obj_t *args) {
    if (n_args > 0 && args[0] != kv_const_none && kv_obj_is_true(args[0])) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("extended erase is not supported"));
    }
    kv_hal_delay_ms(1000);
    filesystem_init(false, true);
    filesystem_flush();
    reset_cpu();
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(storage_erase_filesystem_obj, 0, 1, storage_erase_filesystem);

kv_obj_t storage_usb_drive_fixed() {
    kv_raise_RuntimeError(KV_ERROR_TEXT("Cannot change USB devices now"));
}
KV_DEFINE_CONST_FUN_OBJ_0(storage_usb_drive_fixed_obj, storage_usb_drive_fixed);

const kv_rom_map_elem_t storage_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_storage)},
    {KV_ROM_QSTR(KV_QSTR_mount), KV_ROM_PTR(&storage_mount_obj)},
    {KV_ROM_QSTR(KV_QSTR_umount), KV_ROM_PTR(&storage_umount_obj)},
    {KV_ROM_QSTR(KV_QSTR_remount), KV_ROM_PTR(&storage_remount_obj)},
    {KV_ROM_QSTR(KV_QSTR_getmount), KV_ROM_PTR(&storage_getmount_obj)},
    {KV_ROM_QSTR(KV_QSTR_erase_filesystem), KV_ROM_PTR(&storage_erase_filesystem_obj)},
    {KV_ROM_QSTR(KV_QSTR_disable_usb_drive), KV_ROM_PTR(&storage_usb_drive_fixed_obj)},
    {KV_ROM_QSTR(KV_QSTR_enable_usb_drive), KV_ROM_PTR(&storage_usb_drive_fixed_obj)},
    {KV_ROM_QSTR(KV_QSTR_VfsFat), KV_ROM_PTR(&kv_type_vfs_fat)},
};
KV_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_storage;
const kv_obj_module_t kv_module_storage = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&storage_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_storage, kv_module_storage);
