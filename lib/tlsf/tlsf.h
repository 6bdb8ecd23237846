// A two-level segregated-fit allocator: constant-time allocate, free and
// resize over one or more memory regions (pools), with block splitting and
// immediate coalescing of free neighbours.
//
// Free blocks are kept in lists by size class. The first level is the
// power of two of the size, the second level splits each power of two into
// 16 equal ranges; two bitmaps tell which lists are non-empty, so finding a
// list with a large enough block takes a couple of bit scans.
#pragma once

#include <cstddef>
#include <cstdint>

struct tlsf_control_t;
typedef tlsf_control_t *tlsf_t;

constexpr size_t TLSF_ALIGN = 8;  // every payload is 8-byte aligned
constexpr size_t TLSF_MAX_POOLS = 4;

// Bytes the control structure needs for blocks of up to max_block_size.
size_t tlsf_control_size(size_t max_block_size);
// Puts a control structure at the start of mem (which must hold
// tlsf_control_size bytes); no pool yet.
tlsf_t tlsf_create(void *mem, size_t max_block_size);
// A control structure at the start of mem and a pool over the rest; null
// if the region is too small.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);
// Adds a region; false if it is too small or the pool table is full. A
// region larger than the maximum block size is used only up to it.
bool tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Null when no free block is large enough (or size exceeds the maximum). A
// request of 0 bytes gets a minimal block.
void *tlsf_malloc(tlsf_t tlsf, size_t size);
void tlsf_free(tlsf_t tlsf, void *ptr);
// Grows in place into a free successor when possible, else moves. On
// failure returns null and leaves the block as it was. Null ptr allocates;
// size 0 frees and returns null.
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);

// Usable bytes of an allocated block (at least the size asked for).
size_t tlsf_block_size(const void *ptr);
// The largest request tlsf_malloc would satisfy now (0 if none).
size_t tlsf_largest_free(tlsf_t tlsf);
// Whether ptr lies inside one of the pools.
bool tlsf_owns(tlsf_t tlsf, const void *ptr);

struct tlsf_stats_t {
    size_t free_bytes;  // payload bytes of free blocks
    size_t used_bytes;  // payload bytes of allocated blocks
    size_t free_blocks;
    size_t used_blocks;
};
// Walks every pool and every free list and verifies the structure: physical
// links, flags, no two neighbouring free blocks, every free block in the
// list of its size class, bitmaps matching the lists. Fills stats if given.
bool tlsf_check(tlsf_t tlsf, tlsf_stats_t *stats);
