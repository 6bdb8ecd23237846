// The emulated board's file system: files of the host folder the emulator
// runs in, read through semihosting. Only what the interpreter's import and
// file runner need: existence and byte readers.
#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "semihost.h"

namespace {

constexpr int kEIO = 5;
constexpr int kENOENT = 2;

// The result points into the argument, so nothing is copied or freed. "//lib/a.py" becomes
// "lib/a.py", and "/" becomes an empty string, which kv_import_stat reports as a directory.
const char *strip_root(const char *path) {
    while (path[0] == '/') {
        path++;
    }
    return path;
}

// Bytes from pos up to len are still unread in buf; equal values mean a refill is due. A negative
// fd marks a file already closed at its end.
struct semihost_reader_t {
    int fd;
    size_t pos;
    size_t len;
    byte buf[128];
};

kv_uint_t semihost_readbyte(void *data) {
    semihost_reader_t *r = static_cast<semihost_reader_t *>(data);
    if (r->pos == r->len) {
        if (r->fd < 0) {
            return KV_READER_EOF;
        }
        long n = semihost_read(r->fd, r->buf, sizeof(r->buf));
        // Closing here and setting fd to -1 makes further reads return end of file again and keeps
        // semihost_reader_close from closing the handle twice.
        if (n <= 0) {
            semihost_close(r->fd);
            r->fd = -1;
            return KV_READER_EOF;
        }
        r->len = (size_t)n;
        r->pos = 0;
    }
    return r->buf[r->pos++];
}

void semihost_reader_close(void *data) {
    semihost_reader_t *r = static_cast<semihost_reader_t *>(data);
    if (r->fd >= 0) {
        semihost_close(r->fd);
    }
    m_free(r);
}

}  // namespace

// The emulator's folder is the file tree the virtual file system falls back
// on while nothing is mounted (a tree without the file system uses it as the
// whole file tree).
kv_import_stat_t port_folder_import_stat(const char *path) {
    path = strip_root(path);
    if (path[0] == '\0') {
        return KV_IMPORT_STAT_DIR;
    }
    int fd = semihost_open(path, 0);
    if (fd < 0) {
        return KV_IMPORT_STAT_NO_EXIST;
    }
    semihost_close(fd);
    return KV_IMPORT_STAT_FILE;
}

void port_folder_reader_new_file(kv_reader_t *reader, qstr filename) {
    const char *path = strip_root(qstr_str(filename));
    int fd = semihost_open(path, 0);
    if (fd < 0) {
        kv_raise_OSError(kENOENT);
    }
    semihost_reader_t *r = static_cast<semihost_reader_t *>(m_malloc_maybe(sizeof(semihost_reader_t)));
    if (r == nullptr) {
        semihost_close(fd);
        kv_raise_OSError(kEIO);
    }
    r->fd = fd;
    r->pos = 0;
    r->len = 0;
    reader->data = r;
    reader->readbyte = semihost_readbyte;
    reader->close = semihost_reader_close;
}

bool port_folder_owns(qstr filename) {
    (void)filename;
    return false;
}

#if !OSTREL_HAVE_DRIVE
kv_import_stat_t kv_import_stat(const char *path) {
    return port_folder_import_stat(path);
}

void kv_vfs_reader_new_file(kv_reader_t *reader, qstr filename) {
    port_folder_reader_new_file(reader, filename);
}

kv_lexer_t *kv_vfs_lexer_new_from_file(qstr filename) {
    kv_reader_t reader;
    port_folder_reader_new_file(&reader, filename);
    return kv_lexer_new(filename, reader);
}
#endif
