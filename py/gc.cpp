// The collected heap.
//
// The heap is a list of areas. Each area has three side tables in front of
// its pool of 16-byte blocks:
//   - the allocation table, 2 bits per block (FREE, HEAD, TAIL, MARK);
//   - the finaliser table, 1 bit per block, set on a HEAD whose object has
//     a __del__ to run before it is reclaimed;
//   - the scan table, 1 bit per block, set on a HEAD whose contents may hold
//     pointers (clear for raw bytes, which marking never reads).
// The first area's record lives in the state; an added area keeps its record
// in its own first bytes, so handing the area back is one port_free.
//
// Invariants:
//   - every TAIL follows a HEAD, MARK or TAIL of the same allocation;
//   - MARK exists only while a collection runs (bit 0 of gc_lock_depth);
//   - all blocks below 4 x gc_last_free_atb_index of an area are in use, and
//     areas in the list before gc_last_free_area have no free block;
//   - no block above gc_last_used_block is in use.
#include "py/gc.h"

#include <cassert>

#include "py/kvport.h"
#include "py/kvprint.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

constexpr size_t BYTES_PER_BLOCK = KV_GC_BLOCK_BYTES;
constexpr size_t BLOCKS_PER_ATB = 4;
constexpr size_t BLOCKS_PER_FTB = 8;
constexpr size_t WORDS_PER_BLOCK = BYTES_PER_BLOCK / sizeof(uintptr_t);
// Bits of table per allocation-table byte: the byte, half a finaliser byte,
// half a scan byte and the 64 pool bytes it describes.
constexpr size_t BITS_PER_ATB_BYTE = 8 + 4 + 4 + BLOCKS_PER_ATB * BYTES_PER_BLOCK * 8;
static_assert(BITS_PER_ATB_BYTE == 528);
static_assert(sizeof(kv_state_mem_area_t) == 36, "an added area's record takes its first 36 bytes");

