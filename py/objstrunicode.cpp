// The Unicode side of str: UTF-8 validation, character indexing, subscripts
// and slices, iteration, length and printing, and the str type record.
#include "py/objstr.h"

#include "py/gc.h"
#include "py/runtime.h"

// Interned one-character strings of ASCII, so that indexing and iterating
// ASCII text never searches the interned-string pools. 0: not prebuilt.
static const uint16_t ascii_qstr[128] = {
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    KV_QSTR__0x0a_,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    KV_QSTR__space_,
    KV_QSTR__0x21_,
    KV_QSTR__0x22_,
    KV_QSTR__0x23_,
    KV_QSTR__0x24_,
    KV_QSTR__percent_,
    KV_QSTR__0x26_,
    KV_QSTR__0x27_,
    KV_QSTR__0x28_,
    KV_QSTR__0x29_,
    KV_QSTR__star_,
    KV_QSTR__0x2b_,
    KV_QSTR__comma_,
    KV_QSTR__0x2d_,
    KV_QSTR__dot_,
    KV_QSTR__slash_,
    KV_QSTR__0x30_,
    KV_QSTR__0x31_,
    KV_QSTR__0x32_,
    KV_QSTR__0x33_,
    KV_QSTR__0x34_,
    KV_QSTR__0x35_,
    KV_QSTR__0x36_,
    KV_QSTR__0x37_,
    KV_QSTR__0x38_,
    KV_QSTR__0x39_,
    KV_QSTR__colon_,
    KV_QSTR__0x3b_,
    KV_QSTR__0x3c_,
    KV_QSTR__0x3d_,
    KV_QSTR__0x3e_,
    KV_QSTR__0x3f_,
    KV_QSTR__0x40_,
    KV_QSTR_A,
    KV_QSTR_B,
    KV_QSTR_C,
    KV_QSTR_D,
    KV_QSTR_E,
    KV_QSTR_F,
    KV_QSTR_G,
    KV_QSTR_H,
    KV_QSTR_I,
    KV_QSTR_J,
    KV_QSTR_K,
    KV_QSTR_L,
    KV_QSTR_M,
    KV_QSTR_N,
    KV_QSTR_O,
    KV_QSTR_P,
    KV_QSTR_Q,
    KV_QSTR_R,
    KV_QSTR_S,
    KV_QSTR_T,
    KV_QSTR_U,
    KV_QSTR_V,
    KV_QSTR_W,
    KV_QSTR_X,
    KV_QSTR_Y,
    KV_QSTR_Z,
    KV_QSTR__0x5b_,
    KV_QSTR__0x5c_,
    KV_QSTR__0x5d_,
    KV_QSTR__0x5e_,
    KV_QSTR__,
    KV_QSTR__0x60_,
    KV_QSTR_a,
    KV_QSTR_b,
    KV_QSTR_c,
    KV_QSTR_d,
    KV_QSTR_e,
    KV_QSTR_f,
    KV_QSTR_g,
    KV_QSTR_h,
    KV_QSTR_i,
    KV_QSTR_j,
    KV_QSTR_k,
    KV_QSTR_l,
    KV_QSTR_m,
    KV_QSTR_n,
    KV_QSTR_o,
    KV_QSTR_p,
    KV_QSTR_q,
    KV_QSTR_r,
    KV_QSTR_s,
    KV_QSTR_t,
    KV_QSTR_u,
    KV_QSTR_v,
    KV_QSTR_w,
    KV_QSTR_x,
    KV_QSTR_y,
    KV_QSTR_z,
    KV_QSTR__0x7b_,
    KV_QSTR__0x7c_,
    KV_QSTR__0x7d_,
    KV_QSTR__0x7e_,
    0,
};

// Makes the str for one character held in n bytes. The test for a value below 128 also keeps the
// lookup inside the table; bytes with a 0 entry and characters of several bytes take the general
// constructor.
static kv_obj_t one_char_str(const byte *p, size_t n) {
    if (n == 1 && *p < 128 && ascii_qstr[*p] != 0) {
        return KV_OBJ_NEW_QSTR(ascii_qstr[*p]);
    }
    return kv_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), n);
}

