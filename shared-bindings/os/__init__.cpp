// The os module: the file tree (through the mount table), the settings
// file's raw values, and the system's identity.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/settings.h"

namespace {

// Implements Python's file and system calls over mounted FAT filesystems. A path is usually made
// absolute, matched to a mount, and handed to a fat_vfs function as the part that lies inside that
// mount. The virtual root belongs to no mount, so chdir, listdir, mkdir, stat and statvfs deal
// with it themselves before lookup_abs would reject it. The current directory is shared VM state,
// written by chdir and read by getcwd. Path lookup errors reach Python as OSError with these errno
// values.
constexpr int KV_EPERM = 1;
constexpr int KV_ENODEV = 19;
constexpr int KV_EEXIST = 17;

// The cast is unchecked: each object in the mount table has to be a FAT mount.
fs_user_mount_t *fat_of(kv_vfs_mount_t *m) {
    return KV_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
}

// The mount of an absolute path, raising for the virtual root and for no
// mount at all.
kv_vfs_mount_t *lookup_abs(const char *abs, const char **path_out, bool dir) {
    // path_out receives the path inside the mount. The returned pointer can also be one of two
    // markers, which must not be dereferenced.
    kv_vfs_mount_t *m = kv_vfs_lookup_path(abs, path_out);
    if (m == KV_VFS_NONE) {
        kv_raise_OSError(KV_ENODEV);
    }
    if (m == KV_VFS_ROOT) {
        kv_raise_OSError(KV_EPERM);
    }
    if (dir) {
        // Trailing "/" characters are no part of a directory's name.
        size_t n = strlen(*path_out);
        // Trims a copy, since the looked-up text is const. A lone "/" stays as it is, and "/lib//"
        // becomes "/lib".
        if (n > 1 && (*path_out)[n - 1] == '/') {
            char *p = static_cast<char *>(m_malloc_without_collect(n + 1));
            memcpy(p, *path_out, n + 1);
            while (n > 1 && p[n - 1] == '/') {
                p[--n] = '\0';
            }
            *path_out = p;
        }
    }
    return m;
}

kv_vfs_mount_t *root_mount() {
    for (kv_vfs_mount_t *m = KV_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        // A mount point one character long can only be "/".
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

kv_obj_t os_chdir(kv_obj_t path_in) {
    const char *abs = common_hal_os_path_abspath(kv_obj_str_get_str(path_in));
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(abs, &p);
    if (m == KV_VFS_NONE) {
        kv_raise_OSError(KV_ENODEV);
    }
    KV_STATE_VM(cwd_path) = kv_obj_new_str(abs, strlen(abs));
    KV_STATE_VM(vfs_cur) = m;
    // The virtual root has no filesystem of its own, so the one mounted at "/", if there is one,
    // is moved to its top directory.
    if (m == KV_VFS_ROOT) {
        kv_vfs_mount_t *r = root_mount();
        if (r != nullptr) {
            fat_vfs_chdir(fat_of(r), "/");
        }
        return kv_const_none;
    }
    // Called for its trimmed p; the mount it returns is the m already found.
    lookup_abs(abs, &p, true);
    fat_vfs_chdir(fat_of(m), p);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

kv_obj_t os_getcwd() {
    kv_obj_t cwd = KV_STATE_VM(cwd_path);
    return cwd == KV_OBJ_NULL ? KV_OBJ_NEW_QSTR(KV_QSTR__slash_) : cwd;
}
KV_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

kv_obj_t os_getenv(size_t n_args, const kv_obj_t *args) {
    const char *key = kv_obj_str_get_str(args[0]);
    kv_obj_t dflt = n_args > 1 ? args[1] : kv_const_none;
    vstr_t vstr;
    vstr_init(&vstr, 32);
    // Every status but SETTINGS_OK gives the default, so the caller cannot tell why a value was
    // not read. The buffer is freed by hand on this path, while on success the new string takes it
    // over.
    if (settings_get_raw_vstr(key, &vstr) != SETTINGS_OK) {
        vstr_clear(&vstr);
        return dflt;
    }
    return kv_obj_new_str_from_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

kv_obj_t os_listdir(size_t n_args, const kv_obj_t *args) {
    kv_obj_t path = n_args > 0 ? args[0] : os_getcwd();
    bool is_str = !kv_obj_is_type(path, &kv_type_bytes);
    const char *path_s;
    if (is_str) {
        path_s = kv_obj_str_get_str(path);
    } else {
        size_t len;
        const byte *d = kv_obj_str_data_len(path, &len);
        // Bytes data comes with a length, so it is copied and given the terminator that the path
        // functions need. is_str goes on to the directory iterator, which is thereby told in which
        // form the path came.
        char *s = static_cast<char *>(m_malloc(len + 1));
        memcpy(s, d, len);
        s[len] = '\0';
        path_s = s;
    }
    const char *abs = common_hal_os_path_abspath(path_s);
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(abs, &p);
    // Listing the virtual root shows the filesystem mounted at "/", or gives an empty list when
    // there is none.
    if (m == KV_VFS_ROOT) {
        m = root_mount();
        p = "/";
        if (m == nullptr) {
            return kv_obj_new_list(0, nullptr);
        }
    } else {
        m = lookup_abs(abs, &p, true);
    }
    kv_obj_t it = fat_vfs_ilistdir(fat_of(m), p, is_str);
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    kv_obj_t entry;
    while ((entry = kv_iternext(it)) != KV_OBJ_NULL) {
        size_t n;
        kv_obj_t *items;
        kv_obj_get_array(entry, &n, &items);
        kv_obj_list_append(list, items[0]);
        // Runs pending background work after each entry, so that a long directory does not hold it
        // up.
        background_callback_run_all();
    }
    return list;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

kv_obj_t os_mkdir(kv_obj_t path_in) {
    const char *abs = common_hal_os_path_abspath(kv_obj_str_get_str(path_in));
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(abs, &p);
    // The virtual root and the top of a mount already exist. Without this test the virtual root
    // would raise EPERM in lookup_abs instead of EEXIST.
    if (m == KV_VFS_ROOT || (m != KV_VFS_NONE && strcmp(p, "/") == 0)) {
        kv_raise_OSError(KV_EEXIST);
    }
    m = lookup_abs(abs, &p, true);
    fat_vfs_mkdir(fat_of(m), p);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

kv_obj_t os_remove(kv_obj_t path_in) {
    const char *p;
    kv_vfs_mount_t *m = lookup_abs(common_hal_os_path_abspath(kv_obj_str_get_str(path_in)), &p, false);
    fat_vfs_remove(fat_of(m), p);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

kv_obj_t os_rmdir(kv_obj_t path_in) {
    const char *p;
    kv_vfs_mount_t *m = lookup_abs(common_hal_os_path_abspath(kv_obj_str_get_str(path_in)), &p, true);
    fat_vfs_rmdir(fat_of(m), p);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

kv_obj_t os_rename(kv_obj_t old_in, kv_obj_t new_in) {
    const char *old_p, *new_p;
    kv_vfs_mount_t *m_old = lookup_abs(kv_obj_str_get_str(old_in), &old_p, false);
    kv_vfs_mount_t *m_new = lookup_abs(kv_obj_str_get_str(new_in), &new_p, false);
    // A rename stays within one filesystem; paths on different mounts are refused, and no data is
    // copied across.
    if (m_old != m_new) {
        kv_raise_OSError(KV_EPERM);
    }
    fat_vfs_rename(fat_of(m_old), old_p, new_p);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

kv_obj_t os_stat(kv_obj_t path_in) {
    const char *abs = common_hal_os_path_abspath(kv_obj_str_get_str(path_in));
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(abs, &p);
    // The virtual root has no directory entry to read, so a result is made up: the mode carries
    // the directory bit 0x4000 and the other nine items are zero.
    if (m == KV_VFS_ROOT) {
        kv_obj_t items[10];
        items[0] = KV_OBJ_NEW_SMALL_INT(0x4000);
        for (int i = 1; i < 10; i++) {
            items[i] = KV_OBJ_NEW_SMALL_INT(0);
        }
        return kv_obj_new_tuple(10, items);
    }
    m = lookup_abs(abs, &p, false);
    return fat_vfs_stat(fat_of(m), p);
}
KV_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

kv_obj_t os_statvfs(kv_obj_t path_in) {
    const char *abs = common_hal_os_path_abspath(kv_obj_str_get_str(path_in));
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(abs, &p);
    if (m == KV_VFS_ROOT) {
        m = root_mount();
        if (m == nullptr) {
            kv_obj_t items[10];
            for (int i = 0; i < 9; i++) {
                items[i] = KV_OBJ_NEW_SMALL_INT(0);
            }
            items[9] = KV_OBJ_NEW_SMALL_INT(96);
            return kv_obj_new_tuple(10, items);
        }
    } else {
        m = lookup_abs(abs, &p, false);
    }
    // The figures cover the whole filesystem, so p is not needed; the lookup still raises for a
    // path with no mount.
    return fat_vfs_statvfs(fat_of(m));
}
KV_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

kv_obj_t os_utime(kv_obj_t path_in, kv_obj_t times) {
    const char *p;
    kv_vfs_mount_t *m = lookup_abs(common_hal_os_path_abspath(kv_obj_str_get_str(path_in)), &p, false);
    fat_vfs_utime(fat_of(m), p, times);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

kv_obj_t os_sync() {
    for (kv_vfs_mount_t *m = KV_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        fat_vfs_sync(fat_of(m));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

kv_obj_t os_urandom(kv_obj_t n) {
    (void)n;
    // Raises whatever n is, even 0.
    kv_raise_NotImplementedError(KV_ERROR_TEXT("no random source on this board"));
}
KV_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// Names and values pair up by position, so this order has to match the items array in os_uname.
const qstr os_uname_info_fields[] = {KV_QSTR_sysname, KV_QSTR_nodename, KV_QSTR_release, KV_QSTR_version,
                                     KV_QSTR_machine};

kv_obj_t os_uname() {
    // Adjacent literals join at compile time, and the sizeof - 1 below leaves out the terminator.
    // The last string's length, 25, is written by hand and has to change with its text.
    static const char version[] = KV_OSTREL_VERSION_STRING " on " KV_OSTREL_BUILD_DATE;
    kv_obj_t items[5] = {
        KV_OBJ_NEW_QSTR(KV_QSTR_rp2040),
        KV_OBJ_NEW_QSTR(KV_QSTR_rp2040),
        kv_obj_new_str(KV_OSTREL_VERSION_STRING, sizeof(KV_OSTREL_VERSION_STRING) - 1),
        kv_obj_new_str(version, sizeof(version) - 1),
        kv_obj_new_str("Lirrow RP2040 with rp2040", 25),
    };
    return kv_obj_new_attrtuple(os_uname_info_fields, 5, items);
}
KV_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// remove and unlink share one function object.
const kv_rom_map_elem_t os_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_os)},
    {KV_ROM_QSTR(KV_QSTR_uname), KV_ROM_PTR(&os_uname_obj)},
    {KV_ROM_QSTR(KV_QSTR_chdir), KV_ROM_PTR(&os_chdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_getcwd), KV_ROM_PTR(&os_getcwd_obj)},
    {KV_ROM_QSTR(KV_QSTR_getenv), KV_ROM_PTR(&os_getenv_obj)},
    {KV_ROM_QSTR(KV_QSTR_listdir), KV_ROM_PTR(&os_listdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_mkdir), KV_ROM_PTR(&os_mkdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_remove), KV_ROM_PTR(&os_remove_obj)},
    {KV_ROM_QSTR(KV_QSTR_unlink), KV_ROM_PTR(&os_remove_obj)},
    {KV_ROM_QSTR(KV_QSTR_rename), KV_ROM_PTR(&os_rename_obj)},
    {KV_ROM_QSTR(KV_QSTR_rmdir), KV_ROM_PTR(&os_rmdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_stat), KV_ROM_PTR(&os_stat_obj)},
    {KV_ROM_QSTR(KV_QSTR_statvfs), KV_ROM_PTR(&os_statvfs_obj)},
    {KV_ROM_QSTR(KV_QSTR_utime), KV_ROM_PTR(&os_utime_obj)},
    {KV_ROM_QSTR(KV_QSTR_sync), KV_ROM_PTR(&os_sync_obj)},
    {KV_ROM_QSTR(KV_QSTR_urandom), KV_ROM_PTR(&os_urandom_obj)},
    {KV_ROM_QSTR(KV_QSTR_sep), KV_ROM_QSTR(KV_QSTR__slash_)},
};
KV_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

// Gives the const object external linkage, which C++ would otherwise deny it.
extern const kv_obj_module_t kv_module_os;
const kv_obj_module_t kv_module_os = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&os_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_os, kv_module_os);
