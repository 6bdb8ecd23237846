// Where a probe starts: a hash modulo the table size, without a division
// in the common case (a library call on the board).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv_hash_position_detail {

// Reciprocals for the start position of small hashes in small tables:
// for h < 256 and 1 <= n < 256, h / n == (h * ceil(2^16 / n)) >> 16 exactly
// (the rounding error stays below 1 / n). Interned-string hashes are all
// below 256, and a division is costly (a library call on the board). The
// table holds ceil(2^16 / n) - 1 so that it fits 16 bits.
struct reciprocal_table_t {
    uint16_t m[256];
};
constexpr reciprocal_table_t make_reciprocals() {
    reciprocal_table_t t = {};
    for (uint32_t n = 1; n < 256; ++n) {
        t.m[n] = (uint16_t)((65536 + n - 1) / n - 1);
    }
    return t;
}
inline constexpr reciprocal_table_t reciprocals = make_reciprocals();
constexpr uint32_t small_quotient(uint32_t h, uint32_t n) {
    return (h * reciprocals.m[n] + h) >> 16;
}
constexpr bool reciprocals_exact() {
    for (uint32_t n = 1; n < 256; ++n) {
        for (uint32_t h = 0; h < 256; ++h) {
            if (small_quotient(h, n) != h / n) {
                return false;
            }
        }
    }
    return true;
}
static_assert(reciprocals_exact());

}  // namespace kv_hash_position_detail

// hash modulo alloc (alloc > 0).
inline size_t kv_map_start_position(uint32_t hash, size_t alloc) {
    using namespace kv_hash_position_detail;
    if (hash < alloc) {
        return hash;
    }
    if (hash < 256 && alloc < 256) {
        return hash - small_quotient(hash, alloc) * alloc;
    }
    return hash % alloc;
}
