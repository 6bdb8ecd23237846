// Generic stream methods over the stream protocol. Nothing here buffers:
// readline costs one protocol call per byte, which keeps memory use flat.
#include "py/stream.h"

#include "py/gc.h"
#include "py/runtime.h"

// Builds the Python stream methods on three protocol hooks: read, write and ioctl. This function
// is the gate, returning the protocol or raising OSError when a requested hook is absent, so a
// caller may then use that hook without a null check. Transfers report failure through an error
// code; the read and write methods turn a nonblocking error with no data into None and other
// errors into OSError. Bytes read from a text stream are checked as UTF-8 before they become a
// str. The function objects at the end expose the methods to Python.
const kv_stream_p_t *kv_get_stream_raise(kv_obj_t self_in, int flags) {
    const kv_stream_p_t *stream_p = kv_get_stream(self_in);
    if (stream_p == nullptr || ((flags & KV_STREAM_OP_READ) && stream_p->read == nullptr) ||
        ((flags & KV_STREAM_OP_WRITE) && stream_p->write == nullptr) ||
        ((flags & KV_STREAM_OP_IOCTL) && stream_p->ioctl == nullptr)) {
        kv_raise_msg(&kv_type_OSError, KV_ERROR_TEXT("stream operation not supported"));
    }
    return stream_p;
}

// Repeats the hook until size bytes have moved, it returns 0, or it fails, and returns the bytes
// moved. A hard error after partial progress leaves both a count and an error code, so callers
// must test the code first. The required hook must exist, as it is not checked here.
kv_uint_t kv_stream_rw(kv_obj_t stream, void *buf_, kv_uint_t size, int *errcode, int flags) {
    byte *buf = static_cast<byte *>(buf_);
    const kv_stream_p_t *stream_p = kv_get_stream(stream);
    *errcode = 0;
    kv_uint_t done = 0;
    while (size > 0) {
        kv_uint_t out_sz = (flags & KV_STREAM_XFER_WRITE) ? stream_p->write(stream, buf, size, errcode)
                                                          : stream_p->read(stream, buf, size, errcode);
        if (out_sz == KV_STREAM_FAILED) {
            // If 4 of 10 bytes arrive before the stream would block, the result is 4 with no
            // error. With nothing moved the code stays set, which lets callers tell "try later"
            // from end of stream.
            if (kv_is_nonblocking_error(*errcode) && done != 0) {
                *errcode = 0;  // a partial transfer is a success
            }
            return done;
        }
        // No progress means end of stream on a read; trying again could loop forever.
        if (out_sz == 0) {
            return done;
        }
        buf += out_sz;
        size -= out_sz;
        done += out_sz;
        if (flags & KV_STREAM_XFER_ONCE) {
            return done;
        }
    }
    return done;
}

kv_obj_t kv_stream_write(kv_obj_t self_in, const void *buf, size_t len, int flags) {
    int error;
    // Casting away const is sound because the write flag added here makes the loop hand the buffer
    // to the write hook alone.
    kv_uint_t out_sz = kv_stream_rw(self_in, const_cast<void *>(buf), len, &error, flags | KV_STREAM_XFER_WRITE);
    if (error != 0) {
        if (kv_is_nonblocking_error(error)) {
            return kv_const_none;
        }
        kv_raise_OSError(error);
    }
    return kv_obj_new_int_from_uint(out_sz);
}

// Gives kv_stream_write the shape of a print callback. The count is dropped, but a hard error
// still raises.
void kv_stream_write_adaptor(void *self, const char *buf, size_t len) {
    kv_stream_write(KV_OBJ_FROM_PTR(self), buf, len, KV_STREAM_XFER_WRITE);
}