enum atb_code : unsigned {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

constexpr uint16_t LOCK_COLLECTING = 1;  // bit 0 of gc_lock_depth
constexpr uint16_t LOCK_STEP = 2;        // gc_lock/gc_unlock count above bit 0

inline size_t area_blocks(const kv_state_mem_area_t *area) {
    return area->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}

inline unsigned atb_get(const kv_state_mem_area_t *area, size_t block) {
    return (area->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> ((block % BLOCKS_PER_ATB) * 2)) & 3;
}
inline void atb_set(kv_state_mem_area_t *area, size_t block, unsigned code) {
    byte *b = &area->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = (block % BLOCKS_PER_ATB) * 2;
    *b = static_cast<byte>((*b & ~(3u << shift)) | (code << shift));
}

inline bool bit_get(const byte *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}
inline void bit_set(byte *table, size_t block) {
    table[block / 8] |= static_cast<byte>(1u << (block % 8));
}
inline void bit_clear(byte *table, size_t block) {
    table[block / 8] &= static_cast<byte>(~(1u << (block % 8)));
}

inline byte *block_ptr(const kv_state_mem_area_t *area, size_t block) {
    return area->gc_pool_start + block * BYTES_PER_BLOCK;
}
inline size_t block_of(const kv_state_mem_area_t *area, const void *p) {
    return (static_cast<const byte *>(p) - area->gc_pool_start) / BYTES_PER_BLOCK;
}

inline kv_state_mem_area_t *first_area() {
    return &KV_STATE_MEM(area);
}

// Free pool memory is off limits: under AddressSanitizer it is poisoned, so
// a use of a reclaimed object is reported where it happens; in the stress
// build it is overwritten, so such a use reads garbage at once instead of
// the object's old contents.
#if KV_ASAN
extern "C" void __asan_poison_memory_region(void const volatile *addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile *addr, size_t size);
#endif
[[maybe_unused]] constexpr byte FREED_FILL = 0xa5;  // written in the stress build only

inline void pool_release(void *p, size_t n_bytes) {
#if KV_GC_STRESS
    memset(p, FREED_FILL, n_bytes);
#endif
#if KV_ASAN
    __asan_poison_memory_region(p, n_bytes);
#endif
    (void)p;
    (void)n_bytes;
}

inline void pool_acquire(void *p, size_t n_bytes) {
#if KV_ASAN
    __asan_unpoison_memory_region(p, n_bytes);
#endif
    (void)p;
    (void)n_bytes;
}

// Pointer-to-area lookups run for every aligned word the collector scans,
// and a heap grown in capped steps has many areas. The span of all pools
// rejects words outside the heap at once, and the area of the previous hit
// is tried first: neighbouring objects mostly share one. Both are renewed
// whenever an area joins or leaves the list.
uintptr_t pools_low;
uintptr_t pools_span;  // pools_high - pools_low; 0 while no heap exists
kv_state_mem_area_t *area_hit;

inline bool in_pool(const kv_state_mem_area_t *area, uintptr_t p) {
    return p - reinterpret_cast<uintptr_t>(area->gc_pool_start) <
           static_cast<uintptr_t>(area->gc_pool_end - area->gc_pool_start);
}

void refresh_pool_bounds() {
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (kv_state_mem_area_t *area = &KV_STATE_MEM(area); area != nullptr; area = area->next) {
        if (area->gc_pool_end == area->gc_pool_start) {
            continue;
        }
        low = reinterpret_cast<uintptr_t>(area->gc_pool_start) < low ? reinterpret_cast<uintptr_t>(area->gc_pool_start)
                                                                     : low;
        high = reinterpret_cast<uintptr_t>(area->gc_pool_end) > high ? reinterpret_cast<uintptr_t>(area->gc_pool_end)
                                                                     : high;
    }
    pools_low = low;
    pools_span = high > low ? high - low : 0;
    area_hit = &KV_STATE_MEM(area);
}

// The area whose pool holds p, or null.
inline kv_state_mem_area_t *area_of(const void *p) {
    uintptr_t w = reinterpret_cast<uintptr_t>(p);
    if (w - pools_low >= pools_span) {
        return nullptr;
    }
    if (in_pool(area_hit, w)) {
        return area_hit;
    }
    for (kv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        if (in_pool(area, w)) {
            area_hit = area;
            return area;
        }
    }
    return nullptr;
}

// The area of a pointer that may be a live allocation: 16-byte aligned and
// inside a pool. The alignment test rejects most words before any lookup.
inline kv_state_mem_area_t *candidate_area(uintptr_t word) {
    if ((word & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    return area_of(reinterpret_cast<const void *>(word));
}

// Number of blocks of the allocation starting at block (HEAD or MARK).
inline size_t alloc_length(const kv_state_mem_area_t *area, size_t block) {
    size_t limit = area_blocks(area);
    size_t n = 1;
    // Block by block to the end of the first table byte, then whole bytes of
    // four TAILs.
    while (block + n < limit && atb_get(area, block + n) == AT_TAIL) {
        n++;
        if ((block + n) % BLOCKS_PER_ATB == 0) {
            const byte *atb = area->gc_alloc_table_start;
            while (block + n + BLOCKS_PER_ATB <= limit && atb[(block + n) / BLOCKS_PER_ATB] == 0xaa) {
                n += BLOCKS_PER_ATB;
            }
        }
    }
    return n;
}

void setup_area(kv_state_mem_area_t *area, void *start, void *end) {
    byte *s = static_cast<byte *>(start);
    byte *e = reinterpret_cast<byte *>(reinterpret_cast<uintptr_t>(end) & ~(uintptr_t)(BYTES_PER_BLOCK - 1));
    size_t total = e > s ? static_cast<size_t>(e - s) : 0;
    size_t atb_len = total > 0 ? static_cast<size_t>((static_cast<uint64_t>(total - 1) * 8) / BITS_PER_ATB_BYTE) : 0;
    size_t ftb_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;

    area->next = nullptr;
    area->gc_alloc_table_start = s;
    area->gc_alloc_table_byte_len = atb_len;
    area->gc_finaliser_table_start = s + atb_len + 1;  // after the gap byte
    area->gc_collect_table_start = area->gc_finaliser_table_start + ftb_len;
    area->gc_pool_start = e - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    area->gc_pool_end = e;
    area->gc_last_free_atb_index = 0;
    area->gc_last_used_block = 0;
    if (atb_len == 0) {
        return;  // too small for even one table byte: an empty pool
    }
    assert(area->gc_pool_start >= area->gc_collect_table_start + ftb_len);
    memset(s, 0, static_cast<size_t>(area->gc_collect_table_start + ftb_len - s));
    pool_release(area->gc_pool_start, static_cast<size_t>(area->gc_pool_end - area->gc_pool_start));
}

// Bytes an added area needs to hold `blocks` blocks with its record and
// tables.
size_t compute_heap_size(size_t blocks) {
    size_t t = (blocks + BLOCKS_PER_ATB - 1) & ~(BLOCKS_PER_ATB - 1);
    size_t n = BYTES_PER_BLOCK * t + t / BLOCKS_PER_ATB + 2 * ((t + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB) + 68;
    return n & ~(BYTES_PER_BLOCK - 1);
}

size_t gc_get_max_new_split() {
    return port_heap_get_largest_free_size();
}

// ---------------------------------------------------------------------------
// Marking.

// Where the overflow rescan must start: every MARK block of the first area
// below overflow_first_block has been scanned already, so rescanning it
// would find only marked children. Drops in other areas rescan them whole.
size_t overflow_first_block = SIZE_MAX;
bool overflow_other_areas = false;

inline void overflow_reset() {
    overflow_first_block = SIZE_MAX;
    overflow_other_areas = false;
}

// Blocks of an allocation known to be at most two blocks long (1 or 2), or
// 0 for a longer one.
inline size_t small_length(const kv_state_mem_area_t *area, size_t block) {
    size_t limit = area_blocks(area);
    if (block + 1 >= limit || atb_get(area, block + 1) != AT_TAIL) {
        return 1;
    }
    if (block + 2 >= limit || atb_get(area, block + 2) != AT_TAIL) {
        return 2;
    }
    return 0;
}

// Marks a child word: returns the child's area (and its block in *child)
// when it is a newly marked allocation that holds pointers, else null.
KV_ALWAYSINLINE inline kv_state_mem_area_t *mark_child(uintptr_t word, size_t *child) {
    kv_state_mem_area_t *child_area = candidate_area(word);
    if (child_area == nullptr) {
        return nullptr;
    }
    size_t c = block_of(child_area, reinterpret_cast<const void *>(word));
    byte *code_byte = &child_area->gc_alloc_table_start[c / BLOCKS_PER_ATB];
    unsigned shift = (c % BLOCKS_PER_ATB) * 2;
    if (((*code_byte >> shift) & 3) != AT_HEAD) {
        return nullptr;
    }
    *code_byte |= static_cast<byte>(AT_MARK << shift);  // HEAD (1) becomes MARK (3)
    if (!bit_get(child_area->gc_collect_table_start, c)) {
        // Raw data: marking it is all there is to do.
        return nullptr;
    }
    *child = c;
    return child_area;
}

// Where the scan of each stacked allocation resumes and ends (word
// indexes; an end of 0: not measured yet); the stack proper holds the block
// and the area.
struct mark_span_t {
    size_t from;
    size_t end;
};
mark_span_t mark_spans[KV_GC_MARK_STACK_SIZE];

inline bool mark_push(size_t &sp, kv_state_mem_area_t *area, size_t block, size_t from, size_t end) {
    if (sp == KV_GC_MARK_STACK_SIZE) {
        return false;
    }
    KV_STATE_MEM(gc_block_stack)[sp] = block;
    KV_STATE_MEM(gc_area_stack)[sp] = area;
    mark_spans[sp] = {from, end};
    sp++;
    return true;
}

// A child that holds pointers but has no place on the stack: it stays
// marked but unscanned, and the rescan at the end of the collection
// reaches its children.
void mark_dropped(kv_state_mem_area_t *area, size_t block) {
    KV_STATE_MEM(gc_stack_overflow) = 1;
    if (area != first_area()) {
        overflow_other_areas = true;
    } else if (block < overflow_first_block) {
        overflow_first_block = block;
    }
}

// Scans a one- or two-block allocation where it is found: most are string
// headers, small tuples and instance records, whose own children are raw
// text, immediates or one table. Its children that hold pointers are
// stacked.
void mark_small(const uintptr_t *words, size_t n_blocks, size_t &sp) {
    for (size_t i = 0; i < n_blocks * WORDS_PER_BLOCK; i++) {
        size_t child;
        kv_state_mem_area_t *child_area = mark_child(words[i], &child);
        if (child_area != nullptr && !mark_push(sp, child_area, child, 0, 0)) {
            mark_dropped(child_area, child);
        }
    }
}

// Depth first, and each allocation is left for a child that holds
// pointers and resumed after it, so the stack holds one entry per level of
// nesting, not one per child: a list of a few hundred records does not
// overflow it. Small children are scanned in place (mark_small); what they
// stack is taken before the rest of their parent.
void mark_subtree(kv_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    size_t from = 0;
    size_t n_words = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            if (n_words == 0) {
                n_words = alloc_length(area, block) * WORDS_PER_BLOCK;
            }
            assert(block + n_words / WORDS_PER_BLOCK <= area_blocks(area));
            const uintptr_t *words = reinterpret_cast<const uintptr_t *>(block_ptr(area, block));
            for (size_t i = from; i < n_words; i++) {
                size_t child;
                kv_state_mem_area_t *child_area = mark_child(words[i], &child);
                if (child_area == nullptr) {
                    continue;
                }
                size_t len = small_length(child_area, child);
                if (len != 0) {
                    size_t base = sp;
                    if (!mark_push(sp, area, block, i + 1, n_words)) {
                        // No room to come back here: its children are
                        // stacked (or dropped) and this scan goes on.
                        mark_small(reinterpret_cast<const uintptr_t *>(block_ptr(child_area, child)), len, sp);
                        continue;
                    }
                    mark_small(reinterpret_cast<const uintptr_t *>(block_ptr(child_area, child)), len, sp);
                    if (sp == base + 1) {
                        sp = base;  // nothing stacked above the resume entry
                        continue;
                    }
                    goto next;
                }
                if (!mark_push(sp, area, block, i + 1, n_words)) {
                    mark_dropped(child_area, child);
                    continue;
                }
                area = child_area;
                block = child;
                from = 0;
                n_words = 0;
                goto scan;
            }
        }
    next:
        if (sp == 0) {
            return;
        }
        sp--;
        block = KV_STATE_MEM(gc_block_stack)[sp];
        area = KV_STATE_MEM(gc_area_stack)[sp];
        from = mark_spans[sp].from;
        n_words = mark_spans[sp].end;
        continue;
    scan:;
    }
}

// Reads arbitrary words, including the machine stack with its sanitizer
// red zones, so it is exempt from address checking.
__attribute__((no_sanitize("address"))) void scan_words(const uintptr_t *words, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uintptr_t w = words[i];
        kv_state_mem_area_t *area = candidate_area(w);
        if (area == nullptr) {
            continue;
        }
        size_t block = block_of(area, reinterpret_cast<const void *>(w));
        if (atb_get(area, block) == AT_HEAD) {
            atb_set(area, block, AT_MARK);
            mark_subtree(area, block);
        }
    }
}

void scan_range(const void *from, const void *to) {
    const uintptr_t *a = static_cast<const uintptr_t *>(from);
    const uintptr_t *b = static_cast<const uintptr_t *>(to);
    if (b > a) {
        scan_words(a, static_cast<size_t>(b - a));
    }
}

// The callee-saved registers may hold the only reference to an object, so
// they are stored into an array in this frame and scanned with the stack,
// from the array up to the top of the stack.
__attribute__((noinline)) void collect_registers_and_stack() {
    uintptr_t regs[10];
#if defined(__i386__)
    asm volatile(
        "movl %%ebx, 0(%0)\n"
        "movl %%esi, 4(%0)\n"
        "movl %%edi, 8(%0)\n"
        "movl %%ebp, 12(%0)\n"
        "movl %%eax, 16(%0)\n"
        "movl %%ecx, 20(%0)\n"
        "movl %%edx, 24(%0)\n"
        "movl %%esp, 28(%0)\n"
        :
        : "r"(regs)
        : "memory");
    regs[8] = regs[9] = 0;
#elif defined(__thumb__) || defined(__arm__)
    // r4-r11, the scratch register r12 and sp; Thumb-1 stores only low
    // registers, so the high ones pass through r1.
    asm volatile(
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "mov r1, r8\n"
        "str r1, [%0, #16]\n"
        "mov r1, r9\n"
        "str r1, [%0, #20]\n"
        "mov r1, r10\n"
        "str r1, [%0, #24]\n"
        "mov r1, r11\n"
        "str r1, [%0, #28]\n"
        "mov r1, r12\n"
        "str r1, [%0, #32]\n"
        "mov r1, sp\n"
        "str r1, [%0, #36]\n"
        :
        : "l"(regs)
        : "r1", "memory");
#else
#error "no register capture for this architecture"
#endif
    scan_range(regs, KV_STATE_THREAD(stack_top));
}

// Starts a collection without touching any root.
void collect_begin() {
    assert((KV_STATE_THREAD(gc_lock_depth) & LOCK_COLLECTING) == 0);
    KV_STATE_THREAD(gc_lock_depth) |= LOCK_COLLECTING;
    KV_STATE_MEM(gc_stack_overflow) = 0;
    overflow_reset();
}

// The state's roots: the thread part from dict_locals on and the vm part up
// to (excluding) the interned-string chunk fields, one contiguous range.
static_assert(offsetof(kv_state_ctx_t, vm) == sizeof(kv_state_thread_t), "thread and vm parts are contiguous");
static_assert(offsetof(kv_state_ctx_t, thread) == 0);
static_assert(offsetof(kv_state_thread_t, dict_locals) % sizeof(void *) == 0);
static_assert(offsetof(kv_state_vm_t, qstr_last_chunk) % sizeof(void *) == 0);
static_assert(offsetof(kv_state_vm_t, qstr_last_chunk) == offsetof(kv_state_vm_t, vfs_mount_table) + sizeof(void *),
              "the separately scanned words follow the mount table");
static_assert(offsetof(kv_state_vm_t, qstr_last_used) == offsetof(kv_state_vm_t, vfs_mount_table) + 3 * sizeof(void *));
constexpr size_t STATE_ROOTS_START = offsetof(kv_state_thread_t, dict_locals);
constexpr size_t STATE_ROOTS_END = offsetof(kv_state_ctx_t, vm) + offsetof(kv_state_vm_t, qstr_last_chunk);
constexpr size_t STATE_TAIL_ROOTS = offsetof(kv_state_ctx_t, vm) + offsetof(kv_state_vm_t, vfs_mount_table);

const byte *state_bytes() {
    return reinterpret_cast<const byte *>(&kv_state_ctx);
}

// ---------------------------------------------------------------------------
// Sweeping.

void run_finalisers(kv_state_mem_area_t *area) {
    size_t end = (area->gc_last_used_block / BLOCKS_PER_FTB + 1) * BLOCKS_PER_FTB;
    if (end > area_blocks(area)) {
        end = area_blocks(area);
    }
    byte *ftb = area->gc_finaliser_table_start;
    for (size_t block = 0; block < end; block++) {
        if (ftb[block / 8] == 0) {
            block |= 7;  // no finaliser in this byte
            continue;
        }
        if (!bit_get(ftb, block) || atb_get(area, block) != AT_HEAD) {
            continue;
        }
        kv_obj_base_t *obj = reinterpret_cast<kv_obj_base_t *>(block_ptr(area, block));
        if (obj->type != nullptr) {
            kv_obj_t self = KV_OBJ_FROM_PTR(obj);
            kv_obj_t dest[2];
            kv_load_method_maybe(self, KV_QSTR___del__, dest);
            if (dest[0] != KV_OBJ_NULL) {
                kv_call_function_1_protected(dest[0], self);
            }
        }
        bit_clear(ftb, block);
    }
}

// Sweeping one table byte (four blocks) given whether the allocation
// before it is being freed: MARK becomes HEAD, an unmarked HEAD and its
// TAILs become FREE. Entry: bits 0-7 the new byte, bit 8 whether the last
// allocation of the byte is still being freed, bit 9 whether a block was
// kept, bits 10-12 one more than the last kept block of the byte (0: none).
constexpr unsigned SWEEP_FREEING = 1u << 8;
constexpr unsigned SWEEP_KEPT = 1u << 9;
constexpr unsigned SWEEP_LAST_SHIFT = 10;

struct sweep_table_t {
    uint16_t entry[2][256];
};

constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t = {};
    for (unsigned freeing_in = 0; freeing_in < 2; freeing_in++) {
        for (unsigned a = 0; a < 256; a++) {
            bool freeing = freeing_in != 0;
            unsigned out = 0;
            unsigned flags = 0;
            for (unsigned k = 0; k < BLOCKS_PER_ATB; k++) {
                unsigned code = (a >> (2 * k)) & 3;
                unsigned new_code = code;
                if (code == AT_HEAD) {
                    new_code = AT_FREE;
                    freeing = true;
                } else if (code == AT_TAIL) {
                    if (freeing) {
                        new_code = AT_FREE;
                    } else {
                        flags = (flags & ~(7u << SWEEP_LAST_SHIFT)) | ((k + 1) << SWEEP_LAST_SHIFT);
                    }
                } else if (code == AT_MARK) {
                    new_code = AT_HEAD;
                    freeing = false;
                    flags = (flags & ~(7u << SWEEP_LAST_SHIFT)) | ((k + 1) << SWEEP_LAST_SHIFT) | SWEEP_KEPT;
                } else {
                    freeing = false;
                }
                out |= new_code << (2 * k);
            }
            t.entry[freeing_in][a] = static_cast<uint16_t>(out | flags | (freeing ? SWEEP_FREEING : 0));
        }
    }
    return t;
}
constexpr sweep_table_t sweep_table = make_sweep_table();

