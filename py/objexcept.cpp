// Exception objects and the built-in exception tree.
//
// Making an exception never raises for lack of memory: it degrades to the
// emergency exception object, an empty argument tuple, a truncated message
// or a dropped traceback entry, in that order of preference, so that
// MemoryError can always be delivered.
#include "py/objexcept.h"

#include <cassert>

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Builds exception objects, records tracebacks in them, and answers printing, matching and
// attribute requests for the built-in exception types. The message constructors format a str and
// hand it on as the single argument to one common constructor, which falls back to preallocated
// state when the heap is full. Fresh exceptions point at shared constant objects for empty
// arguments and empty traceback, so these are replaced and not written to. Functions that may
// receive an instance of a Python subclass first fetch its native part, while the print and
// attribute handlers expect the native object itself.
const kv_obj_traceback_t kv_const_empty_traceback_obj = {{&kv_type_traceback}, 0, 0, nullptr};

namespace {

// One entry is three words: file, line and block, in that order.
constexpr size_t TRACEBACK_ENTRY_WORDS = 3;
// Keeps the capacity within the uint16_t it is cast to. A capacity of 65532 may still grow to
// 65535, which is 21845 entries; at 65535 growth stops.
constexpr size_t TRACEBACK_MAX_WORDS = 0xffff - TRACEBACK_ENTRY_WORDS;

// The cast only makes the constant fit the field's type. The tuple is shared by every exception
// without arguments, so store a new tuple in the field instead of writing through this pointer.
inline kv_obj_tuple_t *empty_args() {
    return const_cast<kv_obj_tuple_t *>(&kv_const_empty_tuple_obj);
}
// Also serves as a marker: code compares a traceback pointer with this object's address to learn
// that nothing has been recorded yet.
inline kv_obj_traceback_t *empty_traceback() {
    return const_cast<kv_obj_traceback_t *>(&kv_const_empty_traceback_obj);
}

// Recognises a native type by its constructor, not by its ancestry. A type given a different
// make_new would fail this test even if its instances had the same layout.
inline bool is_native_exception_type(const kv_obj_type_t *type) {
    return KV_OBJ_TYPE_HAS_SLOT(type, make_new) && KV_OBJ_TYPE_GET_SLOT(type, make_new) == kv_obj_exception_make_new;
}

// A str object over text that outlives it (message texts are read-only).
kv_obj_t new_str_over(const byte *data, size_t len) {
    // The maybe form reports a full heap as null, which callers turn into an exception without a
    // message.
    kv_obj_str_t *s = static_cast<kv_obj_str_t *>(m_malloc_maybe(sizeof(kv_obj_str_t)));
    if (s == nullptr) {
        return KV_OBJ_NULL;
    }
    s->base.type = &kv_type_str;
    s->hash = qstr_compute_hash(data, len);
    s->len = len;
    s->data = data;
    return KV_OBJ_FROM_PTR(s);
}

void traceback_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t) {
    kv_printf(print, "<%q object at %p>", (qstr)KV_QSTR_traceback, KV_OBJ_TO_PTR(self_in));
}

// Message text of an exception (the part after "Type: ").
void print_message(const kv_print_t *print, const kv_obj_exception_t *o) {
    // A null argument tuple counts as empty, so such a record prints no message.
    size_t n = o->args == nullptr ? 0 : o->args->len;
    if (n == 0) {
        return;
    }
    // Compares the type exactly, so subclasses of OSError take the general path below. With
    // arguments (2, 'f') the output is "[Errno 2] ", the text for 2, then ": f". An error number
    // without a text also falls through to the general path.
    if (o->base.type == &kv_type_OSError && n <= 2 && kv_obj_is_small_int(o->args->items[0])) {
        char buf[32];
        const char *text = kv_common_errno_to_str(o->args->items[0], buf, sizeof(buf));
        if (text != nullptr) {
            kv_printf(print, "[Errno %d] %s", (int)KV_OBJ_SMALL_INT_VALUE(o->args->items[0]), text);
            if (n == 2) {
                kv_print_str(print, ": ");
                kv_obj_print_helper(print, o->args->items[1], PRINT_STR);
            }
            return;
        }
    }
    // A single argument prints as plain text, several as a tuple: ('a',) gives a, while ('a', 1)
    // gives ('a', 1).
    if (n == 1) {
        kv_obj_print_helper(print, o->args->items[0], PRINT_STR);
    } else {
        kv_obj_print_helper(print, KV_OBJ_FROM_PTR(o->args), PRINT_REPR);
    }
}