namespace {

kv_obj_t make_result(const kv_stream_p_t *stream_p, vstr_t *vstr) {
    // The stream's protocol, not the method called, decides between str and bytes.
    if (stream_p->is_text) {
        if (!utf8_check((const byte *)vstr->buf, vstr->len)) {
            kv_raise_msg(&kv_type_UnicodeError, KV_ERROR_TEXT("invalid UTF-8"));
        }
        return kv_obj_new_str_from_vstr(vstr);
    }
    return kv_obj_new_bytes_from_vstr(vstr);
}

// Reads to the end in a buffer that grows by 256 bytes whenever it fills. A short read does not
// end the loop: after 100 bytes the next read asks for the remaining 156. Only a zero-byte read or
// an error stops it.
kv_obj_t stream_readall(kv_obj_t self_in) {
    const kv_stream_p_t *stream_p = kv_get_stream(self_in);
    constexpr size_t kChunk = 256;
    vstr_t vstr;
    vstr_init(&vstr, kChunk);
    size_t total = 0;
    char *p = vstr.buf;
    size_t current_read = kChunk;
    for (;;) {
        int error;
        kv_uint_t out_sz = stream_p->read(self_in, p, current_read, &error);
        if (out_sz == KV_STREAM_FAILED) {
            if (kv_is_nonblocking_error(error)) {
                // A nonblocking error gives None only if nothing has arrived; otherwise the data
                // so far is returned.
                if (total == 0) {
                    vstr_clear(&vstr);
                    return kv_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            kv_raise_OSError(error);
        }
        if (out_sz == 0) {
            break;
        }
        total += out_sz;
        if (out_sz < current_read) {
            current_read -= out_sz;
            p += out_sz;
        } else {
            // Growing may move the buffer, so the write position is taken anew from the result.
            p = vstr_extend(&vstr, kChunk);
            current_read = kChunk;
        }
    }
    // The loop writes straight into the buffer and counts in total, so the length is right only
    // from here on.
    vstr.len = total;
    return make_result(stream_p, &vstr);
}

kv_obj_t stream_read_generic(size_t n_args, const kv_obj_t *args, int flags) {
    const kv_stream_p_t *stream_p = kv_get_stream_raise(args[0], KV_STREAM_OP_READ);
    kv_int_t sz;
    // The count is tested first so that a missing args[1] is not touched. A size of -1 reads
    // everything, while other negative sizes are treated as 0 below.
    if (n_args == 1 || ((sz = kv_obj_get_int(args[1])) == -1)) {
        return stream_readall(args[0]);
    }
    if (sz < 0) {
        sz = 0;
    }
    if (stream_p->is_text) {
        // Read n characters: n bytes first, then exactly the bytes still
        // missing (the rest of a cut character plus one byte per missing
        // character) until n characters are complete or the stream ends.
        vstr_t vstr;
        vstr_init(&vstr, (size_t)sz);
        size_t want = (size_t)sz;
        size_t scan = 0;  // complete characters end here
        kv_int_t chars_left = sz;
        while (want > 0) {
            char *p = vstr_add_len(&vstr, want);
            int error;
            kv_uint_t got = kv_stream_read_exactly(args[0], p, want, &error);
            // Gives back the slots that were not filled, so the length covers only bytes really
            // read.
            vstr.len -= want - got;
            if (error != 0) {
                if (kv_is_nonblocking_error(error)) {
                    if (vstr.len == 0) {
                        vstr_clear(&vstr);
                        return kv_const_none;
                    }
                    break;
                }
                vstr_clear(&vstr);
                kv_raise_OSError(error);
            }
            size_t cut = 0;
            // Scanning resumes at the last complete character, so one cut off in an earlier round
            // is measured again once its remaining bytes are in.
            while (scan < vstr.len && chars_left > 0) {
                byte b = (byte)vstr.buf[scan];
                size_t clen = 1;
                if (b >= 0x80) {
                    // The lead byte gives the length. Other bytes from 0x80 up cannot start a
                    // valid character and are counted as 5 bytes.
                    clen = b >= 0xc0 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf7 ? 4 : 5;
                }
                if (scan + clen > vstr.len) {
                    cut = scan + clen - vstr.len;
                    break;
                }
                scan += clen;
                --chars_left;
            }
            if (got < want || chars_left == 0) {
                break;
            }
            // A cut character is still counted in chars_left, hence the minus one. Reading 3
            // characters of 1, 2 and 3 bytes asks for 3 bytes, then 1, then 2 + 1 - 1 = 2. A
            // missing character needs at least one byte, so this cannot read past the requested
            // ones.
            want = cut + (size_t)chars_left - (cut != 0 ? 1 : 0);
        }
        vstr.len = scan;  // a character cut off by the end of the stream is dropped
        return make_result(stream_p, &vstr);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)sz);
    int error;
    // On byte streams the once flag from read1 limits this to a single hook call; plain read keeps
    // going until sz bytes or the end.
    kv_uint_t out_sz = kv_stream_rw(args[0], vstr.buf, (kv_uint_t)sz, &error, flags);
    if (error != 0) {
        vstr_clear(&vstr);
        if (kv_is_nonblocking_error(error)) {
            return kv_const_none;
        }
        kv_raise_OSError(error);
    }
    vstr.len = out_sz;
    return make_result(stream_p, &vstr);
}

kv_obj_t stream_read(size_t n_args, const kv_obj_t *args) {
    return stream_read_generic(n_args, args, KV_STREAM_XFER_READ);
}

kv_obj_t stream_read1(size_t n_args, const kv_obj_t *args) {
    return stream_read_generic(n_args, args, KV_STREAM_XFER_ONCE);
}

kv_obj_t stream_readinto(size_t n_args, const kv_obj_t *args) {
    kv_get_stream_raise(args[0], KV_STREAM_OP_READ);
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[1], &bufinfo, KV_BUFFER_WRITE);
    size_t len = bufinfo.len;
    if (n_args > 2) {
        // A negative limit becomes a huge unsigned value and so leaves the buffer's full length in
        // force.
        size_t max = (size_t)kv_obj_get_int(args[2]);
        if (max < len) {
            len = max;
        }
    }
    int error;
    kv_uint_t out_sz = kv_stream_read_exactly(args[0], bufinfo.buf, len, &error);
    if (error != 0) {
        if (kv_is_nonblocking_error(error)) {
            return kv_const_none;
        }
        kv_raise_OSError(error);
    }
    return kv_obj_new_int_from_uint(out_sz);
}

// The limit counts bytes, even on a text stream, and -1 means none.
kv_obj_t stream_unbuffered_readline(size_t n_args, const kv_obj_t *args) {
    const kv_stream_p_t *stream_p = kv_get_stream_raise(args[0], KV_STREAM_OP_READ);
    kv_int_t max_size = -1;
    if (n_args > 1) {
        max_size = kv_obj_get_int(args[1]);
    }
    vstr_t vstr;
    vstr_init(&vstr, max_size > 0 ? (size_t)max_size : 16);
    // Testing for -1 first keeps an unlimited read from being counted down. A limit of 2 allows
    // two passes and a limit of 0 none, giving an empty result.
    while (max_size == -1 || max_size-- != 0) {
        char *p = vstr_add_len(&vstr, 1);
        int error;
        kv_uint_t out_sz = stream_p->read(args[0], p, 1, &error);
        if (out_sz == KV_STREAM_FAILED) {
            if (kv_is_nonblocking_error(error)) {
                // The slot for this byte is already counted, so a length of 1 means nothing was
                // read before the stream would block.
                if (vstr.len == 1) {
                    vstr_clear(&vstr);
                    return kv_const_none;
                }
                vstr.len--;
                break;
            }
            vstr_clear(&vstr);
            kv_raise_OSError(error);
        }
        if (out_sz == 0) {
            vstr.len--;  // end of stream: drop the byte slot
            break;
        }
        // The newline stays in the line. A blank line is therefore never empty, which is how
        // readlines and the iterator recognise the end.
        if (*p == '\n') {
            break;
        }
    }
    return make_result(stream_p, &vstr);
}

kv_obj_t stream_unbuffered_readlines(kv_obj_t self) {
    kv_obj_t lines = kv_obj_new_list(0, nullptr);
    for (;;) {
        kv_obj_t args[1] = {self};
        kv_obj_t line = stream_unbuffered_readline(1, args);
        // None has to be ruled out before its length is asked for, since None has no length.
        if (line == kv_const_none || !kv_obj_is_true(kv_obj_len(line))) {
            break;
        }
        kv_obj_list_append(lines, line);
    }
    return lines;
}

// Three arguments mean a buffer and a maximum; four mean a buffer, an offset and a maximum.
kv_obj_t stream_write_method(size_t n_args, const kv_obj_t *args) {
    kv_get_stream_raise(args[0], KV_STREAM_OP_WRITE);
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[1], &bufinfo, KV_BUFFER_READ);
    size_t max_len = (size_t)-1;
    size_t off = 0;
    if (n_args == 3) {
        max_len = (size_t)kv_obj_get_int_truncated(args[2]);
    } else if (n_args == 4) {
        off = (size_t)kv_obj_get_int_truncated(args[2]);
        max_len = (size_t)kv_obj_get_int_truncated(args[3]);
        // Clamping keeps the subtraction below from wrapping: offset 10 in a 4-byte buffer becomes
        // 4 and writes nothing. A negative offset turns into a huge value and also lands at the
        // end.
        if (off > bufinfo.len) {
            off = bufinfo.len;
        }
    }
    bufinfo.len -= off;
    return kv_stream_write(args[0], (byte *)bufinfo.buf + off, bufinfo.len < max_len ? bufinfo.len : max_len,
                           KV_STREAM_XFER_WRITE);
}

