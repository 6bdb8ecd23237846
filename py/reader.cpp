// Byte readers: over a buffer in memory, and over a host file.
#include "py/reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "py/gc.h"
#include "py/runtime.h"

static kv_uint_t mem_readbyte(void *data) {
    kv_reader_mem_t *reader = static_cast<kv_reader_mem_t *>(data);
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return KV_READER_EOF;
}

static void mem_close(void *data) {
    kv_reader_mem_t *reader = static_cast<kv_reader_mem_t *>(data);
    if (reader->free_len != KV_READER_MEM_KEEP && reader->free_len != KV_READER_MEM_PERSISTENT) {
        m_free(const_cast<byte *>(reader->beg));
    }
    m_del(reader);
}

void kv_reader_new_mem(kv_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    kv_reader_mem_t *rm = m_new<kv_reader_mem_t>(1);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

// Host files are read through a POSIX descriptor in small refills, so a
// source file is never held whole in the heap.
namespace {
constexpr size_t FILE_READER_BUF_SIZE = 64;
struct kv_reader_posix_t {
    int fd;
    bool eof;  // the last refill was short: nothing more to read
    uint16_t pos;
    uint16_t len;
    byte buf[FILE_READER_BUF_SIZE];
};
}  // namespace

static void posix_fill(kv_reader_posix_t *rp) {
    ssize_t n;
    do {
        n = read(rp->fd, rp->buf, FILE_READER_BUF_SIZE);
    } while (n < 0 && errno == EINTR);
    rp->pos = 0;
    rp->len = n > 0 ? (uint16_t)n : 0;
    rp->eof = n < (ssize_t)FILE_READER_BUF_SIZE;
}

static kv_uint_t posix_readbyte(void *data) {
    kv_reader_posix_t *rp = static_cast<kv_reader_posix_t *>(data);
    if (rp->pos >= rp->len) {
        if (rp->eof) {
            return KV_READER_EOF;
        }
        posix_fill(rp);
        if (rp->len == 0) {
            return KV_READER_EOF;
        }
    }
    return rp->buf[rp->pos++];
}

static void posix_close(void *data) {
    kv_reader_posix_t *rp = static_cast<kv_reader_posix_t *>(data);
    close(rp->fd);
    m_del(rp);
}

void kv_reader_new_file(kv_reader_t *reader, qstr filename) {
    // The reader is allocated first, so that a failed allocation cannot
    // leave an open descriptor behind.
    kv_reader_posix_t *rp = m_new<kv_reader_posix_t>(1);
    int fd;
    do {
        fd = open(qstr_str(filename), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int err = errno;
        m_del(rp);
        kv_raise_OSError(err);
    }
    rp->fd = fd;
    posix_fill(rp);
    reader->data = rp;
    reader->readbyte = posix_readbyte;
    reader->close = posix_close;
}
