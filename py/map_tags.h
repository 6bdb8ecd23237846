// Scanning the tag bytes of large hash tables (see py/map.cpp): one byte
// per slot, EMPTY for an empty slot, DEAD for a tombstone, ANY for a key
// that must always be compared, else a byte of the key's hash (never one
// of those three). The tag area of a table is a whole number of groups.
//
// kv_tags_next_candidate: the first slot in [pos, end) tagged want, EMPTY or
// ANY, or end. It may also return a slot with another tag before the first
// true one is passed (the word-at-a-time form flags some bytes above a true
// one), so a caller checks the tag of the slot it gets.
// kv_tags_next_dead: the first DEAD slot in [pos, end), or end.
//
// The word-at-a-time forms run on every build; the host build scans sixteen
// tags a step with SSE2 instead.
#pragma once

#include <cstring>

#include "py/misc.h"

constexpr size_t KV_TAG_GROUP = 16;
constexpr byte KV_TAG_EMPTY = 0x00;
constexpr byte KV_TAG_ANY = 0x80;
constexpr byte KV_TAG_DEAD = 0xff;

namespace kv_tags_detail {

inline uint32_t zero_bytes(uint32_t v) {
    return (v - 0x01010101u) & ~v & 0x80808080u;
}

inline uint32_t load_word(const byte *p) {
    uint32_t t;
    memcpy(&t, __builtin_assume_aligned(p, 4), sizeof(t));
    return t;
}

}  // namespace kv_tags_detail

// tags must be 4-byte aligned, and readable up to end rounded up to 4.
inline size_t kv_tags_next_candidate_words(const byte *tags, size_t pos, size_t end, byte want) {
    using namespace kv_tags_detail;
    if (pos >= end) {
        return end;  // at a table end on a word boundary the word past it is not the table's
    }
    size_t w = pos & ~(size_t)3;
    uint32_t want_word = want * 0x01010101u;
    uint32_t mask = 0xffffffffu << (8 * (pos - w));
    for (;;) {
        uint32_t t = load_word(tags + w);
        // EMPTY and ANY are the two tags with no low seven bits.
        uint32_t c = (zero_bytes(t ^ want_word) | zero_bytes(t & 0x7f7f7f7fu)) & mask;
        if (c != 0) {
            size_t p = w + (size_t)kv_ctz(c) / 8;
            return p < end ? p : end;
        }
        w += 4;
        if (w >= end) {
            return end;
        }
        mask = 0xffffffffu;
    }
}

// tags must be 4-byte aligned, and readable up to end rounded up to 4. The
// bytes before pos in the first word are made non-zero before the test, so
// no borrow from them flags a byte: the lowest flagged byte is a DEAD one.
inline size_t kv_tags_next_dead_words(const byte *tags, size_t pos, size_t end) {
    using namespace kv_tags_detail;
    if (pos >= end) {
        return end;
    }
    size_t w = pos & ~(size_t)3;
    uint32_t below = ~(0xffffffffu << (8 * (pos - w)));
    for (;;) {
        uint32_t c = zero_bytes(~load_word(tags + w) | below);
        if (c != 0) {
            size_t p = w + (size_t)kv_ctz(c) / 8;
            return p < end ? p : end;
        }
        w += 4;
        if (w >= end) {
            return end;
        }
        below = 0;
    }
}

inline size_t kv_tags_next_dead_bytes(const byte *tags, size_t pos, size_t end) {
    for (; pos < end; ++pos) {
        if (tags[pos] == KV_TAG_DEAD) {
            return pos;
        }
    }
    return end;
}

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

// tags readable up to end rounded up to a group. Kept out of line: a
// function compiled for SSE2 cannot be inlined into one that is not.
__attribute__((target("sse2"), noinline)) inline size_t kv_tags_next_candidate_sse2(const byte *tags, size_t pos,
                                                                                    size_t end, byte want) {
    if (pos >= end) {
        return end;  // at a table end on a group boundary the group past it is not the table's
    }
    size_t g = pos & ~(KV_TAG_GROUP - 1);
    const __m128i want_v = _mm_set1_epi8((char)want);
    const __m128i low7 = _mm_set1_epi8(0x7f);
    const __m128i zero = _mm_setzero_si128();
    uint32_t mask = 0xffffu << (pos - g);
    for (;;) {
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tags + g));
        // EMPTY and ANY are the two tags with no low seven bits.
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(t, want_v), _mm_cmpeq_epi8(_mm_and_si128(t, low7), zero));
        uint32_t bits = (uint32_t)_mm_movemask_epi8(hit) & mask;
        if (bits != 0) {
            size_t p = g + (size_t)__builtin_ctz(bits);
            return p < end ? p : end;
        }
        g += KV_TAG_GROUP;
        if (g >= end) {
            return end;
        }
        mask = 0xffffu;
    }
}

__attribute__((target("sse2"), noinline)) inline size_t kv_tags_next_dead_sse2(const byte *tags, size_t pos,
                                                                               size_t end) {
    size_t g = pos & ~(KV_TAG_GROUP - 1);
    const __m128i dead = _mm_set1_epi8((char)KV_TAG_DEAD);
    uint32_t mask = 0xffffu << (pos - g);
    while (g < end) {
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tags + g));
        uint32_t bits = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(t, dead)) & mask;
        if (bits != 0) {
            size_t p = g + (size_t)__builtin_ctz(bits);
            return p < end ? p : end;
        }
        g += KV_TAG_GROUP;
        mask = 0xffffu;
    }
    return end;
}

inline size_t kv_tags_next_candidate(const byte *tags, size_t pos, size_t end, byte want) {
    return kv_tags_next_candidate_sse2(tags, pos, end, want);
}
inline size_t kv_tags_next_dead(const byte *tags, size_t pos, size_t end) {
    return kv_tags_next_dead_sse2(tags, pos, end);
}
#else
inline size_t kv_tags_next_candidate(const byte *tags, size_t pos, size_t end, byte want) {
    return kv_tags_next_candidate_words(tags, pos, end, want);
}
inline size_t kv_tags_next_dead(const byte *tags, size_t pos, size_t end) {
    return kv_tags_next_dead_words(tags, pos, end);
}
#endif