// Makes one hook call at most, so the returned count may be less than the buffer's length.
kv_obj_t stream_write1_method(kv_obj_t self_in, kv_obj_t arg) {
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(arg, &bufinfo, KV_BUFFER_READ);
    return kv_stream_write(self_in, bufinfo.buf, bufinfo.len, KV_STREAM_XFER_WRITE | KV_STREAM_XFER_ONCE);
}

kv_obj_t stream_seek(size_t n_args, const kv_obj_t *args) {
    int whence = 0;
    if (n_args == 3) {
        whence = (int)kv_obj_get_int(args[2]);
    }
    kv_int_t offset = kv_obj_get_int(args[1]);
    // Only an absolute position must not be negative; for other whence values the offset is passed
    // on for the stream to judge.
    if (whence == 0 && offset < 0) {
        kv_raise_OSError(KV_EINVAL);
    }
    int error;
    kv_int_t pos = kv_stream_seek(args[0], offset, whence, &error);
    if (error != 0) {
        kv_raise_OSError(error);
    }
    return kv_obj_new_int_from_uint((kv_uint_t)pos);
}

// Seeks by 0 from the current position and returns where that is, so it needs the ioctl hook just
// as seek does.
kv_obj_t stream_tell(kv_obj_t self) {
    kv_obj_t args[3] = {self, KV_OBJ_NEW_SMALL_INT(0), KV_OBJ_NEW_SMALL_INT(1)};
    return stream_seek(3, args);
}