// Checks the structure of the text: each lead byte must be followed by as many continuation bytes
// as its range calls for. Empty input is valid. For e2 82 ac the lead asks for two more bytes,
// both have the form 10xxxxxx, and the check passes.
bool utf8_check(const byte *p, size_t len) {
    const byte *top = p + len;
    while (p < top) {
        byte c = *p++;
        if (c < 0x80) {
            continue;
        }
        size_t need;
        // Values 80 to bf are continuation bytes, which cannot start a character.
        if (c < 0xc0) {
            return false;
        } else if (c < 0xe0) {
            need = 1;
        } else if (c < 0xf0) {
            need = 2;
        } else if (c < 0xf8) {
            need = 3;
        } else {
            return false;
        }
        // A character cut off by the end of the text is refused here, before the loop below could
        // read past top.
        if ((size_t)(top - p) < need) {
            return false;
        }
        while (need--) {
            if (!UTF8_IS_CONT(*p++)) {
                return false;
            }
        }
    }
    return true;
}

// Counts the characters between s and ptr by taking bytes minus continuation bytes, four at a time
// and then singly. For the bytes 61 c3 a9 62 with ptr at their end, the word adds 4 and takes off
// 1 for a9, giving 3.
size_t utf8_ptr_to_index(const byte *s, const byte *ptr) {
    size_t n = 0;
    for (; ptr - s >= 4; s += 4) {
        uint32_t w;
        w = kv_load_u32(s);
        n += 4;
        if (w & 0x80808080u) {
            // Continuation bytes are 10xxxxxx: top bit set, next bit clear.
            n -= (size_t)__builtin_popcount(w & ~(w << 1) & 0x80808080u);
        }
    }
    for (; s < ptr; s++) {
        n += !UTF8_IS_CONT(*s);
    }
    return n;
}

// The number of leading one bits in a lead byte is the length of its character. For e2 (11100010)
// the shifted values are c4, 88 and 10; the first two have the top bit set, so n goes from 1 to 3.
// The text must be well formed, as nothing here checks that the bytes that follow exist.
static inline size_t char_byte_len(byte lead) {
    if (lead < 0x80) {
        return 1;
    }
    size_t n = 1;
    for (byte b = (byte)(lead << 1); b & 0x80; b = (byte)(b << 1)) {
        n++;
    }
    return n;
}

// Turns a character index into a pointer to that character's first byte; for types other than str
// the index is a plain byte offset. Without an offset table, the str case walks from the nearer
// end given by the sign of the index. With is_slice set, an index out of range stops at the start
// or end of the text; otherwise it raises IndexError.
const byte *str_index_to_ptr(const kv_obj_type_t *type, const byte *self_data, size_t self_len, kv_obj_t index,
                             bool is_slice) {
    if (type != &kv_type_str) {
        return self_data + kv_get_index(type, self_len, index, is_slice);
    }
    kv_int_t i;
    if (kv_obj_is_small_int(index)) {
        i = KV_OBJ_SMALL_INT_VALUE(index);
    } else if (!kv_obj_get_int_maybe(index, &i)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("string indices must be integers, not %s"), kv_obj_get_type_str(index));
    }
    const byte *s = self_data;
    const byte *top = self_data + self_len;
    if (i >= 0) {
        // Four ASCII bytes are four characters (well-formed text has no
        // continuation byte after an ASCII one).
        while (i >= 4 && top - s >= 4) {
            uint32_t w;
            w = kv_load_u32(s);
            // A word with any non-ASCII byte ends the fast walk, and the loop below goes on one
            // character at a time from the same s and i.
            if (w & 0x80808080u) {
                break;
            }
            s += 4;
            i -= 4;
        }
        while (i > 0 && s < top) {
            s++;
            while (s < top && UTF8_IS_CONT(*s)) {
                s++;
            }
            i--;
        }
        // Reaching top means that the index is at least the number of characters. A slice may use
        // top as its bound, but there is no character there to return.
        if (s >= top && !is_slice) {
            kv_raise_IndexError(KV_ERROR_TEXT("string index out of range"));
        }
        return s;
    }
    // Negative indices walk back from the end, one character for each step of i. In "aé" (61 c3
    // a9), index -1 steps back to a9, sees a continuation byte and moves on to c3.
    s = top;
    while (i < 0) {
        if (s == self_data) {
            if (is_slice) {
                return self_data;
            }
            kv_raise_IndexError(KV_ERROR_TEXT("string index out of range"));
        }
        s--;
        while (s > self_data && UTF8_IS_CONT(*s)) {
            s--;
        }
        i++;
    }
    return s;
}

