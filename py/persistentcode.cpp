// Loading compiled-module files (.kvy): the interned-string table, the
// constant table and the tree of raw codes of one module, exactly as the
// compiler would have made them in memory.
//
// Every read is checked against the end of the input, so a truncated file
// is rejected with ValueError instead of being read past its end; counts and
// lengths are checked against what the structures can hold. The bytecode
// itself is taken as written: a compiled module is code, trusted as much as
// a source file.
#include "py/persistentcode.h"

#include "extmod/vfs.h"
#include "py/bc.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"

namespace {

constexpr byte KVY_LETTER = 'O';
constexpr byte OTHER_RUNTIME_LETTER = 'K';
constexpr byte KVY_VERSION = 6;
constexpr byte KVY_SUB_VERSION = 3;
constexpr size_t MAX_TUPLE_DEPTH = 16;

struct loader_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node
    kv_reader_t *reader;
};

KV_NORETURN void truncated() {
    kv_raise_ValueError(KV_ERROR_TEXT("incompatible .kvy file: truncated"));
}

KV_NORETURN void incompatible() {
    kv_raise_ValueError(KV_ERROR_TEXT("incompatible .kvy file"));
}

byte read_byte(kv_reader_t *reader) {
    kv_uint_t b = reader->readbyte(reader->data);
    if (b == KV_READER_EOF) {
        truncated();
    }
    return (byte)b;
}

void read_bytes(kv_reader_t *reader, byte *buf, size_t len) {
    while (len-- > 0) {
        *buf++ = read_byte(reader);
    }
}