// Arguments are optional for every exception, so a missing position reads as None instead of
// running past the tuple.
inline kv_obj_t arg_or_none(const kv_obj_exception_t *o, size_t i) {
    return o->args->len > i ? o->args->items[i] : kv_const_none;
}

// A chained exception to store: None clears, anything else must be an
// exception instance.
kv_obj_t chain_value(kv_obj_t value) {
    // Inside the record an absent link is null, not None; chain_or_none turns it back when the
    // attribute is read.
    if (value == kv_const_none) {
        return KV_OBJ_NULL;
    }
    if (!kv_obj_is_exception_instance(value)) {
        kv_raise_TypeError(KV_ERROR_TEXT("exception cause must be None or derive from BaseException"));
    }
    return value;
}

// Clearing dest[0] at the end reports that the store was done. A delete or an unknown name returns
// with dest[0] untouched, which tells the caller that the attribute was not handled.
void exception_store_attr(kv_obj_exception_t *self, qstr attr, kv_obj_t *dest) {
    kv_obj_t value = dest[1];
    if (value == KV_OBJ_NULL) {
        return;  // deleting is not supported
    }
    switch (attr) {
        case KV_QSTR___cause__:
            // The check raises before the assignment, so a bad value leaves both fields as they
            // were. Setting any cause, even None, also suppresses the context, which is what
            // "raise X from None" relies on.
            self->cause = chain_value(value);
            self->suppress_context = true;
            break;
        case KV_QSTR___context__:
            self->context = chain_value(value);
            break;
        case KV_QSTR___suppress_context__:
            self->suppress_context = kv_obj_is_true(value);
            break;
        case KV_QSTR___traceback__:
            if (value == kv_const_none) {
                self->traceback = empty_traceback();
            } else if (kv_obj_is_type(value, &kv_type_traceback)) {
                // The object is shared, not copied: if it came from another exception, entries
                // added later through either one show up in both.
                self->traceback = KV_OBJ_TO_PTR<kv_obj_traceback_t>(value);
            } else {
                kv_raise_TypeError(KV_ERROR_TEXT("__traceback__ must be a traceback or None"));
            }
            break;
        default:
            return;
    }
    dest[0] = KV_OBJ_NULL;
}

inline kv_obj_t chain_or_none(kv_obj_t e) {
    return e == KV_OBJ_NULL ? kv_const_none : e;
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_traceback, KV_QSTR_traceback, KV_TYPE_FLAG_NONE, print, traceback_print);

// ---------------------------------------------------------------------------
// Construction.

void kv_init_emergency_exception_buf() {
    // On the heap, so that the collector scans what they point to; the state
    // words holding them are roots.
    KV_STATE_VM(kv_emergency_exception_obj) =
        static_cast<kv_obj_exception_t *>(m_malloc_maybe(sizeof(kv_obj_exception_t)));
    KV_STATE_VM(kv_emergency_traceback_obj) =
        static_cast<kv_obj_traceback_t *>(m_malloc_maybe(sizeof(kv_obj_traceback_t)));
    // Either allocation may have failed, so each record is set up on its own and its users must
    // check for null.
    if (KV_STATE_VM(kv_emergency_exception_obj) != nullptr) {
        kv_obj_exception_initialize0(KV_STATE_VM(kv_emergency_exception_obj), &kv_type_MemoryError);
    }
    if (KV_STATE_VM(kv_emergency_traceback_obj) != nullptr) {
        kv_obj_traceback_t *tb = KV_STATE_VM(kv_emergency_traceback_obj);
        tb->base.type = &kv_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
    }
}

// Needs no memory, since it only points at shared constants. That is why it can also prepare the
// emergency and static records; fields left over from an earlier use are all overwritten.
void kv_obj_exception_initialize0(kv_obj_exception_t *o_exc, const kv_obj_type_t *type) {
    o_exc->base.type = type;
    o_exc->args = empty_args();
    o_exc->traceback = empty_traceback();
    o_exc->cause = KV_OBJ_NULL;
    o_exc->context = KV_OBJ_NULL;
    o_exc->suppress_context = false;
    o_exc->marked = false;
}