// Finds the first occurrence of a character. Text in UTF-8 can be searched as bytes, because the
// encoding of one character does not begin inside that of another; an ASCII character is a single
// byte and needs only memchr.
const byte *kv_str_find_char(const byte *s, size_t len, unichar ch) {
    char buf[4];
    size_t n;
    if (ch < 0x80) {
        return static_cast<const byte *>(memchr(s, (int)ch, len));
    }
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_char(&v, ch);
    n = v.len;
    return find_subbytes(s, len, reinterpret_cast<const byte *>(buf), n, 1);
}

// Slice with any step. Step 1 copies one piece; other steps gather
// characters (str) or bytes one by one.
static kv_obj_t str_slice(const kv_obj_type_t *type, const byte *d, size_t len, kv_obj_t index) {
    kv_obj_slice_t *sl = KV_OBJ_TO_PTR<kv_obj_slice_t>(index);
    bool is_str = type == &kv_type_str;
    if (sl->step == kv_const_none || sl->step == KV_OBJ_NEW_SMALL_INT(1)) {
        const byte *start = d, *stop = d + len;
        if (is_str) {
            if (sl->start != kv_const_none) {
                // Slice bounds are clamped to the text, so the two pointers stay within d and d +
                // len and on character boundaries.
                start = str_index_to_ptr(type, d, len, sl->start, true);
            }
            if (sl->stop != kv_const_none) {
                stop = str_index_to_ptr(type, d, len, sl->stop, true);
            }
        } else {
            kv_bound_slice_t b;
            kv_seq_get_fast_slice_indexes(len, index, &b);
            start = d + b.start;
            stop = d + b.stop;
        }
        // Bounds may cross, as in s[3:1]; the result is then empty, and the length below must not
        // be computed from a negative difference.
        if (stop <= start) {
            return kv_obj_new_str_of_type(type, nullptr, 0);
        }
        return kv_obj_new_str_of_type(type, start, stop - start);
    }
    // General step: work on character positions.
    const byte **pos = nullptr;
    size_t n_chars = len;
    if (is_str) {
        // Equal counts mean that each character is one byte, so character positions are byte
        // offsets and no position table is needed.
        n_chars = utf8_charlen(d, len);
        if (n_chars != len) {
            pos = m_new<const byte *>(n_chars + 1);
            const byte *s = d;
            for (size_t i = 0; i < n_chars; i++) {
                pos[i] = s;
                s += char_byte_len(*s);
            }
            // The extra entry marks the end of the text, so that pos[i + 1] - pos[i] is the byte
            // length of the last character too.
            pos[n_chars] = d + len;
        }
    }
    kv_bound_slice_t b;
    kv_obj_slice_indices(index, n_chars, &b);
    if (pos == nullptr) {
        // One byte per item: gather into a stack buffer when short, so that
        // the result is a single allocation.
        byte buf[64];
        size_t n = 0;
        // Unsigned counts and a wide index: a step near the word's limits
        // must not overflow.
        if (b.step > 0 && b.stop > b.start) {
            // Counts the items as the distance less one, divided by the step, plus one. Five bytes
            // with step 2 give (5 - 0 - 1) / 2 + 1 = 3, and the reversed slice, from 4 down to a
            // stop of -1, gives (4 + 1 - 1) / 1 + 1 = 5.
            n = (size_t)(b.stop - b.start - 1) / (size_t)b.step + 1;
        } else if (b.step < 0 && b.stop < b.start) {
            n = (size_t)(b.start - b.stop - 1) / (0u - (size_t)b.step) + 1;
        }
        if (n <= sizeof(buf)) {
            int64_t i = b.start;
            // The loop is driven by k, so the last addition to i may leave the text without that
            // index being used.
            for (size_t k = 0; k < n; k++, i += b.step) {
                buf[k] = d[i];
            }
            return kv_obj_new_str_of_type(type, buf, n);
        }
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    if (b.step > 0) {
        for (int64_t i = b.start; i < b.stop; i += b.step) {
            if (pos) {
                vstr_add_strn(&vstr, reinterpret_cast<const char *>(pos[i]), pos[i + 1] - pos[i]);
            } else {
                vstr_add_byte(&vstr, d[i]);
            }
        }
    } else {
        // Going backwards, stop is exclusive and may be -1, which lets the loop include index 0.
        for (int64_t i = b.start; i > b.stop; i += b.step) {
            if (pos) {
                vstr_add_strn(&vstr, reinterpret_cast<const char *>(pos[i]), pos[i + 1] - pos[i]);
            } else {
                vstr_add_byte(&vstr, d[i]);
            }
        }
    }
    if (pos) {
        m_free(pos);
    }
    // Only whole characters were copied from the source, so the pieces joined form well-formed
    // text whenever the source does, and the constructor without a check is enough.
    if (is_str) {
        return kv_obj_new_str_from_utf8_vstr(&vstr);
    }
    return kv_obj_new_str_type_from_vstr(type, &vstr);
}

// Handles reads by index or slice for both str and bytes. A str index gives a one-character str, a
// bytes index gives an integer, and a slice gives an object of the same type.
kv_obj_t kv_obj_str_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    // Only the sentinel asks for a read. Stores and deletes get a null result, as these values are
    // immutable.
    if (value != KV_OBJ_SENTINEL) {
        return KV_OBJ_NULL;
    }
    const kv_obj_type_t *type = kv_obj_get_type(self_in);
    size_t len;
    const byte *d = kv_obj_str_data_len(self_in, &len);
    if (kv_obj_is_type(index, &kv_type_slice)) {
        // Slicing allocates its result, and sometimes a position table, while it still reads d, so
        // the view holds the source in this frame.
        kv_str_view_t view(self_in, d, len);
        return str_slice(type, view.data, view.len, index);
    }
    if (type == &kv_type_str) {
        if (kv_obj_is_small_int(index)) {
            kv_int_t i = KV_OBJ_SMALL_INT_VALUE(index);
            // ASCII prefix fast path: no continuation byte up to i.
            if (i >= 0 && (size_t)i < len && d[i] < 0x80) {
                bool ascii = true;
                // A byte offset equals a character index only if all bytes before it are ASCII. In
                // "éa", d[2] is the letter a but has character index 1, so the scan has to refuse
                // it.
                for (kv_int_t k = 0; k < i; k++) {
                    if (d[k] >= 0x80) {
                        ascii = false;
                        break;
                    }
                }
                if (ascii) {
                    return one_char_str(d + i, 1);
                }
            }
        }
        // Negative, non-ASCII and out-of-range indices end up here, as do indices that are not
        // small integers. The walk may raise and the new str may allocate while p still points
        // into the text.
        kv_str_view_t view(self_in, d, len);
        const byte *p = str_index_to_ptr(type, view.data, view.len, index, false);
        return one_char_str(p, char_byte_len(*p));
    }
    size_t i = kv_get_index(type, len, index, false);
    return KV_OBJ_NEW_SMALL_INT(d[i]);
}

