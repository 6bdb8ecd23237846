// MessagePack encoding and decoding straight to and from a stream. Integers
// are written in the signed forms only (small integers fit 32 bits); every
// length from a stream is read in pieces, so a header that claims more than
// the stream holds costs no more memory than the data that is there.
#include "shared-bindings/msgpack/__init__.h"

#include "py/gc.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// --- Output --------------------------------------------------------------

void write_bytes(kv_obj_t stream, const void *buf, size_t len) {
    int err;
    kv_uint_t n = kv_stream_rw(stream, const_cast<void *>(buf), len, &err, KV_STREAM_XFER_WRITE);
    if (err != 0) {
        kv_raise_OSError(err);
    }
    if (n == 0 && len != 0) {
        kv_raise_type(&kv_type_EOFError);
    }
}

// A type byte followed by a big-endian value of n bytes (0, 1, 2 or 4).
void write_head(kv_obj_t stream, byte type, uint32_t value, size_t n) {
    byte buf[5] = {type};
    for (size_t i = 0; i < n; i++) {
        buf[1 + i] = (byte)(value >> (8 * (n - 1 - i)));
    }
    write_bytes(stream, buf, 1 + n);
}

// Length headers: the 1-byte form below 256, the 2-byte form up to 65535,
// the 4-byte form above; type8 is the 1-byte form's type, the others follow.
void write_len(kv_obj_t stream, byte type8, size_t len) {
    if (len < 256) {
        write_head(stream, type8, (uint32_t)len, 1);
    } else if (len <= 0xffff) {
        write_head(stream, (byte)(type8 + 1), (uint32_t)len, 2);
    } else {
        write_head(stream, (byte)(type8 + 2), (uint32_t)len, 4);
    }
}

// Headers of containers, which have a fix form and no 1-byte form.
void write_container(kv_obj_t stream, byte fix, byte type16, size_t n, size_t fix_max) {
    if (n <= fix_max) {
        write_head(stream, (byte)(fix | n), 0, 0);
    } else if (n <= 0xffff) {
        write_head(stream, type16, (uint32_t)n, 2);
    } else {
        write_head(stream, (byte)(type16 + 1), (uint32_t)n, 4);
    }
}