// Blocks whose code went from in use to FREE lose their contents.
inline void sweep_release(kv_state_mem_area_t *area, size_t atb_index, unsigned old_byte, unsigned new_byte) {
#if KV_GC_STRESS || KV_ASAN
    unsigned freed = (old_byte | (old_byte >> 1)) & ~(new_byte | (new_byte >> 1)) & 0x55u;
    for (unsigned k = 0; k < BLOCKS_PER_ATB; k++) {
        if (freed & (1u << (2 * k))) {
            pool_release(block_ptr(area, atb_index * BLOCKS_PER_ATB + k), BYTES_PER_BLOCK);
        }
    }
#else
    (void)area;
    (void)atb_index;
    (void)old_byte;
    (void)new_byte;
#endif
}

// Returns whether the area still holds an allocation. Works a table word or
// byte at a time: no block above gc_last_used_block is in use, so the
// sweep may finish the byte that holds it.
bool sweep(kv_state_mem_area_t *area) {
    size_t len = area->gc_alloc_table_byte_len;
    if (len == 0) {
        area->gc_last_used_block = 0;
        return false;
    }
    size_t end = area->gc_last_used_block / BLOCKS_PER_ATB + 1;
    if (end > len) {
        end = len;
    }
    byte *atb = area->gc_alloc_table_start;
    unsigned freeing = 0;
    bool kept_any = false;
    size_t last_kept = 0;
    size_t i = 0;
    while (i < end) {
        if (i + 4 <= end) {
            uint32_t w;
            memcpy(&w, atb + i, sizeof(w));
            if (w == 0) {  // sixteen free blocks
                freeing = 0;
                i += 4;
                continue;
            }
            if (w == 0xaaaaaaaau) {  // sixteen tails
                if (freeing) {
                    memset(atb + i, 0, 4);
                    for (size_t k = 0; k < 4; k++) {
                        sweep_release(area, i + k, 0xaa, 0);
                    }
                } else {
                    last_kept = (i + 4) * BLOCKS_PER_ATB - 1;
                }
                i += 4;
                continue;
            }
        }
        unsigned a = atb[i];
        unsigned e = sweep_table.entry[freeing][a];
        atb[i] = static_cast<byte>(e);
        sweep_release(area, i, a, e & 0xff);
        if (e & (7u << SWEEP_LAST_SHIFT)) {
            last_kept = i * BLOCKS_PER_ATB + ((e >> SWEEP_LAST_SHIFT) & 7) - 1;
        }
        kept_any |= (e & SWEEP_KEPT) != 0;
        freeing = (e & SWEEP_FREEING) ? 1 : 0;
        i++;
    }
    area->gc_last_used_block = last_kept;
    return kept_any;
}