// Number of characters: bytes that are not continuation bytes, counted a
// word at a time (ASCII words have no top bits set).
static size_t str_charlen(const byte *s, size_t len) {
    // Only the continuation bytes are counted, and the result is len less that count: for 61 c3 a9
    // 62 it is 4 - 1 = 3.
    size_t cont = 0, i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        w = kv_load_u32(s + i);
        if (w & 0x80808080u) {
            // Continuation bytes are 10xxxxxx: top bit set, next bit clear.
            uint32_t c = w & ~(w << 1) & 0x80808080u;
            cont += __builtin_popcount(c);
        }
    }
    for (; i < len; i++) {
        cont += UTF8_IS_CONT(s[i]);
    }
    return len - cont;
}

kv_obj_t kv_obj_str_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    size_t len;
    const byte *d = kv_obj_str_data_len(self_in, &len);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            // The byte length is enough here, as a text has no characters exactly when it has no
            // bytes.
            return kv_obj_new_bool(len != 0);
        case KV_UNARY_OP_LEN:
            // A str reports characters and a bytes value reports bytes, so the type decides
            // whether the text must be scanned.
            if (kv_obj_get_type(self_in) == &kv_type_str) {
                return KV_OBJ_NEW_SMALL_INT(str_charlen(d, len));
            }
            return KV_OBJ_NEW_SMALL_INT(len);
        case KV_UNARY_OP_HASH:
            return KV_OBJ_NEW_SMALL_INT(kv_obj_str_get_hash(self_in));
        default:
            // A null result reports an operator that is not handled here.
            return KV_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Iteration: a polymorphic iterator record whose position is a byte offset.

