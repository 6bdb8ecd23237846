// str and bytes: construction, printing, operators and the method set
// shared by both types (and by bytearray). Character indexing, the str type
// record and str iteration are in py/objstrunicode.cpp.
#include "py/objstr.h"

#include "py/charclass.h"
#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// ASCII character classes (py/charclass.h); every byte above 127 is in no
// class.

static inline bool c_space(byte c) {
    return kv_char_is_space(c);
}
static inline bool c_digit(byte c) {
    return kv_char_in(c, KV_CHAR_DIGIT);
}
static inline bool c_upper(byte c) {
    return kv_char_in(c, KV_CHAR_UPPER);
}
static inline bool c_lower(byte c) {
    return kv_char_in(c, KV_CHAR_LOWER);
}
static inline bool c_alpha(byte c) {
    return kv_char_in(c, KV_CHAR_ALPHA);
}
// The value of a hex digit, or -1.
static inline int c_xdigit(byte c) {
    return kv_char_in(c, KV_CHAR_XDIGIT) ? kv_char_xdigit_value(c) : -1;
}

static inline bool type_is_str(const kv_obj_type_t *t) {
    return t == &kv_type_str;
}
static inline const kv_obj_type_t *str_type_of(kv_obj_t o) {
    // A qstr has no object header, so it must be recognised before o is followed as a pointer. The
    // caller guarantees that o is otherwise a heap or static object; a small int here would be
    // misread.
    return kv_obj_is_qstr(o) ? &kv_type_str : KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type;
}
static inline kv_obj_t empty_of_type(const kv_obj_type_t *t) {
    if (type_is_str(t)) {
        return KV_OBJ_NEW_QSTR(KV_QSTR_);
    }
    if (t == &kv_type_bytes) {
        return KV_OBJ_FROM_PTR(&kv_const_empty_bytes_obj);
    }
    // A bytearray is mutable, so an empty one must be a new object and not a shared constant.
    return kv_obj_new_str_of_type(t, nullptr, 0);
}

// Bytes of self for the shared methods: a str or bytes object directly, a
// bytearray through its buffer.
static inline const byte *self_data(kv_obj_t self, size_t *len) {
    if (kv_obj_is_str_or_bytes(self)) {
        return kv_obj_str_data_len(self, len);
    }
    // The pointer is borrowed and goes stale once the bytearray's storage moves; kv_obj_str_split
    // fetches it again for that reason.
    kv_buffer_info_t bi;
    kv_get_buffer_raise(self, &bi, KV_BUFFER_READ);
    *len = bi.len;
    return static_cast<const byte *>(bi.buf);
}

KV_NORETURN static void bad_implicit_conversion(kv_obj_t arg, const kv_obj_type_t *want) {
    kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert '%s' object to %q implicitly"), kv_obj_get_type_str(arg),
                            (qstr)want->name);
}

// Bytes of an argument that must have self's string type (bytes and
// bytearray count as one kind).
static const byte *arg_data(const kv_obj_type_t *self_type, kv_obj_t arg, size_t *len) {
    if (type_is_str(self_type)) {
        if (kv_obj_is_str(arg)) {
            return kv_obj_str_data_len(arg, len);
        }
        bad_implicit_conversion(arg, &kv_type_str);
    }
    // The str test comes first because kv_obj_is_str_or_bytes accepts a str as well, and a str
    // passed to a bytes method must raise instead of being read as its bytes.
    if (kv_obj_is_str(arg)) {
        bad_implicit_conversion(arg, &kv_type_bytes);
    }
    if (kv_obj_is_str_or_bytes(arg)) {
        return kv_obj_str_data_len(arg, len);
    }
    if (kv_obj_is_type(arg, &kv_type_bytearray)) {
        kv_buffer_info_t bi;
        kv_get_buffer_raise(arg, &bi, KV_BUFFER_READ);
        *len = bi.len;
        return static_cast<const byte *>(bi.buf);
    }
    bad_implicit_conversion(arg, &kv_type_bytes);
}

// ---------------------------------------------------------------------------
// Construction.

// Text up to this length lives in the object's own allocation, just past
// the header: one allocation of at most four blocks instead of two (requests
// of up to four blocks are placed in constant time), and a copy made for a
// holder that keeps no reference to the object stays small. Longer text is an
// allocation of its own.
//
// A pointer into inline text does not keep the string alive (only pointers
// to an allocation's first block do). So inline text is never shared (see
// kv_obj_str_new_shared and kv_str_data_for_holder), and code that reads a
// string's bytes and then allocates keeps the string itself referenced until
// it is done with them (it reads them through a kv_str_view_t).
constexpr size_t INLINE_TEXT_MAX_LEN = 4 * KV_GC_BLOCK_BYTES - sizeof(kv_obj_str_t) - 1;

// True for objects whose text str_alloc placed right behind the header; long or shared text points
// elsewhere. A qstr has no header, so callers test kv_obj_is_qstr before asking.
static inline bool text_is_inline(const kv_obj_str_t *o) {
    return o->data == reinterpret_cast<const byte *>(o + 1);
}

// A new string of len bytes whose data the caller fills; str_finish then
// sets the hash. An object with inline text is not scanned by the
// collector: the header of str and bytes holds no heap pointer (the type is
// a static record and data points into the same block run), and text is not
// pointers. A separate text is never scanned either.
static kv_obj_str_t *str_alloc(const kv_obj_type_t *type, size_t len, byte **data) {
    kv_obj_str_t *o;
    byte *d;
    if (len <= INLINE_TEXT_MAX_LEN) {
        // For these two types the type pointer is known to be static. With another type the header
        // may point into the heap, so the block is left for the collector to scan.
        bool static_type = type == &kv_type_str || type == &kv_type_bytes;
        o = static_cast<kv_obj_str_t *>(
            m_malloc_helper(sizeof(kv_obj_str_t) + len + 1,
                            static_type ? M_MALLOC_RAISE_ERROR : M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT));
        d = reinterpret_cast<byte *>(o + 1);
    } else {
        // Bounding len first means that neither len + 1 nor a later size sum can wrap; a length
        // beyond the bound is reported as a failed allocation.
        if (len > (size_t)0x7fffffff - sizeof(kv_obj_str_t) - 1) {
            m_malloc_fail(len);
        }
        // The text is allocated before the header, and d is the one reference to it while the
        // second allocation runs.
        d = static_cast<byte *>(m_malloc_without_collect(len + 1));
        o = static_cast<kv_obj_str_t *>(m_malloc(sizeof(kv_obj_str_t)));
    }
    // Both branches reserve one byte more than len for this zero, so the data can also be read as
    // a C string. The stored length does not count it.
    d[len] = 0;
    o->base.type = type;
    // A stored 0 means that the hash is not computed yet. The caller settles it through str_finish
    // or copies a known hash.
    o->hash = 0;
    o->len = len;
    o->data = d;
    *data = d;
    return o;
}
// Strings longer than this get their hash on demand (a stored 0), since
// long strings are seldom hashed and hashing them at creation would cost a
// pass over every result of join, replace and formatting.
constexpr size_t EAGER_HASH_MAX_LEN = 32;

// Must run after the last byte is written, since the hash covers the content. A text of 32 bytes
// is hashed here, one of 33 keeps 0 and kv_obj_str_get_hash computes its hash when asked.
static inline kv_obj_t str_finish(kv_obj_str_t *o) {
    o->hash = o->len <= EAGER_HASH_MAX_LEN ? qstr_compute_hash(o->data, o->len) : 0;
    return KV_OBJ_FROM_PTR(o);
}

// The result of a method whose length is known before it is written, of
// self's type: str and bytes are written straight into the new object
// (str_result_finish hashes it), a bytearray into a builder that becomes it.
// Until it is finished the result is referenced only from here.
struct str_result_t {
    kv_obj_str_t *o;  // null for a bytearray
    vstr_t vstr;
};

// Returns room for exactly len bytes, all of which the caller must write before str_result_finish.
// The field o doubles as the tag between the two functions: null means that the text is in vstr,
// anything else that it is in the new object.
static byte *str_result_init(str_result_t *r, const kv_obj_type_t *type, size_t len) {
    if (type == &kv_type_bytearray) {
        r->o = nullptr;
        vstr_init_len(&r->vstr, len);
        return reinterpret_cast<byte *>(r->vstr.buf);
    }
    byte *d;
    r->o = str_alloc(type, len, &d);
    return d;
}

static kv_obj_t str_result_finish(str_result_t *r) {
    if (r->o == nullptr) {
        return kv_obj_new_str_type_from_vstr(&kv_type_bytearray, &r->vstr);
    }
    return str_finish(r->o);
}

// Makes a new object even for length 0 and does not search the interned strings. With length 0
// data may be null, as the copy is then skipped. Callers that want the shared empty value go
// through kv_obj_new_str_of_type.
kv_obj_t kv_obj_new_str_copy(const kv_obj_type_t *type, const byte *data, size_t len) {
    byte *d;
    kv_obj_str_t *o = str_alloc(type, len, &d);
    if (len) {
        memcpy(d, data, len);
    }
    return str_finish(o);
}

// The usual way from a byte range to a result of self's type. The bytearray test precedes the
// empty test so that an empty bytearray is a fresh object. The bytes are not checked as UTF-8, so
// a caller that makes a str must cut at character boundaries.
kv_obj_t kv_obj_new_str_of_type(const kv_obj_type_t *type, const byte *data, size_t len) {
    if (type == &kv_type_bytearray) {
        return kv_obj_new_bytearray(len, data);
    }
    if (len == 0) {
        return empty_of_type(type);
    }
    return kv_obj_new_str_copy(type, data, len);
}

// Interns the text if it is not interned yet, unlike kv_obj_new_str, which looks for an existing
// entry and otherwise makes an ordinary object.
kv_obj_t kv_obj_new_str_via_qstr(const char *data, size_t len) {
    return KV_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// The checked way from raw text to a str: malformed UTF-8 raises UnicodeError before anything is
// allocated. Text that is already interned comes back as its qstr, so equal strings made here can
// differ in representation, which kv_obj_str_equal allows for.
kv_obj_t kv_obj_new_str(const char *data, size_t len) {
    if (!utf8_check(reinterpret_cast<const byte *>(data), len)) {
        kv_raise_type(&kv_type_UnicodeError);
    }
    qstr q = qstr_find_strn(data, len);
    if (q != 0) {
        return KV_OBJ_NEW_QSTR(q);
    }
    return kv_obj_new_str_copy(&kv_type_str, reinterpret_cast<const byte *>(data), len);
}

kv_obj_t kv_obj_new_str_from_cstr(const char *str) {
    return kv_obj_new_str(str, strlen(str));
}

// Results are built in a buffer of this size on the machine stack first, so
// that a short one costs no builder allocation; they are copied out.
constexpr size_t SHORT_TEXT_MAX_LEN = 128;

// Consumes the builder: its length is 0 on return, whichever path was taken, and its buffer has
// been copied or has become the string's text. For a str the text must already be valid UTF-8;
// kv_obj_new_str_from_vstr is the variant that checks.
kv_obj_t kv_obj_new_str_type_from_vstr(const kv_obj_type_t *type, vstr_t *vstr) {
    if (type == &kv_type_bytearray) {
        kv_obj_t r = kv_obj_new_bytearray(vstr->len, vstr->buf);
        vstr_clear(vstr);
        vstr->len = vstr->alloc = 0;
        return r;
    }
    // Interned strings are names and short words: a longer text is not
    // searched for among them.
    if (type_is_str(type) && vstr->len <= 48) {
        qstr q = qstr_find_strn(vstr->buf, vstr->len);
        if (q != 0) {
            vstr_clear(vstr);
            vstr->len = vstr->alloc = 0;
            return KV_OBJ_NEW_QSTR(q);
        }
    }
    byte *data;
    // A builder started on its caller's stack array may still be using that array, which ends with
    // the caller's frame. The gc_ptr_on_heap test sends that case to the copy as well.
    if (vstr->fixed_buf || vstr->len <= SHORT_TEXT_MAX_LEN || !gc_ptr_on_heap(vstr->buf)) {
        // A caller's buffer cannot be taken over, and a short text is
        // copied rather than the builder's buffer shrunk and kept.
        kv_obj_t r = kv_obj_new_str_copy(type, reinterpret_cast<const byte *>(vstr->buf), vstr->len);
        if (!vstr->fixed_buf) {
            vstr_clear(vstr);
            vstr->buf = nullptr;
            vstr->alloc = 0;
        }
        vstr->len = 0;
        return r;
    }
    // Gives back spare room: a 200-byte text in a 256-byte buffer is reallocated to 201 bytes, the
    // last one for the terminator. A buffer that already has exactly that size is taken as it
    // stands.
    if (vstr->alloc != vstr->len + 1) {
        data = static_cast<byte *>(m_realloc(vstr->buf, vstr->len + 1));
    } else {
        data = reinterpret_cast<byte *>(vstr->buf);
    }
    data[vstr->len] = 0;
    kv_obj_str_t *o = static_cast<kv_obj_str_t *>(m_malloc(sizeof(kv_obj_str_t)));
    o->base.type = type;
    o->len = vstr->len;
    o->data = data;
    o->hash = 0;  // long: hashed on demand
    // The text belongs to the string from here on, so the builder must let go of it; a later
    // vstr_clear would otherwise free memory that is in use.
    vstr->buf = nullptr;
    vstr->len = vstr->alloc = 0;
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check(reinterpret_cast<const byte *>(vstr->buf), vstr->len)) {
        kv_raise_type(&kv_type_UnicodeError);
    }
    return kv_obj_new_str_type_from_vstr(&kv_type_str, vstr);
}
// For builders whose text is known to be valid UTF-8, such as the printed text in obj_as_str; it
// saves the pass that kv_obj_new_str_from_vstr makes.
kv_obj_t kv_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return kv_obj_new_str_type_from_vstr(&kv_type_str, vstr);
}

