// Interned strings.
//
// Pools form a chain from the newest (KV_STATE_VM(last_pool)) back to the
// read-only static pool; each pool covers the contiguous id range
// [total_prev_len, total_prev_len + len). Run-time pools and the string
// chunks that hold their bytes live on the collected heap and are dropped
// wholesale by qstr_reset between program runs.
#include "py/qstr.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr size_t QSTR_CHUNK_MIN_BYTES = 128;
constexpr size_t QSTR_MAX_LEN = 255;

// The pool holding id q. Ids are only made here, so q is always in range.
// The built-in pools are tested first: their ids are valid before any
// interpreter exists (compressed messages printed by the supervisor name
// them), while the chain of run-time pools exists only after qstr_init.
inline const qstr_pool_t *find_pool(qstr q) {
    const qstr_pool_t *main_pool = &kv_qstr_main_pool;
    if (q < main_pool->total_prev_len + main_pool->len) {
        return q >= main_pool->total_prev_len ? main_pool : main_pool->prev;
    }
    const qstr_pool_t *pool = KV_STATE_VM(last_pool);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    return pool;
}

inline size_t pool_block_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

// Appends an entry to the newest pool, making a new pool of twice the
// capacity first when it is full.
qstr add_entry(qstr_hash_t hash, size_t len, const char *data) {
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(KV_STATE_VM(last_pool));
    if (pool->len >= pool->alloc) {
        size_t new_alloc = pool->alloc * 2;
        qstr_pool_t *np = static_cast<qstr_pool_t *>(m_malloc_maybe(pool_block_bytes(new_alloc)));
        if (np == nullptr) {
            KV_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(pool_block_bytes(new_alloc));
        }
        np->prev = pool;
        np->total_prev_len = pool->total_prev_len + pool->len;
        np->is_sorted = 0;
        np->alloc = new_alloc;
        np->len = 0;
        np->hashes = reinterpret_cast<qstr_hash_t *>(&np->qstrs[new_alloc]);
        np->lengths = np->hashes + new_alloc;
        KV_STATE_VM(last_pool) = np;
        pool = np;
    }
    size_t at = pool->len;
    pool->hashes[at] = hash;
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = data;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

}  // namespace

void qstr_init() {
    qstr_reset();
}

void qstr_reset() {
    KV_STATE_VM(last_pool) = &kv_qstr_main_pool;
    KV_STATE_VM(qstr_last_chunk) = nullptr;
    KV_STATE_VM(qstr_last_alloc) = 0;
    KV_STATE_VM(qstr_last_used) = 0;
}

size_t qstr_compute_hash(const byte *data, size_t len) {
    uint32_t h = 5381;
    for (const byte *end = data + len; data < end; ++data) {
        h = (h * 33) ^ *data;
    }
    h &= 0xff;
    return h == 0 ? 1 : h;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return 1;
    }
    if (str_len == 1 && static_cast<byte>(str[0]) < 0x80) {
        // Interned strings are unique, so a built-in id is the answer.
        qstr q = kv_qstr_ascii_ids[static_cast<byte>(str[0])];
        if (q != 0) {
            return q;
        }
    }
    if (str_len > QSTR_MAX_LEN) {
        return 0;  // nothing that long is ever interned
    }
    size_t hash = qstr_compute_hash(reinterpret_cast<const byte *>(str), str_len);
    for (const qstr_pool_t *pool = KV_STATE_VM(last_pool); pool != nullptr; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t lo = 0;
        size_t hi = pool->len - 1;
        if (pool->is_sorted) {
            // Narrow to a window that must hold the string if present;
            // the scan below does the exact comparison.
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (strncmp(str, pool->qstrs[mid], str_len) <= 0) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
        }
        // The one-byte hashes filter candidates; memchr finds them quickly
        // in the pools that are scanned linearly.
        const qstr_hash_t *hashes = pool->hashes;
        const qstr_hash_t *h = hashes + lo;
        const qstr_hash_t *end = hashes + hi + 1;
        while ((h = static_cast<const qstr_hash_t *>(memchr(h, (int)hash, end - h))) != nullptr) {
            size_t i = h - hashes;
            if (pool->lengths[i] == str_len && memcmp(pool->qstrs[i], str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
            ++h;
        }
    }
    return 0;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != 0) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        kv_raise_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("name too long"));
    }
    size_t n = len + 1;
    byte *chunk = KV_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && KV_STATE_VM(qstr_last_used) + n > KV_STATE_VM(qstr_last_alloc)) {
        size_t grown = KV_STATE_VM(qstr_last_alloc) + n;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            KV_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Keep what is used; the next string starts a fresh chunk.
            m_realloc_maybe(chunk, KV_STATE_VM(qstr_last_used), false);
            KV_STATE_VM(qstr_last_chunk) = nullptr;
        }
    }
    if (KV_STATE_VM(qstr_last_chunk) == nullptr) {
        size_t want = n > QSTR_CHUNK_MIN_BYTES ? n : QSTR_CHUNK_MIN_BYTES;
        chunk = static_cast<byte *>(m_malloc_maybe_without_collect(want));
        if (chunk == nullptr) {
            want = n;
            chunk = static_cast<byte *>(m_malloc_maybe_without_collect(want));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        KV_STATE_VM(qstr_last_chunk) = chunk;
        KV_STATE_VM(qstr_last_alloc) = want;
        KV_STATE_VM(qstr_last_used) = 0;
    }
    char *dest = reinterpret_cast<char *>(KV_STATE_VM(qstr_last_chunk) + KV_STATE_VM(qstr_last_used));
    memcpy(dest, str, len);
    dest[len] = '\0';
    KV_STATE_VM(qstr_last_used) += n;
    qstr_hash_t hash = static_cast<qstr_hash_t>(qstr_compute_hash(reinterpret_cast<const byte *>(dest), len));
    return add_entry(hash, len, dest);
}

size_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_pool(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const byte *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_pool(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return reinterpret_cast<const byte *>(pool->qstrs[i]);
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = 0;
    *n_qstr = 0;
    *n_str_data_bytes = 0;
    *n_total_bytes = 0;
    for (const qstr_pool_t *pool = KV_STATE_VM(last_pool); pool != nullptr && pool != &kv_qstr_main_pool;
         pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; ++i) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += pool_block_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
