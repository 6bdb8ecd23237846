// sys.stdin, sys.stdout and sys.stderr: constant stream objects on the
// console.
#pragma once

#include "py/obj.h"

struct kv_obj_sys_stdio_t {
    kv_obj_base_t base;
    int fd;
};

extern const kv_obj_type_t kv_type_sys_stdio;
extern const kv_obj_sys_stdio_t kv_sys_stdin_obj;
extern const kv_obj_sys_stdio_t kv_sys_stdout_obj;
extern const kv_obj_sys_stdio_t kv_sys_stderr_obj;

// Console input: blocks for one byte. Provided by the port.
int kv_hal_stdin_rx_chr();
// Console poll: which of the requested flags are ready. Provided by the port.
uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags);