kv_obj_t kv_obj_new_bytes(const byte *data, size_t len) {
    if (len == 0) {
        return KV_OBJ_FROM_PTR(&kv_const_empty_bytes_obj);
    }
    return kv_obj_new_str_copy(&kv_type_bytes, data, len);
}
kv_obj_t kv_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return kv_obj_new_str_type_from_vstr(&kv_type_bytes, vstr);
}
kv_obj_t kv_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return KV_OBJ_FROM_PTR(&kv_const_empty_bytes_obj);
    }
    byte *d;
    kv_obj_str_t *o = str_alloc(&kv_type_bytes, len, &d);
    memset(d, 0, len);
    return str_finish(o);
}

// For code that will keep the pointer but not the string object. Interned and separately allocated
// text can be handed out directly, inline text has to be copied first. The result must be treated
// as read-only, since it may be the string's own text.
const byte *kv_str_data_for_holder(kv_obj_t o, size_t *len) {
    const byte *d = kv_obj_str_data_len(o, len);
    if (kv_obj_is_qstr(o) || !text_is_inline(KV_OBJ_TO_PTR<const kv_obj_str_t>(o))) {
        return d;
    }
    // The copy includes the terminating zero, hence the extra byte, so that the holder sees the
    // same C string on both paths.
    byte *copy = static_cast<byte *>(m_malloc_without_collect(*len + 1));
    memcpy(copy, d, *len + 1);
    return copy;
}

// Makes a str or bytes object with the bytes of src, and without copying them when they are
// interned or in an allocation of their own. Sharing works because both types are immutable. Going
// from bytes to str, the caller must have checked the UTF-8 beforehand, as kv_obj_str_make_new
// does.
kv_obj_t kv_obj_str_new_shared(const kv_obj_type_t *type, kv_obj_t src) {
    size_t len;
    const byte *data = kv_obj_str_data_len(src, &len);
    if (len == 0) {
        return empty_of_type(type);
    }
    if (!kv_obj_is_qstr(src) && text_is_inline(KV_OBJ_TO_PTR<const kv_obj_str_t>(src))) {
        // A pointer into the middle of src would not keep src alive; inline
        // text is short, so it is copied.
        byte *d;
        kv_obj_str_t *o = str_alloc(type, len, &d);
        memcpy(d, data, len);
        // The same bytes have the same hash, so the value of src is taken over instead of being
        // computed again. A 0 is carried along and still means not computed.
        o->hash = kv_str_hash(src);
        return KV_OBJ_FROM_PTR(o);
    }
    kv_obj_str_t *o = static_cast<kv_obj_str_t *>(m_malloc(sizeof(kv_obj_str_t)));
    o->base.type = type;
    o->len = len;
    // For a src that is not interned, this pointer to the start of the separate text is what keeps
    // that text alive after src is gone.
    o->data = data;
    o->hash = kv_str_hash(src);
    return KV_OBJ_FROM_PTR(o);
}

// One static record serves as the usual empty bytes value, so returning it costs no allocation. It
// is not the sole possible empty bytes object, since kv_obj_new_str_copy makes a new one for
// length 0; code must test the length and not the address.
const kv_obj_str_t kv_const_empty_bytes_obj = {{&kv_type_bytes}, 5, 0, (const byte *)""};

// ---------------------------------------------------------------------------
// Access.

bool kv_obj_str_equal(kv_obj_t s1, kv_obj_t s2) {
    // An interned text exists once, so two qstrs are equal exactly when they are the same value. A
    // qstr and a string object can still hold the same text and take the comparison below.
    if (kv_obj_is_qstr(s1) && kv_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t h1 = kv_str_hash(s1), h2 = kv_str_hash(s2);
    // Hashes can prove that two strings differ, and they do so only when both are known, as 0
    // stands for not computed. Equal hashes prove nothing, so the bytes are compared anyway.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    size_t l1, l2;
    const byte *d1 = kv_obj_str_data_len(s1, &l1);
    const byte *d2 = kv_obj_str_data_len(s2, &l2);
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

// The hash computed here is not stored in the object, so a long string whose stored hash is 0 is
// hashed again on each call.
size_t kv_obj_str_get_hash(kv_obj_t self_in) {
    size_t h = kv_str_hash(self_in);
    if (h == 0) {
        size_t len;
        const byte *d = kv_obj_str_data_len(self_in, &len);
        h = qstr_compute_hash(d, len);
    }
    return h;
}

size_t kv_obj_str_get_len(kv_obj_t self_in) {
    return kv_str_len(self_in);
}

// Accepts both str and bytes and raises TypeError for other objects. The pointer belongs to the
// string: a caller that allocates while using it must keep the object referenced, as the
// kv_str_view_t below does.
const char *kv_obj_str_get_data(kv_obj_t self_in, size_t *len) {
    if (!kv_obj_is_str_or_bytes(self_in)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert '%s' object to str implicitly"),
                                kv_obj_get_type_str(self_in));
    }
    return reinterpret_cast<const char *>(kv_obj_str_data_len(self_in, len));
}

// Drops the length, so a reader that stops at the first zero byte misses whatever follows one
// inside the text. Callers that must handle such text need kv_obj_str_get_data.
const char *kv_obj_str_get_str(kv_obj_t self_in) {
    size_t len;
    return kv_obj_str_get_data(self_in, &len);
}

qstr kv_obj_str_get_qstr(kv_obj_t self_in) {
    if (kv_obj_is_qstr(self_in)) {
        return KV_OBJ_QSTR_VALUE(self_in);
    }
    size_t len;
    const char *d = kv_obj_str_get_data(self_in, &len);
    // Interning may allocate while it still reads d, so the view keeps the string referenced until
    // the call is done.
    kv_str_view_t view(self_in, reinterpret_cast<const byte *>(d), len);
    return qstr_from_strn(d, len);
}

kv_obj_t kv_obj_str_intern(kv_obj_t str) {
    return KV_OBJ_NEW_QSTR(kv_obj_str_get_qstr(str));
}

// kv_obj_str_intern on its own would also take a bytes object and turn it into a str; this variant
// raises TypeError for whatever is not a str.
kv_obj_t kv_obj_str_intern_checked(kv_obj_t obj) {
    if (!kv_obj_is_str(obj)) {
        bad_implicit_conversion(obj, &kv_type_str);
    }
    return kv_obj_str_intern(obj);
}

// Returns 0 on success and 1 on refusal. Writing is refused because the objects are immutable:
// their bytes may be shared by several objects, and a stored hash would no longer fit. The
// const_cast merely suits the type of the buf field.
int kv_obj_str_get_buffer(kv_obj_t self_in, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    if (flags & KV_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    const byte *d = kv_obj_str_data_len(self_in, &len);
    bufinfo->buf = const_cast<byte *>(d);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// Byte search behind the search, split and replace methods: the first match for a positive
// direction, the last one otherwise, null for none. For 'bc' in 'abcabc' that is offset 1 or 4. An
// empty needle matches at the end where the search begins. In valid UTF-8 a needle of whole
// characters matches only at character boundaries, so callers with a str need no alignment check.
const byte *find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction) {
    if (nlen > hlen) {
        return nullptr;
    }
    if (nlen == 0) {
        return direction > 0 ? haystack : haystack + hlen;
    }
    const byte first = needle[0];
    // The highest offset at which the needle still fits: a haystack of 5 and a needle of 2 give 3.
    // Candidates stay at or below it, so p[1] and memcmp do not read past the haystack.
    const size_t last = hlen - nlen;
    if (direction > 0) {
        if (nlen == 1) {
            return static_cast<const byte *>(memchr(haystack, first, hlen));
        }
        // Candidates by their first byte, then the second byte before the
        // rest: most candidates fail there.
        const byte second = needle[1];
        const byte *p = haystack;
        const byte *end = haystack + last;
        while (p <= end) {
            // The length covers possible starting positions only, so a matching first byte within
            // the last nlen - 1 bytes is not taken as a candidate.
            p = static_cast<const byte *>(memchr(p, first, end - p + 1));
            if (p == nullptr) {
                return nullptr;
            }
            if (p[1] == second && memcmp(p + 2, needle + 2, nlen - 2) == 0) {
                return p;
            }
            p++;
        }
        return nullptr;
    }
    // The loop has no condition of its own: p is compared with haystack before it is decremented,
    // which keeps it from stepping below the start.
    for (const byte *p = haystack + last;; p--) {
        if (*p == first && (nlen == 1 || (p[1] == needle[1] && memcmp(p + 2, needle + 2, nlen - 2) == 0))) {
            return p;
        }
        if (p == haystack) {
            return nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// Printing.

// Writes a backslash escape with n hex digits (x: \\xHH, u: \\uHHHH, U: 8).
static int hex_escape(char *buf, char letter, unsigned v, int n) {
    // The most significant digit is written first: 0x2028 with n = 4 is shifted by 12, 8, 4 and 0
    // and gives 2, 0, 2, 8. The caller provides n + 2 bytes, and no terminator is written.
    static const char hexdig[] = "0123456789abcdef";
    buf[0] = '\\';
    buf[1] = letter;
    for (int i = 0; i < n; i++) {
        buf[2 + i] = hexdig[(v >> (4 * (n - 1 - i))) & 15];
    }
    return n + 2;
}

// Writes a string as a Python literal. Bytes that need no escape collect in the range from run to
// s and go out in one call; an escape first flushes that range and then restarts it behind the
// escaped character. The b prefix of a bytes literal is the caller's job.
void kv_str_print_quoted(const kv_print_t *print, const byte *str_data, size_t str_len, bool is_bytes) {
    bool has_single = memchr(str_data, '\'', str_len) != nullptr;
    bool has_double = memchr(str_data, '"', str_len) != nullptr;
    // Double quotes are chosen only where they save an escape: the text it's is put between double
    // quotes, while a text with both kinds keeps single quotes and has its single ones escaped.
    char quote = (has_single && !has_double) ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const byte *run = str_data;
    const byte *end = str_data + str_len;
    const byte *s = str_data;
    // The longest escape is a backslash, U and eight digits, 10 bytes in all.
    char esc[12];
    while (s < end) {
        byte c = *s;
        if (c >= 0x20 && c < 0x7f && c != (byte)quote && c != '\\') {
            s++;
            continue;
        }
        const byte *next = s + 1;
        int n = 0;
        if (c == (byte)quote || c == '\\') {
            esc[0] = '\\';
            esc[1] = (char)c;
            n = 2;
        } else if (c == '\n') {
            n = 2, esc[0] = '\\', esc[1] = 'n';
        } else if (c == '\r') {
            n = 2, esc[0] = '\\', esc[1] = 'r';
        } else if (c == '\t') {
            n = 2, esc[0] = '\\', esc[1] = 't';
        } else if (is_bytes || c < 0x80) {
            // In a bytes value each remaining byte is escaped by itself. In a str this branch
            // takes the other control bytes and 0x7f; a byte of 0x80 or more there begins a
            // multi-byte character and is decoded below.
            n = hex_escape(esc, 'x', c, 2);
        } else {
            // A multi-byte character of a str.
            unichar u = utf8_get_char(s);
            next = utf8_next_char(s);
            // Code points up to 0xa0 fit the two-digit form, so U+00A0 is printed as a backslash
            // followed by xa0. The value, not its two UTF-8 bytes, is what gets escaped.
            if (u <= 0xa0 || u == 0xad) {
                n = hex_escape(esc, 'x', u, 2);
            } else if ((u >= 0x2000 && u <= 0x200f) || u == 0x2028 || u == 0x2029 || u == 0xffff) {
                n = hex_escape(esc, 'u', u, 4);
            } else if (u == 0x1ffff) {
                n = hex_escape(esc, 'U', u, 8);
            } else {
                // A character that may be printed as it is joins the pending run: s moves on, run
                // stays, and nothing is written yet.
                s = next;
                continue;
            }
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), s - run);
        }
        print->print_strn(print->data, esc, n);
        // Continues at next and not at s + 1, because a multi-byte character has been replaced as
        // a whole.
        s = run = next;
    }
    if (end > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), end - run);
    }
    print->print_strn(print->data, &quote, 1);
}

// Writes a JSON string literal with the same run technique as kv_str_print_quoted. Escapes are
// needed for the double quote, the backslash and bytes below 0x20, so 0x01 becomes a backslash and
// u0001. Bytes from 0x7f up pass through, which makes the output valid UTF-8 whenever the input
// is.
void kv_str_print_json(const kv_print_t *print, const byte *str_data, size_t str_len) {
    print->print_strn(print->data, "\"", 1);
    const byte *run = str_data;
    const byte *end = str_data + str_len;
    char esc[8];
    for (const byte *s = str_data; s < end; s++) {
        byte c = *s;
        int n;
        if (c == '"' || c == '\\') {
            esc[0] = '\\', esc[1] = (char)c, n = 2;
        } else if (c == '\n') {
            esc[0] = '\\', esc[1] = 'n', n = 2;
        } else if (c == '\r') {
            esc[0] = '\\', esc[1] = 'r', n = 2;
        } else if (c == '\t') {
            esc[0] = '\\', esc[1] = 't', n = 2;
        } else if (c < 0x20) {
            n = hex_escape(esc, 'u', c, 4);
        } else {
            continue;
        }
        if (s > run) {
            print->print_strn(print->data, reinterpret_cast<const char *>(run), s - run);
        }
        print->print_strn(print->data, esc, n);
        run = s + 1;
    }
    if (end > run) {
        print->print_strn(print->data, reinterpret_cast<const char *>(run), end - run);
    }
    print->print_strn(print->data, "\"", 1);
}

static void bytes_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    kv_str_view_t view(self_in);  // the sink may allocate while reading the bytes
    const byte *d = view.data;
    size_t len = view.len;
    // PRINT_RAW emits the bare bytes and PRINT_JSON a JSON string without a prefix. The other
    // kinds, PRINT_STR among them, give the b'...' literal, so str() of a bytes object shows the
    // literal and does not decode.
    if (kind == PRINT_RAW) {
        print->print_strn(print->data, reinterpret_cast<const char *>(d), len);
    } else if (kind == PRINT_JSON) {
        kv_str_print_json(print, d, len);
    } else {
        print->print_strn(print->data, "b", 1);
        kv_str_print_quoted(print, d, len, true);
    }
}

