// The port heap over one RAM region: a TLSF allocator whose control
// structure sits at the start of the region. The port chooses the region
// (port_heap_init() without arguments); everything else is the same on
// every port.
#include <cstdint>

#include "lib/tlsf/tlsf.h"
#include "supervisor/port.h"

namespace {

tlsf_t heap;
uint8_t valid_pool_count;
size_t tlsf_heap_used;
size_t tlsf_heap_peak;

// Regions below this are not worth an allocator.
constexpr size_t MIN_REGION = 1024;

tlsf_t ensure_heap() {
    if (heap == nullptr && valid_pool_count == 0) {
        port_heap_init();
    }
    return heap;
}

void count_in(void *block) {
    tlsf_heap_used += tlsf_block_size(block);
    if (tlsf_heap_used > tlsf_heap_peak) {
        tlsf_heap_peak = tlsf_heap_used;
    }
}

}  // namespace

void port_heap_init(void *start, size_t size) {
    heap = nullptr;
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    tlsf_heap_peak = 0;
    if (size < MIN_REGION) {
        return;
    }
    heap = tlsf_create_with_pool(start, size);
    if (heap != nullptr) {
        valid_pool_count = 1;
    }
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;  // all RAM of the supported boards is reachable by DMA
    tlsf_t t = ensure_heap();
    if (t == nullptr) {
        return nullptr;
    }
    void *p = tlsf_malloc(t, size);
    if (p != nullptr) {
        count_in(p);
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr == nullptr || heap == nullptr || !tlsf_owns(heap, ptr)) {
        return;
    }
    tlsf_heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    if (heap == nullptr || !tlsf_owns(heap, ptr)) {
        return nullptr;
    }
    size_t old_size = tlsf_block_size(ptr);
    void *p = tlsf_realloc(heap, ptr, size);
    if (p != nullptr) {
        tlsf_heap_used -= old_size;
        count_in(p);
    } else if (size == 0) {
        tlsf_heap_used -= old_size;
    }
    return p;
}

size_t port_heap_get_largest_free_size() {
    tlsf_t t = ensure_heap();
    return t == nullptr ? 0 : tlsf_largest_free(t);
}

size_t port_heap_used() {
    return tlsf_heap_used;
}

size_t port_heap_peak() {
    return tlsf_heap_peak;
}

port_heap_saved_t port_heap_save() {
    ensure_heap();
    return {heap, valid_pool_count, tlsf_heap_used, tlsf_heap_peak};
}

void port_heap_restore(const port_heap_saved_t &saved) {
    heap = static_cast<tlsf_t>(saved.heap);
    valid_pool_count = saved.pools;
    tlsf_heap_used = saved.used;
    tlsf_heap_peak = saved.peak;
}
