// The virtual file system. What the interpreter core asks of it (import
// stat, the file byte reader, open, the compiled-module loader) is declared
// in py/kvport.h; the board's virtual file system and the host program's
// folder mount both provide those functions, so callers do not change when
// the backend does.
#pragma once

#include "py/kvport.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/reader.h"

// Whole-file helpers for the supervisor (boot_out.txt): the first max bytes
// of a file (the count read, or -1 when it cannot be opened or read), and a
// file written afresh (false on failure).
long kv_vfs_read_file_prefix(const char *path, char *buf, size_t max);
bool kv_vfs_write_whole_file(const char *path, const char *data, size_t len);
// Changes the current directory; false when it does not exist.
bool kv_vfs_chdir(const char *path);