// ---------------------------------------------------------------------------
// Constructors called from Python.

// The printed text of an object as a str.
static kv_obj_t obj_as_str(kv_obj_t arg, kv_print_kind_t kind) {
    // A str is its own PRINT_STR text, so it is returned without a copy. The other kinds add
    // quotes and escapes and need a new object.
    if (kind == PRINT_STR && kv_obj_is_str(arg)) {
        return arg;
    }
    char buf[SHORT_TEXT_MAX_LEN];
    vstr_t vstr;
    vstr_init_spill_buf(&vstr, sizeof(buf), buf);
    kv_print_t print = {&vstr, kv_vstr_print_strn};
    kv_obj_print_helper(&print, arg, kind);
    return kv_obj_new_str_from_utf8_vstr(&vstr);
}

// Three forms: no argument gives the empty str, one argument the printed text of the object, two
// or three arguments decode a buffer. bytes_decode relies on the count alone to choose between the
// last two.
kv_obj_t kv_obj_str_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type_in;
    if (n_kw != 0) {
        kv_arg_error_unimpl_kw();
    }
    kv_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return KV_OBJ_NEW_QSTR(KV_QSTR_);
    }
    kv_obj_t arg = args[0];
    if (n_args == 1) {
        if (kv_obj_is_str(arg)) {
            return arg;
        }
        // Small ints are converted without the printer. Digits are written backwards from the end
        // of buf: -42 is stored as 2, then 4, then the minus sign, which leaves p at the first
        // character.
        if (kv_obj_is_small_int(arg)) {
            char buf[16];
            char *p = buf + sizeof(buf);
            kv_int_t v = KV_OBJ_SMALL_INT_VALUE(arg);
            // Negating after the conversion to unsigned is defined for the most negative value
            // too, where negating v itself would overflow.
            kv_uint_t u = v < 0 ? -(kv_uint_t)v : (kv_uint_t)v;
            // Testing at the end of the loop makes 0 produce one digit instead of an empty text.
            do {
                *--p = (char)('0' + u % 10);
                u /= 10;
            } while (u);
            if (v < 0) {
                *--p = '-';
            }
            return kv_obj_new_str_copy(&kv_type_str, reinterpret_cast<const byte *>(p), buf + sizeof(buf) - p);
        }
        return obj_as_str(arg, PRINT_STR);
    }
    // str(buffer, encoding[, errors]): UTF-8 is assumed.
    if (kv_obj_is_type(arg, &kv_type_bytes)) {
        size_t len;
        const byte *d = kv_obj_str_data_len(arg, &len);
        // Sharing takes the bytes as they are, so this is the last point at which malformed UTF-8
        // can be refused.
        if (!utf8_check(d, len)) {
            kv_raise_type(&kv_type_UnicodeError);
        }
        return kv_obj_str_new_shared(&kv_type_str, arg);
    }
    kv_buffer_info_t bi;
    // Other buffers, such as a bytearray, may change later, so their content is checked and
    // copied, not shared. A str is excluded first: it is text already, and decoding it is a
    // TypeError.
    if (!kv_obj_is_str(arg) && kv_get_buffer(arg, &bi, KV_BUFFER_READ)) {
        return kv_obj_new_str(static_cast<const char *>(bi.buf), bi.len);
    }
    kv_raise_TypeError_varg(KV_ERROR_TEXT("decoding to str: need a bytes-like object, %s found"),
                            kv_obj_get_type_str(arg));
}

// The order of the tests decides what an argument means. A str needs an encoding, a bytes object
// is returned as it is, an integer is a count of zero bytes; after that come the object's own
// __bytes__, its buffer, and last an iteration over integers from 0 to 255. Thus bytes(3) is three
// zero bytes and bytes([3]) a single byte of value 3.
kv_obj_t kv_obj_bytes_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type_in;
    if (n_kw != 0) {
        kv_arg_error_unimpl_kw();
    }
    if (n_args == 0) {
        return KV_OBJ_FROM_PTR(&kv_const_empty_bytes_obj);
    }
    kv_obj_t arg = args[0];
    if (kv_obj_is_str(arg)) {
        if (n_args < 2 || n_args > 3) {
            kv_raise_TypeError(KV_ERROR_TEXT("string argument without an encoding"));
        }
        // The text of a str is UTF-8 already, so encoding it needs no conversion, just a bytes
        // object over the same data.
        return kv_obj_str_new_shared(&kv_type_bytes, arg);
    }
    if (n_args > 1) {
        kv_raise_TypeError(KV_ERROR_TEXT("encoding given without a string argument"));
    }
    if (kv_obj_is_type(arg, &kv_type_bytes)) {
        return arg;
    }
    if (kv_obj_is_small_int(arg) || kv_obj_is_type(arg, &kv_type_int)) {
        kv_int_t n = kv_obj_get_int(arg);
        if (n < 0) {
            kv_raise_type(&kv_type_ValueError);
        }
        return kv_obj_new_bytes_of_zeros(n);
    }
    kv_obj_t dest[3];
    // dest[0] stays null when the object has no __bytes__ method; the buffer and iteration cases
    // below are tried then.
    kv_load_method_maybe(arg, KV_QSTR___bytes__, dest);
    if (dest[0] != KV_OBJ_NULL) {
        return kv_call_method_n_kw(0, 0, dest);
    }
    kv_buffer_info_t bi;
    if (kv_get_buffer(arg, &bi, KV_BUFFER_READ)) {
        return kv_obj_new_bytes(static_cast<const byte *>(bi.buf), bi.len);
    }
    size_t hint = 16;
    kv_obj_t len_in = kv_obj_len_maybe(arg);
    // The length merely sizes the builder. An iterable without a known length starts with room for
    // 16 bytes, and the loop below runs until the iterator ends, whatever the hint was.
    if (len_in != KV_OBJ_NULL && kv_obj_is_small_int(len_in)) {
        hint = KV_OBJ_SMALL_INT_VALUE(len_in);
    }
    vstr_t vstr;
    vstr_init(&vstr, hint);
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(arg, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        kv_int_t v = kv_obj_get_int(item);
        if (v < 0 || v > 255) {
            kv_raise_ValueError(KV_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, (byte)v);
    }
    return kv_obj_new_bytes_from_vstr(&vstr);
}

// ---------------------------------------------------------------------------
// Operators.

kv_obj_t kv_obj_str_mod_format(kv_obj_t fmt, kv_obj_t values);

// Modulo and multiply come first because their right operand need not be a string; the operators
// after them require a string of the same kind, and a bytes value on the left also takes objects
// with a buffer. KV_OBJ_NULL tells the caller that the operation is not supported here.
kv_obj_t kv_obj_str_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    const kv_obj_type_t *lhs_type = str_type_of(lhs_in);
    size_t lhs_len;
    const byte *lhs_data = kv_obj_str_data_len(lhs_in, &lhs_len);

    if (op == KV_BINARY_OP_MODULO || op == KV_BINARY_OP_INPLACE_MODULO) {
        return kv_obj_str_mod_format(lhs_in, rhs_in);
    }
    if (op == KV_BINARY_OP_MULTIPLY || op == KV_BINARY_OP_INPLACE_MULTIPLY) {
        kv_int_t n;
        if (!kv_obj_get_int_maybe(rhs_in, &n)) {
            return KV_OBJ_NULL;
        }
        // A count of zero or less gives the empty value. The test of lhs_len also keeps the next
        // check from dividing by zero.
        if (n <= 0 || lhs_len == 0) {
            return empty_of_type(lhs_type);
        }
        // Compared by division because the product itself could wrap. For a text of 16 bytes the
        // largest accepted n is 0x7ffffff0 / 16 = 0x7ffffff.
        if ((size_t)n > (size_t)0x7ffffff0 / lhs_len) {
            kv_raise_OverflowError_varg(KV_ERROR_TEXT("repeated string is too long"));
        }
        // The bytes at lhs_data are read after str_alloc, which may start a collection, so the
        // view has to exist before that call.
        kv_str_view_t lhs(lhs_in, lhs_data, lhs_len);
        byte *d;
        kv_obj_str_t *o = str_alloc(lhs_type, lhs_len * n, &d);
        kv_seq_multiply(lhs_data, 1, lhs_len, n, d);
        return str_finish(o);
    }

    // The other operators need an operand of the same string kind.
    size_t rhs_len;
    const byte *rhs_data;
    bool rhs_is_str = kv_obj_is_str(rhs_in);
    if (type_is_str(lhs_type)) {
        if (!rhs_is_str) {
            // The in operator raises on a mismatched operand, whereas the other operators return
            // KV_OBJ_NULL and leave the outcome to the caller.
            if (op == KV_BINARY_OP_CONTAINS) {
                bad_implicit_conversion(rhs_in, &kv_type_str);
            }
            return KV_OBJ_NULL;
        }
        rhs_data = kv_obj_str_data_len(rhs_in, &rhs_len);
    } else if (!rhs_is_str && kv_obj_is_str_or_bytes(rhs_in)) {
        rhs_data = kv_obj_str_data_len(rhs_in, &rhs_len);
    } else {
        kv_buffer_info_t bi;
        // With bytes on the left, objects that offer a readable buffer are accepted. A str is
        // refused before its buffer is asked for, so text and bytes do not mix by accident.
        if (rhs_is_str || !kv_get_buffer(rhs_in, &bi, KV_BUFFER_READ)) {
            if (op == KV_BINARY_OP_CONTAINS && rhs_is_str) {
                bad_implicit_conversion(rhs_in, &kv_type_bytes);
            }
            return KV_OBJ_NULL;
        }
        rhs_data = static_cast<const byte *>(bi.buf);
        rhs_len = bi.len;
    }

    switch (op) {
        case KV_BINARY_OP_ADD:
        case KV_BINARY_OP_INPLACE_ADD: {
            // With one operand empty the other can be the result, as it is immutable. On the left
            // side the types must match too: an empty bytes value plus a bytearray has to give
            // bytes, so returning the bytearray would be wrong.
            if (lhs_len == 0 && str_type_of(rhs_in) == lhs_type) {
                return rhs_in;
            }
            if (rhs_len == 0) {
                return lhs_in;
            }
            kv_str_view_t lhs(lhs_in, lhs_data, lhs_len);
            kv_str_view_t rhs(rhs_in, rhs_data, rhs_len);
            byte *d;
            kv_obj_str_t *o = str_alloc(lhs_type, lhs_len + rhs_len, &d);
            memcpy(d, lhs_data, lhs_len);
            memcpy(d + lhs_len, rhs_data, rhs_len);
            return str_finish(o);
        }
        case KV_BINARY_OP_CONTAINS:
            return kv_obj_new_bool(find_subbytes(lhs_data, lhs_len, rhs_data, rhs_len, 1) != nullptr);
        case KV_BINARY_OP_EQUAL:
            return kv_obj_new_bool(lhs_len == rhs_len && memcmp(lhs_data, rhs_data, lhs_len) == 0);
        case KV_BINARY_OP_NOT_EQUAL:
            return kv_obj_new_bool(!(lhs_len == rhs_len && memcmp(lhs_data, rhs_data, lhs_len) == 0));
        case KV_BINARY_OP_LESS:
        case KV_BINARY_OP_LESS_EQUAL:
        case KV_BINARY_OP_MORE:
        case KV_BINARY_OP_MORE_EQUAL:
            return kv_obj_new_bool(kv_seq_cmp_bytes(op, lhs_data, lhs_len, rhs_data, rhs_len));
        default:
            return KV_OBJ_NULL;
    }
}

// Both arguments must be str or bytes objects; nothing is checked here. An empty needle counts as
// contained, by way of find_subbytes.
bool kv_str_contains(kv_obj_t haystack, kv_obj_t needle) {
    size_t hlen, nlen;
    const byte *h = kv_obj_str_data_len(haystack, &hlen);
    const byte *n = kv_obj_str_data_len(needle, &nlen);
    if (nlen == 1 && hlen <= 16) {
        // A character among a few: cheaper than a library call.
        for (size_t i = 0; i < hlen; i++) {
            if (h[i] == n[0]) {
                return true;
            }
        }
        return false;
    }
    return find_subbytes(h, hlen, n, nlen, 1) != nullptr;
}

// ---------------------------------------------------------------------------
// Methods. n_args counts self.

