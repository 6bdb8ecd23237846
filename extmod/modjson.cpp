// The json module: values printed as JSON text, and a lenient single-pass
// decoder with an explicit stack of open containers (no recursion, so deep
// nesting costs heap, never machine stack).
#include "py/objarray.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// ---------------------------------------------------------------------------
// Output.

void parse_separators(kv_obj_t seps, kv_print_ext_t *print) {
    print->item_separator = ", ";
    print->key_separator = ": ";
    if (seps == kv_const_none) {
        return;
    }
    kv_obj_t *items;
    kv_obj_get_array_fixed_n(seps, 2, &items);
    // Both strings stay alive through the caller's argument array, and their
    // data is followed by a NUL.
    print->item_separator = kv_obj_str_get_str(items[0]);
    print->key_separator = kv_obj_str_get_str(items[1]);
}

enum { ARG_separators };
const kv_arg_t dump_allowed_args[] = {
    {KV_QSTR_separators, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
};

// The builder's own growth adds a few bytes at a time, and each growth of
// a heap block costs time in proportion to its size: the text is built with
// the room doubled whenever it runs out, so a long text costs a few
// reallocations instead of one per item.
void vstr_doubling_print_strn(void *data, const char *str, size_t len) {
    vstr_t *vstr = static_cast<vstr_t *>(data);
    if (vstr->len + len > vstr->alloc) {
        vstr_hint_size(vstr, len > vstr->alloc ? len : vstr->alloc);
    }
    vstr_add_strn(vstr, str, len);
}

kv_obj_t json_dumps(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    kv_arg_val_t vals[1];
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 1, dump_allowed_args, vals);
    vstr_t vstr;
    kv_print_ext_t print;
    vstr_init(&vstr, 16);
    print.base.data = &vstr;
    print.base.print_strn = vstr_doubling_print_strn;
    parse_separators(vals[ARG_separators].u_obj, &print);
    kv_obj_print_helper(&print.base, pos_args[0], PRINT_JSON);
    // The printers emit valid UTF-8 only (str data is checked when made).
    return kv_obj_new_str_from_utf8_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

kv_obj_t json_dump(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    kv_arg_check_num(n_args, 0, 2, 2, true);
    kv_arg_val_t vals[1];
    kv_arg_parse_all(0, pos_args, kw_args, 1, dump_allowed_args, vals);
    kv_obj_t stream = pos_args[1];
    const kv_stream_p_t *proto = kv_get_stream(stream);
    if (proto == nullptr || proto->write == nullptr) {
        kv_raise_TypeError(KV_ERROR_TEXT("stream must be writable"));
    }
    kv_print_ext_t print;
    print.base.data = KV_OBJ_TO_PTR(stream);
    print.base.print_strn = kv_stream_write_adaptor;
    parse_separators(vals[ARG_separators].u_obj, &print);
    kv_obj_print_helper(&print.base, pos_args[0], PRINT_JSON);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---------------------------------------------------------------------------
// Input sources. next() returns the next byte or -1 at the end.

KV_NORETURN void syntax_error() {
    kv_raise_ValueError(KV_ERROR_TEXT("syntax error in JSON"));
}

struct mem_source_t {
    const byte *p;
    const byte *top;
    int next() { return p < top ? *p++ : -1; }
    // The rest of the input when it is in memory (lets strings be scanned
    // in runs instead of byte by byte).
    const byte *contiguous(size_t *avail) {
        *avail = (size_t)(top - p);
        return p;
    }
    void skip(size_t n) { p += n; }
};

// A native stream, read one byte per call so that the stream is left just
// after the value that was read.
struct native_stream_source_t {
    kv_obj_t stream;
    const kv_stream_p_t *proto;
    int next() {
        byte b;
        int err;
        kv_uint_t n = proto->read(stream, &b, 1, &err);
        if (n == KV_STREAM_FAILED) {
            kv_raise_OSError(err);
        }
        return n == 0 ? -1 : b;
    }
    const byte *contiguous(size_t *avail) {
        *avail = 0;
        return nullptr;
    }
    void skip(size_t) {}
};

// Any object with a readinto method, read through a 64-byte bytearray.
struct readinto_source_t {
    kv_obj_t meth[3];  // method, self, buffer
    byte *buf;
    size_t pos, len;
    bool ended;
    int next() {
        if (pos == len) {
            if (ended) {
                return -1;
            }
            kv_obj_t n_obj = kv_call_method_n_kw(1, 0, meth);
            kv_int_t n = n_obj == kv_const_none ? 0 : kv_obj_get_int(n_obj);
            if (n <= 0 || n > 64) {
                ended = true;
                return -1;
            }
            pos = 0;
            len = (size_t)n;
        }
        return buf[pos++];
    }
    const byte *contiguous(size_t *avail) {
        *avail = 0;
        return nullptr;
    }
    void skip(size_t) {}
};

// ---------------------------------------------------------------------------
// The decoder.

template <typename S>
class json_decoder_t {
   public:
    explicit json_decoder_t(S *src) : src_(src) {}

    // Reads one value. With at_end_only, the value must be followed by
    // nothing but white space.
    kv_obj_t decode(bool at_end_only);

   private:
    S *src_;
    int c_ = -2;  // one byte read ahead (-2: none)
    vstr_t vstr_;

    int next() {
        if (c_ != -2) {
            int c = c_;
            c_ = -2;
            return c;
        }
        return src_->next();
    }
    void unread(int c) { c_ = c; }

    kv_obj_t read_string();
    kv_obj_t read_number(int c);
    void expect_word(const char *rest);
};

template <typename S>
void json_decoder_t<S>::expect_word(const char *rest) {
    for (; *rest; rest++) {
        if (next() != *rest) {
            syntax_error();
        }
    }
}

template <typename S>
kv_obj_t json_decoder_t<S>::read_string() {
    vstr_reset(&vstr_);
    for (;;) {
        size_t avail;
        const byte *run = src_->contiguous(&avail);
        if (run != nullptr && c_ == -2) {
            // Plain bytes up to the next quote or backslash go in one piece;
            // a string without escapes is made straight from the input.
            size_t n = 0;
            while (n < avail && run[n] != '"' && run[n] != '\\') {
                n++;
            }
            if (n < avail && run[n] == '"' && vstr_.len == 0) {
                src_->skip(n + 1);
                return kv_obj_new_str((const char *)run, n);
            }
            vstr_add_strn(&vstr_, (const char *)run, n);
            src_->skip(n);
        }
        int c = next();
        if (c < 0) {
            syntax_error();
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            c = next();
            switch (c) {
                case -1:
                    syntax_error();
                case 'b':
                    c = 0x08;
                    break;
                case 'f':
                    c = 0x0c;
                    break;
                case 'n':
                    c = 0x0a;
                    break;
                case 'r':
                    c = 0x0d;
                    break;
                case 't':
                    c = 0x09;
                    break;
                case 'u': {
                    unichar u = 0;
                    for (int i = 0; i < 4; i++) {
                        int h = next();
                        if (h < 0 || !unichar_isxdigit((unichar)h)) {
                            syntax_error();
                        }
                        u = (u << 4) | (unichar)unichar_xdigit_value((unichar)h);
                    }
                    // Surrogates are kept as they are (three UTF-8 bytes
                    // each), not combined into pairs.
                    vstr_add_char(&vstr_, u);
                    continue;
                }
                default:
                    break;  // any other escaped byte stands for itself
            }
        }
        vstr_add_byte(&vstr_, (byte)c);
    }
    return kv_obj_new_str(vstr_.buf, vstr_.len);
}

template <typename S>
kv_obj_t json_decoder_t<S>::read_number(int c) {
    char small[32];
    vstr_t num;
    vstr_init_spill_buf(&num, sizeof(small), small);
    bool is_float = false;
    kv_int_t value = 0;
    bool small_ok = true;  // value holds the exact result so far
    bool neg = c == '-';
    size_t digits = 0;
    for (;;) {
        if (c >= '0' && c <= '9') {
            if (digits < 9) {
                value = value * 10 + (c - '0');
            } else {
                small_ok = false;
            }
            digits++;
        } else if (c == '.' || c == 'e' || c == 'E') {
            is_float = true;
        } else if (c == '+' || (c == '-' && num.len > 0)) {
            small_ok = false;
        } else if (c != '-') {
            break;
        }
        vstr_add_byte(&num, (byte)c);
        c = next();
    }
    unread(c);
    if (!is_float && small_ok && digits > 0) {
        return KV_OBJ_NEW_SMALL_INT(neg ? -value : value);
    }
    if (is_float) {
        return kv_parse_num_decimal(num.buf, num.len, false, false, nullptr);
    }
    return kv_parse_num_integer(num.buf, num.len, 10, nullptr);
}

template <typename S>
kv_obj_t json_decoder_t<S>::decode(bool at_end_only) {
    vstr_init(&vstr_, 16);
    // The open containers below the current one, each with the key pending
    // in it (null: none); the current one and its key are kept apart.
    kv_obj_t stack = kv_obj_new_list(0, nullptr);
    kv_obj_t cur = KV_OBJ_NULL;
    kv_obj_t key = KV_OBJ_NULL;
    kv_obj_t result = KV_OBJ_NULL;
    while (result == KV_OBJ_NULL) {
        int c = next();
        kv_obj_t value;
        switch (c) {
            case ' ':
            case '\t':
            case '\r':
            case '\n':
            case ',':
            case ':':
                continue;
            case '"':
                value = read_string();
                break;
            case 't':
                expect_word("rue");
                value = kv_const_true;
                break;
            case 'f':
                expect_word("alse");
                value = kv_const_false;
                break;
            case 'n':
                expect_word("ull");
                value = kv_const_none;
                break;
            case '[':
            case '{':
                if (cur != KV_OBJ_NULL) {
                    kv_obj_list_append(stack, cur);
                    kv_obj_list_append(stack, key);
                }
                cur = c == '[' ? kv_obj_new_list(0, nullptr) : kv_obj_new_dict(0);
                key = KV_OBJ_NULL;
                continue;
            case ']':
            case '}': {
                if (cur == KV_OBJ_NULL || key != KV_OBJ_NULL) {
                    syntax_error();  // nothing open, or a key without value
                }
                value = cur;
                size_t len;
                kv_obj_t *items;
                kv_obj_list_get(stack, &len, &items);
                if (len == 0) {
                    cur = KV_OBJ_NULL;
                } else {
                    cur = items[len - 2];
                    key = items[len - 1];
                    kv_obj_list_set_len(stack, len - 2);
                }
                break;
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    value = read_number(c);
                    break;
                }
                syntax_error();  // also the end of input
        }
        if (cur == KV_OBJ_NULL) {
            result = value;
        } else if (kv_obj_is_type(cur, &kv_type_list)) {
            kv_obj_list_append(cur, value);
        } else if (key == KV_OBJ_NULL) {
            key = value;
        } else {
            kv_obj_dict_store(cur, key, value);
            key = KV_OBJ_NULL;
        }
    }
    if (at_end_only) {
        for (;;) {
            int c = next();
            if (c < 0) {
                break;
            }
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                syntax_error();
            }
        }
    }
    return result;
}

kv_obj_t json_loads(kv_obj_t obj) {
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(obj, &bufinfo, KV_BUFFER_READ);
    mem_source_t src = {(const byte *)bufinfo.buf, (const byte *)bufinfo.buf + bufinfo.len};
    json_decoder_t<mem_source_t> dec(&src);
    return dec.decode(true);
}
KV_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

kv_obj_t json_load(kv_obj_t stream) {
    const kv_stream_p_t *proto = kv_get_stream(stream);
    if (proto != nullptr && proto->read != nullptr) {
        native_stream_source_t src = {stream, proto};
        json_decoder_t<native_stream_source_t> dec(&src);
        return dec.decode(false);
    }
    readinto_source_t src;
    kv_load_method(stream, KV_QSTR_readinto, src.meth);
    src.meth[2] = kv_obj_new_bytearray_of_zeros(64);
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(src.meth[2], &bufinfo, KV_BUFFER_WRITE);
    src.buf = (byte *)bufinfo.buf;
    src.pos = src.len = 0;
    src.ended = false;
    json_decoder_t<readinto_source_t> dec(&src);
    return dec.decode(false);
}
KV_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

const kv_rom_map_elem_t json_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_json)}, {KV_ROM_QSTR(KV_QSTR_dump), KV_ROM_PTR(&json_dump_obj)},
    {KV_ROM_QSTR(KV_QSTR_dumps), KV_ROM_PTR(&json_dumps_obj)},  {KV_ROM_QSTR(KV_QSTR_load), KV_ROM_PTR(&json_load_obj)},
    {KV_ROM_QSTR(KV_QSTR_loads), KV_ROM_PTR(&json_loads_obj)},
};
KV_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_json;
const kv_obj_module_t kv_module_json = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&json_module_globals)};
KV_REGISTER_EXTENSIBLE_MODULE(KV_QSTR_json, kv_module_json);
