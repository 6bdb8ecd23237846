// io.StringIO and io.BytesIO: in-memory streams over a string builder. A
// stream made from a str or bytes object shares that object's data until
// the first write (copy on write).
#include "py/gc.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

kv_obj_stringio_t *as_sio(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_stringio_t>(o);
}

// A null vstr is the only mark of a closed stream, and the close request sets it. Read, write,
// seek and getvalue call this before they touch vstr, so use after close raises ValueError instead
// of following a null pointer. Flush and a second close skip the check and succeed.
void check_open(const kv_obj_stringio_t *o) {
    if (o->vstr == nullptr) {
        kv_raise_ValueError(KV_ERROR_TEXT("I/O operation on closed file"));
    }
}

void stringio_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_stringio_t *self = as_sio(self_in);
    kv_printf(print, self->base.type == &kv_type_stringio ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>",
              (unsigned)(uintptr_t)self);
}

// Copies from pos and moves pos on by the count delivered. With len 10, pos 8 and size 5 it gives
// 2 bytes and leaves pos at 10; the next call returns 0, the end of the data.
kv_uint_t stringio_read(kv_obj_t o_in, void *buf, kv_uint_t size, int *errcode) {
    (void)errcode;
    kv_obj_stringio_t *o = as_sio(o_in);
    check_open(o);
    // A seek may leave pos beyond len, so this test has to precede the subtraction below, which
    // would otherwise wrap to a huge unsigned count.
    if (o->pos >= o->vstr->len) {
        return 0;
    }
    kv_uint_t remaining = o->vstr->len - o->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, o->vstr->buf + o->pos, size);
    o->pos += size;
    return size;
}

// Before the first write, a shared buffer is copied to one of our own.
void copy_on_write(kv_obj_stringio_t *o) {
    if (o->vstr->fixed_buf) {
        const char *old = o->vstr->buf;
        size_t len = o->vstr->len;
        o->vstr->fixed_buf = false;
        o->vstr->alloc = len;
        o->vstr->buf = static_cast<char *>(m_malloc(len > 0 ? len : 1));
        memcpy(o->vstr->buf, old, len);
        // The reference is dropped last: until the copy is done, it is what keeps the old text
        // alive.
        o->ref_obj = KV_OBJ_NULL;
    }
}

// Overwrites from pos and grows the text as needed. With "abc" stored and pos at 5, writing two
// bytes gives new_pos 7: bytes 3 and 4 become zero, the new bytes land at 5 and 6, and len becomes
// 7.
kv_uint_t stringio_write(kv_obj_t o_in, const void *buf, kv_uint_t size, int *errcode) {
    kv_obj_stringio_t *o = as_sio(o_in);
    check_open(o);
    // This comes before anything is stored, since a shared buffer is the text of an immutable str
    // or bytes object.
    copy_on_write(o);
    kv_uint_t new_pos = o->pos + size;
    // Unsigned addition wraps on overflow, and the sum is then smaller than either operand.
    if (new_pos < size) {
        *errcode = KV_EFBIG;
        return KV_STREAM_FAILED;
    }
    vstr_t *v = o->vstr;
    if (new_pos > v->alloc) {
        vstr_ensure_extra(v, new_pos - v->len);
    }
    if (o->pos > v->len) {
        memset(v->buf + v->len, 0, o->pos - v->len);  // fill the gap after a seek past the end
    }
    memcpy(v->buf + o->pos, buf, size);
    o->pos = new_pos;
    // Overwriting inside the text leaves len alone; it is raised only when the write ends beyond
    // the old end.
    if (new_pos > v->len) {
        v->len = new_pos;
    }
    return size;
}

kv_uint_t stringio_ioctl(kv_obj_t o_in, kv_uint_t request, uintptr_t arg, int *errcode) {
    kv_obj_stringio_t *o = as_sio(o_in);
    switch (request) {
        case KV_STREAM_REQ_SEEK: {
            check_open(o);
            kv_stream_seek_t *s = reinterpret_cast<kv_stream_seek_t *>(arg);
            // Whence 1 counts from the current position and 2 from the end; other values count
            // from the start.
            kv_uint_t ref = 0;
            if (s->whence == 1) {
                ref = o->pos;
            } else if (s->whence == 2) {
                ref = o->vstr->len;
            }
            kv_uint_t new_pos = ref + (kv_uint_t)s->offset;
            // A negative offset is added as a large unsigned number. From ref 3, offset -2 wraps
            // round to 1, while -5 stays a huge value above ref, which shows that the target lies
            // before the start.
            if (s->offset < 0) {
                if (new_pos > ref) {
                    new_pos = 0;  // before the start
                }
            } else if (new_pos < ref) {
                *errcode = KV_EINVAL;  // past the end of the word
                return KV_STREAM_FAILED;
            }
            // The resulting position goes back to the caller in its own request record. It is not
            // limited to len: a read there returns 0, and a write fills the gap.
            s->offset = (kv_int_t)new_pos;
            o->pos = new_pos;
            return 0;
        }
        case KV_STREAM_REQ_FLUSH:
            return 0;
        case KV_STREAM_REQ_CLOSE:
            if (o->vstr != nullptr) {
                vstr_free(o->vstr);
                o->vstr = nullptr;
                o->ref_obj = KV_OBJ_NULL;
            }
            return 0;
        default:
            *errcode = KV_EINVAL;
            return KV_STREAM_FAILED;
    }
}