// Tries the heap, then the emergency record, then static storage, so an object is always returned
// once the argument check has passed. The two fallbacks are single records that are reset on each
// use, so they hold only the most recent exception built in them.
kv_obj_t kv_obj_exception_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, KV_OBJ_FUN_ARGS_MAX, false);
    kv_obj_exception_t *o = static_cast<kv_obj_exception_t *>(m_malloc_maybe(sizeof(kv_obj_exception_t)));
    bool rooted = true;
    if (o == nullptr) {
        o = KV_STATE_VM(kv_emergency_exception_obj);
        if (o == nullptr) {
            // Only when the heap could not even supply the emergency record
            // at start-up. Static storage is not scanned, so this one never
            // carries heap arguments.
            static kv_obj_exception_t last_resort;
            o = &last_resort;
            rooted = false;
        }
    }
    kv_obj_exception_initialize0(o, type_in);
    // The emergency record may take arguments because it is reachable from a root; a tuple held
    // only by the static record could be collected while still in use.
    if (n_args > 0 && rooted) {
        kv_obj_tuple_t *t =
            static_cast<kv_obj_tuple_t *>(m_malloc_maybe(sizeof(kv_obj_tuple_t) + n_args * sizeof(kv_obj_t)));
        // On failure the empty tuple set by the initialiser stays in place, so args is valid
        // either way.
        if (t != nullptr) {
            t->base.type = &kv_type_tuple;
            t->len = n_args;
            // The references must be copied, because the caller's array can be short-lived:
            // kv_obj_new_exception_arg1 passes the address of its own parameter.
            memcpy(t->items, args, n_args * sizeof(kv_obj_t));
            o->args = t;
        }
    }
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_exception(const kv_obj_type_t *exc_type) {
    return kv_obj_new_exception_args(exc_type, 0, nullptr);
}

kv_obj_t kv_obj_new_exception_arg1(const kv_obj_type_t *exc_type, kv_obj_t arg) {
    return kv_obj_new_exception_args(exc_type, 1, &arg);
}

kv_obj_t kv_obj_new_exception_args(const kv_obj_type_t *exc_type, size_t n_args, const kv_obj_t *args) {
    // Python subclasses are not accepted here, since the native constructor called next would
    // build a bare native record under their type.
    assert(is_native_exception_type(exc_type));
    return kv_obj_exception_make_new(exc_type, n_args, 0, args);
}

kv_obj_t kv_obj_new_exception_msg(const kv_obj_type_t *exc_type, kv_rom_error_text_t msg) {
    // A locked heap cannot supply the text buffer, so the message is given up before trying and
    // only the type is reported.
    if (msg.text == nullptr || gc_is_locked()) {
        return kv_obj_new_exception(exc_type);
    }
    // The text is decompressed into a heap buffer the string then owns.
    size_t size = decompress_length(msg);
    char *text = static_cast<char *>(m_malloc_maybe(size));
    // Losing the text must not lose the exception: this exit and the one below still return the
    // right type, with no arguments.
    if (text == nullptr) {
        return kv_obj_new_exception(exc_type);
    }
    decompress(msg, text);
    // The size counts the terminating NUL, the str length does not: a three-letter message has
    // size 4 and length 3.
    kv_obj_t arg = new_str_over(reinterpret_cast<const byte *>(text), size - 1);
    if (arg == KV_OBJ_NULL) {
        return kv_obj_new_exception(exc_type);
    }
    return kv_obj_new_exception_arg1(exc_type, arg);
}