size_t read_uint(kv_reader_t *reader) {
    size_t v = 0;
    for (;;) {
        byte b = read_byte(reader);
        if (v > (SIZE_MAX >> 7)) {
            incompatible();  // no count or length is that large
        }
        v = (v << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
}

// A length that the rest of the file must hold, one byte per unit at least:
// refuses absurd sizes before allocating for them.
size_t read_length(kv_reader_t *reader, size_t limit) {
    size_t n = read_uint(reader);
    if (n > limit) {
        incompatible();
    }
    return n;
}

constexpr size_t MAX_LENGTH = 1u << 24;

qstr load_qstr(kv_reader_t *reader) {
    size_t v = read_uint(reader);
    if (v & 1) {
        qstr q = (qstr)(v >> 1);
        if ((v >> 1) >= KV_QSTR_STATIC_COUNT) {
            incompatible();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > MAX_LENGTH) {
        incompatible();
    }
    vstr_t vstr;
    vstr_init(&vstr, len + 1);
    read_bytes(reader, reinterpret_cast<byte *>(vstr_add_len(&vstr, len)), len);
    if (read_byte(reader) != 0) {
        incompatible();
    }
    if (!utf8_check(reinterpret_cast<const byte *>(vstr.buf), len)) {
        incompatible();
    }
    qstr q = qstr_from_strn(vstr.buf, len);
    vstr_clear(&vstr);
    return q;
}

kv_obj_t load_obj(kv_reader_t *reader, size_t depth) {
    byte type = read_byte(reader);
    switch (type) {
        case 1:
            return kv_const_none;
        case 2:
            return kv_const_false;
        case 3:
            return kv_const_true;
        case 4:
            return kv_const_ellipsis;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: {
            size_t len = read_length(reader, MAX_LENGTH);
            vstr_t vstr;
            vstr_init(&vstr, len + 1);
            read_bytes(reader, reinterpret_cast<byte *>(vstr_add_len(&vstr, len)), len);
            if (type == 5 || type == 6) {
                if (read_byte(reader) != 0) {
                    incompatible();
                }
                if (type == 6) {
                    if (len == 0) {
                        vstr_clear(&vstr);
                        return KV_OBJ_FROM_PTR(&kv_const_empty_bytes_obj);
                    }
                    return kv_obj_new_bytes_from_vstr(&vstr);
                }
                if (!utf8_check(reinterpret_cast<const byte *>(vstr.buf), len)) {
                    incompatible();
                }
                return kv_obj_new_str_from_vstr(&vstr);
            }
            kv_obj_t o;
            if (type == 7) {
                o = kv_parse_num_integer(vstr.buf, len, 10, nullptr);
            } else {
                o = kv_parse_num_decimal(vstr.buf, len, type == 9, false, nullptr);
            }
            vstr_clear(&vstr);
            return o;
        }
        case 10: {
            if (depth >= MAX_TUPLE_DEPTH) {
                incompatible();
            }
            size_t n = read_length(reader, MAX_LENGTH);
            kv_obj_t t = kv_obj_new_tuple(n, nullptr);
            kv_obj_tuple_t *tuple = KV_OBJ_TO_PTR<kv_obj_tuple_t>(t);
            for (size_t i = 0; i < n; i++) {
                tuple->items[i] = kv_const_none;
            }
            for (size_t i = 0; i < n; i++) {
                tuple->items[i] = load_obj(reader, depth + 1);
            }
            return t;
        }
        default:
            incompatible();
    }
}

// The signature at the start of a block must end inside it (its last byte
// has bit 7 clear), so that decoding its flags stays in the block.
bool signature_fits(const byte *code, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if ((code[i] & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

kv_raw_code_t *load_raw_code(kv_reader_t *reader, size_t depth) {
    if (depth > 64) {
        incompatible();  // deeper than any compiled scope nesting
    }
    size_t kind_len = read_uint(reader);
    if ((kind_len & 3) != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("incompatible .kvy file: native code is not supported"));
    }
    bool has_children = (kind_len & 4) != 0;
    size_t len = kind_len >> 3;
    if (len == 0 || len > KV_RAW_CODE_MAX_LEN) {
        incompatible();
    }
    byte *code = m_new<byte>(len);
    read_bytes(reader, code, len);
    if (!signature_fits(code, len)) {
        incompatible();
    }
    size_t n_children = 0;
    kv_raw_code_t **children = nullptr;
    if (has_children) {
        n_children = read_length(reader, KV_RAW_CODE_MAX_CHILDREN);
        children = m_new0<kv_raw_code_t *>(n_children > 0 ? n_children : 1);
        for (size_t i = 0; i < n_children; i++) {
            children[i] = load_raw_code(reader, depth + 1);
        }
    }
    kv_raw_code_t *rc = kv_emit_glue_new_raw_code();
    kv_emit_glue_assign_bytecode(rc, code, len, children, n_children, (uint16_t)kv_bc_decode_scope_flags(code));
    return rc;
}

void close_reader(void *ctx) {
    kv_reader_t *reader = static_cast<loader_t *>(ctx)->reader;
    reader->close(reader->data);
}

}  // namespace

void kv_raw_code_load(kv_reader_t *reader, kv_compiled_module_t *cm) {
    loader_t loader;
    loader.reader = reader;
    nlr_push_jump_callback(&loader.node, close_reader);

    byte header[4];
    read_bytes(reader, header, 4);
    if (header[0] == OTHER_RUNTIME_LETTER) {
        kv_raise_ValueError(KV_ERROR_TEXT("incompatible .kvy file: made for a different runtime"));
    }
    byte arch = header[2] >> 2;
    if (header[0] != KVY_LETTER || header[1] != KVY_VERSION || header[3] > 31) {
        incompatible();
    }
    if (arch != 0) {
        if ((header[2] & 3) == KVY_SUB_VERSION) {
            kv_raise_ValueError(KV_ERROR_TEXT("incompatible .kvy file: native code is not supported"));
        }
        incompatible();
    }

    size_t n_qstr = read_length(reader, 0xffff);
    if (n_qstr == 0) {
        incompatible();  // entry 0 names the source file
    }
    size_t n_obj = read_length(reader, MAX_LENGTH);
    kv_module_context_alloc_tables(cm->context, n_qstr, n_obj);
    for (size_t i = 0; i < n_obj; i++) {
        cm->context->constants.obj_table[i] = kv_const_none;
    }
    for (size_t i = 0; i < n_qstr; i++) {
        cm->context->constants.qstr_table[i] = (qstr_short_t)load_qstr(reader);
    }
    for (size_t i = 0; i < n_obj; i++) {
        cm->context->constants.obj_table[i] = load_obj(reader, 0);
    }
    cm->rc = load_raw_code(reader, 0);
    nlr_pop_jump_callback(true);
}

void kv_raw_code_load_file(qstr filename, kv_compiled_module_t *cm) {
    kv_reader_t reader;
    kv_vfs_reader_new_file(&reader, filename);
    kv_raw_code_load(&reader, cm);
}
