// Build-time configuration of the interpreter core. Ports may override any
// value by defining it before this header is included (via the compiler
// command line).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef KV_DEFAULT_HEAP_START_SIZE
#define KV_DEFAULT_HEAP_START_SIZE 8192
#endif
#ifndef KV_DEFAULT_PYSTACK_SIZE
#define KV_DEFAULT_PYSTACK_SIZE 2048
#endif
// Size of the board's port heap: the RAM the image leaves free.
#ifndef KV_PORT_HEAP_SIZE
#define KV_PORT_HEAP_SIZE 218384
#endif
// Collect at every allocation so that a missing root shows up at once.
#ifndef KV_GC_STRESS
#define KV_GC_STRESS 0
#endif

#if defined(__i386__) || defined(__arm__)
static_assert(sizeof(void *) == 4, "the value word is 32 bits and holds pointers");
#else
#error "Ostrel builds only for 32-bit targets (-m32 on the host)"
#endif
