// The port heap's region on the emulated board: the RAM between the end of
// .bss and the bottom of the main stack, capped at the board's size.
#include "py/kvconfig.h"
#include "supervisor/port.h"

extern "C" char _heap_start[], _heap_end[];

// The board's image leaves KV_PORT_HEAP_SIZE bytes to the port heap; this
// stand-in's static RAM is smaller, so the region is capped there to measure
// what fits the board.
void port_heap_init() {
    size_t size = (size_t)(_heap_end - _heap_start);
    port_heap_init(_heap_start, size < KV_PORT_HEAP_SIZE ? size : KV_PORT_HEAP_SIZE);
}