// Table codes of a run of n blocks starting at block `first` of a table
// byte, for runs within four bytes: the TAIL pattern over the run, with its
// first code turned from TAIL (2) into HEAD (1).
struct run_codes_t {
    uint32_t codes[BLOCKS_PER_ATB][17];
};
constexpr run_codes_t make_run_codes() {
    run_codes_t t = {};
    for (unsigned first = 0; first < BLOCKS_PER_ATB; first++) {
        for (unsigned n = 1; first + n <= 16; n++) {
            unsigned end = first + n;
            uint32_t high = end == 16 ? 0xffffffffu : (1u << (2 * end)) - 1;
            t.codes[first][n] = (0xaaaaaaaau & high & ~((1u << (2 * first)) - 1)) ^ (3u << (2 * first));
        }
    }
    return t;
}
constexpr run_codes_t run_codes = make_run_codes();
static_assert(run_codes.codes[0][1] == AT_HEAD && run_codes.codes[3][2] == 0x240 &&
              run_codes.codes[0][16] == 0xaaaaaaa9u);

// The finaliser and scan bits of a new allocation follow alloc_flags.
__attribute__((always_inline)) inline void *alloc_found(kv_state_mem_area_t *area, size_t start_block, size_t n_blocks,
                                                        unsigned int alloc_flags) {
    size_t end_block = start_block + n_blocks - 1;
    if (n_blocks == 1) {
        KV_STATE_MEM(gc_last_free_area) = area;
        area->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    }
    if (end_block > area->gc_last_used_block) {
        area->gc_last_used_block = end_block;
    }
    // The run is FREE (code 0), so its codes are or-ed in.
    byte *atb = area->gc_alloc_table_start;
    byte *b = &atb[start_block / BLOCKS_PER_ATB];
    unsigned first = start_block % BLOCKS_PER_ATB;
    size_t end = first + n_blocks;  // in blocks from the start of the first byte
    if (end <= 16) {
        uint32_t codes = run_codes.codes[first][n_blocks];
        for (; codes != 0; codes >>= 8, b++) {
            *b |= static_cast<byte>(codes);
        }
    } else {
        // The first byte's blocks from the HEAD on, whole bytes of four
        // TAILs, then the last byte's.
        *b++ |= static_cast<byte>(((0xaau << (2 * first)) & 0xffu) ^ (3u << (2 * first)));
        size_t rest = end - BLOCKS_PER_ATB;
        memset(b, 0xaa, rest / BLOCKS_PER_ATB);
        b += rest / BLOCKS_PER_ATB;
        if (rest % BLOCKS_PER_ATB != 0) {
            *b |= static_cast<byte>(0xaau & ((1u << (2 * (rest % BLOCKS_PER_ATB))) - 1));
        }
    }
    byte *p = block_ptr(area, start_block);
    pool_acquire(p, n_blocks * BYTES_PER_BLOCK);
    if (n_blocks <= 4) {
        // Fixed-size clears compile to a few stores instead of a call.
        for (size_t k = 0; k < n_blocks; k++) {
            memset(p + k * BYTES_PER_BLOCK, 0, BYTES_PER_BLOCK);
        }
    } else {
        memset(p, 0, n_blocks * BYTES_PER_BLOCK);
    }
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        bit_set(area->gc_finaliser_table_start, start_block);
    }
    byte *scan = &area->gc_collect_table_start[start_block / BLOCKS_PER_FTB];
    unsigned scan_bit = 1u << (start_block % BLOCKS_PER_FTB);
    *scan = static_cast<byte>((*scan & ~scan_bit) | ((alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN) ? 0 : scan_bit));
    return p;
}

inline size_t area_ordinal(const kv_state_mem_area_t *area) {
    size_t k = 0;
    for (const kv_state_mem_area_t *a = first_area(); a != area && a != nullptr; a = a->next) {
        k++;
    }
    return k;
}

// Requests of two or more blocks start where the previous request of their
// size class ended. Without that, every request would rescan the stretch
// below that point, which holds only runs too short for it: single blocks
// between live objects, or whole areas too full for its size (then every
// request walked through them to a later area).
//
// Class c stands for requests of at least fit_class_size(c) blocks.
// Invariant: no run of fit_class_size(c) or more free blocks lies in an
// area before fit_cursor[c].area, nor wholly below block fit_cursor[c].block
// of that area. A run of n >= fit_class_size(c) blocks therefore starts at
// block - fit_class_size(c) + 1 or later, and a search from there finds the
// same first fit as one from the start of the heap. Placing n blocks at
// their first fit F shows that no run of n or more lies wholly below F + n;
// a search that finds nothing in an area, that the area has none. A free
// lowers every cursor above the freed block; a collection resets them all.
struct fit_cursor_t {
    kv_state_mem_area_t *area;
    size_t ordinal;  // the area's place in the list, for ordering
    size_t block;
};
// Classes 1 to 15 are exact (2 to 16 blocks); above, two per power of two:
// 24, 32, 48, 64, ... 4096. Class 0 (single blocks) is unused: those follow
// gc_last_free_area and the areas' own hints.
constexpr size_t FIT_EXACT = 16;
constexpr size_t FIT_CLASSES = 32;
fit_cursor_t fit_cursor[FIT_CLASSES];

