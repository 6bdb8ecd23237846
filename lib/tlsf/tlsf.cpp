// Two-level segregated-fit allocator.
//
// Physical layout of a pool: blocks back to back, each an 8-byte header
// (the physically previous block, and the payload size with two flags)
// followed by its payload; a zero-size used block closes the pool so that
// walking and coalescing never leave it. A free block's payload holds its
// two free-list links, hence the minimum payload of 8 bytes.
//
// Invariants: no two physically neighbouring blocks are both free; the
// PREV_FREE flag of a block equals the FREE flag of its predecessor; a
// free block is in exactly the list of its size class; a list's bit is set
// in its level's bitmap exactly when the list is non-empty.
#include "lib/tlsf/tlsf.h"

#include <cstring>

// Under AddressSanitizer the payload of a free block (all but its two list
// links) is poisoned, so a use of freed port-heap memory is reported.
#if defined(__SANITIZE_ADDRESS__)
#define TLSF_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TLSF_ASAN 1
#endif
#endif
#if defined(TLSF_ASAN)
extern "C" void __asan_poison_memory_region(void const volatile *addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile *addr, size_t size);
#endif

namespace {

inline void poison(void *p, size_t n) {
#if defined(TLSF_ASAN)
    __asan_poison_memory_region(p, n);
#endif
    (void)p;
    (void)n;
}

inline void unpoison(void *p, size_t n) {
#if defined(TLSF_ASAN)
    __asan_unpoison_memory_region(p, n);
#endif
    (void)p;
    (void)n;
}

constexpr size_t ALIGN_LOG2 = 3;
static_assert((size_t)1 << ALIGN_LOG2 == TLSF_ALIGN);
constexpr size_t SL_LOG2 = 4;
constexpr size_t SL_COUNT = (size_t)1 << SL_LOG2;
// Sizes below SMALL_SIZE map linearly onto the 16 lists of level 0, one
// list per multiple of 8; above it, level fl holds [2^(fl+6), 2^(fl+7)).
constexpr size_t FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
constexpr size_t SMALL_SIZE = (size_t)1 << FL_SHIFT;
constexpr size_t FL_LIMIT = 32 - FL_SHIFT + 1;

constexpr size_t FLAG_FREE = 1;
constexpr size_t FLAG_PREV_FREE = 2;
constexpr size_t FLAG_MASK = 3;

struct block_t {
    block_t *prev_phys;
    size_t size_flags;
    // Only in free blocks (they overlay the payload):
    block_t *next_free;
    block_t *prev_free;
};
constexpr size_t HEADER = offsetof(block_t, next_free);
constexpr size_t MIN_PAYLOAD = sizeof(block_t) - HEADER;
static_assert(HEADER == 8 && MIN_PAYLOAD == 8, "an 8-byte header keeps payloads 8-byte aligned");

inline size_t block_size(const block_t *b) {
    return b->size_flags & ~FLAG_MASK;
}
inline void block_set_size(block_t *b, size_t size) {
    b->size_flags = size | (b->size_flags & FLAG_MASK);
}
inline bool block_is_free(const block_t *b) {
    return b->size_flags & FLAG_FREE;
}
inline bool block_prev_free(const block_t *b) {
    return b->size_flags & FLAG_PREV_FREE;
}
inline unsigned char *block_payload(block_t *b) {
    return reinterpret_cast<unsigned char *>(b) + HEADER;
}
inline block_t *block_from_payload(const void *p) {
    return reinterpret_cast<block_t *>(const_cast<unsigned char *>(static_cast<const unsigned char *>(p)) - HEADER);
}
inline block_t *block_next(block_t *b) {
    return reinterpret_cast<block_t *>(block_payload(b) + block_size(b));
}

// Marks b used or free and keeps its successor's PREV_FREE in step.
inline void block_mark_used(block_t *b) {
    b->size_flags &= ~FLAG_FREE;
    block_next(b)->size_flags &= ~FLAG_PREV_FREE;
}
inline void block_mark_free(block_t *b) {
    b->size_flags |= FLAG_FREE;
    block_next(b)->size_flags |= FLAG_PREV_FREE;
}

inline unsigned log2_floor(size_t x) {
    return 31u - static_cast<unsigned>(__builtin_clz(static_cast<uint32_t>(x)));
}

inline size_t align_up(size_t x) {
    return (x + TLSF_ALIGN - 1) & ~(TLSF_ALIGN - 1);
}

// The class a block of this size belongs to.
inline void mapping_insert(size_t size, unsigned *fl, unsigned *sl) {
    if (size < SMALL_SIZE) {
        *fl = 0;
        *sl = static_cast<unsigned>(size / (SMALL_SIZE / SL_COUNT));
    } else {
        unsigned f = log2_floor(size);
        *sl = static_cast<unsigned>((size >> (f - SL_LOG2)) ^ SL_COUNT);
        *fl = f - static_cast<unsigned>(FL_SHIFT) + 1;
    }
}

// The first class all of whose blocks are at least this size: rounding up
// to the next class boundary makes any block found in it large enough.
inline void mapping_search(size_t size, unsigned *fl, unsigned *sl) {
    if (size >= SMALL_SIZE) {
        size += ((size_t)1 << (log2_floor(size) - SL_LOG2)) - 1;
    }
    mapping_insert(size, fl, sl);
}

}  // namespace