// Resolves the optional start/end arguments of the search methods to a byte
// range of self. False when the end lies before the start.
static bool get_range(const kv_obj_type_t *type, const byte *d, size_t len, size_t n_args, const kv_obj_t *args,
                      size_t first, const byte **start, const byte **end) {
    *start = d;
    *end = d + len;
    // The parameter first is the position of the start argument in args, and the end follows it. A
    // missing argument or None leaves that side at the edge of the text. For 'abc' with start 3
    // and end 1 the pointers cross and the result is false.
    if (n_args > first && args[first] != kv_const_none) {
        *start = str_index_to_ptr(type, d, len, args[first], true);
    }
    if (n_args > first + 1 && args[first + 1] != kv_const_none) {
        *end = str_index_to_ptr(type, d, len, args[first + 1], true);
    }
    return *end >= *start;
}

// Shared body of find, rfind, index and rindex: direction selects the first or the last match, and
// is_index turns a miss into ValueError instead of -1. A range whose end lies before its start is
// a miss as well, even for an empty needle.
static kv_obj_t str_finder(size_t n_args, const kv_obj_t *args, int direction, bool is_index) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    size_t len, nlen;
    const byte *d = self_data(self, &len);
    const byte *needle = arg_data(type, args[1], &nlen);
    const byte *start, *end;
    const byte *p = nullptr;
    if (get_range(type, d, len, n_args, args, 2, &start, &end)) {
        p = find_subbytes(start, end - start, needle, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            kv_raise_ValueError(KV_ERROR_TEXT("substring not found"));
        }
        return KV_OBJ_NEW_SMALL_INT(-1);
    }
    if (type_is_str(type)) {
        // The search works on bytes, but positions in a str count characters: in 'éa' the a is at
        // byte 2 and has index 1. Both results are measured from d and not from start, so they are
        // positions in the whole text.
        return KV_OBJ_NEW_SMALL_INT(utf8_ptr_to_index(d, p));
    }
    return KV_OBJ_NEW_SMALL_INT(p - d);
}

static kv_obj_t str_find(size_t n_args, const kv_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
static kv_obj_t str_rfind(size_t n_args, const kv_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
static kv_obj_t str_index(size_t n_args, const kv_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
static kv_obj_t str_rindex(size_t n_args, const kv_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}
// Self and the needle are required, the start and end positions optional; the same holds for the
// three entries below.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_find_obj, 2, 4, str_find);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_rfind_obj, 2, 4, str_rfind);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_index_obj, 2, 4, str_index);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_rindex_obj, 2, 4, str_rindex);

// Appends n bytes at p; short pieces (words, separators) without a library
// call.
static inline byte *put_bytes(byte *p, const byte *s, size_t n) {
    if (n <= 8) {
        for (size_t k = 0; k < n; k++) {
            p[k] = s[k];
        }
    } else {
        memcpy(p, s, n);
    }
    // Returning the next write position lets calls be chained. The room must have been reserved
    // beforehand, as there is no bounds check.
    return p + n;
}

// Goes over the items twice: the first pass checks the types and adds up the lengths, the second
// copies into a result of exactly that size. A wrong item therefore raises before any result is
// allocated. The argument must be a list or tuple, which str_join_any ensures.
static kv_obj_t str_join(kv_obj_t self_in, kv_obj_t arg) {
    const kv_obj_type_t *type = kv_obj_get_type(self_in);
    size_t sep_len;
    const byte *sep_data = self_data(self_in, &sep_len);
    kv_str_view_t sep_view(self_in, sep_data, sep_len);
    const byte *sep = sep_view.data;
    size_t n;
    kv_obj_t *items;
    kv_obj_get_array(arg, &n, &items);
    if (n == 0) {
        return empty_of_type(type);
    }
    bool is_str = type_is_str(type);
    size_t total;
    // There is one separator fewer than items, and n is at least 1 here. Joining 'ab', 'c' and
    // 'def' with ', ' starts at 2 * 2 = 4 and, with the lengths 2, 1 and 3, reaches 10.
    if (__builtin_mul_overflow(sep_len, n - 1, &total)) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("joined string is too long"));
    }
    for (size_t i = 0; i < n; i++) {
        kv_obj_t s = items[i];
        // A str joins str items, bytes joins bytes items, and a bytearray separator accepts both
        // bytes and bytearray items.
        if (is_str ? !kv_obj_is_str(s)
                   : !(kv_obj_is_type(s, &kv_type_bytes) ||
                       (type == &kv_type_bytearray && kv_obj_is_type(s, &kv_type_bytearray)))) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("join expects a list of %q/%q objects"), (qstr)type->name,
                                    (qstr)type->name);
        }
        size_t l;
        if (kv_obj_is_type(s, &kv_type_bytearray)) {
            self_data(s, &l);
        } else {
            l = kv_str_len(s);  // a str or bytes value
        }
        if (__builtin_add_overflow(total, l, &total)) {
            kv_raise_OverflowError_varg(KV_ERROR_TEXT("joined string is too long"));
        }
    }
    // A single item of the result's own type is the result, since no separator is used. A
    // bytearray is left out: the caller would otherwise share a mutable object with the list.
    if (n == 1 && str_type_of(items[0]) == type && type != &kv_type_bytearray) {
        return items[0];
    }
    str_result_t result;
    byte *p = str_result_init(&result, type, total);
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            p = put_bytes(p, sep, sep_len);
        }
        size_t l;
        const byte *sd = type == &kv_type_bytearray ? self_data(items[i], &l) : kv_obj_str_data_len(items[i], &l);
        p = put_bytes(p, sd, l);
    }
    return str_result_finish(&result);
}

// join accepts any iterable: non-sequences are first collected into a list.
static kv_obj_t str_join_any(kv_obj_t self_in, kv_obj_t arg) {
    if (!kv_obj_is_type(arg, &kv_type_list) && !kv_obj_is_tuple_compatible(arg)) {
        // str_join needs two passes and an item count, which an iterator cannot offer. The list
        // also keeps the produced items referenced until they are copied.
        kv_obj_t list = kv_obj_new_list(0, nullptr);
        kv_obj_iter_buf_t iter_buf;
        kv_obj_t iter = kv_getiter(arg, &iter_buf);
        kv_obj_t item;
        while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
            kv_obj_list_append(list, item);
        }
        arg = list;
    }
    return str_join(self_in, arg);
}
KV_DEFINE_CONST_FUN_OBJ_2(kv_str_join_obj, str_join_any);

static inline kv_obj_t piece(const kv_obj_type_t *type, const byte *d, size_t len) {
    return kv_obj_new_str_of_type(type, d, len);
}

// A result equal to self: self itself for the immutable types, a copy for
// a bytearray (the caller must not share a mutable object).
static kv_obj_t unchanged(kv_obj_t self) {
    if (!kv_obj_is_type(self, &kv_type_bytearray)) {
        return self;
    }
    size_t len;
    const byte *d = self_data(self, &len);
    return kv_obj_new_bytearray(len, d);
}

// Walks the pieces of split left to right. Positions are offsets from the
// start of the data, so that a walk can resume over a bytearray whose
// storage moved meanwhile.
struct split_cursor_t {
    // Start of the next piece. Without a separator this is a non-space byte or the end, since both
    // functions step over white space before they store it.
    size_t pos;
    size_t len;
    kv_int_t splits;  // splits left; negative: no limit
    // Used with a separator only. There the last piece may be empty and start at len, as after the
    // comma in 'a,', so the position alone cannot tell that the walk is over.
    bool done;
};

// A null sep selects splitting at runs of white space. The leading run is skipped at once and so
// yields no empty piece.
static void split_begin(split_cursor_t *c, const byte *d, size_t len, const byte *sep, kv_int_t splits) {
    c->pos = 0;
    c->len = len;
    c->splits = splits;
    c->done = false;
    if (sep == nullptr) {
        while (c->pos < len && c_space(d[c->pos])) {
            c->pos++;
        }
    }
}

// The next piece as [*start, *end), or false when there is none.
static inline bool split_next(split_cursor_t *c, const byte *d, const byte *sep, size_t sep_len, size_t *start,
                              size_t *end) {
    size_t s = c->pos;
    const size_t top = c->len;
    if (sep == nullptr) {
        if (s >= top) {
            return false;
        }
        *start = s;
        // With no splits left the remainder is one piece. For '  a b  ' and one split the first
        // piece is [2, 3), the position moves on to 4, and the rest is [4, 7), that is 'b  '.
        if (c->splits == 0) {
            // The rest, trailing whitespace included.
            *end = c->pos = top;
            return true;
        }
        while (s < top && !c_space(d[s])) {
            s++;
        }
        *end = s;
        while (s < top && c_space(d[s])) {
            s++;
        }
        c->pos = s;
    } else {
        if (c->done) {
            return false;
        }
        // Once the splits are used up the search is skipped, and the remainder becomes the last
        // piece. 'a,b,,c' with two splits gives [0, 1), [2, 3) and then [4, 6), which is ',c'. An
        // empty text still gives one empty piece.
        const byte *p = c->splits != 0 ? find_subbytes(d + s, top - s, sep, sep_len, 1) : nullptr;
        *start = s;
        if (p == nullptr) {
            *end = top;
            c->done = true;
            return true;
        }
        *end = p - d;
        c->pos = *end + sep_len;
    }
    // Only a positive limit counts down; a negative one stays as it is and so never reaches 0.
    if (c->splits > 0) {
        c->splits--;
    }
    return true;
}

kv_obj_t kv_obj_str_split(size_t n_args, const kv_obj_t *args) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    kv_int_t splits = -1;
    kv_obj_t sep = kv_const_none;
    if (n_args > 1) {
        sep = args[1];
        if (n_args > 2) {
            splits = kv_obj_get_int(args[2]);
        }
    }
    size_t len;
    const byte *s = self_data(self, &len);
    const byte *sep_str = nullptr;
    size_t sep_len = 0;
    if (sep != kv_const_none) {
        sep_str = arg_data(type, sep, &sep_len);
        // An empty separator would match at the current position without moving it, and the
        // counting walk below would not end.
        if (sep_len == 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("empty separator"));
        }
    }
    // One walk counts the pieces and keeps the bounds of the first ones, so
    // that the list is allocated once at its size; a second walk resumes
    // after the last kept piece for the others.
    constexpr size_t KEPT = 32;
    size_t bounds[2 * KEPT];
    split_cursor_t c, resume;
    split_begin(&c, s, len, sep_str, splits);
    size_t n = 0, b0, b1;
    while (split_next(&c, s, sep_str, sep_len, &b0, &b1)) {
        if (n < KEPT) {
            bounds[2 * n] = b0;
            bounds[2 * n + 1] = b1;
            // The cursor is saved right after piece 32 has been taken, which is where the second
            // walk has to go on.
            if (n == KEPT - 1) {
                resume = c;
            }
        }
        n++;
    }
    // The list has its final length from the start and is not appended to, so the items pointer
    // stays valid while the loops below fill it.
    kv_obj_t res = kv_obj_new_list(n, nullptr);
    size_t n_items;
    kv_obj_t *items;
    kv_obj_list_get(res, &n_items, &items);
    // A bytearray's data may move while pieces are allocated: read it again.
    bool stable = kv_obj_is_str_or_bytes(self);
    s = self_data(self, &len);
    size_t i = 0;
    for (; i < n && i < KEPT; i++) {
        if (!stable) {
            s = self_data(self, &len);
        }
        items[i] = piece(type, s + bounds[2 * i], bounds[2 * i + 1] - bounds[2 * i]);
    }
    for (; i < n; i++) {
        // The separator is fetched again as well, for it may itself be a bytearray. The cursor
        // holds offsets only and works with the new pointers.
        s = self_data(self, &len);
        if (sep != kv_const_none) {
            sep_str = arg_data(type, sep, &sep_len);
        }
        // The result needs no test: the first walk counted n pieces, so there is one for each
        // remaining i.
        split_next(&resume, s, sep_str, sep_len, &b0, &b1);
        items[i] = piece(type, s + b0, b1 - b0);
    }
    return res;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_split_obj, 1, 3, kv_obj_str_split);

// Right to left: the rightmost non-overlapping separators ('abbbc' by 'bb'
// is 'ab', 'c'), and for white space the rightmost words, with the
// remainder keeping its leading white space. Pieces are appended from the
// right and the list is reversed at the end.
static kv_obj_t str_rsplit(size_t n_args, const kv_obj_t *args) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    kv_int_t splits = n_args > 2 ? kv_obj_get_int(args[2]) : -1;
    size_t len, sep_len = 0;
    const byte *s = self_data(self, &len);
    const byte *sep = nullptr;
    if (n_args > 1 && args[1] != kv_const_none) {
        sep = arg_data(type, args[1], &sep_len);
        if (sep_len == 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("empty separator"));
        }
    }
    kv_obj_t res = kv_obj_new_list(0, nullptr);
    const byte *top = s + len;
    // The decrement is 1 for a positive limit and 0 for a negative one, so a negative limit lets
    // the loop run until a break.
    for (; splits != 0; splits -= splits > 0) {
        if (sep == nullptr) {
            while (top > s && c_space(top[-1])) {
                top--;
            }
            const byte *p = top;
            while (p > s && !c_space(p[-1])) {
                p--;
            }
            if (p == s) {
                break;  // the last word is the remainder
            }
            kv_obj_list_append(res, piece(type, p, top - p));
            top = p;
            continue;
        }
        const byte *p = find_subbytes(s, top - s, sep, sep_len, -1);
        if (p == nullptr) {
            break;
        }
        kv_obj_list_append(res, piece(type, p + sep_len, top - (p + sep_len)));
        top = p;
    }
    // The remainder loses its trailing white space but keeps the leading part: '  a  b' split once
    // gives '  a' and 'b'.
    if (sep == nullptr) {
        while (top > s && c_space(top[-1])) {
            top--;
        }
    }
    // With a separator there is a remainder even if it is empty, so an empty text gives one empty
    // piece. For white space an empty remainder is dropped, and a blank text gives an empty list.
    if (sep != nullptr || top > s) {
        kv_obj_list_append(res, piece(type, s, top - s));
    }
    kv_obj_t *items;
    size_t n;
    kv_obj_list_get(res, &n, &items);
    // Swaps from both ends towards the middle; the middle item of an odd count stays in place.
    for (size_t i = 0; i < n / 2; i++) {
        kv_obj_t t = items[i];
        items[i] = items[n - 1 - i];
        items[n - 1 - i] = t;
    }
    return res;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_rsplit_obj, 1, 3, str_rsplit);