constexpr size_t fit_class_size(size_t c) {
    return c < FIT_EXACT ? c + 1 : (2 + ((c - 15) & 1)) << (3 + (c - 15) / 2);
}
static_assert(fit_class_size(15) == 16 && fit_class_size(16) == 24 && fit_class_size(17) == 32);
static_assert(fit_class_size(FIT_CLASSES - 1) == 4096);

// The largest class not above n blocks (n >= 2).
inline size_t fit_floor_class(size_t n) {
    if (n <= FIT_EXACT) {
        return n - 1;
    }
    unsigned top = 31 - static_cast<unsigned>(kv_clz(static_cast<unsigned>(n)));
    size_t c = 15 + 2 * (top - 4) + ((n >> (top - 1)) & 1);
    return c < FIT_CLASSES ? c : FIT_CLASSES - 1;
}

inline bool cursor_below(const fit_cursor_t &cur, size_t ordinal, size_t block) {
    return cur.ordinal < ordinal || (cur.ordinal == ordinal && cur.block < block);
}

// Records that no run of n or more free blocks lies before block of the
// area, in the smallest class the claim holds for (fit_start reads the
// classes below a request's too).
inline void fit_note(size_t n, kv_state_mem_area_t *area, size_t ordinal, size_t block) {
    size_t c = fit_floor_class(n);
    if (fit_class_size(c) != n && ++c == FIT_CLASSES) {
        return;  // above every class
    }
    fit_cursor_t &cur = fit_cursor[c];
    if (cursor_below(cur, ordinal, block)) {
        cur = {area, ordinal, block};
    }
}

// The lowest block a first fit in class c can start at, as a cursor: a
// claim about shorter runs holds for longer ones too, so the highest bound
// over the classes up to c.
fit_cursor_t fit_start(size_t c) {
    fit_cursor_t best = {first_area(), 0, 0};
    for (size_t k = 1; k <= c; k++) {
        const fit_cursor_t &cur = fit_cursor[k];
        size_t reach = fit_class_size(k) - 1;
        size_t from = cur.block > reach ? cur.block - reach : 0;
        if (cursor_below(best, cur.ordinal, from)) {
            best = {cur.area, cur.ordinal, from};
        }
    }
    return best;
}

// Requests above 16 blocks fall between classes, and a claim about n blocks
// says nothing about a class below n: growing numbers ask for sizes near
// each other again and again, so the latest claims about exact sizes are
// kept too, one per size modulo FIT_MEMOS (n 0: none).
constexpr size_t FIT_MEMOS = 16;
constexpr size_t FIT_MEMO_PROBES = 4;  // sizes n, n - 1, ... tried for a request of n
struct fit_memo_t {
    size_t n;
    fit_cursor_t at;
};
fit_memo_t fit_memo[FIT_MEMOS];

void fit_memo_note(size_t n, kv_state_mem_area_t *area, size_t ordinal, size_t block) {
    fit_memo_t &m = fit_memo[n % FIT_MEMOS];
    if (m.n != n || cursor_below(m.at, ordinal, block)) {
        m = {n, {area, ordinal, block}};
    }
}

// Raises best to the bounds the memos of sizes n, n - 1, ... give.
void fit_memo_start(size_t n, fit_cursor_t &best) {
    for (size_t k = n; k + FIT_MEMO_PROBES > n && k > FIT_EXACT; k--) {
        const fit_memo_t &m = fit_memo[k % FIT_MEMOS];
        if (m.n != k) {
            continue;
        }
        size_t from = m.at.block > k - 1 ? m.at.block - (k - 1) : 0;
        if (cursor_below(best, m.at.ordinal, from)) {
            best = {m.at.area, m.at.ordinal, from};
        }
    }
}

void fit_reset() {
    for (fit_cursor_t &cur : fit_cursor) {
        cur = {first_area(), 0, 0};
    }
    for (fit_memo_t &m : fit_memo) {
        m.n = 0;
    }
}

void fit_lower(kv_state_mem_area_t *area, size_t ordinal, size_t block) {
    for (size_t c = 1; c < FIT_CLASSES; c++) {
        fit_cursor_t &cur = fit_cursor[c];
        if (!cursor_below(cur, ordinal, block)) {
            cur = {area, ordinal, block};
        }
    }
    for (fit_memo_t &m : fit_memo) {
        if (m.n != 0 && !cursor_below(m.at, ordinal, block)) {
            m.at = {area, ordinal, block};
        }
    }
}

// Searching the allocation table. A run is a sequence of FREE blocks; the
// search returns the last block of the first run of n blocks starting at
// table byte `from`, or SIZE_MAX.
struct run_search_t {
    const byte *atb;
    size_t len;
    size_t n_blocks;
    size_t run;
};

// Bit 2k of the result is set when block k of the 16 blocks described by w
// is in use.
inline uint32_t used_mask(uint32_t w) {
    return (w | (w >> 1)) & 0x55555555u;
}

// Bit 2k of the result is set when blocks k to k + n - 1 are all free, given
// the free blocks as bits 2k (n at most 16). Windows grow by doubling, so
// four steps do: the table holds each step's shift (0 once n is reached).
struct window_shifts_t {
    uint8_t shift[17][4];
};
constexpr window_shifts_t make_window_shifts() {
    window_shifts_t t = {};
    for (unsigned n = 1; n <= 16; n++) {
        unsigned len = 1;
        for (unsigned k = 0; k < 4 && len < n; k++) {
            unsigned step = len < n - len ? len : n - len;
            t.shift[n][k] = static_cast<uint8_t>(2 * step);
            len += step;
        }
    }
    return t;
}
constexpr window_shifts_t window_shifts = make_window_shifts();

inline uint32_t free_windows(uint32_t free, size_t n) {
    // The sizes of small objects and short numbers with constant shifts.
    switch (n) {
        case 2:
            return free & (free >> 2);
        case 3:
            return free & (free >> 2) & (free >> 4);
        case 4:
            free &= free >> 2;
            return free & (free >> 4);
        case 5:
            free &= free >> 2;
            return free & (free >> 4) & (free >> 6);
        default:
            break;
    }
    const uint8_t *sh = window_shifts.shift[n];
    free &= free >> sh[0];
    free &= free >> sh[1];
    free &= free >> sh[2];
    return free & (free >> sh[3]);
}

// Block by block, with whole-byte and whole-word shortcuts.
size_t search_bytes(run_search_t &rs, size_t i) {
    for (; i < rs.len; i++) {
        if (i + 4 <= rs.len) {
            uint32_t w;
            memcpy(&w, rs.atb + i, sizeof(w));
            if (used_mask(w) == 0x55555555u) {  // sixteen used blocks
                rs.run = 0;
                i += 3;
                continue;
            }
        }
        byte a = rs.atb[i];
        if (a == 0) {  // four free blocks
            if (rs.run + BLOCKS_PER_ATB >= rs.n_blocks) {
                return i * BLOCKS_PER_ATB + (rs.n_blocks - rs.run) - 1;
            }
            rs.run += BLOCKS_PER_ATB;
            continue;
        }
        if (((a | (a >> 1)) & 0x55) == 0x55) {  // no free block
            rs.run = 0;
            continue;
        }
        for (size_t k = 0; k < BLOCKS_PER_ATB; k++) {
            if (((a >> (2 * k)) & 3) != AT_FREE) {
                rs.run = 0;
                continue;
            }
            rs.run++;
            if (rs.run == rs.n_blocks) {
                return i * BLOCKS_PER_ATB + k;
            }
        }
    }
    return SIZE_MAX;
}