void pack(kv_obj_t obj, kv_obj_t stream, kv_obj_t default_fn) {
    kv_cstack_check();
    if (kv_obj_is_small_int(obj)) {
        kv_int_t v = KV_OBJ_SMALL_INT_VALUE(obj);
        if (v >= -31 && v <= 127) {
            byte b = (byte)v;
            write_bytes(stream, &b, 1);
        } else if (v >= -128 && v <= 127) {
            write_head(stream, 0xd0, (uint32_t)v, 1);
        } else if (v >= -32768 && v <= 32767) {
            write_head(stream, 0xd1, (uint32_t)v, 2);
        } else {
            write_head(stream, 0xd2, (uint32_t)v, 4);
        }
        return;
    }
    if (kv_obj_is_str(obj)) {
        size_t len;
        const byte *data = kv_obj_str_data_len(obj, &len);
        if (len <= 31) {
            write_head(stream, (byte)(0xa0 | len), 0, 0);
        } else {
            write_len(stream, 0xd9, len);
        }
        write_bytes(stream, data, len);
        return;
    }
    if (kv_obj_is_float(obj)) {
        kv_float_t f = kv_obj_float_get(obj);
        uint32_t bits;
        memcpy(&bits, &f, 4);
        write_head(stream, 0xca, bits, 4);
        return;
    }
    if (obj == kv_const_none || obj == kv_const_false || obj == kv_const_true) {
        byte b = obj == kv_const_none ? 0xc0 : obj == kv_const_false ? 0xc2 : 0xc3;
        write_bytes(stream, &b, 1);
        return;
    }
    if (kv_obj_is_type(obj, &kv_type_tuple) || kv_obj_is_type(obj, &kv_type_list)) {
        size_t len;
        kv_obj_t *items;
        kv_obj_get_array(obj, &len, &items);
        write_container(stream, 0x90, 0xdc, len, 15);
        for (size_t i = 0; i < len; i++) {
            pack(items[i], stream, default_fn);
        }
        return;
    }
    if (kv_obj_is_dict_or_ordereddict(obj)) {
        kv_map_t *map = kv_obj_dict_get_map(obj);
        write_container(stream, 0x80, 0xde, map->used, 15);
        for (size_t i = 0; i < map->alloc; i++) {
            if (kv_map_slot_is_filled(map, i)) {
                pack(map->table[i].key, stream, default_fn);
                pack(map->table[i].value, stream, default_fn);
            }
        }
        return;
    }
    kv_buffer_info_t bufinfo;
    if (kv_obj_is_type(obj, &msgpack_extype_type)) {
        auto *ext = KV_OBJ_TO_PTR<msgpack_extype_obj_t>(obj);
        kv_get_buffer_raise(ext->data, &bufinfo, KV_BUFFER_READ);
        size_t len = bufinfo.len;
        int fix = len == 1 ? 0 : len == 2 ? 1 : len == 4 ? 2 : len == 8 ? 3 : len == 16 ? 4 : -1;
        if (fix >= 0) {
            write_head(stream, (byte)(0xd4 + fix), 0, 0);
        } else {
            write_len(stream, 0xc7, len);
        }
        byte code = (byte)ext->code;
        write_bytes(stream, &code, 1);
        write_bytes(stream, bufinfo.buf, len);
        return;
    }
    // Heap integers have no form of their own: they go to default.
    if (!kv_obj_is_int(obj) && kv_get_buffer(obj, &bufinfo, KV_BUFFER_READ)) {
        write_len(stream, 0xc4, bufinfo.len);
        write_bytes(stream, bufinfo.buf, bufinfo.len);
        return;
    }
    if (default_fn == kv_const_none) {
        kv_raise_ValueError(KV_ERROR_TEXT("no MessagePack encoding for this value"));
    }
    pack(kv_call_function_1(default_fn, obj), stream, kv_const_none);
}

// --- Input ---------------------------------------------------------------

struct unpacker_t {
    kv_obj_t stream;
    kv_obj_t ext_hook;
    bool use_list;
};

// Nothing read at all is the end of the stream; part of what was asked is
// a truncated value.
void read_bytes(const unpacker_t *u, void *buf, size_t len) {
    int err;
    kv_uint_t n = kv_stream_rw(u->stream, buf, len, &err, KV_STREAM_XFER_READ);
    if (err != 0) {
        kv_raise_OSError(err);
    }
    if (n != len) {
        if (n == 0) {
            kv_raise_type(&kv_type_EOFError);
        }
        kv_raise_ValueError(KV_ERROR_TEXT("truncated MessagePack data"));
    }
}

uint64_t read_uint(const unpacker_t *u, size_t n) {
    byte buf[8];
    read_bytes(u, buf, n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        v = v << 8 | buf[i];
    }
    return v;
}

// The data of a str, bin or ext value, in pieces of at most 1 KiB.
void read_data(const unpacker_t *u, size_t len, vstr_t *vstr) {
    vstr_init(vstr, len < 1024 ? len : 1024);
    while (len > 0) {
        size_t n = len < 1024 ? len : 1024;
        read_bytes(u, vstr_add_len(vstr, n), n);
        len -= n;
    }
}

kv_obj_t unpack(const unpacker_t *u);

kv_obj_t unpack_array(const unpacker_t *u, size_t n) {
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        kv_obj_list_append(list, unpack(u));
    }
    if (u->use_list) {
        return list;
    }
    size_t len;
    kv_obj_t *items;
    kv_obj_list_get(list, &len, &items);
    return kv_obj_new_tuple(len, items);
}

kv_obj_t unpack_map(const unpacker_t *u, size_t n) {
    kv_obj_t dict = kv_obj_new_dict(0);
    for (size_t i = 0; i < n; i++) {
        kv_obj_t key = unpack(u);
        kv_obj_dict_store(dict, key, unpack(u));
    }
    return dict;
}

