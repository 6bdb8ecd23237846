// The port heap of the emulated board: a TLSF allocator over the RAM between
// the end of .bss and the bottom of the main stack. It also keeps the peak
// of bytes handed out, which the benchmark table reports.
#include "ports/zephyr-ot/supervisor/port_heap.h"

#include "lib/tlsf/tlsf.h"
#include "py/kvconfig.h"

extern "C" char _heap_start[], _heap_end[];

namespace {

tlsf_t heap;
size_t used;
size_t peak;

tlsf_t ensure_heap() {
    if (heap == nullptr) {
        port_heap_init();
    }
    return heap;
}

}  // namespace

void port_heap_init(void *start, size_t size) {
    heap = tlsf_create_with_pool(start, size);
    used = 0;
    peak = 0;
}

// The board's image leaves KV_PORT_HEAP_SIZE bytes to the port heap; this
// stand-in's static RAM is smaller, so the region is capped there to measure
// what fits the board.
void port_heap_init() {
    size_t size = (size_t)(_heap_end - _heap_start);
    port_heap_init(_heap_start, size < KV_PORT_HEAP_SIZE ? size : KV_PORT_HEAP_SIZE);
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    tlsf_t t = ensure_heap();
    void *p = t != nullptr ? tlsf_malloc(t, size) : nullptr;
    if (p != nullptr) {
        used += tlsf_block_size(p);
        if (used > peak) {
            peak = used;
        }
    }
    return p;
}

void port_free(void *ptr) {
    if (ptr == nullptr || heap == nullptr) {
        return;
    }
    used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    size_t old_size = tlsf_block_size(ptr);
    void *p = tlsf_realloc(heap, ptr, size);
    if (p != nullptr) {
        used = used - old_size + tlsf_block_size(p);
        if (used > peak) {
            peak = used;
        }
    }
    return p;
}

size_t port_heap_get_largest_free_size() {
    tlsf_t t = ensure_heap();
    return t != nullptr ? tlsf_largest_free(t) : 0;
}

size_t port_heap_used() { return used; }

size_t port_heap_peak() { return peak; }

port_heap_saved_t port_heap_save() { return {heap, 1, used}; }

void port_heap_restore(const port_heap_saved_t &saved) {
    heap = static_cast<tlsf_t>(saved.heap);
    used = saved.used;
}
