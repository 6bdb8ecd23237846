// The host program's file system when no drive is mounted: the host folder
// that holds the program stands at "/" (the program runs with that folder as its working
// directory), so "/lib/x.py", "lib/x.py" and "x.py" name files inside it and
// nothing outside it is reachable through an absolute path.
#include <sys/stat.h>

#include <cerrno>

#include "extmod/vfs.h"
#include "py/runtime.h"

// Maps a path of the mounted file system to a host path relative to the
// working directory. The result lives in buf or is path itself.
static const char *host_path(const char *path, char *buf, size_t buf_size) {
    if (path[0] != '/') {
        return path[0] == '\0' ? "." : path;
    }
    while (path[0] == '/') {
        path++;
    }
    if (path[0] == '\0') {
        return ".";
    }
    size_t len = strlen(path);
    if (len + 3 > buf_size) {
        return nullptr;
    }
    buf[0] = '.';
    buf[1] = '/';
    memcpy(buf + 2, path, len + 1);
    return buf;
}

// The script the host program was asked to run: read from the host folder
// even while a drive is mounted at "/".
static qstr host_script;

void host_folder_set_script(qstr name) {
    host_script = name;
}

bool port_folder_owns(qstr name) {
    return host_script != 0 && name == host_script;
}

kv_import_stat_t port_folder_import_stat(const char *path) {
    char buf[256];
    const char *p = host_path(path, buf, sizeof(buf));
    struct stat st;
    if (p == nullptr || stat(p, &st) != 0) {
        return KV_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return KV_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? KV_IMPORT_STAT_FILE : KV_IMPORT_STAT_NO_EXIST;
}

void port_folder_reader_new_file(kv_reader_t *reader, qstr filename) {
    char buf[256];
    const char *name = qstr_str(filename);
    const char *p = host_path(name, buf, sizeof(buf));
    if (p == nullptr) {
        kv_raise_OSError(ENAMETOOLONG);
    }
    kv_reader_new_file(reader, p == name ? filename : qstr_from_str(p));
}

#if !OSTREL_HAVE_DRIVE
// A tree without the drive: the host folder is the whole file system.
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

#include <fcntl.h>
#include <unistd.h>

long kv_vfs_read_file_prefix(const char *path, char *buf, size_t max) {
    char pbuf[256];
    const char *p = host_path(path, pbuf, sizeof(pbuf));
    if (p == nullptr) {
        return -1;
    }
    int fd = open(p, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t got = 0;
    while (got < max) {
        ssize_t n = read(fd, buf + got, max - got);
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += size_t(n);
    }
    close(fd);
    return long(got);
}

bool kv_vfs_write_whole_file(const char *path, const char *data, size_t len) {
    char pbuf[256];
    const char *p = host_path(path, pbuf, sizeof(pbuf));
    if (p == nullptr) {
        return false;
    }
    int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, data, len) == ssize_t(len);
    return close(fd) == 0 && ok;
}

bool kv_vfs_chdir(const char *path) {
    char pbuf[256];
    const char *p = host_path(path, pbuf, sizeof(pbuf));
    // The host folder is "/" through the process's working directory, which
    // therefore stays where it is.
    return p != nullptr && kv_import_stat(path) == KV_IMPORT_STAT_DIR;
}
#endif
