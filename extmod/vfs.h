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