struct tlsf_control_t {
    uint32_t fl_bitmap;
    uint32_t fl_count;
    size_t max_block;
    uint32_t sl_bitmap[FL_LIMIT];
    uint32_t n_pools;
    unsigned char *pool_start[TLSF_MAX_POOLS];
    unsigned char *pool_end[TLSF_MAX_POOLS];
    block_t *lists[];  // fl_count x SL_COUNT heads
};

namespace {

inline block_t **list_head(tlsf_t t, unsigned fl, unsigned sl) {
    return &t->lists[fl * SL_COUNT + sl];
}

void insert_free(tlsf_t t, block_t *b) {
    if (block_size(b) > MIN_PAYLOAD) {
        poison(block_payload(b) + MIN_PAYLOAD, block_size(b) - MIN_PAYLOAD);
    }
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    block_t **head = list_head(t, fl, sl);
    b->prev_free = nullptr;
    b->next_free = *head;
    if (*head != nullptr) {
        (*head)->prev_free = b;
    }
    *head = b;
    t->fl_bitmap |= 1u << fl;
    t->sl_bitmap[fl] |= 1u << sl;
}

// The block is about to be handed out or merged: its payload is live again.
void remove_free(tlsf_t t, block_t *b) {
    unpoison(block_payload(b), block_size(b));
    unsigned fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    } else {
        block_t **head = list_head(t, fl, sl);
        *head = b->next_free;
        if (*head == nullptr) {
            t->sl_bitmap[fl] &= ~(1u << sl);
            if (t->sl_bitmap[fl] == 0) {
                t->fl_bitmap &= ~(1u << fl);
            }
        }
    }
}

// Head of the first non-empty list at class (fl, sl) or above.
block_t *find_suitable(tlsf_t t, unsigned fl, unsigned sl) {
    if (fl >= t->fl_count) {
        return nullptr;
    }
    uint32_t sl_map = t->sl_bitmap[fl] & (~0u << sl);
    if (sl_map == 0) {
        uint32_t fl_map = fl + 1 < 32 ? t->fl_bitmap & (~0u << (fl + 1)) : 0;
        if (fl_map == 0) {
            return nullptr;
        }
        fl = static_cast<unsigned>(__builtin_ctz(fl_map));
        sl_map = t->sl_bitmap[fl];
    }
    sl = static_cast<unsigned>(__builtin_ctz(sl_map));
    return *list_head(t, fl, sl);
}

// The rounding of mapping_search passes over blocks of the request's own
// class that would fit; only when nothing else is left is that one list
// searched, so a request up to the largest free block always succeeds.
block_t *find_in_own_class(tlsf_t t, size_t size) {
    unsigned fl, sl;
    mapping_insert(size, &fl, &sl);
    if (fl >= t->fl_count) {
        return nullptr;
    }
    for (block_t *b = *list_head(t, fl, sl); b != nullptr; b = b->next_free) {
        if (block_size(b) >= size) {
            return b;
        }
    }
    return nullptr;
}

// Cuts b (used) down to size, turning the rest into a block of its own; the
// rest is returned so that the caller can free it (if it is large enough to
// be a block), else null.
block_t *split_off(block_t *b, size_t size) {
    size_t have = block_size(b);
    if (have < size + HEADER + MIN_PAYLOAD) {
        return nullptr;
    }
    block_t *rest = reinterpret_cast<block_t *>(block_payload(b) + size);
    rest->size_flags = have - size - HEADER;  // used, predecessor used
    rest->prev_phys = b;
    block_set_size(b, size);
    block_next(rest)->prev_phys = rest;
    return rest;
}