kv_obj_t kv_obj_new_exception_msg_varg(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    kv_obj_t exc = kv_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

namespace {

// A sink over a heap buffer that grows when it can and otherwise cuts the
// text; it never raises. One byte is always kept for the NUL.
struct message_sink_t {
    byte *buf;
    // Capacity in bytes, including the one for the NUL. The sink keeps len at or below alloc - 1,
    // so alloc must start at 1 or more.
    size_t alloc;
    size_t len;
    // Goes false at the first failed growth and stays so, which avoids asking a full heap again
    // for every later piece.
    bool can_grow;
};

void message_sink_strn(void *data, const char *str, size_t len) {
    message_sink_t *sink = static_cast<message_sink_t *>(data);
    if (sink->len + len + 1 > sink->alloc && sink->can_grow) {
        // The 16 spare bytes save a reallocation for each short piece. With alloc 10, len 8 and 5
        // more bytes, 14 are needed and 30 are requested.
        size_t new_alloc = sink->len + len + 1 + 16;
        byte *grown = static_cast<byte *>(m_realloc_maybe(sink->buf, new_alloc, true));
        if (grown != nullptr) {
            sink->buf = grown;
            sink->alloc = new_alloc;
        } else {
            sink->can_grow = false;
        }
    }
    // If growth failed in that example, the room is 10 - 1 - 8 = 1 and one byte is kept. A cut
    // piece fills the room exactly, so later pieces add nothing and the message is an unbroken
    // prefix of the full text.
    size_t room = sink->alloc - 1 - sink->len;
    if (len > room) {
        len = room;
    }
    memcpy(sink->buf + sink->len, str, len);
    sink->len += len;
}

}  // namespace

kv_obj_t kv_obj_new_exception_msg_vlist(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, va_list args) {
    if (fmt.text == nullptr || gc_is_locked()) {
        return kv_obj_new_exception(exc_type);
    }
    // The str header is allocated before any formatting, so a failure here costs no work and
    // leaves no buffer behind.
    kv_obj_str_t *str = static_cast<kv_obj_str_t *>(m_malloc_maybe(sizeof(kv_obj_str_t)));
    if (str == nullptr) {
        return kv_obj_new_exception(exc_type);
    }
    size_t fmt_len = decompress_length(fmt) - 1;
    // The decompressed format's length is only a first guess at the result's size; the sink grows
    // the buffer when the arguments need more.
    message_sink_t sink = {static_cast<byte *>(m_malloc_maybe_without_collect(fmt_len + 1)), fmt_len + 1, 0, true};
    // Unlike a missing header, a missing buffer still gives the exception one argument, an empty
    // str.
    if (sink.buf == nullptr) {
        str->data = reinterpret_cast<const byte *>("");
        str->len = 0;
    } else {
        kv_print_t print = {&sink, message_sink_strn};
        kv_vcprintf(&print, fmt, args);
        // This byte is in bounds because the sink never lets len go past alloc - 1. Read the
        // buffer from the sink, as growing may have moved it.
        sink.buf[sink.len] = '\0';
        str->data = sink.buf;
        str->len = sink.len;
    }
    // The hash covers the final bytes, so it has to come after both branches have set data and
    // len.
    str->hash = qstr_compute_hash(str->data, str->len);
    str->base.type = &kv_type_str;
    return kv_obj_new_exception_arg1(exc_type, KV_OBJ_FROM_PTR(str));
}

// ---------------------------------------------------------------------------
// Classification.

bool kv_obj_is_exception_type(kv_obj_t self_in) {
    // Instances are rejected here; only type objects can go on to be inspected as types.
    if (!kv_obj_is_type(self_in, &kv_type_type)) {
        return false;
    }
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<const kv_obj_type_t>(self_in);
    if (is_native_exception_type(type)) {
        return true;
    }
    // A class defined in Python has a different constructor, so its ancestry is checked instead.
    return kv_obj_is_instance_type(type) && kv_obj_is_subclass_fast(self_in, KV_OBJ_FROM_PTR(&kv_type_BaseException));
}

bool kv_obj_is_exception_instance(kv_obj_t self_in) {
    // Must come before the type is read below: small integers and other immediate values have no
    // object header to follow.
    if (!kv_obj_is_obj(self_in) || self_in == KV_OBJ_NULL) {
        return false;
    }
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_base_t>(self_in)->type;
    return is_native_exception_type(type) || kv_obj_is_exception_type(KV_OBJ_FROM_PTR(type));
}

bool kv_obj_exception_match(kv_obj_t exc, kv_obj_t exc_type) {
    // Accepts an instance or a type as the first argument; an instance is replaced by its type.
    // The attribute handler passes a type directly.
    if (kv_obj_is_exception_instance(exc)) {
        exc = KV_OBJ_FROM_PTR(kv_obj_get_type(exc));
    }
    return exc == exc_type || kv_obj_is_subclass_fast(exc, exc_type);
}

kv_obj_exception_t *kv_obj_exception_get_native(kv_obj_t self_in) {
    // The result is the record to read or change, whichever kind of instance came in. For a Python
    // subclass, subobj[0] must already hold the native exception.
    const kv_obj_type_t *type = kv_obj_get_type(self_in);
    if (is_native_exception_type(type)) {
        return KV_OBJ_TO_PTR<kv_obj_exception_t>(self_in);
    }
    // A Python subclass instance keeps its native part in subobj[0].
    assert(kv_obj_is_exception_instance(self_in));
    return KV_OBJ_TO_PTR<kv_obj_exception_t>(KV_OBJ_TO_PTR<kv_obj_instance_t>(self_in)->subobj[0]);
}

kv_obj_t kv_obj_exception_get_value(kv_obj_t self_in) {
    kv_obj_exception_t *self = kv_obj_exception_get_native(self_in);
    // Gives the first argument alone, so (7, 8) yields 7, and None when there are no arguments.
    return self->args->len == 0 ? kv_const_none : self->args->items[0];
}

// ---------------------------------------------------------------------------
// Tracebacks.

void kv_obj_exception_clear_traceback(kv_obj_t self_in) {
    kv_obj_exception_t *self = kv_obj_exception_get_native(self_in);
    // Swaps the pointer instead of emptying the old traceback, so code that still holds that
    // object keeps its entries. The exception's arguments are left alone.
    self->traceback = empty_traceback();
    self->cause = KV_OBJ_NULL;
    self->context = KV_OBJ_NULL;
    self->suppress_context = false;
    self->marked = false;
}

void kv_obj_exception_add_traceback(kv_obj_t self_in, qstr file, size_t line, qstr block) {
    kv_obj_exception_t *self = kv_obj_exception_get_native(self_in);
    kv_obj_traceback_t *tb = self->traceback;
    // The shared empty traceback is constant and must not be appended to, so the first entry gives
    // the exception a writable one.
    if (tb == &kv_const_empty_traceback_obj) {
        tb = static_cast<kv_obj_traceback_t *>(m_malloc_maybe(sizeof(kv_obj_traceback_t)));
        if (tb == nullptr) {
            // There is one emergency traceback for all exceptions. The reset below drops whatever
            // entries it held for an earlier user.
            tb = KV_STATE_VM(kv_emergency_traceback_obj);
            if (tb == nullptr) {
                return;
            }
        }
        tb->base.type = &kv_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    // Null data means a new traceback, or one whose first allocation failed on an earlier call;
    // the latter gets another try here.
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe_without_collect(TRACEBACK_ENTRY_WORDS * sizeof(size_t)));
        if (tb->data == nullptr) {
            return;
        }
        tb->alloc = TRACEBACK_ENTRY_WORDS;
        // True when three more words do not fit. With len 0 and alloc 3 the entry fits; with len 3
        // and alloc 3, 5 >= 3 holds and the block grows to 6.
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        if (tb->alloc > TRACEBACK_MAX_WORDS) {
            return;
        }
        size_t new_alloc = tb->alloc + TRACEBACK_ENTRY_WORDS;
        size_t *data = static_cast<size_t *>(m_realloc_maybe(tb->data, new_alloc * sizeof(size_t), true));
        // The old block stays valid when growing fails, so earlier entries survive and only this
        // one is dropped. That is why tb->data is assigned after the check.
        if (data == nullptr) {
            return;
        }
        tb->data = data;
        tb->alloc = static_cast<uint16_t>(new_alloc);
    }
    size_t *entry = tb->data + tb->len;
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len += TRACEBACK_ENTRY_WORDS;
}