kv_obj_t unpack_ext(const unpacker_t *u, size_t len) {
    byte code;
    read_bytes(u, &code, 1);
    vstr_t vstr;
    read_data(u, len, &vstr);
    kv_obj_t data = kv_obj_new_bytes_from_vstr(&vstr);
    if (u->ext_hook != kv_const_none) {
        return kv_call_function_2(u->ext_hook, KV_OBJ_NEW_SMALL_INT((int8_t)code), data);
    }
    return msgpack_extype_new((int8_t)code, data);
}

kv_obj_t unpack(const unpacker_t *u) {
    kv_cstack_check();  // nesting comes from the data
    byte b;
    read_bytes(u, &b, 1);
    if (b <= 0x7f || b >= 0xe0) {
        return KV_OBJ_NEW_SMALL_INT((int8_t)b);
    }
    if (b >= 0xa0 && b <= 0xbf) {
        vstr_t vstr;
        read_data(u, b & 31, &vstr);
        return kv_obj_new_str_from_vstr(&vstr);
    }
    if (b >= 0x90 && b <= 0x9f) {
        return unpack_array(u, b & 15);
    }
    if (b >= 0x80 && b <= 0x8f) {
        return unpack_map(u, b & 15);
    }
    switch (b) {
        case 0xc0:
            return kv_const_none;
        case 0xc2:
            return kv_const_false;
        case 0xc3:
            return kv_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6: {
            vstr_t vstr;
            read_data(u, (size_t)read_uint(u, (size_t)1 << (b - 0xc4)), &vstr);
            return kv_obj_new_bytes_from_vstr(&vstr);
        }
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return unpack_ext(u, (size_t)read_uint(u, (size_t)1 << (b - 0xc7)));
        case 0xca: {
            uint32_t bits = (uint32_t)read_uint(u, 4);
            float f;
            memcpy(&f, &bits, 4);
            return kv_obj_new_float(f);
        }
        case 0xcb: {
            uint64_t bits = read_uint(u, 8);
            double d;
            memcpy(&d, &bits, 8);
            return kv_obj_new_float((kv_float_t)d);
        }
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return kv_obj_new_int_from_ull(read_uint(u, (size_t)1 << (b - 0xcc)));
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3: {
            size_t n = (size_t)1 << (b - 0xd0);
            uint64_t v = read_uint(u, n);
            // Sign-extend from n bytes.
            int shift = 64 - 8 * (int)n;
            return kv_obj_new_int_from_ll((long long)(int64_t)(v << shift) >> shift);
        }
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            return unpack_ext(u, (size_t)1 << (b - 0xd4));
        case 0xd9:
        case 0xda:
        case 0xdb: {
            vstr_t vstr;
            read_data(u, (size_t)read_uint(u, (size_t)1 << (b - 0xd9)), &vstr);
            return kv_obj_new_str_from_vstr(&vstr);
        }
        case 0xdc:
        case 0xdd:
            return unpack_array(u, (size_t)read_uint(u, b == 0xdc ? 2 : 4));
        case 0xde:
        case 0xdf:
            return unpack_map(u, (size_t)read_uint(u, b == 0xde ? 2 : 4));
        default:
            kv_raise_ValueError(KV_ERROR_TEXT("unknown MessagePack type byte"));
    }
}

}  // namespace

void shared_module_msgpack_pack(kv_obj_t obj, kv_obj_t stream, kv_obj_t default_fn) {
    kv_get_stream_raise(stream, KV_STREAM_OP_WRITE);
    pack(obj, stream, default_fn);
}

kv_obj_t shared_module_msgpack_unpack(kv_obj_t stream, kv_obj_t ext_hook, bool use_list) {
    kv_get_stream_raise(stream, KV_STREAM_OP_READ);
    unpacker_t u = {stream, ext_hook, use_list};
    return unpack(&u);
}
