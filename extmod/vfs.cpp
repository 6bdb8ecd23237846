// The virtual file system: the mount table, paths and the current
// directory, import's stat, the compiler's file reader and the built-in open.
//
// Only FAT volumes can be mounted (storage.mount accepts nothing else), so
// operations on a mount call the volume's functions directly.
//
// Without any mount the port's own file tree (the host program's folder)
// answers import's stat and the file reader instead.
#include "extmod/vfs.h"

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/port.h"

// Turns a path into a mounted volume plus the path inside it, then hands the work to that volume's
// FAT functions. Three values in the VM state are shared: the linked list of mounts, the current
// mount and the text of the current directory. Nearly all file operations start with
// kv_vfs_lookup_path and must sort out KV_VFS_ROOT and KV_VFS_NONE before they use the result,
// because these are the numbers 0 and 1 and not records. Code that unlinks records also resets the
// current mount, so that it does not point at a dropped one.
#define VFS_TABLE (KV_STATE_VM(vfs_mount_table))
#define VFS_CUR (KV_STATE_VM(vfs_cur))
#define CWD_PATH (KV_STATE_VM(cwd_path))

// A relative path goes unchanged to the current mount, where the FAT library resolves it against
// the volume's own directory. Otherwise the first match in list order wins, not the longest. With
// a mount at "/sd", "/sd/lib/a.py" gives "/lib/a.py", "/sd" gives "/", and "/sdx" does not match
// because an 'x' follows the name.
kv_vfs_mount_t *kv_vfs_lookup_path(const char *path, const char **path_out) {
    if (path[0] != '/' && VFS_CUR != KV_VFS_ROOT && VFS_CUR != KV_VFS_NONE) {
        *path_out = path;
        return VFS_CUR;
    }
    const char *rest = path[0] == '/' ? path + 1 : path;
    // "/" gives the virtual root even when a volume is mounted there.
    if (rest[0] == '\0') {
        *path_out = path;
        return KV_VFS_ROOT;
    }
    for (kv_vfs_mount_t *m = VFS_TABLE; m != nullptr; m = m->next) {
        // A mount at "/" takes whatever path gets this far, so records behind it in the list are
        // not tried.
        if (m->len == 1) {
            *path_out = path;
            return m;
        }
        size_t n = m->len - 1;  // the name after the leading "/"
        // The comparison stops at the end of rest, so rest[n] is read only when n characters are
        // known to exist.
        if (strncmp(rest, m->str + 1, n) == 0) {
            if (rest[n] == '/') {
                *path_out = rest + n;
                return m;
            }
            if (rest[n] == '\0') {
                *path_out = "/";
                return m;
            }
        }
    }
    return KV_VFS_NONE;
}

// Normalises ".." (and ".") components in place; the path is absolute.
static void normalise(char *p) {
    char *out = p;  // always ends after a component, never with "/"
    const char *in = p;
    // Each component is written with a single slash and had at least one in the input, so out
    // cannot overtake in and one buffer is enough. "/a/./b/../c" becomes "/a", then "/a/b", back
    // to "/a", and ends as "/a/c".
    while (*in != '\0') {
        while (*in == '/') {
            in++;
        }
        const char *start = in;
        while (*in != '\0' && *in != '/') {
            in++;
        }
        size_t n = in - start;
        // An empty component arises only from slashes at the end; the outer loop then sees the NUL
        // and stops.
        if (n == 0 || (n == 1 && start[0] == '.')) {
            continue;
        }
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            // Steps back onto the slash that began the last component, which the next one
            // overwrites. At the start of the buffer it stays put, so "/.." remains the root.
            while (out > p && *--out != '/') {
            }
            continue;
        }
        *out++ = '/';
        // Source and target can overlap once something has been dropped, which rules out memcpy.
        memmove(out, start, n);
        out += n;
    }
    // Every component cancelled out: the root still needs its slash.
    if (out == p) {
        *out++ = '/';
    }
    *out = '\0';
}