// The count is in words, not entries: two entries give 6. The pointer leads into the live block,
// which may move when another entry is added, and is null when nothing was stored.
void kv_obj_exception_get_traceback(kv_obj_t self_in, size_t *n, size_t **values) {
    kv_obj_exception_t *self = kv_obj_exception_get_native(self_in);
    *n = self->traceback->len;
    *values = self->traceback->data;
}

// ---------------------------------------------------------------------------
// Printing and attributes.

void kv_obj_exception_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    const kv_obj_exception_t *o = KV_OBJ_TO_PTR<kv_obj_exception_t>(o_in);
    bool is_subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    // The flag has to be masked off, or no case below would match. When it is set, the type name
    // is left out of the output.
    kv_print_kind_t k = static_cast<kv_print_kind_t>(kind & ~PRINT_EXC_SUBCLASS);
    switch (k) {
        case PRINT_EXC:
            if (!is_subclass) {
                kv_printf(print, "%q", (qstr)o->base.type->name);
            }
            kv_print_str(print, ": ");
            print_message(print, o);
            break;
        case PRINT_STR:
            print_message(print, o);
            break;
        case PRINT_REPR:
            if (!is_subclass) {
                kv_printf(print, "%q", (qstr)o->base.type->name);
            }
            // The tuple's own repr supplies the parentheses, so a ValueError with arguments 'a'
            // and 1 prints as ValueError('a', 1).
            kv_obj_print_helper(print, KV_OBJ_FROM_PTR(o->args), PRINT_REPR);
            break;
        default:
            kv_obj_print_helper(print, KV_OBJ_FROM_PTR(o->args), PRINT_REPR);
            break;
    }
}

