// Byte sources for the lexer. A reader hands out one byte at a time, so a
// source file is never loaded whole; the lexer owns its reader and closes it
// when it is freed.
#pragma once

#include "py/kvport.h"
#include "py/obj.h"

// Returned by readbyte at the end of the input, and on every call after it.
constexpr kv_uint_t KV_READER_EOF = (kv_uint_t)-1;

struct kv_reader_t {
    void *data;
    kv_uint_t (*readbyte)(void *data);  // 0..255 or KV_READER_EOF
    void (*close)(void *data);
};

// free_len of a memory reader: what close does with the buffer.
constexpr size_t KV_READER_MEM_KEEP = 0;                 // the caller keeps the buffer
constexpr size_t KV_READER_MEM_PERSISTENT = (size_t)-1;  // read-only storage, never freed
// Any other value: the buffer is a heap block of that many bytes and close frees it.

struct kv_reader_mem_t {
    size_t free_len;
    const byte *beg;
    const byte *cur;
    const byte *end;
};

void kv_reader_new_mem(kv_reader_t *reader, const byte *buf, size_t len, size_t free_len);

// A reader over a file comes from the file system: kv_reader_new_file
// (py/kvport.h).
