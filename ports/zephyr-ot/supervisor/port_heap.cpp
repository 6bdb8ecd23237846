// The port heap's region on this port: the RAM the image leaves free, up to
// the end of RAM, is a static region of the board's size.
#include "lib/tlsf/tlsf.h"
#include "py/kvconfig.h"
#include "supervisor/port.h"

namespace {
alignas(TLSF_ALIGN) unsigned char ram_bounds[KV_PORT_HEAP_SIZE];
}  // namespace

void port_heap_init() {
    port_heap_init(ram_bounds, sizeof(ram_bounds));
}