static kv_obj_t str_splitlines(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_keepends, KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[1];
    // Self is left out of the parsing, so keepends is the first argument the parser sees and may
    // be given by position or by name.
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 1, allowed, vals);
    kv_obj_t self = pos_args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    size_t len;
    const byte *s = self_data(self, &len);
    const byte *top = s + len;
    kv_obj_t res = kv_obj_new_list(0, nullptr);
    while (s < top) {
        const byte *start = s;
        // One comparison for most bytes: line ends lie below '\r' + 1.
        while (s < top && (*s > '\r' || (*s != '\n' && *s != '\r'))) {
            s++;
        }
        const byte *line_end = s;
        if (s < top) {
            // A '\r\n' pair is one line end, so both bytes are passed. A lone '\r' or '\n' falls
            // to the single step below.
            if (*s == '\r' && s + 1 < top && s[1] == '\n') {
                s += 2;
            } else {
                s++;
            }
        }
        // line_end lies before the break and s behind it: 'a\r\nb' gives 'a' and 'b', or 'a\r\n'
        // and 'b' with keepends. A break at the very end adds no empty line, because the outer
        // loop stops at top.
        kv_obj_list_append(res, piece(type, start, (vals[0].u_bool ? s : line_end) - start));
    }
    return res;
}
KV_DEFINE_CONST_FUN_OBJ_KW(kv_str_splitlines_obj, 1, str_splitlines);

static kv_obj_t str_starts_ends(size_t n_args, const kv_obj_t *args, bool ends) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    size_t len;
    const byte *d = self_data(self, &len);
    const byte *start, *end;
    if (!get_range(type, d, len, n_args, args, 2, &start, &end)) {
        end = start;
    }
    size_t n = 1;
    // A single prefix is treated as an array of one that begins at args[1], so one loop serves
    // both forms. The const_cast is there because a tuple's items come through a non-const
    // pointer; nothing is written through it.
    kv_obj_t *prefixes = const_cast<kv_obj_t *>(&args[1]);
    if (kv_obj_is_type(args[1], &kv_type_tuple)) {
        kv_obj_tuple_get(args[1], &n, &prefixes);
    }
    // One match is enough, and the items after it are not looked at. An empty tuple gives False.
    for (size_t i = 0; i < n; i++) {
        kv_obj_t pre = prefixes[i];
        if (!kv_obj_is_str_or_bytes(pre)) {
            bad_implicit_conversion(pre, type_is_str(type) ? &kv_type_str : &kv_type_bytes);
        }
        size_t plen;
        const byte *p = kv_obj_str_data_len(pre, &plen);
        // The length test comes first, since for endswith a longer item would put end - plen
        // before the start of the range.
        if (plen <= (size_t)(end - start) && memcmp(ends ? end - plen : start, p, plen) == 0) {
            return kv_const_true;
        }
    }
    return kv_const_false;
}
static kv_obj_t str_startswith(size_t n_args, const kv_obj_t *args) {
    return str_starts_ends(n_args, args, false);
}
static kv_obj_t str_endswith(size_t n_args, const kv_obj_t *args) {
    return str_starts_ends(n_args, args, true);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_startswith_obj, 2, 4, str_startswith);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_endswith_obj, 2, 4, str_endswith);

// Length of the character of a str starting at p (1 for bytes).
static inline size_t char_len_at(bool is_str, const byte *p, const byte *top) {
    if (!is_str || *p < 0x80) {
        return 1;
    }
    const byte *q = p + 1;
    // The bound matters for a sequence cut off at top: the count stops there instead of reading
    // beyond the range.
    while (q < top && UTF8_IS_CONT(*q)) {
        q++;
    }
    return q - p;
}

// Whether the character [p, p + n) occurs among the characters of set.
static bool in_char_set(bool is_str, const byte *p, size_t n, const byte *set, size_t set_len) {
    if (n == 1) {
        // An ASCII byte does not occur inside a longer UTF-8 character, so memchr cannot hit the
        // middle of one. For bytes each byte stands for itself. An empty set matches nothing.
        return memchr(set, *p, set_len) != nullptr;
    }
    const byte *top = set + set_len;
    // Longer characters are compared whole. 'é' is c3 a9 and 'ã' is c3 a3, so a test byte by byte
    // would take the shared c3 for a match.
    for (const byte *s = set; s < top;) {
        size_t m = char_len_at(is_str, s, top);
        if (m == n && memcmp(s, p, n) == 0) {
            return true;
        }
        s += m;
    }
    return false;
}

// A negative kind strips the left side, a positive one the right side, and 0 both. The pointers s
// and top close in on the part to keep, and nothing is allocated until both are final.
static kv_obj_t str_strip_kind(size_t n_args, const kv_obj_t *args, int kind) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    bool is_str = type_is_str(type);
    static const byte whitespace[] = " \t\n\r\v\f";
    const byte *set = whitespace;
    size_t set_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != kv_const_none) {
        set = arg_data(type, args[1], &set_len);
    }
    size_t len;
    const byte *d = self_data(self, &len);
    const byte *s = d, *top = d + len;
    // Comparing the pointer tells the default from a given set, which selects the faster loops. An
    // explicit set with the same characters takes the general path and gives the same result.
    if (set == whitespace) {
        // The default set is the ASCII space class: no character of two or
        // more bytes is in it.
        if (kind <= 0) {
            while (s < top && c_space(*s)) {
                s++;
            }
        }
        if (kind >= 0) {
            while (top > s && c_space(top[-1])) {
                top--;
            }
        }
    } else if (kind <= 0) {  // strip, lstrip
        while (s < top) {
            size_t n = char_len_at(is_str, s, top);
            if (!in_char_set(is_str, s, n, set, set_len)) {
                break;
            }
            s += n;
        }
    }
    if (kind >= 0 && set != whitespace) {  // strip, rstrip
        while (top > s) {
            const byte *c = top - 1;
            if (is_str) {
                // Steps back over continuation bytes to the lead byte, so that the membership test
                // sees a whole character and top does not end up inside one.
                while (c > s && UTF8_IS_CONT(*c)) {
                    c--;
                }
            }
            if (!in_char_set(is_str, c, top - c, set, set_len)) {
                break;
            }
            top = c;
        }
    }
    if (s == top) {
        return empty_of_type(type);
    }
    // Nothing was removed, so no equal string has to be built for the immutable types.
    if (s == d && top == d + len) {
        return unchanged(self);
    }
    return piece(type, s, top - s);
}
static kv_obj_t str_strip(size_t n_args, const kv_obj_t *args) {
    return str_strip_kind(n_args, args, 0);
}
static kv_obj_t str_lstrip(size_t n_args, const kv_obj_t *args) {
    return str_strip_kind(n_args, args, -1);
}
static kv_obj_t str_rstrip(size_t n_args, const kv_obj_t *args) {
    return str_strip_kind(n_args, args, 1);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_strip_obj, 1, 2, str_strip);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_lstrip_obj, 1, 2, str_lstrip);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_rstrip_obj, 1, 2, str_rstrip);

// replace with a non-empty old: one search pass keeps the offsets of the
// first matches, the copy pass searches again only beyond them.
static kv_obj_t replace_found(kv_obj_t self, const kv_obj_type_t *type, const byte *d, size_t len, const byte *old,
                              size_t old_len, const byte *nw, size_t new_len, kv_int_t max_rep) {
    constexpr size_t KEPT = 16;
    size_t at[KEPT];
    size_t n_rep = 0;
    const byte *top = d + len;
    // A negative max_rep means no limit. The search goes on behind each match, so matches do not
    // overlap: 'aaa' holds 'aa' once.
    for (const byte *s = d; max_rep < 0 || n_rep < (size_t)max_rep; n_rep++) {
        const byte *p = find_subbytes(s, top - s, old, old_len, 1);
        if (p == nullptr) {
            break;
        }
        if (n_rep < KEPT) {
            at[n_rep] = p - d;
        }
        s = p + old_len;
    }
    if (n_rep == 0) {
        return unchanged(self);
    }
    size_t grown, total;
    // The size is settled before anything is written. Replacing X by 'yz' in 'aXbXc' gives 5 + 2 *
    // 2 = 9, and taking off the two old bytes below leaves 7. That subtraction cannot go below
    // zero, because the matches lie side by side within len.
    if (__builtin_mul_overflow(n_rep, new_len, &grown) || __builtin_add_overflow(len, grown, &total)) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("replaced string is too long"));
    }
    total -= n_rep * old_len;
    str_result_t result;
    byte *w = str_result_init(&result, type, total);
    const byte *s = d;
    for (size_t k = 0; k < n_rep; k++) {
        // Past the first 16 matches the search is repeated from s. It finds the same places as the
        // first pass, since it starts from the same positions over the same bytes, so the computed
        // total stays right.
        const byte *p = k < KEPT ? d + at[k] : find_subbytes(s, top - s, old, old_len, 1);
        w = put_bytes(w, s, p - s);
        w = put_bytes(w, nw, new_len);
        s = p + old_len;
    }
    // The text behind the last match. It fills the result exactly, whether or not max_rep ended
    // the search early.
    put_bytes(w, s, top - s);
    return str_result_finish(&result);
}

static kv_obj_t str_replace(size_t n_args, const kv_obj_t *args) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    bool is_str = type_is_str(type);
    kv_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = kv_obj_get_int(args[3]);
        // Settled here so that the code below sees either a positive limit or a negative one,
        // which stands for no limit.
        if (max_rep == 0) {
            return unchanged(self);
        }
    }
    size_t len, old_len, new_len;
    const byte *self_bytes = self_data(self, &len);
    kv_str_view_t view(self, self_bytes, len);
    const byte *d = view.data;
    const byte *old = arg_data(type, args[1], &old_len);
    const byte *nw = arg_data(type, args[2], &new_len);
    if (old_len > len) {
        return unchanged(self);
    }
    const byte *top = d + len;
    if (old_len > 0) {
        return replace_found(self, type, d, len, old, old_len, nw, new_len, max_rep);
    }
    // An empty old: new goes before every character and at the end, each
    // insertion counted against max_rep. Pass 1 counts, pass 2 fills.
    byte *out = nullptr;
    str_result_t result;
    // For 'ab' and new '-' pass 0 counts three insertions and reserves 2 + 3 = 5 bytes; pass 1
    // writes '-a-b-'. Both passes must take the same steps, or the reserved size would not match
    // what is written.
    for (int pass = 0; pass < 2; pass++) {
        byte *w = out;
        const byte *s = d;
        size_t done = 0;
        while ((max_rep < 0 || done < (size_t)max_rep) && s <= top) {
            done++;
            if (pass == 1) {
                w = put_bytes(w, nw, new_len);
            }
            if (s == top) {
                s++;
                break;
            }
            // For a str the step is a whole character, so nothing is inserted inside a UTF-8
            // sequence.
            size_t cl = char_len_at(is_str, s, top);
            if (pass == 1) {
                w = put_bytes(w, s, cl);
            }
            s += cl;
        }
        if (pass == 0) {
            size_t grown, total;
            if (__builtin_mul_overflow(done, new_len, &grown) || __builtin_add_overflow(len, grown, &total)) {
                kv_raise_OverflowError_varg(KV_ERROR_TEXT("replaced string is too long"));
            }
            out = str_result_init(&result, type, total);
        } else if (s < top) {
            // Reached when max_rep ran out before the end: a limit of 1 on 'ab' has written '-a',
            // and 'b' is still to be copied.
            put_bytes(w, s, top - s);
        }
    }
    return str_result_finish(&result);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_replace_obj, 3, 4, str_replace);

static kv_obj_t str_count(size_t n_args, const kv_obj_t *args) {
    kv_obj_t self = args[0];
    const kv_obj_type_t *type = kv_obj_get_type(self);
    bool is_str = type_is_str(type);
    size_t len, nlen;
    const byte *d = self_data(self, &len);
    const byte *needle = arg_data(type, args[1], &nlen);
    const byte *start, *end;
    // A range whose end lies before its start counts nothing, not even an empty needle.
    if (!get_range(type, d, len, n_args, args, 2, &start, &end)) {
        return KV_OBJ_NEW_SMALL_INT(0);
    }
    if (nlen == 0) {
        // An empty needle is found before each character and once at the end, so 'abc' gives 4.
        // Characters are counted for a str and bytes for the other types.
        return KV_OBJ_NEW_SMALL_INT((is_str ? utf8_charlen(start, end - start) : (size_t)(end - start)) + 1);
    }
    size_t n = 0;
    for (const byte *s = start;;) {
        const byte *p = find_subbytes(s, end - s, needle, nlen, 1);
        if (p == nullptr) {
            break;
        }
        n++;
        // Going on behind the match keeps matches from overlapping: 'aaaa' holds 'aa' twice, not
        // three times.
        s = p + nlen;
    }
    return KV_OBJ_NEW_SMALL_INT(n);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_str_count_obj, 2, 4, str_count);

