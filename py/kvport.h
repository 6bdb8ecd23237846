// What the interpreter core takes from the system that runs it. Every
// function here is defined outside py/, once, by the part of the system
// named in its section: the port (memory, console), the supervisor (the
// fatal reset, background work, the line editor) or the file system. The
// port's whole contract, of which this is the core's share, is
// supervisor/port.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct kv_reader_t;
struct kv_compiled_module_t;
struct vstr_t;

// ---------------------------------------------------------------------------
// Port memory: the port heap, for memory that outlives a program run and
// for the collected heap's areas. Blocks are 8-byte aligned. dma_capable
// asks for memory that DMA can reach.

void *port_malloc(size_t size, bool dma_capable = false);
// Null is ignored.
void port_free(void *ptr);
// Null allocates; on failure null is returned and the old block stays.
void *port_realloc(void *ptr, size_t size, bool dma_capable = false);
// The largest block port_malloc could hand out now.
size_t port_heap_get_largest_free_size();

// ---------------------------------------------------------------------------
// The fatal reset. Reasons are stored in a byte and kept across a warm reset,
// so their values are fixed.

enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_OSTREL = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

// Supervisor: restarts the board into safe mode with the reason (a serious
// internal fault the interpreter cannot report as an exception).
KV_NORETURN void reset_into_safe_mode(safe_mode_t reason);

// ---------------------------------------------------------------------------
// Console (the port). Output bytes go out as given; the core cooks newlines
// before it calls tx (py/kvprint.h).

void kv_hal_stdout_tx_strn(const char *str, size_t len);
// Blocks for one input byte; 4 (Ctrl-D) at the end of input.
int kv_hal_stdin_rx_chr();
// Which of the requested KV_STREAM_POLL_* flags are ready now.
uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags);
// The byte that schedules KeyboardInterrupt while code runs (3, Ctrl-C), or
// -1 for none.
void kv_hal_set_interrupt_char(int c);

// The console streams sys.stdin, sys.stdout and sys.stderr (defined with the
// console, shared/runtime/sys_stdio.cpp).
struct kv_obj_sys_stdio_t {
    kv_obj_base_t base;
    int fd;
};
extern const kv_obj_type_t kv_type_sys_stdio;
extern const kv_obj_sys_stdio_t kv_sys_stdin_obj;
extern const kv_obj_sys_stdio_t kv_sys_stdout_obj;
extern const kv_obj_sys_stdio_t kv_sys_stderr_obj;

// ---------------------------------------------------------------------------
// Background work (the supervisor). Called at the virtual machine's safe
// points (jumps, calls, returns, prints, long operations): runs queued
// background work. It may schedule a pending exception; it never raises.

void kv_background_run_if_due();
// Non-zero while background work is queued (kept by the port beside its
// queue), so that the interpreter's hottest safe points can skip the call.
extern volatile uint8_t kv_background_queued;

// ---------------------------------------------------------------------------
// The line editor (the supervisor's console): reads one line into line after
// printing prompt. Returns 0 for a line, 3 for Ctrl-C, 4 for Ctrl-D on an
// empty line.

int readline(vstr_t *line, const char *prompt);

// ---------------------------------------------------------------------------
// The file system, as import, the compiler and `open` reach it.

enum kv_import_stat_t {
    KV_IMPORT_STAT_NO_EXIST = 0,
    KV_IMPORT_STAT_DIR = 1,
    KV_IMPORT_STAT_FILE = 2,
};

// What path names: nothing, a directory or a file.
kv_import_stat_t kv_import_stat(const char *path);
static inline kv_import_stat_t kv_vfs_import_stat(const char *path) {
    return kv_import_stat(path);
}

// Opens the file for reading (mode "rb") as a byte source; raises OSError
// when it cannot be opened. The lexer closes the reader.
void kv_reader_new_file(kv_reader_t *reader, qstr filename);

// The built-in open(file, mode="r", buffering=-1, encoding=None).
kv_obj_t kv_vfs_open(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs);

// Loads the compiled-module file into cm->context and sets cm->rc; raises
// on a missing, malformed or incompatible file.
void kv_raw_code_load_file(qstr filename, kv_compiled_module_t *cm);