static kv_obj_polymorph_iter_t *iter_record(kv_obj_iter_buf_t *iter_buf) {
    // Without a buffer from the caller the record goes on the heap. Otherwise it is built in the
    // caller's storage and is usable only as long as that storage is.
    if (iter_buf == nullptr) {
        return static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(kv_obj_polymorph_iter_t)));
    }
    return reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf);
}

// Yields one character per call and a null result at the end. The data pointer is fetched again on
// each call, so the record needs only the object and an offset.
static kv_obj_t str_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    size_t len;
    const byte *d = kv_obj_str_data_len(it->obj, &len);
    if (it->cur >= len) {
        return KV_OBJ_NULL;
    }
    const byte *p = d + it->cur;
    size_t n = char_byte_len(*p);
    // Moving by the full character length keeps cur on a lead byte, which char_byte_len relies on
    // in the next call. For "éa" cur goes 0, 2, 3.
    it->cur += n;
    return one_char_str(p, n);
}

static kv_obj_t bytes_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    size_t len;
    const byte *d = kv_obj_str_data_len(it->obj, &len);
    if (it->cur >= len) {
        return KV_OBJ_NULL;
    }
    // Bytes are yielded as integers from 0 to 255, so one step is one byte.
    return KV_OBJ_NEW_SMALL_INT(d[it->cur++]);
}

kv_obj_t kv_obj_str_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_record(iter_buf);
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = str_it_iternext;
    // The record refers to the string itself, which keeps the text reachable for as long as the
    // iterator is.
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

kv_obj_t kv_obj_bytes_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_record(iter_buf);
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = bytes_it_iternext;
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Printing and the type record.

static void str_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    // The sink may allocate while it reads the bytes, and the caller may
    // hold the string nowhere else (a __str__ result being printed).
    kv_str_view_t view(self_in);
    const byte *d = view.data;
    size_t len = view.len;
    // Plain printing sends the bytes unchanged in a single call; JSON and the remaining kinds,
    // such as repr, go through helpers that write the text in quoted form.
    if (kind == PRINT_STR) {
        print->print_strn(print->data, reinterpret_cast<const char *>(d), len);
    } else if (kind == PRINT_JSON) {
        kv_str_print_json(print, d, len);
    } else {
        kv_str_print_quoted(print, d, len, false);
    }
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_str, KV_QSTR_str, KV_TYPE_FLAG_JSON_PRINTABLE | KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, kv_obj_str_make_new, print, str_print, unary_op, kv_obj_str_unary_op, binary_op,
                         kv_obj_str_binary_op, subscr, kv_obj_str_subscr, getiter, kv_obj_str_getiter, buffer,
                         kv_obj_str_get_buffer, locals_dict, &kv_obj_str_locals_dict);
