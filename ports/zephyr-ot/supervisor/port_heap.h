// The port heap: long-lived memory outside the collected heap (heap areas,
// the Python stack, buffers that survive a program run). A TLSF allocator
// over the RAM the image leaves free.
#pragma once

#include <cstddef>

// Sets the heap up over [start, start + size); any size works (the host can
// simulate a larger RAM). Without a call, the first use sets it up over a
// static region of KV_PORT_HEAP_SIZE bytes.
void port_heap_init(void *start, size_t size);
// The board's default region.
void port_heap_init();
// Blocks are 8-byte aligned. dma_capable is accepted for the interface's
// sake: all RAM on this board is reachable by DMA.
void *port_malloc(size_t size, bool dma_capable = false);
void port_free(void *ptr);
// Null allocates; on failure null is returned and the old block stays.
void *port_realloc(void *ptr, size_t size, bool dma_capable = false);
// The largest block port_malloc could hand out now.
size_t port_heap_get_largest_free_size();
// Bytes currently handed out (block sizes as the allocator rounds them).
size_t port_heap_used();

// Host tests swap in a heap over their own region and put the board's back
// afterwards; the allocator's state lives in its region, so the handle and
// the counters are all there is to keep.
struct port_heap_saved_t {
    void *heap;
    unsigned char pools;
    size_t used;
};
port_heap_saved_t port_heap_save();
void port_heap_restore(const port_heap_saved_t &saved);