// Gives the part before the separator, the separator and the part after it. Without a match the
// whole text comes first for partition and last for rpartition, so 'abc' by ',' is ('abc', '', '')
// or ('', '', 'abc').
static kv_obj_t str_partitioner(kv_obj_t self, kv_obj_t arg, int direction) {
    const kv_obj_type_t *type = kv_obj_get_type(self);
    size_t len, sep_len;
    const byte *d = self_data(self, &len);
    const byte *sep = arg_data(type, arg, &sep_len);
    if (sep_len == 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("empty separator"));
    }
    kv_obj_t empty = empty_of_type(type);
    kv_obj_t items[3] = {empty, empty, empty};
    const byte *p = find_subbytes(d, len, sep, sep_len, direction);
    if (p == nullptr) {
        items[direction > 0 ? 0 : 2] = unchanged(self);
    } else {
        items[0] = piece(type, d, p - d);
        // For str and bytes the argument object itself is the middle item. A bytearray result
        // takes a copy, as it must not share a mutable object with the caller.
        items[1] = (type == &kv_type_bytearray) ? piece(type, sep, sep_len) : arg;
        items[2] = piece(type, p + sep_len, d + len - (p + sep_len));
    }
    return kv_obj_new_tuple(3, items);
}
static kv_obj_t str_partition(kv_obj_t self, kv_obj_t arg) {
    return str_partitioner(self, arg, 1);
}
static kv_obj_t str_rpartition(kv_obj_t self, kv_obj_t arg) {
    return str_partitioner(self, arg, -1);
}
KV_DEFINE_CONST_FUN_OBJ_2(kv_str_partition_obj, str_partition);
KV_DEFINE_CONST_FUN_OBJ_2(kv_str_rpartition_obj, str_rpartition);

static kv_obj_t str_center(kv_obj_t self, kv_obj_t width_in) {
    const kv_obj_type_t *type = kv_obj_get_type(self);
    kv_int_t width = kv_obj_get_int(width_in);
    size_t len;
    const byte *d = self_data(self, &len);
    // The sign is tested before the cast, which would turn a negative width into a huge one.
    if (width < 0 || len >= (size_t)width) {
        return unchanged(self);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, width);
    memset(vstr.buf, ' ', width);
    // The division rounds down, so an odd space goes to the right: 'abc' in width 6 gets one space
    // before it and two after.
    memcpy(vstr.buf + (width - len) / 2, d, len);
    return kv_obj_new_str_type_from_vstr(type, &vstr);
}
KV_DEFINE_CONST_FUN_OBJ_2(kv_str_center_obj, str_center);

// Changes ASCII letters only, so the length stays the same and the result can be sized at once.
// The bytes of multi-byte characters all have the top bit set and are copied unchanged.
static kv_obj_t str_caseconv(kv_obj_t self, bool upper) {
    const kv_obj_type_t *type = kv_obj_get_type(self);
    size_t len;
    const byte *d = self_data(self, &len);
    if (len == 0) {
        return unchanged(self);
    }
    str_result_t result;
    byte *out = str_result_init(&result, type, len);
    // Four bytes at a time: a byte whose low seven bits lie in the letter
    // range [first, last] and whose top bit is clear gets bit 5 flipped.
    const uint32_t first = upper ? 'a' : 'A', last = upper ? 'z' : 'Z';
    const uint32_t ones = 0x01010101u;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t w;
        w = kv_load_u32(d + i);
        // Clearing the top bits leaves room for the additions: the largest sum is 0x7f + 0x3f =
        // 0xbe, so no carry reaches a neighbouring byte.
        uint32_t low = w & 0x7f7f7f7fu;
        // To find lower-case letters, 0x1f is added, which sets the top bit from 'a' on, and 5,
        // which sets it from '{' on. 'b' (0x62) gives 0x81 and 0x67, which differ in the top bit;
        // '{' (0x7b) gives 0x9a and 0x80, which do not.
        uint32_t at_least_first = low + (0x80 - first) * ones;
        uint32_t beyond_last = low + (0x7f - last) * ones;
        // The exclusive or keeps the top bit where just the first sum has it. Masking with ~w
        // drops bytes above 127, whose low seven bits may look like a letter.
        uint32_t letters = (at_least_first ^ beyond_last) & ~w & 0x80808080u;
        // Shifting the marker 0x80 right by two gives 0x20, the bit in which the two cases of an
        // ASCII letter differ: 0x62 becomes 0x42.
        w ^= letters >> 2;
        memcpy(out + i, &w, 4);
    }
    // Handles the last bytes, up to three, by the same rule; a text shorter than four bytes is
    // converted here alone.
    for (; i < len; i++) {
        byte c = d[i];
        if (upper ? c_lower(c) : c_upper(c)) {
            c ^= 0x20;
        }
        out[i] = c;
    }
    return str_result_finish(&result);
}
static kv_obj_t str_lower(kv_obj_t self) {
    return str_caseconv(self, false);
}
static kv_obj_t str_upper(kv_obj_t self) {
    return str_caseconv(self, true);
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_lower_obj, str_lower);
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_upper_obj, str_upper);

// Every byte has to pass f, and an empty text gives False. Bytes of multi-byte characters are in
// no class, so one such character makes the result False.
static kv_obj_t str_class_test(kv_obj_t self, bool (*f)(byte)) {
    size_t len;
    const byte *d = self_data(self, &len);
    if (len == 0) {
        return kv_const_false;
    }
    for (size_t i = 0; i < len; i++) {
        if (!f(d[i])) {
            return kv_const_false;
        }
    }
    return kv_const_true;
}
static kv_obj_t str_case_test(kv_obj_t self, bool upper) {
    size_t len;
    const byte *d = self_data(self, &len);
    bool letter = false;
    for (size_t i = 0; i < len; i++) {
        byte c = d[i];
        if (c_alpha(c)) {
            // Bytes that are no letters do not decide anything, but at least one letter is
            // required: 'A1' is upper case, while '12' is neither upper nor lower.
            if (upper ? !c_upper(c) : !c_lower(c)) {
                return kv_const_false;
            }
            letter = true;
        }
    }
    return kv_obj_new_bool(letter);
}
static kv_obj_t str_isspace(kv_obj_t self) {
    return str_class_test(self, c_space);
}
static kv_obj_t str_isalpha(kv_obj_t self) {
    return str_class_test(self, c_alpha);
}
static kv_obj_t str_isdigit(kv_obj_t self) {
    return str_class_test(self, c_digit);
}
static kv_obj_t str_isupper(kv_obj_t self) {
    return str_case_test(self, true);
}
static kv_obj_t str_islower(kv_obj_t self) {
    return str_case_test(self, false);
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_isspace_obj, str_isspace);
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_isalpha_obj, str_isalpha);
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_isdigit_obj, str_isdigit);
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_isupper_obj, str_isupper);
KV_DEFINE_CONST_FUN_OBJ_1(kv_str_islower_obj, str_islower);

static kv_obj_t str_encode(size_t n_args, const kv_obj_t *args) {
    if (!kv_obj_is_str(args[0])) {
        bad_implicit_conversion(args[0], &kv_type_str);
    }
    // The added second argument takes kv_obj_bytes_make_new past its error for a str without an
    // encoding. Only two of the three entries are passed.
    kv_obj_t a[3] = {args[0], KV_OBJ_NEW_QSTR(KV_QSTR_utf_hyphen_8), kv_const_none};
    if (n_args == 1) {
        return kv_obj_bytes_make_new(&kv_type_bytes, 2, 0, a);
    }
    return kv_obj_bytes_make_new(&kv_type_bytes, n_args, 0, args);
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

static kv_obj_t bytes_decode(size_t n_args, const kv_obj_t *args) {
    // With a single argument kv_obj_str_make_new would return the printed b'...' literal; the
    // second argument selects decoding.
    kv_obj_t a[2] = {args[0], KV_OBJ_NEW_QSTR(KV_QSTR_utf_hyphen_8)};
    if (n_args == 1) {
        return kv_obj_str_make_new(&kv_type_str, 2, 0, a);
    }
    return kv_obj_str_make_new(&kv_type_str, n_args, 0, args);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_bytes_decode_obj, 1, 3, bytes_decode);

static kv_obj_t bytes_hex(size_t n_args, const kv_obj_t *args) {
    size_t len;
    const byte *d = self_data(args[0], &len);
    if (len == 0) {
        return KV_OBJ_NEW_QSTR(KV_QSTR_);
    }
    // The separator is the first character of sep (all its UTF-8 bytes).
    const byte *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        size_t sl;
        sep = reinterpret_cast<const byte *>(kv_obj_str_get_data(args[1], &sl));
        if (sl > 0) {
            sep_len = kv_obj_is_str(args[1]) ? char_len_at(true, sep, sep + sl) : 1;
        }
    }
    // Two digits for each byte and a separator between neighbours: 3 bytes with a one-byte
    // separator need 6 + 2 = 8. The empty case has returned above, so len - 1 cannot wrap.
    size_t out_len = len * 2 + sep_len * (len - 1);
    vstr_t vstr;
    vstr_init_len(&vstr, out_len);
    static const char hexdig[] = "0123456789abcdef";
    char *w = vstr.buf;
    for (size_t i = 0; i < len; i++) {
        if (i > 0 && sep_len) {
            memcpy(w, sep, sep_len);
            w += sep_len;
        }
        *w++ = hexdig[d[i] >> 4];
        *w++ = hexdig[d[i] & 15];
    }
    // The checked constructor is needed because sep may come from a bytes object, whose first byte
    // need not be valid UTF-8 by itself. That case raises UnicodeError.
    return kv_obj_new_str_from_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_bytes_hex_obj, 1, 2, bytes_hex);

static kv_obj_t bytes_fromhex(kv_obj_t type_in, kv_obj_t arg) {
    kv_buffer_info_t bi;
    kv_get_buffer_raise(arg, &bi, KV_BUFFER_READ);
    const byte *s = static_cast<const byte *>(bi.buf);
    const byte *top = s + bi.len;
    vstr_t vstr;
    vstr_init(&vstr, bi.len / 2 + 1);
    while (s < top) {
        // White space is accepted between pairs of digits but not inside one: 'ab cd' gives two
        // bytes, while 'a b' raises ValueError.
        if (c_space(*s)) {
            s++;
            continue;
        }
        int hi = c_xdigit(*s);
        // A last digit without a partner leaves lo at -1 and is refused like a wrong character, so
        // s[1] is not read past the end.
        int lo = s + 1 < top ? c_xdigit(s[1]) : -1;
        if (hi < 0 || lo < 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("non-hex digit found"));
        }
        // The first digit is the high half: '2f' gives 2 << 4 | 15, which is 0x2f.
        vstr_add_byte(&vstr, (byte)(hi << 4 | lo));
        s += 2;
    }
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<const kv_obj_type_t>(type_in);
    if (kv_obj_is_instance_type(type)) {
        // A Python subclass gets a real instance built from the bytes: a
        // native object must never carry a Python class as its type.
        bool mutable_base = kv_obj_is_subclass_fast(type_in, KV_OBJ_FROM_PTR(&kv_type_bytearray));
        kv_obj_t native = kv_obj_new_str_type_from_vstr(mutable_base ? &kv_type_bytearray : &kv_type_bytes, &vstr);
        return kv_call_function_1(type_in, native);
    }
    return kv_obj_new_str_type_from_vstr(type, &vstr);
}
static KV_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
// The classmethod wrapper makes type_in the class on which fromhex was looked up, so the result
// can follow that class.
static const kv_rom_obj_static_class_method_t bytes_fromhex_obj = {{&kv_type_classmethod},
                                                                   KV_ROM_PTR(&bytes_fromhex_fun_obj)};

KV_DEFINE_CONST_FUN_OBJ_KW(kv_str_format_obj, 1, kv_obj_str_format);

// ---------------------------------------------------------------------------
// Method tables.

#define KV_STR_COMMON_METHODS                                                  \
    {KV_ROM_QSTR(KV_QSTR_find), KV_ROM_PTR(&kv_str_find_obj)},                 \
        {KV_ROM_QSTR(KV_QSTR_rfind), KV_ROM_PTR(&kv_str_rfind_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_index), KV_ROM_PTR(&kv_str_index_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_rindex), KV_ROM_PTR(&kv_str_rindex_obj)},         \
        {KV_ROM_QSTR(KV_QSTR_join), KV_ROM_PTR(&kv_str_join_obj)},             \
        {KV_ROM_QSTR(KV_QSTR_split), KV_ROM_PTR(&kv_str_split_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_splitlines), KV_ROM_PTR(&kv_str_splitlines_obj)}, \
        {KV_ROM_QSTR(KV_QSTR_rsplit), KV_ROM_PTR(&kv_str_rsplit_obj)},         \
        {KV_ROM_QSTR(KV_QSTR_startswith), KV_ROM_PTR(&kv_str_startswith_obj)}, \
        {KV_ROM_QSTR(KV_QSTR_endswith), KV_ROM_PTR(&kv_str_endswith_obj)},     \
        {KV_ROM_QSTR(KV_QSTR_strip), KV_ROM_PTR(&kv_str_strip_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_lstrip), KV_ROM_PTR(&kv_str_lstrip_obj)},         \
        {KV_ROM_QSTR(KV_QSTR_rstrip), KV_ROM_PTR(&kv_str_rstrip_obj)},         \
        {KV_ROM_QSTR(KV_QSTR_format), KV_ROM_PTR(&kv_str_format_obj)},         \
        {KV_ROM_QSTR(KV_QSTR_replace), KV_ROM_PTR(&kv_str_replace_obj)},       \
        {KV_ROM_QSTR(KV_QSTR_count), KV_ROM_PTR(&kv_str_count_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_partition), KV_ROM_PTR(&kv_str_partition_obj)},   \
        {KV_ROM_QSTR(KV_QSTR_rpartition), KV_ROM_PTR(&kv_str_rpartition_obj)}, \
        {KV_ROM_QSTR(KV_QSTR_center), KV_ROM_PTR(&kv_str_center_obj)},         \
        {KV_ROM_QSTR(KV_QSTR_lower), KV_ROM_PTR(&kv_str_lower_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_upper), KV_ROM_PTR(&kv_str_upper_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_isspace), KV_ROM_PTR(&kv_str_isspace_obj)},       \
        {KV_ROM_QSTR(KV_QSTR_isalpha), KV_ROM_PTR(&kv_str_isalpha_obj)},       \
        {KV_ROM_QSTR(KV_QSTR_isdigit), KV_ROM_PTR(&kv_str_isdigit_obj)},       \
        {KV_ROM_QSTR(KV_QSTR_isupper), KV_ROM_PTR(&kv_str_isupper_obj)}, {     \
        KV_ROM_QSTR(KV_QSTR_islower), KV_ROM_PTR(&kv_str_islower_obj)          \
    }