// Looks for ".." as a whole component: "/a/.." and "/../a" count, "/..a" does not.
static bool has_dotdot(const char *p) {
    for (const char *s = strstr(p, "/.."); s != nullptr; s = strstr(s + 1, "/..")) {
        if (s[3] == '/' || s[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Joins the current directory and path as text. With "/lib" as the directory, "../a.py" becomes
// "/lib/../a.py" and then "/a.py". A result without ".." is returned as joined, so "." components
// and doubled slashes stay in it.
const char *common_hal_os_path_abspath(const char *path) {
    const char *base = "";
    if (path[0] != '/') {
        if (CWD_PATH == KV_OBJ_NULL) {
            CWD_PATH = KV_OBJ_NEW_QSTR(KV_QSTR__slash_);
        }
        base = kv_obj_str_get_str(CWD_PATH);
    }
    size_t blen = strlen(base);
    size_t plen = strlen(path);
    // A directory of "/" already ends in a slash. The length test comes first because base is
    // empty for an absolute path.
    bool sep = blen > 0 && base[blen - 1] != '/';
    char *out = static_cast<char *>(m_malloc_without_collect(blen + sep + plen + 1));
    memcpy(out, base, blen);
    if (sep) {
        out[blen] = '/';
    }
    memcpy(out + blen + sep, path, plen + 1);
    if (has_dotdot(out)) {
        normalise(out);
    }
    return out;
}

// Walking the links instead of the records lets the head be removed like any other entry. The
// record itself is not freed.
void kv_vfs_umount(kv_vfs_mount_t *vfs) {
    for (kv_vfs_mount_t **p = &VFS_TABLE; *p != nullptr; p = &(*p)->next) {
        if (*p == vfs) {
            *p = vfs->next;
            break;
        }
    }
    if (VFS_CUR == vfs) {
        VFS_CUR = KV_VFS_ROOT;
    }
}

// The collector reports a size of 0 for a record in static storage, and those stay. Dropped
// records are still read for their next link, so the heap's memory must be readable here.
void kv_vfs_after_run() {
    kv_vfs_mount_t **p = &VFS_TABLE;
    while (*p != nullptr) {
        // After a removal p stays where it is, since *p is already the next record to test.
        if (gc_nbytes(*p) != 0) {
            *p = (*p)->next;  // made by Python code: goes with the heap
        } else {
            p = &(*p)->next;
        }
    }
    kv_vfs_mount_t *last = VFS_TABLE;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    VFS_CUR = last != nullptr ? last : KV_VFS_ROOT;
}

// The null path is replaced by "/" when common_hal_os_path_abspath next needs it.
void kv_vfs_reset_cwd() {
    CWD_PATH = KV_OBJ_NULL;
    kv_vfs_mount_t *last = VFS_TABLE;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    VFS_CUR = last != nullptr ? last : KV_VFS_ROOT;
    if (last != nullptr && last->len == 1) {
        // fat_vfs_chdir raises on failure; catching it here keeps a bad volume from stopping the
        // start. nlr_pop belongs to the normal path only, as a raise has already removed the
        // handler.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            fat_vfs_chdir(KV_OBJ_TO_PTR<fs_user_mount_t>(last->obj), "/");
            nlr_pop();
        }
    }
}

// Needs a real record: the two special lookup values must be filtered out before the call.
static fs_user_mount_t *fat_of(kv_vfs_mount_t *m) {
    return KV_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
}

// A path outside the mounts is reported as absent instead of raising.
kv_import_stat_t kv_import_stat(const char *path) {
    if (VFS_TABLE == nullptr) {
        return port_folder_import_stat(path);
    }
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(path, &p);
    if (m == KV_VFS_ROOT || m == KV_VFS_NONE) {
        return KV_IMPORT_STAT_NO_EXIST;
    }
    return fat_vfs_import_stat(fat_of(m), p);
}

// A file the port claims is read from its folder even while volumes are mounted.
void kv_reader_new_file(kv_reader_t *reader, qstr filename) {
    if (VFS_TABLE == nullptr || port_folder_owns(filename)) {
        port_folder_reader_new_file(reader, filename);
        return;
    }
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(qstr_str(filename), &p);
    if (m == KV_VFS_ROOT) {
        kv_raise_OSError(1);  // EPERM
    }
    if (m == KV_VFS_NONE) {
        kv_raise_OSError(2);  // ENOENT
    }
    kv_reader_new_fat_file(reader, fat_of(m), p);
}

// Has no fallback to the port's folder, and a path that matches no mount gives ENODEV here, where
// kv_reader_new_file gives ENOENT.
kv_obj_t kv_vfs_open(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_file, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mode, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_QSTR(KV_QSTR_r)}},
        {KV_QSTR_buffering, KV_ARG_INT, {.u_int = -1}},
        {KV_QSTR_encoding, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t vals[4];
    kv_arg_parse_all(n_args, args, kwargs, 4, allowed_args, vals);
    const char *path = kv_obj_str_get_str(vals[ARG_file].u_obj);
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(path, &p);
    if (m == KV_VFS_NONE) {
        kv_raise_OSError(19);  // ENODEV
    }
    if (m == KV_VFS_ROOT) {
        kv_raise_OSError(1);  // EPERM
    }
    return fat_vfs_open(fat_of(m), p, vals[ARG_mode].u_obj);
}

// --- Whole-file helpers for the supervisor ----------------------------------------------
//
// They work without the interpreter's heap (around runs): no allocation, and
// failures are results, not exceptions.

static fs_user_mount_t *volume_of(const char *path, const char **p) {
    kv_vfs_mount_t *m = kv_vfs_lookup_path(path, p);
    // Folds both special values into null, so the helpers below have one case to test.
    return m == KV_VFS_ROOT || m == KV_VFS_NONE ? nullptr : fat_of(m);
}

// The file records (568 bytes) come from the port heap, not the stack.
static FIL *new_fil() {
    return static_cast<FIL *>(port_malloc(sizeof(FIL)));
}

// The bytes are not NUL-terminated, and a file shorter than max gives a smaller count.
long kv_vfs_read_file_prefix(const char *path, char *buf, size_t max) {
    const char *p;
    fs_user_mount_t *vfs = volume_of(path, &p);
    FIL *fp = vfs != nullptr ? new_fil() : nullptr;
    // A null fp stands for no volume as well as no memory, so f_open is reached only with both
    // present.
    if (fp == nullptr || f_open(&vfs->fatfs, fp, p, FA_READ) != FR_OK) {
        port_free(fp);
        return -1;
    }
    unsigned br = 0;
    FRESULT res = f_read(fp, buf, (unsigned)max, &br);
    f_close(fp);
    port_free(fp);
    return res == FR_OK ? (long)br : -1;
}

// FA_CREATE_ALWAYS empties an existing file on opening, so the old content is gone even if the
// write then fails.
bool kv_vfs_write_whole_file(const char *path, const char *data, size_t len) {
    const char *p;
    fs_user_mount_t *vfs = volume_of(path, &p);
    if (vfs == nullptr || !filesystem_is_writable_by_python(vfs)) {
        return false;
    }
    FIL *fp = new_fil();
    if (fp == nullptr || f_open(&vfs->fatfs, fp, p, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        port_free(fp);
        return false;
    }
    unsigned bw = 0;
    FRESULT res = f_write(fp, data, (unsigned)len, &bw);
    // Closing writes out cached data and the directory entry, so its result counts too. A full
    // disk shows up only as a short count: 60 of 100 bytes written comes with FR_OK.
    FRESULT res2 = f_close(fp);
    port_free(fp);
    return res == FR_OK && res2 == FR_OK && bw == len;
}

bool kv_vfs_chdir(const char *path) {
    const char *p;
    kv_vfs_mount_t *m = kv_vfs_lookup_path(path, &p);
    if (m == KV_VFS_NONE) {
        return false;
    }
    if (m == KV_VFS_ROOT) {
        return true;
    }
    // The volume's own directory moves first; if that fails, the current mount is left as it was.
    if (f_chdir(&fat_of(m)->fatfs, p) != FR_OK) {
        return false;
    }
    VFS_CUR = m;
    return true;
}