// One table word (16 blocks) at a time. A run that started below the word
// and ends in it is found first (it ends before any run wholly inside the
// word); then, for runs of at most 16 blocks, the lowest window of n free
// blocks inside the word; what is left is the run of free blocks at the top
// of the word, which carries into the next one.
size_t search_words(run_search_t &rs, size_t i) {
    for (; i + 4 <= rs.len; i += 4) {
        uint32_t w;
        memcpy(&w, rs.atb + i, sizeof(w));
        uint32_t used = used_mask(w);
        size_t base = i * BLOCKS_PER_ATB;
        if (used == 0) {
            if (rs.run + 16 >= rs.n_blocks) {
                return base + (rs.n_blocks - rs.run) - 1;
            }
            rs.run += 16;
            // Long requests cross stretches of free words: four at a time
            // while the run cannot end among them.
            while (rs.run + 64 < rs.n_blocks && i + 20 <= rs.len) {
                uint32_t next[4];
                memcpy(next, rs.atb + i + 4, sizeof(next));
                if ((next[0] | next[1] | next[2] | next[3]) != 0) {
                    break;
                }
                i += 16;
                rs.run += 64;
            }
            continue;
        }
        size_t bottom_free = static_cast<size_t>(kv_ctz(used)) / 2;
        if (rs.run + bottom_free >= rs.n_blocks) {
            return base + (rs.n_blocks - rs.run) - 1;
        }
        if (rs.n_blocks <= 16) {
            uint32_t window = free_windows(~used & 0x55555555u, rs.n_blocks);
            if (window != 0) {
                return base + static_cast<size_t>(kv_ctz(window)) / 2 + rs.n_blocks - 1;
            }
        }
        rs.run = 15 - static_cast<size_t>(31 - kv_clz(used)) / 2;
    }
    return search_bytes(rs, i);
}

// First fit of one block from gc_last_free_area and each area's hint; of
// more, from the size class's cursor. A run of free blocks never spans two
// areas.
void *alloc_search(size_t n_blocks, unsigned int alloc_flags) {
    if (n_blocks == 1) {
        for (kv_state_mem_area_t *area = KV_STATE_MEM(gc_last_free_area); area != nullptr; area = area->next) {
            run_search_t rs = {area->gc_alloc_table_start, area->gc_alloc_table_byte_len, 1, 0};
            size_t block = search_words(rs, area->gc_last_free_atb_index);
            if (block != SIZE_MAX) {
                return alloc_found(area, block, 1, alloc_flags);
            }
            area->gc_last_free_atb_index = rs.len;  // every block is in use
        }
        return nullptr;
    }
    fit_cursor_t cur = fit_start(fit_floor_class(n_blocks));
    if (n_blocks > FIT_EXACT) {
        fit_memo_start(n_blocks, cur);
    }
    size_t from = cur.block;
    size_t ordinal = cur.ordinal;
    for (kv_state_mem_area_t *area = cur.area; area != nullptr; area = area->next, ordinal++, from = 0) {
        size_t start = from / BLOCKS_PER_ATB;
        if (start < area->gc_last_free_atb_index) {
            start = area->gc_last_free_atb_index;
        }
        run_search_t rs = {area->gc_alloc_table_start, area->gc_alloc_table_byte_len, n_blocks, 0};
        size_t end_block = search_words(rs, start);
        size_t claim = end_block != SIZE_MAX ? end_block + 1 : area_blocks(area);
        fit_note(n_blocks, area, ordinal, claim);
        if (n_blocks > FIT_EXACT) {
            fit_memo_note(n_blocks, area, ordinal, claim);
        }
        if (end_block != SIZE_MAX) {
            return alloc_found(area, end_block + 1 - n_blocks, n_blocks, alloc_flags);
        }
    }
    return nullptr;
}

// The usual case in O(1): the first fit lies in the table word (one block)
// or the two table words (more blocks) at which the search would start.
// Searches begin there with an empty run, so the lowest window of n free
// blocks wholly inside those words is the block the full search would find
// (a window reaching past them starts later). Returns null when they hold
// no such window. n_blocks is at most 16.
inline void *alloc_fast(size_t n_blocks, unsigned int alloc_flags) {
    if (n_blocks == 1) {
        kv_state_mem_area_t *area = KV_STATE_MEM(gc_last_free_area);
        const byte *atb = area->gc_alloc_table_start;
        size_t len = area->gc_alloc_table_byte_len;
        size_t start = area->gc_last_free_atb_index;
        uint32_t free;
        if (start + 4 <= len) {  // the first free block of the word's 16
            uint32_t w;
            memcpy(&w, atb + start, sizeof(w));
            free = ~used_mask(w) & 0x55555555u;
        } else if (start < len) {
            unsigned a = atb[start];
            free = ~(a | (a >> 1)) & 0x55u;
        } else {
            return nullptr;
        }
        if (free == 0) {
            return nullptr;
        }
        size_t block = start * BLOCKS_PER_ATB + static_cast<size_t>(kv_ctz(free)) / 2;
        return alloc_found(area, block, 1, alloc_flags);
    }
    fit_cursor_t &cur = fit_cursor[n_blocks - 1];
    kv_state_mem_area_t *area = cur.area;
    size_t start = cur.block >= n_blocks ? (cur.block + 1 - n_blocks) / BLOCKS_PER_ATB : 0;
    if (start < area->gc_last_free_atb_index) {
        start = area->gc_last_free_atb_index;
    }
    if (start + 8 > area->gc_alloc_table_byte_len) {
        return nullptr;
    }
    const byte *atb = area->gc_alloc_table_start + start;
    uint32_t w;
    memcpy(&w, atb, sizeof(w));
    uint32_t used = used_mask(w);
    size_t block = start * BLOCKS_PER_ATB;
    uint32_t window = free_windows(~used & 0x55555555u, n_blocks);
    if (window != 0) {
        block += static_cast<size_t>(kv_ctz(window)) / 2;
    } else {
        // used != 0 here (a free word holds every window). A run across
        // the two words starts below any window inside the second.
        size_t top_free = static_cast<size_t>(kv_clz(used)) / 2;
        memcpy(&w, atb + 4, sizeof(w));
        used = used_mask(w);
        size_t bottom_free = used == 0 ? 16 : static_cast<size_t>(kv_ctz(used)) / 2;
        if (top_free + bottom_free >= n_blocks) {
            block += 16 - top_free;
        } else {
            window = free_windows(~used & 0x55555555u, n_blocks);
            if (window == 0) {
                return nullptr;
            }
            block += 16 + static_cast<size_t>(kv_ctz(window)) / 2;
        }
    }
    cur.block = block + n_blocks;  // above the old cursor: block >= cur.block + 1 - n
    return alloc_found(area, block, n_blocks, alloc_flags);
}

size_t total_blocks() {
    size_t n = 0;
    for (kv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        n += area_blocks(area);
    }
    return n;
}