// Adds a used block to the free lists, merging it with free neighbours.
void release(tlsf_t t, block_t *b) {
    block_mark_free(b);
    if (block_prev_free(b)) {
        block_t *prev = b->prev_phys;
        remove_free(t, prev);
        block_set_size(prev, block_size(prev) + HEADER + block_size(b));
        block_next(prev)->prev_phys = prev;
        b = prev;
    }
    block_t *next = block_next(b);
    if (block_is_free(next)) {
        remove_free(t, next);
        block_set_size(b, block_size(b) + HEADER + block_size(next));
        block_next(b)->prev_phys = b;
    }
    insert_free(t, b);
}

// Payload size for a request, or 0 if it can never be satisfied.
inline size_t adjust_request(tlsf_t t, size_t size) {
    if (size > t->max_block) {
        return 0;
    }
    size = align_up(size);
    return size < MIN_PAYLOAD ? MIN_PAYLOAD : size;
}

}  // namespace

size_t tlsf_control_size(size_t max_block_size) {
    unsigned fl, sl;
    mapping_search(max_block_size < SMALL_SIZE ? SMALL_SIZE : max_block_size, &fl, &sl);
    size_t fl_count = fl + 1u < FL_LIMIT ? fl + 1u : FL_LIMIT;
    return align_up(sizeof(tlsf_control_t) + fl_count * SL_COUNT * sizeof(block_t *));
}

tlsf_t tlsf_create(void *mem, size_t max_block_size) {
    uintptr_t a = reinterpret_cast<uintptr_t>(mem);
    uintptr_t aligned = (a + TLSF_ALIGN - 1) & ~(uintptr_t)(TLSF_ALIGN - 1);
    size_t bytes = tlsf_control_size(max_block_size);
    tlsf_t t = reinterpret_cast<tlsf_t>(aligned);
    unpoison(t, bytes);  // the region may have held an earlier heap
    memset(t, 0, bytes);
    t->fl_count = static_cast<uint32_t>((bytes - sizeof(tlsf_control_t)) / (SL_COUNT * sizeof(block_t *)));
    if (t->fl_count > FL_LIMIT) {
        t->fl_count = FL_LIMIT;
    }
    // The largest payload any list can describe.
    size_t limit = t->fl_count >= FL_LIMIT ? ((size_t)1 << 31) - 1 : ((size_t)1 << (t->fl_count + FL_SHIFT - 1)) - 1;
    t->max_block = (max_block_size < limit ? max_block_size : limit) & ~(TLSF_ALIGN - 1);
    return t;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes) {
    size_t control = tlsf_control_size(bytes) + TLSF_ALIGN;
    if (bytes < control + 2 * HEADER + MIN_PAYLOAD) {
        return nullptr;
    }
    tlsf_t t = tlsf_create(mem, bytes);
    unsigned char *pool = reinterpret_cast<unsigned char *>(t) + tlsf_control_size(bytes);
    unsigned char *end = static_cast<unsigned char *>(mem) + bytes;
    if (!tlsf_add_pool(t, pool, static_cast<size_t>(end - pool))) {
        return nullptr;
    }
    return t;
}

bool tlsf_add_pool(tlsf_t t, void *mem, size_t bytes) {
    uintptr_t a = reinterpret_cast<uintptr_t>(mem);
    uintptr_t start = (a + TLSF_ALIGN - 1) & ~(uintptr_t)(TLSF_ALIGN - 1);
    uintptr_t end = (a + bytes) & ~(uintptr_t)(TLSF_ALIGN - 1);
    if (t->n_pools >= TLSF_MAX_POOLS || end < start || end - start < 2 * HEADER + MIN_PAYLOAD) {
        return false;
    }
    unpoison(reinterpret_cast<void *>(start), end - start);
    size_t payload = end - start - 2 * HEADER;
    if (payload > t->max_block) {
        payload = t->max_block;
    }
    block_t *b = reinterpret_cast<block_t *>(start);
    b->prev_phys = nullptr;
    b->size_flags = payload;
    block_t *sentinel = block_next(b);
    sentinel->prev_phys = b;
    sentinel->size_flags = 0;
    block_mark_free(b);
    insert_free(t, b);
    t->pool_start[t->n_pools] = reinterpret_cast<unsigned char *>(b);
    t->pool_end[t->n_pools] = reinterpret_cast<unsigned char *>(sentinel) + HEADER;
    t->n_pools++;
    return true;
}

void *tlsf_malloc(tlsf_t t, size_t size) {
    size_t want = adjust_request(t, size);
    if (want == 0) {
        return nullptr;
    }
    unsigned fl, sl;
    mapping_search(want, &fl, &sl);
    block_t *b = find_suitable(t, fl, sl);
    if (b == nullptr) {
        b = find_in_own_class(t, want);
        if (b == nullptr) {
            return nullptr;
        }
    }
    remove_free(t, b);
    block_t *rest = split_off(b, want);
    block_mark_used(b);
    if (rest != nullptr) {
        release(t, rest);
    }
    return block_payload(b);
}