static const kv_rom_map_elem_t str_locals_table[] = {
    KV_STR_COMMON_METHODS,
    {KV_ROM_QSTR(KV_QSTR_encode), KV_ROM_PTR(&str_encode_obj)},
};
KV_DEFINE_CONST_DICT(kv_obj_str_locals_dict, str_locals_table);
// Fails to compile when a method is added or lost without this count being changed: 26 shared
// entries plus encode.
static_assert(kv_array_size(str_locals_table) == 27);

static const kv_rom_map_elem_t bytes_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_hex), KV_ROM_PTR(&kv_bytes_hex_obj)},
    {KV_ROM_QSTR(KV_QSTR_fromhex), KV_ROM_PTR(&bytes_fromhex_obj)},
    {KV_ROM_QSTR(KV_QSTR_decode), KV_ROM_PTR(&kv_bytes_decode_obj)},
    KV_STR_COMMON_METHODS,
};
KV_DEFINE_CONST_DICT(kv_obj_bytes_locals_dict, bytes_locals_table);
// The 26 shared entries plus hex, fromhex and decode.
static_assert(kv_array_size(bytes_locals_table) == 29);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_bytes, KV_QSTR_bytes, KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new,
                         kv_obj_bytes_make_new, print, bytes_print, unary_op, kv_obj_str_unary_op, binary_op,
                         kv_obj_str_binary_op, subscr, kv_obj_str_subscr, getiter, kv_obj_bytes_getiter, buffer,
                         kv_obj_str_get_buffer, locals_dict, &kv_obj_bytes_locals_dict);

// ---------------------------------------------------------------------------
// str.format.