// Once the port heap cannot give an area that doubles the heap, this part
// of it is taken for each such area, so that RAM stays outside the heap for
// later requests.
constexpr size_t CAPPED_AREA_DIVISOR = 8;

// Adds an area from the port heap large enough for n_blocks and at least as
// large as the whole heap so far. When the port heap has no block that
// large, the area is an eighth of its largest block (or what n_blocks needs,
// if more) rather than all of it: taking everything would leave all RAM in
// areas that short-lived small objects fragment, where a large request later
// finds no run although half the heap is free. Kept in the port heap, the
// rest can still become an area for such a request, and areas that empty
// are given back and merge there again. Smaller parts fit dict-heavy
// programs in less RAM but cost collections and split the port heap for
// programs whose large objects live longer (big integers); an eighth runs
// both kinds of benchmark in the board's RAM.
bool grow_heap(size_t n_blocks) {
    size_t need = compute_heap_size(n_blocks);
    size_t largest = gc_get_max_new_split();
    if (need > largest) {
        return false;
    }
    size_t size = compute_heap_size(total_blocks());
    if (size < need) {
        size = need;
    }
    if (size > largest) {
        size = largest / CAPPED_AREA_DIVISOR;
        if (size < need) {
            size = need;
        }
    }
    void *mem = port_malloc(size);
    if (mem == nullptr) {
        return false;
    }
    gc_add(mem, static_cast<byte *>(mem) + size);
    return true;
}

void free_update_hints(kv_state_mem_area_t *area, size_t first_freed_block) {
    if (KV_STATE_MEM(gc_last_free_area) != area) {
        KV_STATE_MEM(gc_last_free_area) = first_area();
    }
    size_t atb_index = first_freed_block / BLOCKS_PER_ATB;
    if (atb_index < area->gc_last_free_atb_index) {
        area->gc_last_free_atb_index = atb_index;
    }
    fit_lower(area, area_ordinal(area), first_freed_block);
}

}  // namespace

#if KV_ASAN
// Frames moved to the sanitizer's side stacks would escape the machine-stack
// scan, and objects only they refer to would be reclaimed while in use.
extern "C" const char *__asan_default_options() {
    return "detect_stack_use_after_return=0";
}
#endif

// ---------------------------------------------------------------------------
// Set-up and teardown.

void gc_init(void *start, void *end) {
    setup_area(first_area(), start, end);
    refresh_pool_bounds();
    KV_STATE_MEM(gc_last_free_area) = first_area();
    fit_reset();
    KV_STATE_THREAD(gc_lock_depth) = 0;
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
    KV_STATE_MEM(gc_stack_overflow) = 0;
}

void gc_add(void *start, void *end) {
    kv_state_mem_area_t *area = static_cast<kv_state_mem_area_t *>(start);
    setup_area(area, static_cast<byte *>(start) + sizeof(kv_state_mem_area_t), end);
    kv_state_mem_area_t *last = first_area();
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = area;
    refresh_pool_bounds();
}

void gc_deinit() {
    if (!gc_alloc_possible()) {
        return;
    }
    gc_sweep_all();
    // The sweep gave back every added area; the first one's memory belongs
    // to whoever called gc_init.
    // The first area's memory goes back to its owner usable.
    pool_acquire(first_area()->gc_pool_start,
                 static_cast<size_t>(first_area()->gc_pool_end - first_area()->gc_pool_start));
    memset(first_area(), 0, sizeof(kv_state_mem_area_t));
    refresh_pool_bounds();
    KV_STATE_MEM(gc_last_free_area) = nullptr;
}

bool gc_alloc_possible() {
    return KV_STATE_MEM(area).gc_pool_start != nullptr;
}

void gc_lock() {
    KV_STATE_THREAD(gc_lock_depth) += LOCK_STEP;
}
void gc_unlock() {
    KV_STATE_THREAD(gc_lock_depth) -= LOCK_STEP;
}
bool gc_is_locked() {
    return KV_STATE_THREAD(gc_lock_depth) != 0;
}

bool gc_ptr_on_heap(const void *ptr) {
    return gc_alloc_possible() && area_of(ptr) != nullptr;
}

// ---------------------------------------------------------------------------
// Collection.

void gc_collect_start() {
    collect_begin();
    const byte *state = state_bytes();
    scan_range(state + STATE_ROOTS_START, state + STATE_ROOTS_END);
    scan_range(KV_STATE_THREAD(pystack_start), KV_STATE_THREAD(pystack_cur));
}

void gc_collect_root(void **ptrs, size_t len) {
    scan_words(reinterpret_cast<const uintptr_t *>(ptrs), len);
}

void gc_collect_ptr(void *ptr) {
    gc_collect_root(&ptr, 1);
}

void gc_collect_end() {
    while (KV_STATE_MEM(gc_stack_overflow)) {
        KV_STATE_MEM(gc_stack_overflow) = 0;
        size_t first_from = overflow_first_block;
        bool others = overflow_other_areas;
        overflow_reset();
        for (kv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
            size_t from = 0;
            if (area == first_area()) {
                if (first_from == SIZE_MAX) {
                    continue;
                }
                from = first_from / BLOCKS_PER_ATB;
            } else if (!others) {
                break;
            }
            size_t end = area->gc_last_used_block / BLOCKS_PER_ATB + 1;
            if (end > area->gc_alloc_table_byte_len) {
                end = area->gc_alloc_table_byte_len;
            }
            // A table byte at a time, visiting only its MARK blocks (code 3:
            // both bits set).
            for (size_t i = from; i < end; i++) {
                unsigned a = area->gc_alloc_table_start[i];
                unsigned marks = a & (a >> 1) & 0x55u;
                while (marks != 0) {
                    size_t block = i * BLOCKS_PER_ATB + static_cast<size_t>(kv_ctz(marks)) / 2;
                    marks &= marks - 1;
                    if (bit_get(area->gc_collect_table_start, block)) {  // raw data has nothing to find
                        mark_subtree(area, block);
                    }
                }
            }
        }
    }
    for (kv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        run_finalisers(area);
    }
    kv_map_forget_probe_memo();  // the sweep frees memory
    kv_state_mem_area_t *prev = first_area();
    sweep(prev);
    for (kv_state_mem_area_t *area = prev->next; area != nullptr;) {
        kv_state_mem_area_t *next = area->next;
        if (sweep(area)) {
            prev = area;
        } else {
            prev->next = next;
            pool_acquire(area->gc_pool_start, static_cast<size_t>(area->gc_pool_end - area->gc_pool_start));
            port_free(area);
        }
        area = next;
    }
    refresh_pool_bounds();
    KV_STATE_MEM(gc_last_free_area) = first_area();
    for (kv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        area->gc_last_free_atb_index = 0;
    }
    fit_reset();
    KV_STATE_THREAD(gc_lock_depth) &= static_cast<uint16_t>(~LOCK_COLLECTING);
}

void gc_sweep_all() {
    collect_begin();
    gc_collect_end();
}

// The collector's own frames are about to occupy stack that deeper calls
// used before; words those calls left there (a collection inside an
// allocation leaves every candidate it looked at) would be scanned as
// roots. Clearing it first keeps dead objects from being kept by chance.
__attribute__((noinline)) static void scrub_stack_below() {
    volatile uintptr_t area[256];
    for (size_t i = 0; i < kv_array_size(area); i++) {
        area[i] = 0;
    }
}

