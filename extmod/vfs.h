// The file system as the interpreter core reaches it: what an import path
// names, and source files opened as byte readers for the lexer. The board's
// virtual file system and the host program's folder mount both provide this
// interface, so callers do not change when the backend does.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"
#include "py/reader.h"

enum kv_import_stat_t {
    KV_IMPORT_STAT_NO_EXIST = 0,
    KV_IMPORT_STAT_DIR = 1,
    KV_IMPORT_STAT_FILE = 2,
};

// What path names: nothing, a directory or a file.
kv_import_stat_t kv_import_stat(const char *path);
static inline kv_import_stat_t kv_vfs_import_stat(const char *path) {
    return kv_import_stat(path);
}

// Opens the file for reading as a byte source (mode "rb"); raises OSError
// when it cannot be opened.
void kv_vfs_reader_new_file(kv_reader_t *reader, qstr filename);

// A lexer over the file, named after it (the name tracebacks show).
kv_lexer_t *kv_vfs_lexer_new_from_file(qstr filename);

// Whole-file helpers for the supervisor (boot_out.txt): the first max bytes
// of a file (the count read, or -1 when it cannot be opened or read), and a
// file written afresh (false on failure).
long kv_vfs_read_file_prefix(const char *path, char *buf, size_t max);
bool kv_vfs_write_whole_file(const char *path, const char *data, size_t len);
// Changes the current directory; false when it does not exist.
bool kv_vfs_chdir(const char *path);

// --- The mount table --------------------------------------------------------------
//
// One mounted file system. Records of the supervisor's drive live in static
// storage; those made by storage.mount live on the heap and go with it.
struct kv_vfs_mount_t {
    const char *str;  // absolute mount path, NUL-terminated
    size_t len;       // its length; 1 for "/"
    kv_obj_t obj;     // the file-system object (a VfsFat)
    kv_vfs_mount_t *next;
};

// Special values of a lookup result.
#define KV_VFS_ROOT (reinterpret_cast<kv_vfs_mount_t *>(0))
#define KV_VFS_NONE (reinterpret_cast<kv_vfs_mount_t *>(1))

// Resolves path against the current directory and the mount table; path_out
// receives the path inside the mount. Gives a mount, KV_VFS_ROOT (the virtual
// root) or KV_VFS_NONE.
kv_vfs_mount_t *kv_vfs_lookup_path(const char *path, const char **path_out);
// The absolute form of path (on the heap), ".." components resolved.
const char *common_hal_os_path_abspath(const char *path);
// Unlinks a mount record.
void kv_vfs_umount(kv_vfs_mount_t *vfs);
// After a run: drops the mounts whose records lie on the heap; the last
// remaining mount becomes the current one.
void kv_vfs_after_run();
// At interpreter start: the current directory becomes "/".
void kv_vfs_reset_cwd();

// The port's own file tree, used while nothing is mounted: the host program's
// folder. port_folder_owns names a file always read from there (the script
// the host program runs).
kv_import_stat_t port_folder_import_stat(const char *path);
void port_folder_reader_new_file(kv_reader_t *reader, qstr filename);
bool port_folder_owns(qstr filename);

// The built-in open.
kv_obj_t kv_vfs_open(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs);