void tlsf_free(tlsf_t t, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    release(t, block_from_payload(ptr));
}

void *tlsf_realloc(tlsf_t t, void *ptr, size_t size) {
    if (ptr == nullptr) {
        return tlsf_malloc(t, size);
    }
    if (size == 0) {
        tlsf_free(t, ptr);
        return nullptr;
    }
    size_t want = adjust_request(t, size);
    if (want == 0) {
        return nullptr;
    }
    block_t *b = block_from_payload(ptr);
    size_t have = block_size(b);
    if (want > have) {
        block_t *next = block_next(b);
        if (!block_is_free(next) || have + HEADER + block_size(next) < want) {
            void *q = tlsf_malloc(t, size);
            if (q == nullptr) {
                return nullptr;
            }
            memcpy(q, ptr, have);
            tlsf_free(t, ptr);
            return q;
        }
        remove_free(t, next);
        block_set_size(b, have + HEADER + block_size(next));
        block_next(b)->prev_phys = b;
        block_mark_used(b);
    }
    block_t *rest = split_off(b, want);
    if (rest != nullptr) {
        release(t, rest);
    }
    return ptr;
}

size_t tlsf_block_size(const void *ptr) {
    return ptr == nullptr ? 0 : block_size(block_from_payload(ptr));
}

size_t tlsf_largest_free(tlsf_t t) {
    if (t->fl_bitmap == 0) {
        return 0;
    }
    unsigned fl = log2_floor(t->fl_bitmap);
    unsigned sl = log2_floor(t->sl_bitmap[fl]);
    size_t largest = 0;
    for (block_t *b = *list_head(t, fl, sl); b != nullptr; b = b->next_free) {
        if (block_size(b) > largest) {
            largest = block_size(b);
        }
    }
    return largest;
}

bool tlsf_owns(tlsf_t t, const void *ptr) {
    const unsigned char *p = static_cast<const unsigned char *>(ptr);
    for (uint32_t i = 0; i < t->n_pools; i++) {
        if (p >= t->pool_start[i] && p < t->pool_end[i]) {
            return true;
        }
    }
    return false;
}

bool tlsf_check(tlsf_t t, tlsf_stats_t *stats) {
    tlsf_stats_t s = {};
    for (uint32_t i = 0; i < t->n_pools; i++) {
        block_t *prev = nullptr;
        block_t *b = reinterpret_cast<block_t *>(t->pool_start[i]);
        for (;;) {
            if (reinterpret_cast<unsigned char *>(b) + HEADER > t->pool_end[i] || b->prev_phys != prev) {
                return false;
            }
            bool prev_free = prev != nullptr && block_is_free(prev);
            if (block_prev_free(b) != prev_free) {
                return false;
            }
            size_t size = block_size(b);
            if (size == 0) {  // the closing block
                if (block_is_free(b) || reinterpret_cast<unsigned char *>(b) + HEADER != t->pool_end[i]) {
                    return false;
                }
                break;
            }
            if (size % TLSF_ALIGN != 0 || size < MIN_PAYLOAD) {
                return false;
            }
            if (block_is_free(b)) {
                if (prev_free) {
                    return false;  // should have been merged
                }
                s.free_blocks++;
                s.free_bytes += size;
            } else {
                s.used_blocks++;
                s.used_bytes += size;
            }
            prev = b;
            b = block_next(b);
        }
    }
    size_t listed = 0;
    for (unsigned fl = 0; fl < t->fl_count; fl++) {
        bool fl_any = false;
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            block_t *head = *list_head(t, fl, sl);
            bool bit = (t->sl_bitmap[fl] >> sl) & 1;
            if (bit != (head != nullptr)) {
                return false;
            }
            fl_any |= bit;
            block_t *prev = nullptr;
            for (block_t *b = head; b != nullptr; b = b->next_free) {
                unsigned bfl, bsl;
                mapping_insert(block_size(b), &bfl, &bsl);
                if (!block_is_free(b) || b->prev_free != prev || bfl != fl || bsl != sl || !tlsf_owns(t, b)) {
                    return false;
                }
                if (++listed > s.free_blocks) {
                    return false;  // a cycle, or a block not in any pool walk
                }
                prev = b;
            }
        }
        if (fl_any != (((t->fl_bitmap >> fl) & 1) != 0)) {
            return false;
        }
    }
    if (listed != s.free_blocks) {
        return false;
    }
    if (stats != nullptr) {
        *stats = s;
    }
    return true;
}
