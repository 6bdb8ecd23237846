// The stream protocol every file, serial port and in-memory stream offers,
// and the generic stream methods written once on top of it.
#pragma once

#include "py/obj.h"

// Defines the callback table through which streams are read, written and controlled, and declares
// the helpers and method objects that work on such objects. A caller gets the table with
// kv_get_stream or kv_get_stream_raise, then passes the stream object itself back into each
// callback. The callbacks return an unsigned count and have an errcode pointer for the reason of a
// failure, so the all-ones value is set aside as the error mark and cannot serve as a count.
constexpr kv_uint_t KV_STREAM_ERROR = (kv_uint_t)-1;
constexpr kv_uint_t KV_STREAM_FAILED = KV_STREAM_ERROR;

enum : kv_uint_t {
    KV_STREAM_REQ_FLUSH = 1,
    KV_STREAM_REQ_SEEK = 2,
    KV_STREAM_REQ_CLOSE = 4,
};

// READ is zero, so masking cannot detect it: a read is the absence of the WRITE bit. ONCE combines
// with either direction, e.g. WRITE | ONCE = 3.
enum : int {
    KV_STREAM_XFER_READ = 0,
    KV_STREAM_XFER_ONCE = 1,
    KV_STREAM_XFER_WRITE = 2,
};

// Flags of kv_get_stream_raise.
enum : int {
    // Separate bits, so one call can name several operations: READ | IOCTL = 5.
    KV_STREAM_OP_READ = 1,
    KV_STREAM_OP_WRITE = 2,
    KV_STREAM_OP_IOCTL = 4,
};

constexpr int KV_EAGAIN = 11;
constexpr int KV_EINVAL = 22;
constexpr int KV_EFBIG = 27;

// Bundles both seek values so that one pointer can travel through ioctl's single uintptr_t
// argument.
struct kv_stream_seek_t {
    kv_int_t offset;
    int whence;
};

struct kv_stream_p_t {
    uint16_t name;  // 0: the stream protocol
    kv_uint_t (*read)(kv_obj_t obj, void *buf, kv_uint_t size, int *errcode);
    kv_uint_t (*write)(kv_obj_t obj, const void *buf, kv_uint_t size, int *errcode);
    kv_uint_t (*ioctl)(kv_obj_t obj, kv_uint_t request, uintptr_t arg, int *errcode);
    kv_uint_t is_text : 1;
    kv_uint_t pyserial_readinto_compatibility : 1;
    kv_uint_t pyserial_read_compatibility : 1;
    kv_uint_t pyserial_dont_return_none_compatibility : 1;
};

static inline bool kv_is_nonblocking_error(int errcode) {
    return errcode == KV_EAGAIN;
}

// Protocol number 0 matches the name field of kv_stream_p_t. The cast checks nothing.
static inline const kv_stream_p_t *kv_get_stream(kv_obj_t self) {
    return static_cast<const kv_stream_p_t *>(kv_proto_get(0, self));
}
const kv_stream_p_t *kv_get_stream_raise(kv_obj_t self_in, int flags);

kv_uint_t kv_stream_rw(kv_obj_t stream, void *buf, kv_uint_t size, int *errcode, int flags);
// Leaves out the ONCE bit, so the request is for size bytes and not for a single transfer.
static inline kv_uint_t kv_stream_read_exactly(kv_obj_t stream, void *buf, kv_uint_t size, int *errcode) {
    return kv_stream_rw(stream, buf, size, errcode, KV_STREAM_XFER_READ);
}
kv_obj_t kv_stream_write(kv_obj_t stream, const void *buf, size_t len, int flags);
kv_int_t kv_stream_seek(kv_obj_t stream, kv_int_t offset, int whence, int *errcode);
kv_obj_t kv_stream_close(kv_obj_t stream);
kv_obj_t kv_stream_flush(kv_obj_t stream);
void kv_stream_write_adaptor(void *self, const char *buf, size_t len);
kv_obj_t kv_stream_unbuffered_iter(kv_obj_t self);

// The shared method objects any stream type puts in its locals dict.
extern const kv_obj_fun_builtin_var_t kv_stream_read_obj;
extern const kv_obj_fun_builtin_var_t kv_stream_read1_obj;
extern const kv_obj_fun_builtin_var_t kv_stream_readinto_obj;
extern const kv_obj_fun_builtin_var_t kv_stream_unbuffered_readline_obj;
extern const kv_obj_fun_builtin_fixed_t kv_stream_unbuffered_readlines_obj;
extern const kv_obj_fun_builtin_var_t kv_stream_write_obj;
extern const kv_obj_fun_builtin_fixed_t kv_stream_write1_obj;
extern const kv_obj_fun_builtin_var_t kv_stream_seek_obj;
extern const kv_obj_fun_builtin_fixed_t kv_stream_tell_obj;
extern const kv_obj_fun_builtin_fixed_t kv_stream_flush_obj;
extern const kv_obj_fun_builtin_fixed_t kv_stream_close_obj;
extern const kv_obj_fun_builtin_var_t kv_stream___exit___obj;

// In-memory streams.
struct kv_obj_stringio_t {
    kv_obj_base_t base;
    vstr_t *vstr;
    // Unsigned, so a negative target must be caught before it is stored: -1 would become the
    // largest position.
    kv_uint_t pos;
    kv_obj_t ref_obj;  // str/bytes whose data the buffer still shares, or null
};

extern const kv_obj_module_t kv_module_io;