kv_obj_t stream_flush(kv_obj_t self) {
    return kv_stream_flush(self);
}
kv_obj_t stream_close(kv_obj_t self) {
    return kv_stream_close(self);
}

// The three exception arguments are ignored. Returning None lets an exception from the with block
// carry on.
kv_obj_t stream___exit__(size_t n_args, const kv_obj_t *args) {
    (void)n_args;
    return kv_stream_close(args[0]);
}

}  // namespace

// seek_s goes in with the request and comes back with the resulting position in its offset field.
// Callers should test errcode, which is cleared here on success so the hook need not do it.
kv_int_t kv_stream_seek(kv_obj_t stream, kv_int_t offset, int whence, int *errcode) {
    const kv_stream_p_t *stream_p = kv_get_stream_raise(stream, KV_STREAM_OP_IOCTL);
    kv_stream_seek_t seek_s = {offset, whence};
    kv_uint_t res = stream_p->ioctl(stream, KV_STREAM_REQ_SEEK, (uintptr_t)&seek_s, errcode);
    if (res == KV_STREAM_FAILED) {
        return -1;
    }
    *errcode = 0;
    return seek_s.offset;
}

kv_obj_t kv_stream_close(kv_obj_t stream) {
    const kv_stream_p_t *stream_p = kv_get_stream_raise(stream, KV_STREAM_OP_IOCTL);
    int error;
    // The error variable has no initial value and is read only after the hook reports failure.
    if (stream_p->ioctl(stream, KV_STREAM_REQ_CLOSE, 0, &error) == KV_STREAM_FAILED) {
        kv_raise_OSError(error);
    }
    return kv_const_none;
}

kv_obj_t kv_stream_flush(kv_obj_t stream) {
    const kv_stream_p_t *stream_p = kv_get_stream_raise(stream, KV_STREAM_OP_IOCTL);
    int error;
    if (stream_p->ioctl(stream, KV_STREAM_REQ_FLUSH, 0, &error) == KV_STREAM_FAILED) {
        kv_raise_OSError(error);
    }
    return kv_const_none;
}

// Returns KV_OBJ_NULL to end the iteration, both at end of stream and when a nonblocking stream
// has no data yet.
kv_obj_t kv_stream_unbuffered_iter(kv_obj_t self) {
    kv_obj_t args[1] = {self};
    kv_obj_t l_in = stream_unbuffered_readline(1, args);
    if (l_in != kv_const_none && kv_obj_is_true(l_in)) {
        return l_in;
    }
    return KV_OBJ_NULL;
}

// The argument bounds in these objects include the stream itself, so read takes at most one
// argument from the Python caller.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream_read_obj, 1, 2, stream_read);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream_read1_obj, 1, 2, stream_read1);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream_readinto_obj, 2, 3, stream_readinto);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);
KV_DEFINE_CONST_FUN_OBJ_1(kv_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream_write_obj, 2, 4, stream_write_method);
KV_DEFINE_CONST_FUN_OBJ_2(kv_stream_write1_obj, stream_write1_method);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream_seek_obj, 2, 3, stream_seek);
KV_DEFINE_CONST_FUN_OBJ_1(kv_stream_tell_obj, stream_tell);
KV_DEFINE_CONST_FUN_OBJ_1(kv_stream_flush_obj, stream_flush);
KV_DEFINE_CONST_FUN_OBJ_1(kv_stream_close_obj, stream_close);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_stream___exit___obj, 4, 4, stream___exit__);
