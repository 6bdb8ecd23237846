// The string builder. Buffers hold raw bytes, so they are allocated as
// memory the collector does not scan; a fixed buffer belongs to the caller
// and is never reallocated or freed. A spilling builder starts in a
// caller's buffer off the heap and moves to a heap buffer when it outgrows
// it: short results are built without any allocation.
#include <cassert>

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/runtime.h"

namespace {

// Over-allocate 17..24 bytes so that byte-at-a-time appends reallocate
// rarely.
constexpr size_t vstr_grow_size(size_t needed) {
    // Rounds down to a multiple of 8, then adds 24, so the result is itself a multiple of 8. For
    // 13 needed bytes: 8 + 24 = 32, leaving 19 spare.
    return (needed & ~size_t(7)) + 24;
}
static_assert(vstr_grow_size(0) == 24 && vstr_grow_size(7) == 24 && vstr_grow_size(8) == 32);

// Callers have no error path after this call; they rely on it not returning.
KV_NORETURN void vstr_fixed_overflow() {
    kv_raise_type(&kv_type_RuntimeError);
}

char *vstr_alloc_bytes(size_t n) {
    return static_cast<char *>(m_malloc_without_collect(n));
}

// A heap buffer is reallocated; a caller's buffer of a spilling builder
// (never on the heap) is left to its owner and its bytes are copied.
char *regrow(vstr_t *vstr, size_t new_alloc) {
    // A null buffer also takes the realloc path, so the memcpy below has a real source.
    if (vstr->buf == nullptr || gc_ptr_on_heap(vstr->buf)) {
        return static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    }
    char *p = vstr_alloc_bytes(new_alloc);
    // Only the len bytes in use are copied, so new_alloc must be at least len; the rest of the new
    // buffer stays unset.
    memcpy(p, vstr->buf, vstr->len);
    return p;
}

}  // namespace

void vstr_init(vstr_t *vstr, size_t alloc) {
    // Even an empty builder gets one byte, enough for a terminator.
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = vstr_alloc_bytes(alloc);
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // len + 1 would wrap to 0 here and give a tiny buffer with a huge length.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    // The extra byte leaves room for a terminator: len 5 allocates 6, so vstr_null_terminated_str
    // need not grow the buffer.
    vstr_init(vstr, len + 1);
    // The bytes already count as content but are not set; the caller must fill them.
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_init_spill_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    // With this flag false, growth is allowed, and regrow recognises the caller's buffer by its
    // address.
    vstr->fixed_buf = false;
}

void vstr_init_print(vstr_t *vstr, size_t alloc, kv_print_t *print) {
    vstr_init(vstr, alloc);
    // The printer keeps a pointer to the builder, so the builder must stay in place while print is
    // in use.
    print->data = vstr;
    print->print_strn = kv_vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_del(vstr->buf);
    }
    // len and alloc keep their old values, so initialise the builder again before reusing it.
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new<vstr_t>(1);  // scanned: it points at its buffer
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            // The buffer goes first, because its address is read from the struct freed next.
            m_del(vstr->buf);
        }
        m_del(vstr);
    }
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // The second test catches a wrapped sum, which would look small enough to fit.
    if (vstr->len + size <= vstr->alloc && vstr->len + size >= vstr->len) {
        return;
    }
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    size_t needed = vstr->len + size;
    // The margin of 24 keeps vstr_grow_size from wrapping, as it adds at most that much to needed.
    if (needed < vstr->len || needed > SIZE_MAX - 24) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t new_alloc = vstr_grow_size(needed);
    vstr->buf = regrow(vstr, new_alloc);
    // Set only after regrow returns, so buf and alloc describe the same buffer if the allocation
    // does not succeed.
    vstr->alloc = new_alloc;
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size);
}

// Grows the allocation by exactly size and leaves len alone. The result points at the old end of
// the allocation, not of the content: with alloc 16, len 10 and size 8 it is buf + 16.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        vstr_fixed_overflow();
    }
    if (vstr->alloc + size < vstr->alloc) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t old_alloc = vstr->alloc;
    vstr->buf = regrow(vstr, old_alloc + size);
    vstr->alloc = old_alloc + size;
    return vstr->buf + old_alloc;
}

// Reserves len bytes and counts them as content at once; the caller must write them. The pointer
// holds only until the buffer next moves.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // A full buffer needs one more byte; a full fixed buffer raises instead.
    if (vstr->alloc == vstr->len) {
        vstr_extend(vstr, 1);
    }
    // The terminator is not counted in len, so the next append overwrites it.
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, byte b) {
    *vstr_add_len(vstr, 1) = static_cast<char>(b);
}

// Encodes c as UTF-8, one to four bytes. For 0x20AC the three-byte branch gives 0xE2, 0x82, 0xAC.
void vstr_add_char(vstr_t *vstr, unichar c) {
    char *p;
    if (c < 0x80) {
        p = vstr_add_len(vstr, 1);
        p[0] = static_cast<char>(c);
    } else if (c < 0x800) {
        p = vstr_add_len(vstr, 2);
        p[0] = static_cast<char>(0xc0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        p = vstr_add_len(vstr, 3);
        p[0] = static_cast<char>(0xe0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        p[2] = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        // Callers range-check code points; beyond 0x10FFFF is a bug.
        assert(c <= 0x10ffff);
        p = vstr_add_len(vstr, 4);
        p[0] = static_cast<char>(0xf0 | (c >> 18));
        p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        p[3] = static_cast<char>(0x80 | (c & 0x3f));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    // Nothing is read or grown for an empty string, so str may be null when len is 0.
    if (len == 0) {
        return;
    }
    vstr_ensure_extra(vstr, len);
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b) {
    // A position at or past the end appends, leaving no gap.
    if (byte_pos >= vstr->len) {
        vstr_add_byte(vstr, b);
        return;
    }
    vstr_ensure_extra(vstr, 1);
    // Shifts the tail up by one; the ranges overlap, hence memmove. Inserting at 1 in a 4-byte
    // buffer moves 3 bytes.
    memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = static_cast<char>(b);
    vstr->len += 1;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    vstr_ins_byte(vstr, char_pos, static_cast<byte>(chr));
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    // Cutting more than there is empties the builder instead of wrapping len; the allocation is
    // kept.
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Compared by subtraction, since byte_pos + bytes_to_cut could wrap. A cut reaching the end
    // needs no move.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    // Closes the gap: cutting 2 bytes at 1 from "abcdef" moves "def" down to 1, leaving "adef"
    // with len 4.
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    // The print record lives on the stack, so it is valid only during this call.
    kv_print_t print = {vstr, kv_vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    kv_vprintf(&print, fmt, ap);
    va_end(ap);
}