namespace {

// State of one format call. Nested specs receive the same object, so fields inside a spec continue
// the numbering of the fields around them.
struct format_state_t {
    kv_print_t print;
    size_t n_args;
    const kv_obj_t *args;
    // May be null, which format_run takes as no keyword arguments.
    kv_map_t *kwargs;
    int arg_i;  // next automatic index, or -1 after manual numbering
};

// Decides between right and left default alignment, and between the number printers and plain text
// in format_field.
bool looks_numeric(kv_obj_t o) {
    return kv_obj_is_int(o) || kv_obj_is_bool(o) || kv_obj_is_float(o);
}

KV_NORETURN void format_error(kv_rom_error_text_t msg) {
    kv_raise_ValueError(msg);
}

// Length of s cut to at most max bytes without splitting a UTF-8 character.
size_t cut_at_char(const byte *s, size_t len, size_t max) {
    if (len <= max) {
        return len;
    }
    // Backs up while the first byte to be cut off is a continuation byte. 'aéb' is 61 c3 a9 62; a
    // max of 2 points at a9, so the result is 1 and the é goes entirely. Reading s[max] is within
    // bounds because max is below len here.
    while (max > 0 && UTF8_IS_CONT(s[max])) {
        max--;
    }
    return max;
}

// The buffer must hold four bytes, and the return value says how many were used. U+20AC takes the
// third form: e2, 82, ac. No terminator is written and the range is not checked, so the caller
// passes at most 0x10ffff.
size_t encode_utf8(unichar c, char *buf) {
    if (c < 0x80) {
        buf[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        buf[0] = (char)(0xc0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        buf[0] = (char)(0xe0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (c & 0x3f));
        return 3;
    }
    buf[0] = (char)(0xf0 | (c >> 18));
    buf[1] = (char)(0x80 | ((c >> 12) & 0x3f));
    buf[2] = (char)(0x80 | ((c >> 6) & 0x3f));
    buf[3] = (char)(0x80 | (c & 0x3f));
    return 4;
}

// The character of a %c or {:c} conversion: UTF-8 for a str result, the low
// byte for bytes.
size_t char_of_int(kv_obj_t arg, bool to_str, char *buf) {
    kv_int_t v = kv_obj_get_int(arg);
    if (to_str && v >= 0 && v <= 0x10ffff) {
        return encode_utf8((unichar)v, buf);
    }
    buf[0] = (char)(v & 0xff);
    // A lone byte of 0x80 or more is not valid UTF-8, so for a str it is encoded as the character
    // of that value: 0xff becomes c3 bf.
    if (to_str && (byte)buf[0] >= 0x80) {
        return encode_utf8((byte)buf[0], buf);
    }
    return 1;
}

bool is_align(char c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// Declared ahead because the two functions call each other: format_run hands a field with a spec
// to format_field, which returns to format_run when the spec holds fields itself.
void format_field(format_state_t *st, vstr_t *out, kv_obj_t arg, const char *spec, const char *spec_top);

// Each round copies the literal text up to the next brace and then handles that brace. A field
// goes through four steps: find its name, its conversion and its spec, pick the argument, then
// print it into vstr. Errors raise at once, with the output so far left in the builder.
void format_run(format_state_t *st, vstr_t *vstr, const char *str, const char *top) {
    while (str < top) {
        const char *run = str;
        while (str < top && *str != '{' && *str != '}') {
            str++;
        }
        if (str > run) {
            vstr_add_strn(vstr, run, str - run);
        }
        if (str >= top) {
            break;
        }
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(vstr, '}');
                str += 2;
                continue;
            }
            format_error(KV_ERROR_TEXT("single '}' encountered in format string"));
        }
        // Doubled braces are literal text and must be recognised before a field is opened: '{{}}'
        // gives '{}'.
        if (str + 1 < top && str[1] == '{') {
            vstr_add_byte(vstr, '{');
            str += 2;
            continue;
        }
        str++;
        const char *name = str;
        while (str < top && *str != '!' && *str != ':' && *str != '}') {
            str++;
        }
        if (str >= top) {
            format_error(KV_ERROR_TEXT("unmatched '{' in format"));
        }
        const char *name_top = str;
        char conversion = 0;
        if (*str == '!') {
            if (++str >= top) {
                format_error(KV_ERROR_TEXT("end of format while looking for conversion specifier"));
            }
            conversion = *str++;
            if (conversion != 'r' && conversion != 's') {
                format_error(KV_ERROR_TEXT("bad conversion specifier"));
            }
            if (str >= top || (*str != ':' && *str != '}')) {
                format_error(KV_ERROR_TEXT("expected ':' after conversion specifier"));
            }
        }
        const char *spec = nullptr, *spec_top = nullptr;
        if (*str == ':') {
            spec = ++str;
            // Starts at 1 for the field's own brace. In '{:>{}}' the count goes to 2, back to 1
            // and to 0 at the second closing brace, so the spec is '>{}'.
            int depth = 1;
            while (str < top) {
                if (*str == '{') {
                    depth++;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
                str++;
            }
            if (str >= top) {
                format_error(KV_ERROR_TEXT("unmatched '{' in format"));
            }
            spec_top = str;
            // An empty spec, as in '{:}', is treated like none at all.
            if (spec == spec_top) {
                spec = nullptr;
            }
        }
        str++;  // the closing brace

        kv_obj_t arg;
        if (name < name_top) {
            if (c_digit((byte)*name)) {
                // A positive value means that an automatic field has been used. At 0 nothing has
                // been numbered yet, and the format may still choose either style.
                if (st->arg_i > 0) {
                    format_error(KV_ERROR_TEXT("can't switch from automatic field numbering to numbered fields"));
                }
                size_t idx = 0;
                const char *p = name;
                while (p < name_top && c_digit((byte)*p)) {
                    idx = idx * 10 + (*p++ - '0');
                    // Stops before further digits could overflow idx.
                    if (idx > 0xffffff) {
                        break;
                    }
                }
                if (p < name_top) {
                    kv_raise_NotImplementedError(KV_ERROR_TEXT("attributes not supported"));
                }
                if (idx >= st->n_args) {
                    kv_raise_IndexError(KV_ERROR_TEXT("tuple index out of range"));
                }
                arg = st->args[idx];
                // Marks manual numbering, so that a later '{}' raises. Named fields leave the
                // numbering alone and mix with either style.
                st->arg_i = -1;
            } else {
                const char *p = name;
                while (p < name_top && *p != '.' && *p != '[') {
                    p++;
                }
                if (p < name_top) {
                    kv_raise_NotImplementedError(KV_ERROR_TEXT("attributes not supported"));
                }
                kv_map_elem_t *e = nullptr;
                // The lookup does not intern the name, so format strings do not add to the
                // interned strings. A name that is not found there goes straight to the KeyError.
                qstr q = qstr_find_strn(name, p - name);
                if (q != 0 && st->kwargs != nullptr) {
                    e = kv_map_lookup(st->kwargs, KV_OBJ_NEW_QSTR(q), KV_MAP_LOOKUP);
                }
                if (e == nullptr) {
                    kv_raise_type_arg(&kv_type_KeyError, kv_obj_new_str(name, p - name));
                }
                arg = e->value;
            }
        } else {
            if (st->arg_i < 0) {
                format_error(KV_ERROR_TEXT("can't switch from numbered fields to automatic field numbering"));
            }
            if ((size_t)st->arg_i >= st->n_args) {
                kv_raise_IndexError(KV_ERROR_TEXT("tuple index out of range"));
            }
            // The argument is taken before the spec is expanded: '{:{}}'.format(7, 5) prints 7,
            // and the inner field then takes 5 as the width.
            arg = st->args[st->arg_i++];
        }
        if (spec == nullptr) {
            // No format spec: the printed text goes straight into the result.
            kv_print_t print = {vstr, kv_vstr_print_strn};
            kv_obj_print_helper(&print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            continue;
        }
        // The conversion comes before the spec, so the spec applies to text: '{!r:>5}' of the str
        // a pads the three characters of its quoted form with two spaces on the left.
        if (conversion != 0) {
            arg = obj_as_str(arg, conversion == 's' ? PRINT_STR : PRINT_REPR);
        }
        format_field(st, vstr, arg, spec, spec_top);
    }
}

void format_field(format_state_t *st, vstr_t *out, kv_obj_t arg, const char *spec_in, const char *spec_in_top) {
    // The format spec may itself hold replacement fields.
    kv_cstack_check();
    vstr_t spec_vstr;
    char spec_buf[32];
    vstr_init_fixed_buf(&spec_vstr, sizeof(spec_buf), spec_buf);
    // A spec without fields that fits in 32 bytes is copied to the stack. Others are expanded by
    // format_run into a growing builder; since st is passed on, their fields use the same
    // arguments and numbering.
    if (memchr(spec_in, '{', spec_in_top - spec_in) != nullptr || spec_in_top - spec_in > (int)sizeof(spec_buf)) {
        vstr_init(&spec_vstr, 16);
        format_run(st, &spec_vstr, spec_in, spec_in_top);
    } else {
        vstr_add_strn(&spec_vstr, spec_in, spec_in_top - spec_in);
    }
    const char *s = spec_vstr.buf;
    const char *top = s + spec_vstr.len;

    bool numeric = looks_numeric(arg);
    char fill = 0, align = 0, sign = 0, type = 0;
    int flags = 0, width = -1, precision = -1;
    // The form with a fill character is tried first, so '<<5' means fill '<' with left alignment,
    // and not an alignment followed by a stray character.
    if (top - s >= 2 && is_align(s[1])) {
        fill = s[0];
        align = s[1];
        s += 2;
    } else if (top - s >= 1 && is_align(s[0])) {
        align = *s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        sign = *s++;
    }
    if (s < top && *s == '#') {
        flags |= PRINT_SHOW_PREFIX;
        s++;
    }
    // The zero is not consumed, as it is also the first digit of the width: '05' gives fill '0'
    // and width 5. Numbers then pad behind the sign, so -7 prints as -0007. An alignment or fill
    // given explicitly is kept.
    if (s < top && *s == '0') {
        if (!align && numeric) {
            align = '=';
        }
        if (!fill) {
            fill = '0';
        }
    }
    if (s < top && c_digit((byte)*s)) {
        width = 0;
        while (s < top && c_digit((byte)*s)) {
            width = width * 10 + (*s++ - '0');
            // Checked after each digit, so the width stays far below the range of an int. The
            // precision below is limited in the same way.
            if (width > 0xfffff) {
                format_error(KV_ERROR_TEXT("too many decimal digits in format string"));
            }
        }
    }
    if (s < top && (*s == ',' || *s == '_')) {
        // The separator character itself travels in the bits of flags from PRINT_SEP_SHIFT up.
        flags |= (int)(byte)*s++ << PRINT_SEP_SHIFT;
    }
    if (s < top && *s == '.') {
        s++;
        precision = 0;
        while (s < top && c_digit((byte)*s)) {
            precision = precision * 10 + (*s++ - '0');
            if (precision > 0xfffff) {
                format_error(KV_ERROR_TEXT("too many decimal digits in format string"));
            }
        }
    }
    if (s < top && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        type = *s++;
    }
    // The parts have a fixed order, and what is left over did not fit it: in 'd5' the d is taken
    // as the type and the 5 remains.
    if (s != top) {
        format_error(KV_ERROR_TEXT("invalid format specifier"));
    }
    // All parts are in locals by now, so an expanded spec can be released before anything is
    // printed.
    if (!spec_vstr.fixed_buf) {
        vstr_clear(&spec_vstr);
    }

    if (!fill) {
        fill = ' ';
    }
    if (!align) {
        align = numeric ? '>' : '<';
    }
    if ((sign == '+' || sign == ' ') && (type == 's' || type == 'c')) {
        format_error(KV_ERROR_TEXT("sign not allowed with this format specifier"));
    }
    if (sign == '+') {
        flags |= PRINT_SHOW_SIGN;
    } else if (sign == ' ') {
        flags |= PRINT_SPACE_SIGN;
    }
    if (align == '<') {
        flags |= PRINT_LEFT_ADJUST;
    } else if (align == '=') {
        flags |= PRINT_PAD_AFTER_SIGN;
    } else if (align == '^') {
        flags |= PRINT_CENTER_ADJUST;
    }

    kv_print_t print = {out, kv_vstr_print_strn};
    (void)st;
    if (kv_obj_is_int(arg) || kv_obj_is_bool(arg)) {
        int base = 10;
        char base_char = 'a';
        switch (type) {
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                if (flags & PRINT_SHOW_PREFIX) {
                    flags |= PRINT_OCTAL_LETTER;
                }
                break;
            case 'X':
                base_char = 'A';
                [[fallthrough]];
            case 'x':
                base = 16;
                break;
            case 0:
            case 'd':
            case 'n':
                break;
            case 'c': {
                char buf[4];
                size_t n = char_of_int(arg, true, buf);
                kv_print_strn(&print, buf, n, flags, fill, width);
                return;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                // No integer base applies: the value falls through to the float code below, so an
                // int can be printed with 'f' or '%'.
                base = 0;
                break;
            default:
                kv_raise_ValueError_varg(KV_ERROR_TEXT("unknown format code '%c' for object of type '%s'"), type,
                                         kv_obj_get_type_str(arg));
        }
        if (base != 0) {
            kv_print_kv_int(&print, arg, base, base_char, flags, fill, width, 0);
            return;
        }
    }
    if (numeric) {
        kv_float_t f = kv_obj_get_float(arg);
        switch (type) {
            case 0:
            case 'n':
                type = 'g';
                break;
            case '%':
                type = 'f';
                // 0.25 becomes 25 and is printed in the 'f' format, with the percent sign added
                // through the flag.
                f *= 100.0f;
                flags |= PRINT_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                kv_raise_ValueError_varg(KV_ERROR_TEXT("unknown format code '%c' for object of type '%s'"), type,
                                         kv_obj_get_type_str(arg));
        }
        kv_print_float(&print, f, type, flags, fill, width, precision);
        return;
    }
    // This alignment pads between sign and digits, which text does not have.
    if (align == '=') {
        format_error(KV_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("unknown format code '%c' for object of type '%s'"), type,
                                 kv_obj_get_type_str(arg));
    }
    // Objects of other types can be formatted without a spec, where format_run prints them itself,
    // or after a conversion, which makes them a str first.
    if (!kv_obj_is_str_or_bytes(arg)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported format string passed to %s.__format__"),
                                kv_obj_get_type_str(arg));
    }
    kv_str_view_t view(arg);  // a converted argument exists only here
    const byte *d = view.data;
    size_t len = view.len;
    if (precision >= 0) {
        len = cut_at_char(d, len, precision);
    }
    kv_print_strn(&print, reinterpret_cast<const char *>(d), len, flags, fill, width);
}

}  // namespace

// Appends to a builder that the caller owns and finishes. The args here do not include the format
// string, and automatic numbering starts at 0 on each call.
void kv_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, size_t n_args, const kv_obj_t *args,
                              kv_map_t *kwargs) {
    format_state_t st = {{vstr, kv_vstr_print_strn}, n_args, args, kwargs, 0};
    format_run(&st, vstr, str, top);
}

kv_obj_t kv_obj_str_format(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    kv_obj_t self = args[0];
    if (!kv_obj_is_str_or_bytes(self)) {
        bad_implicit_conversion(self, &kv_type_str);
    }
    kv_str_view_t view(self);
    const char *d = reinterpret_cast<const char *>(view.data);
    char buf[SHORT_TEXT_MAX_LEN];
    vstr_t vstr;
    vstr_init_spill_buf(&vstr, sizeof(buf), buf);
    // args[0] is the format string itself, so field 0 is args[1].
    kv_obj_str_format_helper(&vstr, d, d + view.len, n_args - 1, args + 1, kwargs);
    return kv_obj_new_str_type_from_vstr(str_type_of(self), &vstr);
}
// A width or precision of a %-directive: '*' takes the next argument,
// otherwise decimal digits (none is 0).
static int percent_count(const char **pstr, const char *top, size_t n_args, const kv_obj_t *args, size_t *arg_i,
                         kv_rom_error_text_t too_big) {
    const char *str = *pstr;
    int n = 0;
    if (str < top && *str == '*') {
        if (*arg_i >= n_args) {
            kv_raise_TypeError(KV_ERROR_TEXT("not enough arguments for format string"));
        }
        // A star uses up an argument before the field's own value does: '%*d' % (5, 42) takes 5 as
        // the width and then prints 42.
        n = kv_obj_get_int(args[(*arg_i)++]);
        str++;
    } else {
        while (str < top && c_digit((byte)*str)) {
            n = n * 10 + (*str++ - '0');
            if (n > 0xfffff) {
                kv_raise_ValueError(too_big);
            }
        }
    }
    *pstr = str;
    return n;
}

// ---------------------------------------------------------------------------
// % formatting.

kv_obj_t kv_obj_str_mod_format(kv_obj_t pattern, kv_obj_t values) {
    const kv_obj_type_t *type = str_type_of(pattern);
    bool to_str = type_is_str(type);
    kv_str_view_t pattern_view(pattern);
    size_t plen = pattern_view.len;
    const char *str = reinterpret_cast<const char *>(pattern_view.data);
    const char *top = str + plen;
    // A value that is not a tuple acts as an array of one, so '%d' % 5 and '%d' % (5,) are the
    // same. That holds for a dict too: '%s' % d prints the dict, while '%(k)s' % d looks up k in
    // it.
    size_t n_args = 1;
    kv_obj_t *args = &values;
    kv_obj_t dict = KV_OBJ_NULL;
    if (kv_obj_is_tuple_compatible(values)) {
        kv_obj_tuple_get(values, &n_args, &args);
    } else if (kv_obj_is_dict_or_ordereddict(values)) {
        dict = values;
    }
    size_t arg_i = 0;
    char buf[SHORT_TEXT_MAX_LEN];
    vstr_t vstr;
    vstr_init_spill_buf(&vstr, sizeof(buf), buf);
    kv_print_t print = {&vstr, kv_vstr_print_strn};
    while (str < top) {
        const char *run = str;
        while (str < top && *str != '%') {
            str++;
        }
        if (str > run) {
            vstr_add_strn(&vstr, run, str - run);
        }
        if (str >= top) {
            break;
        }
        if (++str >= top) {
            kv_raise_ValueError(KV_ERROR_TEXT("incomplete format"));
        }
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            str++;
            continue;
        }
        kv_obj_t arg = KV_OBJ_NULL;
        if (*str == '(') {
            if (dict == KV_OBJ_NULL) {
                kv_raise_TypeError(KV_ERROR_TEXT("format requires a dict"));
            }
            const char *key = ++str;
            while (str < top && *str != ')') {
                str++;
            }
            if (str >= top) {
                kv_raise_ValueError(KV_ERROR_TEXT("incomplete format key"));
            }
            arg = kv_obj_dict_get(dict, kv_obj_new_str(key, str - key));
            str++;
        }
        int flags = 0;
        char fill = ' ';
        while (str < top && kv_print_parse_flag(*str, true, &flags, &fill)) {
            str++;
        }
        int width = percent_count(&str, top, n_args, args, &arg_i, KV_ERROR_TEXT("width too big"));
        // -1 means that no precision was given. A point without digits gives 0, which cuts a
        // string to nothing.
        int prec = -1;
        if (str < top && *str == '.') {
            ++str;
            prec = percent_count(&str, top, n_args, args, &arg_i, KV_ERROR_TEXT("precision too big"));
        }
        if (str >= top) {
            kv_raise_ValueError(KV_ERROR_TEXT("incomplete format"));
        }
        // A field with a key has its value already and uses up none of the positional arguments.
        // The others take theirs after the stars of width and precision.
        if (arg == KV_OBJ_NULL) {
            if (arg_i >= n_args) {
                kv_raise_TypeError(KV_ERROR_TEXT("not enough arguments for format string"));
            }
            arg = args[arg_i++];
        }
        char conv = *str++;
        switch (conv) {
            case 'c': {
                char buf[4];
                size_t n;
                if (kv_obj_is_str(arg)) {
                    size_t l;
                    const byte *d = kv_obj_str_data_len(arg, &l);
                    if (l != 1) {
                        kv_raise_TypeError(KV_ERROR_TEXT("%c requires an integer or a one-byte string"));
                    }
                    buf[0] = (char)d[0];
                    n = 1;
                } else if (kv_obj_is_int(arg) || kv_obj_is_bool(arg)) {
                    n = char_of_int(arg, to_str, buf);
                } else {
                    kv_raise_TypeError(KV_ERROR_TEXT("%c requires an integer or a one-byte string"));
                }
                // Characters and strings are padded with spaces, whatever fill the flags have
                // chosen.
                kv_print_strn(&print, buf, n, flags, ' ', width);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                if (kv_obj_is_float(arg)) {
                    kv_float_t f = kv_obj_float_get(arg);
                    // Written as a negated range test because comparisons with NaN are false: NaN
                    // is refused along with the infinities. The limit lies just under 2^63, so the
                    // cast below is defined.
                    if (!(f > -9.2e18f && f < 9.2e18f)) {
                        kv_raise_OverflowError_varg(KV_ERROR_TEXT("cannot convert float to integer"));
                    }
                    // The cast drops the fraction towards zero: 3.9 prints as 3 and -3.9 as -3.
                    arg = kv_obj_new_int_from_ll((long long)f);
                } else if (!kv_obj_is_int(arg) && !kv_obj_is_bool(arg)) {
                    kv_raise_TypeError_varg(KV_ERROR_TEXT("%%%c format: a number is required, not %s"), conv,
                                            kv_obj_get_type_str(arg));
                }
                int base = 10;
                char base_char = 'a';
                if (conv == 'o') {
                    base = 8;
                    if (flags & PRINT_SHOW_PREFIX) {
                        flags |= PRINT_OCTAL_LETTER;
                    }
                } else if (conv == 'x' || conv == 'X') {
                    base = 16;
                    base_char = conv == 'X' ? 'A' : 'a';
                }
                kv_print_kv_int(&print, arg, base, base_char, flags, fill, width, prec);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                kv_print_float(&print, kv_obj_get_float(arg), conv, flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                kv_obj_t s;
                if (width == 0 && prec < 0 && (to_str || !kv_obj_is_str_or_bytes(arg) || kv_obj_is_str(arg))) {
                    // Unpadded and uncut: print straight into the result.
                    kv_obj_print_helper(&print, arg, conv == 's' ? PRINT_STR : PRINT_REPR);
                    break;
                }
                // Under %s in a bytes pattern a bytes value is inserted as its raw bytes. Printing
                // it would insert the b'...' literal, which is also why the direct path above
                // leaves this case out.
                if (conv == 's' && !to_str && kv_obj_is_str_or_bytes(arg) && !kv_obj_is_str(arg)) {
                    s = arg;
                } else {
                    s = obj_as_str(arg, conv == 's' ? PRINT_STR : PRINT_REPR);
                }
                kv_str_view_t view(s);  // a converted value exists only here
                const byte *d = view.data;
                size_t l = view.len;
                if (prec >= 0) {
                    l = cut_at_char(d, l, prec);
                }
                kv_print_strn(&print, reinterpret_cast<const char *>(d), l, flags, ' ', width);
                break;
            }
            default:
                // str - 1 is the conversion character and top - plen the start of the pattern, so
                // the reported index counts bytes from 0.
                kv_raise_ValueError_varg(KV_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), conv,
                                         (unsigned)(byte)conv, (int)(str - 1 - (top - plen)));
        }
    }
    // Values left over raise, as in '%d' % (1, 2). A dict is exempt, since fields with keys do not
    // advance arg_i.
    if (dict == KV_OBJ_NULL && arg_i != n_args) {
        kv_raise_TypeError(KV_ERROR_TEXT("not all arguments converted during string formatting"));
    }
    return kv_obj_new_str_type_from_vstr(type, &vstr);
}
