// Byte readers over a buffer in memory.
#include "py/reader.h"

#include "py/gc.h"
#include "py/runtime.h"

// Serves a memory buffer one byte at a time through a reader's callbacks: creation allocates the
// cursor state, reads advance it and close releases it, so neither callback may be used after
// close.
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
        // The cursor has moved on by now; beg still holds the block's start.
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
