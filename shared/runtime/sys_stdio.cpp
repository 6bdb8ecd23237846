// The console as three constant stream objects. Reads take bytes from the
// console one at a time (a carriage return arrives as a line feed); writes
// go through newline cooking.
#include "shared/runtime/sys_stdio.h"

#include "py/runtime.h"
#include "py/stream.h"

namespace {

constexpr int kEPERM = 1;
constexpr kv_uint_t kStreamReqPoll = 3;

void stdio_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    const kv_obj_sys_stdio_t *self = KV_OBJ_TO_PTR<const kv_obj_sys_stdio_t>(self_in);
    kv_printf(print, "<io.%s %d>", kv_obj_get_type_str(self_in), self->fd);
}

// The loop has no early exit, so a successful read fills the whole buffer and returns exactly
// size. A size of 0 returns 0 without touching the console.
kv_uint_t stdio_read(kv_obj_t self_in, void *buf, kv_uint_t size, int *errcode) {
    const kv_obj_sys_stdio_t *self = KV_OBJ_TO_PTR<const kv_obj_sys_stdio_t>(self_in);
    if (self->fd != 0) {
        *errcode = kEPERM;
        return KV_STREAM_FAILED;
    }
    byte *p = static_cast<byte *>(buf);
    for (kv_uint_t i = 0; i < size; i++) {
        int c = kv_hal_stdin_rx_chr();
        p[i] = c == '\r' ? '\n' : (byte)c;
    }
    return size;
}

// The count returned is the bytes taken from buf. Carriage returns added by cooking are not
// included, so callers can compare the result with the length they passed.
kv_uint_t stdio_write(kv_obj_t self_in, const void *buf, kv_uint_t size, int *errcode) {
    const kv_obj_sys_stdio_t *self = KV_OBJ_TO_PTR<const kv_obj_sys_stdio_t>(self_in);
    if (self->fd != 1 && self->fd != 2) {
        *errcode = kEPERM;
        return KV_STREAM_FAILED;
    }
    if (self->fd == 2) {
        kv_hal_stderr_tx_strn_cooked(static_cast<const char *>(buf), size);
    } else {
        kv_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    }
    return size;
}

// Polling goes straight to the console layer without looking at fd, so the three objects answer
// alike. Closing succeeds but releases nothing, because the objects are constants.
kv_uint_t stdio_ioctl(kv_obj_t self_in, kv_uint_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    if (request == kStreamReqPoll) {
        return kv_hal_stdio_poll(arg);
    }
    if (request == KV_STREAM_REQ_CLOSE) {
        return 0;
    }
    *errcode = KV_EINVAL;
    return KV_STREAM_FAILED;
}

// Nothing is marked closed, so the stream stays usable after close().
kv_obj_t stdio_close(kv_obj_t self) {
    (void)self;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

kv_obj_t stdio___exit__(size_t n_args, const kv_obj_t *args) {
    (void)n_args;
    (void)args;
    return kv_const_none;
}
// The four arguments are self and the exception type, value and traceback that a with statement
// passes. Returning None lets an exception raised in the block carry on.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stdio___exit___obj, 4, 4, stdio___exit__);

const kv_rom_map_elem_t stdio_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_read), KV_ROM_PTR(&kv_stream_read_obj)},
    {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&kv_stream_readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_readline), KV_ROM_PTR(&kv_stream_unbuffered_readline_obj)},
    {KV_ROM_QSTR(KV_QSTR_readlines), KV_ROM_PTR(&kv_stream_unbuffered_readlines_obj)},
    {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&kv_stream_write_obj)},
    {KV_ROM_QSTR(KV_QSTR_close), KV_ROM_PTR(&stdio_close_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&kv_identity_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&stdio___exit___obj)},
};
KV_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

const kv_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0};

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_sys_stdio, KV_QSTR_FileIO, KV_TYPE_FLAG_ITER_IS_STREAM, print, stdio_print, iternext,
                         kv_stream_unbuffered_iter, protocol, &stdio_stream_p, locals_dict, &stdio_locals_dict);

// The number after the type is the fd that the read and write functions check: 0 can only be read,
// 1 and 2 can only be written. Any other combination fails with kEPERM.
const kv_obj_sys_stdio_t kv_sys_stdin_obj = {{&kv_type_sys_stdio}, 0};
const kv_obj_sys_stdio_t kv_sys_stdout_obj = {{&kv_type_sys_stdio}, 1};
const kv_obj_sys_stdio_t kv_sys_stderr_obj = {{&kv_type_sys_stdio}, 2};
