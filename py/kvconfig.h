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

// The build's version, shown by sys.version, the REPL banner and help().
#define KV_OSTREL_VERSION_MAJOR 0
#define KV_OSTREL_VERSION_MINOR 1
#define KV_OSTREL_VERSION_MICRO 0
#define KV_OSTREL_VERSION_STRING "0.1.0"
#ifndef KV_OSTREL_BUILD_DATE
#define KV_OSTREL_BUILD_DATE __DATE__
#endif
#define KV_HW_BOARD_NAME "Lirrow RP2040"
#define KV_HW_MCU_NAME "rp2040"

#if defined(__i386__) || defined(__arm__)
static_assert(sizeof(void *) == 4, "the value word is 32 bits and holds pointers");
#else
#error "Ostrel builds only for 32-bit targets (-m32 on the host)"
#endif