void gc_collect() {
    if (KV_STATE_THREAD(gc_lock_depth) & LOCK_COLLECTING) {
        return;  // asked for from a finaliser: the running collection goes on
    }
    scrub_stack_below();
    gc_collect_start();
    collect_registers_and_stack();
    scan_range(state_bytes() + STATE_TAIL_ROOTS, state_bytes() + STATE_TAIL_ROOTS + 4 * sizeof(void *));
    for (void (*const *provider)() = kv_gc_root_providers; *provider != nullptr; provider++) {
        (*provider)();
    }
    gc_collect_end();
}

// ---------------------------------------------------------------------------
// Allocation.

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    if (n_bytes == 0 || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (KV_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (KV_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
    bool collected = KV_STATE_MEM(gc_auto_collect_enabled) == 0;
#if KV_GC_STRESS
    if (!collected) {
        gc_collect();
        collected = true;
    }
#endif
    if (n_blocks <= 16) {
        void *p = alloc_fast(n_blocks, alloc_flags);
        if (p != nullptr) {
            return p;
        }
    }
    bool added = false;
    for (;;) {
        void *p = alloc_search(n_blocks, alloc_flags);
        if (p != nullptr) {
            return p;
        }
        if (!collected) {
            gc_collect();
            collected = true;
            continue;
        }
        if (added || !grow_heap(n_blocks)) {
            return nullptr;
        }
        added = true;
    }
}

void gc_free(void *ptr) {
    if (ptr == nullptr || KV_STATE_THREAD(gc_lock_depth) > 1) {
        return;
    }
    // Memory that is not on the heap (static data, blocks of a heap already
    // shut down) is left alone.
    kv_state_mem_area_t *area = area_of(ptr);
    if (area == nullptr) {
        return;
    }
    size_t block = block_of(area, ptr);
    unsigned code = atb_get(area, block);
    assert(code == AT_HEAD || (code == AT_MARK && (KV_STATE_THREAD(gc_lock_depth) & LOCK_COLLECTING)));
    if (code != AT_HEAD && code != AT_MARK) {
        return;
    }
    bit_clear(area->gc_finaliser_table_start, block);
    free_update_hints(area, block);
    kv_map_forget_probe_memo();
    size_t limit = area_blocks(area);
    atb_set(area, block, AT_FREE);
    size_t end = block + 1;
    // The TAILs: to the end of the table byte, whole bytes of four, the rest.
    for (; end < limit && end % BLOCKS_PER_ATB != 0 && atb_get(area, end) == AT_TAIL; end++) {
        atb_set(area, end, AT_FREE);
    }
    if (end % BLOCKS_PER_ATB == 0) {
        byte *atb = area->gc_alloc_table_start;
        for (; end + BLOCKS_PER_ATB <= limit && atb[end / BLOCKS_PER_ATB] == 0xaa; end += BLOCKS_PER_ATB) {
            atb[end / BLOCKS_PER_ATB] = 0;
        }
    }
    for (; end < limit && atb_get(area, end) == AT_TAIL; end++) {
        atb_set(area, end, AT_FREE);
    }
    pool_release(block_ptr(area, block), (end - block) * BYTES_PER_BLOCK);
}

// Bytes of the allocation that starts at ptr, or 0 if ptr starts none.
size_t gc_nbytes(const void *ptr) {
    kv_state_mem_area_t *area = area_of(ptr);
    if (area == nullptr || (reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) != 0) {
        return 0;
    }
    size_t block = block_of(area, ptr);
    unsigned code = atb_get(area, block);
    if (code != AT_HEAD && code != AT_MARK) {
        return 0;
    }
    return alloc_length(area, block) * BYTES_PER_BLOCK;
}

bool gc_has_finaliser(const void *ptr) {
    kv_state_mem_area_t *area = area_of(ptr);
    return area != nullptr && bit_get(area->gc_finaliser_table_start, block_of(area, ptr));
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (KV_STATE_THREAD(gc_lock_depth) != 0 || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    kv_state_mem_area_t *area = area_of(ptr);
    bool starts_allocation = area != nullptr && (reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) == 0 &&
                             atb_get(area, block_of(area, ptr)) == AT_HEAD;
    assert(starts_allocation);
    if (!starts_allocation) {
        return nullptr;
    }
    size_t block = block_of(area, ptr);
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;

    size_t limit = area_blocks(area);
    size_t n_blocks = alloc_length(area, block);
    size_t n_free = 0;
    for (size_t b = block + n_blocks; b < limit && n_blocks + n_free < new_blocks && atb_get(area, b) == AT_FREE; b++) {
        n_free++;
    }

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        for (size_t b = block + new_blocks; b < block + n_blocks; b++) {
            atb_set(area, b, AT_FREE);
        }
        pool_release(block_ptr(area, block + new_blocks), (n_blocks - new_blocks) * BYTES_PER_BLOCK);
        free_update_hints(area, block + new_blocks);
        return ptr;
    }
    if (n_blocks + n_free >= new_blocks) {
        for (size_t b = block + n_blocks; b < block + new_blocks; b++) {
            atb_set(area, b, AT_TAIL);
        }
        if (block + new_blocks - 1 > area->gc_last_used_block) {
            area->gc_last_used_block = block + new_blocks - 1;
        }
        pool_acquire(block_ptr(area, block + n_blocks), (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        memset(block_ptr(area, block + n_blocks), 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned int flags = 0;
    if (bit_get(area->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(area->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    void *new_ptr = gc_alloc(n_bytes, flags);
    if (new_ptr == nullptr) {
        return nullptr;
    }
    memcpy(new_ptr, ptr, n_blocks * BYTES_PER_BLOCK);
    gc_free(ptr);
    return new_ptr;
}

// ---------------------------------------------------------------------------
// Statistics.

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (kv_state_mem_area_t *area = first_area(); area != nullptr; area = area->next) {
        size_t limit = area_blocks(area);
        info->total += static_cast<size_t>(area->gc_pool_end - area->gc_pool_start);
        size_t free_run = 0;
        size_t alloc_len = 0;
        for (size_t block = 0; block <= limit; block++) {
            unsigned code = block < limit ? atb_get(area, block) : AT_FREE;
            if (code != AT_TAIL && alloc_len > 0) {
                if (alloc_len == 1) {
                    info->num_1block++;
                } else if (alloc_len == 2) {
                    info->num_2block++;
                }
                if (alloc_len > info->max_block) {
                    info->max_block = alloc_len;
                }
                alloc_len = 0;
            }
            if (block == limit) {
                break;
            }
            if (code == AT_FREE) {
                free_run++;
                info->free++;
                if (free_run > info->max_free) {
                    info->max_free = free_run;
                }
                continue;
            }
            free_run = 0;
            info->used++;
            if (code == AT_TAIL) {
                alloc_len++;
            } else {
                alloc_len = 1;
            }
        }
    }
    info->used *= BYTES_PER_BLOCK;
    info->free *= BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}

void gc_dump_info(const kv_print_t *print) {
    gc_info_t info;
    gc_info(&info);
    kv_printf(print, "GC: total: %u, used: %u, free: %u, max new split: %u\n", (unsigned)info.total,
              (unsigned)info.used, (unsigned)info.free, (unsigned)info.max_new_split);
    kv_printf(print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n", (unsigned)info.num_1block,
              (unsigned)info.num_2block, (unsigned)info.max_block, (unsigned)info.max_free);
}