void kv_obj_exception_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    kv_obj_exception_t *self = KV_OBJ_TO_PTR<kv_obj_exception_t>(self_in);
    // A null dest[0] asks for a load, whose result goes back in the same slot; anything else means
    // a store or delete, with the new value in dest[1].
    if (dest[0] != KV_OBJ_NULL) {
        exception_store_attr(self, attr, dest);
        return;
    }
    switch (attr) {
        case KV_QSTR_args:
            dest[0] = KV_OBJ_FROM_PTR(self->args);
            return;
        case KV_QSTR___cause__:
            dest[0] = chain_or_none(self->cause);
            return;
        case KV_QSTR___context__:
            dest[0] = chain_or_none(self->context);
            return;
        case KV_QSTR___suppress_context__:
            dest[0] = kv_obj_new_bool(self->suppress_context);
            return;
        case KV_QSTR___traceback__:
            // The empty marker is shown as None, matching the store side, where None brings the
            // marker back.
            dest[0] =
                self->traceback == &kv_const_empty_traceback_obj ? kv_const_none : KV_OBJ_FROM_PTR(self->traceback);
            return;
        default:
            break;
    }
    kv_obj_t type = KV_OBJ_FROM_PTR(self->base.type);
    // Matching goes through the type, so subclasses of StopIteration have value too; on other
    // exceptions the name falls through.
    if (attr == KV_QSTR_value && kv_obj_exception_match(type, KV_OBJ_FROM_PTR(&kv_type_StopIteration))) {
        dest[0] = arg_or_none(self, 0);
        return;
    }
    if (kv_obj_exception_match(type, KV_OBJ_FROM_PTR(&kv_type_OSError))) {
        size_t n = self->args->len;
        switch (attr) {
            case KV_QSTR_errno:
                dest[0] = arg_or_none(self, 0);
                return;
            case KV_QSTR_strerror:
                // An explicit second argument wins. With only an error number the text is looked
                // up, and is None if the number has none.
                if (n >= 2) {
                    dest[0] = self->args->items[1];
                } else if (n == 1) {
                    char buf[32];
                    const char *text = kv_common_errno_to_str(self->args->items[0], buf, sizeof(buf));
                    dest[0] = text == nullptr ? kv_const_none : kv_obj_new_str(text, strlen(text));
                } else {
                    dest[0] = kv_const_none;
                }
                return;
            case KV_QSTR_filename:
                dest[0] = n > 2 ? self->args->items[2] : kv_const_none;
                return;
            case KV_QSTR_filename2:
                // Position 3 is skipped, following Python's argument order of errno, strerror,
                // filename, winerror, filename2. Arguments (2, 'm', 'a', None, 'b') give filename
                // 'a' and filename2 'b'.
                dest[0] = n > 4 ? self->args->items[4] : kv_const_none;
                return;
            default:
                break;
        }
    }
    dest[1] = KV_OBJ_SENTINEL;  // continue with the type's own table
}

// ---------------------------------------------------------------------------
// The exception tree.