// Returns the whole content whatever pos is, and leaves pos where it was.
kv_obj_t stringio_getvalue(kv_obj_t self_in) {
    kv_obj_stringio_t *self = as_sio(self_in);
    check_open(self);
    if (self->base.type == &kv_type_stringio) {
        // Writes store raw bytes at any byte position and may split a character, so the text is
        // checked here before it becomes a str.
        if (!utf8_check((const byte *)self->vstr->buf, self->vstr->len)) {
            kv_raise_msg(&kv_type_UnicodeError, KV_ERROR_TEXT("invalid UTF-8"));
        }
        return kv_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return kv_obj_new_bytes((const byte *)self->vstr->buf, self->vstr->len);
}
KV_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

kv_obj_t stringio_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    kv_obj_stringio_t *o = static_cast<kv_obj_stringio_t *>(kv_obj_malloc_helper(sizeof(kv_obj_stringio_t), type));
    size_t sz = 16;
    kv_obj_t arg = n_args > 0 ? args[0] : KV_OBJ_NULL;
    // An integer argument sets only the initial capacity, and the stream starts with no content.
    // Zero or a negative number asks for 1 byte.
    if (arg != KV_OBJ_NULL && kv_obj_is_int(arg)) {
        kv_int_t n = kv_obj_get_int(arg);
        sz = n > 0 ? (size_t)n : 1;
        arg = KV_OBJ_NULL;
    }
    if (arg != KV_OBJ_NULL && kv_obj_is_str_or_bytes(arg)) {
        // Share the string's data until the first write.
        size_t len;
        const byte *data = kv_obj_str_data_len(arg, &len);
        o->vstr = m_new<vstr_t>(1);
        vstr_init_fixed_buf(o->vstr, len, (char *)data);
        o->vstr->len = len;
        // A short string keeps its text inside its own allocation, where the pointer in vstr does
        // not keep it alive; this reference does.
        o->ref_obj = arg;
        return KV_OBJ_FROM_PTR(o);
    }
    o->vstr = vstr_new(sz);
    if (arg != KV_OBJ_NULL) {
        kv_buffer_info_t bufinfo;
        // Other arguments must offer a readable buffer. Their bytes are added to the stream's own
        // builder, so no reference to the argument is kept.
        kv_get_buffer_raise(arg, &bufinfo, KV_BUFFER_READ);
        vstr_add_strn(o->vstr, (const char *)bufinfo.buf, bufinfo.len);
    }
    return KV_OBJ_FROM_PTR(o);
}

// The exception details in the other three arguments are ignored: the stream is closed in the same
// way whether the with block finished or raised.
kv_obj_t stringio___exit__(size_t n_args, const kv_obj_t *args) {
    (void)n_args;
    return kv_stream_close(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stringio___exit___obj, 4, 4, stringio___exit__);

const kv_rom_map_elem_t stringio_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_read), KV_ROM_PTR(&kv_stream_read_obj)},
    {KV_ROM_QSTR(KV_QSTR_readline), KV_ROM_PTR(&kv_stream_unbuffered_readline_obj)},
    {KV_ROM_QSTR(KV_QSTR_readlines), KV_ROM_PTR(&kv_stream_unbuffered_readlines_obj)},
    {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&kv_stream_readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&kv_stream_write_obj)},
    {KV_ROM_QSTR(KV_QSTR_seek), KV_ROM_PTR(&kv_stream_seek_obj)},
    {KV_ROM_QSTR(KV_QSTR_tell), KV_ROM_PTR(&kv_stream_tell_obj)},
    {KV_ROM_QSTR(KV_QSTR_flush), KV_ROM_PTR(&kv_stream_flush_obj)},
    {KV_ROM_QSTR(KV_QSTR_close), KV_ROM_PTR(&kv_stream_close_obj)},
    {KV_ROM_QSTR(KV_QSTR_getvalue), KV_ROM_PTR(&stringio_getvalue_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&kv_identity_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&stringio___exit___obj)},
};
KV_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

// Both types use the same three routines; the records differ only in the fifth field.
const kv_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0};
const kv_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0};

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_stringio, KV_QSTR_StringIO, KV_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, iternext, kv_stream_unbuffered_iter, protocol, &stringio_stream_p,
                         locals_dict, &stringio_locals_dict);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_bytesio, KV_QSTR_BytesIO, KV_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, iternext, kv_stream_unbuffered_iter, protocol, &bytesio_stream_p,
                         locals_dict, &stringio_locals_dict);
