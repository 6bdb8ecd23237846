// Interned strings: each distinct byte string is stored once and named by a
// small integer id. Ids below KV_QSTR_number_of are built into the firmware
// (the static pool, then the sorted main pool); the rest are made at run time
// in pools on the collected heap and die at qstr_reset.
#pragma once

#include "py/misc.h"

typedef size_t qstr;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

// KV_QSTR_<name> constants, generated at build time from the names the
// sources use.
#include "genhdr/qstr_ids.h"

// Number of entries of the static pool; compiled-module files refer to these
// ids by number.
constexpr qstr KV_QSTR_STATIC_COUNT = 217;
static_assert(KV_QSTR___xor__ == 216, "static pool order is a file format");

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[];
};

// Storage of a read-only pool of n entries: the same layout as qstr_pool_t.
template <size_t N>
struct qstr_pool_storage_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[N];
};

void qstr_init();
void qstr_reset();

size_t qstr_compute_hash(const byte *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len);  // 0 if not interned
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);

size_t qstr_hash(qstr q);
const char *qstr_str(qstr q);
size_t qstr_len(qstr q);
const byte *qstr_data(qstr q, size_t *len);

// Bytes and entry count of the run-time pools, for gc/memory reports.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);

extern const qstr_pool_t kv_qstr_const_pool;
extern const qstr_pool_t kv_qstr_main_pool;
// Defines one of the read-only pools (generated): GCC initialises the
// flexible array member of a static pool; with Clang the pool is its sized
// storage under the pool's symbol name.
#if defined(__clang__)
#define KV_DEFINE_QSTR_POOL(sym, n)                               \
    extern const qstr_pool_storage_t<n> sym##_storage_ asm(#sym); \
    const qstr_pool_storage_t<n> sym##_storage_
#else
#define KV_DEFINE_QSTR_POOL(sym, n) const qstr_pool_t sym
#endif
// The built-in id of each one-character ASCII string, or 0 for those the
// built-in pools lack.
extern const uint16_t kv_qstr_ascii_ids[128];