// The name's qstr is spelled out so that the build's scan of the sources
// sees it.
#define KV_DEFINE_EXCEPTION(name, name_qstr, base_name)                                                                \
    KV_DEFINE_CONST_OBJ_TYPE(kv_type_##name, name_qstr, KV_TYPE_FLAG_NONE, make_new, kv_obj_exception_make_new, print, \
                             kv_obj_exception_print, attr, kv_obj_exception_attr, parent, &kv_type_##base_name)

// Written without the macro because the root has no parent to name. Its constructor is the one
// is_native_exception_type looks for.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_BaseException, KV_QSTR_BaseException, KV_TYPE_FLAG_NONE, make_new,
                         kv_obj_exception_make_new, print, kv_obj_exception_print, attr, kv_obj_exception_attr);

// This type and the next three derive straight from BaseException, so a handler for Exception does
// not catch them.
KV_DEFINE_EXCEPTION(SystemExit, KV_QSTR_SystemExit, BaseException);
KV_DEFINE_EXCEPTION(KeyboardInterrupt, KV_QSTR_KeyboardInterrupt, BaseException);
KV_DEFINE_EXCEPTION(GeneratorExit, KV_QSTR_GeneratorExit, BaseException);
KV_DEFINE_EXCEPTION(ReloadException, KV_QSTR_ReloadException, BaseException);
KV_DEFINE_EXCEPTION(Exception, KV_QSTR_Exception, BaseException);

KV_DEFINE_EXCEPTION(ArithmeticError, KV_QSTR_ArithmeticError, Exception);
KV_DEFINE_EXCEPTION(AssertionError, KV_QSTR_AssertionError, Exception);
KV_DEFINE_EXCEPTION(AttributeError, KV_QSTR_AttributeError, Exception);
KV_DEFINE_EXCEPTION(EOFError, KV_QSTR_EOFError, Exception);
KV_DEFINE_EXCEPTION(ImportError, KV_QSTR_ImportError, Exception);
KV_DEFINE_EXCEPTION(LookupError, KV_QSTR_LookupError, Exception);
KV_DEFINE_EXCEPTION(MemoryError, KV_QSTR_MemoryError, Exception);
KV_DEFINE_EXCEPTION(NameError, KV_QSTR_NameError, Exception);
// The print and attribute code above refers to this type by address for its errno handling.
KV_DEFINE_EXCEPTION(OSError, KV_QSTR_OSError, Exception);
KV_DEFINE_EXCEPTION(RuntimeError, KV_QSTR_RuntimeError, Exception);
KV_DEFINE_EXCEPTION(StopAsyncIteration, KV_QSTR_StopAsyncIteration, Exception);
KV_DEFINE_EXCEPTION(StopIteration, KV_QSTR_StopIteration, Exception);
KV_DEFINE_EXCEPTION(SyntaxError, KV_QSTR_SyntaxError, Exception);
KV_DEFINE_EXCEPTION(TypeError, KV_QSTR_TypeError, Exception);
KV_DEFINE_EXCEPTION(ValueError, KV_QSTR_ValueError, Exception);
KV_DEFINE_EXCEPTION(Warning, KV_QSTR_Warning, Exception);

KV_DEFINE_EXCEPTION(OverflowError, KV_QSTR_OverflowError, ArithmeticError);
KV_DEFINE_EXCEPTION(ZeroDivisionError, KV_QSTR_ZeroDivisionError, ArithmeticError);
// Matching follows the parent links, so a handler for LookupError catches both this type and
// KeyError.
KV_DEFINE_EXCEPTION(IndexError, KV_QSTR_IndexError, LookupError);
KV_DEFINE_EXCEPTION(KeyError, KV_QSTR_KeyError, LookupError);
KV_DEFINE_EXCEPTION(ConnectionError, KV_QSTR_ConnectionError, OSError);
KV_DEFINE_EXCEPTION(TimeoutError, KV_QSTR_TimeoutError, OSError);
// Sits two levels below OSError, so it still gets errno, strerror and the filename attributes,
// which are granted by ancestry.
KV_DEFINE_EXCEPTION(BrokenPipeError, KV_QSTR_BrokenPipeError, ConnectionError);
KV_DEFINE_EXCEPTION(NotImplementedError, KV_QSTR_NotImplementedError, RuntimeError);
KV_DEFINE_EXCEPTION(IndentationError, KV_QSTR_IndentationError, SyntaxError);
KV_DEFINE_EXCEPTION(UnicodeError, KV_QSTR_UnicodeError, ValueError);
KV_DEFINE_EXCEPTION(FutureWarning, KV_QSTR_FutureWarning, Warning);
