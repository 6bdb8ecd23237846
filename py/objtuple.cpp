// tuple: an immutable array of object words stored inline. Named tuples
// and attribute tuples share this implementation through the getiter slot.
#include "py/runtime.h"

// Builds tuples as single blocks and serves their printing, hashing, comparison, indexing and
// iteration. Construction, concatenation, repetition and slicing go through kv_obj_new_tuple,
// which hands out this one static object for length zero. As that object is shared and constant,
// no code may write to it or free it, and callers can recognise it by its address. Results are
// plain tuples even when an operand is only tuple-compatible. An operation that is not supported
// is answered with KV_OBJ_NULL.
const kv_obj_tuple_t kv_const_empty_tuple_obj = {{&kv_type_tuple}, 0};

static inline kv_obj_tuple_t *as_tuple(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_tuple_t>(o);
}

// Pass null for items to get a zeroed tuple for the caller to fill, as the add and multiply cases
// do. With n of 0 the result is the shared empty tuple, so a caller that fills must allow for it.
kv_obj_t kv_obj_new_tuple(size_t n, const kv_obj_t *items) {
    if (n == 0) {
        return kv_const_empty_tuple;
    }
    // kv_array_bytes saturates, so an impossible length fails as MemoryError
    // instead of wrapping to a small block.
    kv_obj_tuple_t *o = m_new_obj_var<kv_obj_tuple_t, kv_obj_t>(n);
    o->base.type = &kv_type_tuple;
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(kv_obj_t));
    } else {
        memset(o->items, 0, n * sizeof(kv_obj_t));
    }
    return KV_OBJ_FROM_PTR(o);
}

void kv_obj_tuple_get(kv_obj_t self_in, size_t *len, kv_obj_t **items) {
    kv_obj_tuple_t *self = as_tuple(self_in);
    *len = self->len;
    *items = self->items;
}

void kv_obj_tuple_del(kv_obj_t self_in) {
    if (self_in != kv_const_empty_tuple) {
        m_free(as_tuple(self_in));
    }
}

static kv_obj_t tuple_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return kv_const_empty_tuple;
    }
    kv_obj_t arg = args[0];
    // A plain tuple can be returned as is because it is immutable. A tuple-compatible object is
    // copied below, so that the result has exactly the type tuple.
    if (kv_obj_is_type(arg, &kv_type_tuple)) {
        return arg;
    }
    if (kv_obj_is_type(arg, &kv_type_list) || kv_obj_is_tuple_compatible(arg)) {
        size_t n;
        kv_obj_t *items;
        kv_obj_get_array(arg, &n, &items);
        return kv_obj_new_tuple(n, items);
    }
    // The length of a general iterable is not known, so items gather in a buffer that doubles when
    // full: nine items take it from 4 to 8 to 16 words. The tuple is then an exact-size copy and
    // the buffer is freed.
    size_t alloc = 4, len = 0;
    kv_obj_t *items = m_new<kv_obj_t>(alloc);
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(arg, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        if (len >= alloc) {
            items = m_renew<kv_obj_t>(items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    kv_obj_t t = kv_obj_new_tuple(len, items);
    m_free(items);
    return t;
}

static void tuple_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    kv_obj_tuple_t *o = as_tuple(o_in);
    const char *sep = ", ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // For PRINT_JSON the caller must pass a kv_print_ext_t, as the separator is a field of
        // that larger type.
        sep = reinterpret_cast<const kv_print_ext_t *>(print)->item_separator;
    } else {
        // Items print in repr form even under str(), so str(('a',)) keeps the quotes.
        kind = PRINT_REPR;
    }
    print->print_strn(print->data, json ? "[" : "(", 1);
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            kv_print_str(print, sep);
        }
        kv_obj_print_helper(print, o->items[i], kind);
    }
    // A single item needs the comma, since (1) is just a parenthesised 1 in Python.
    if (!json && o->len == 1) {
        print->print_strn(print->data, ",", 1);
    }
    print->print_strn(print->data, json ? "]" : ")", 1);
}

// The hash mixes the items' hashes in order, so that permutations of the
// same items (grid coordinates, say) land in different slots.
kv_int_t kv_obj_tuple_hash(kv_obj_t self_in) {
    kv_obj_tuple_t *self = as_tuple(self_in);
    kv_uint_t h = 0x345678;
    for (size_t i = 0; i < self->len; i++) {
        kv_obj_t x = self->items[i];
        kv_uint_t hi;
        if (kv_obj_is_small_int(x)) {
            hi = (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(x);
        } else if (kv_obj_is_qstr(x)) {
            hi = qstr_hash(KV_OBJ_QSTR_VALUE(x));
        } else {
            hi = (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(kv_unary_op(KV_UNARY_OP_HASH, x));
        }
        // Multiplying after each xor makes an item's position count. The arithmetic is unsigned,
        // so overflow wraps.
        h = (h ^ hi) * 1000003u;
    }
    h ^= self->len;
    // Shifting left and back drops the top two bits and extends the next one as the sign, so that
    // the value fits a small int. The empty tuple gives 0x345678 unchanged.
    return (kv_int_t)(h << 2) >> 2;
}

kv_obj_t kv_obj_tuple_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_obj_tuple_t *self = as_tuple(self_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(self->len != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(self->len);
        case KV_UNARY_OP_HASH:
            return KV_OBJ_NEW_SMALL_INT(kv_obj_tuple_hash(self_in));
        default:
            return KV_OBJ_NULL;
    }
}

kv_obj_t kv_obj_tuple_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    kv_obj_tuple_t *o = as_tuple(lhs);
    switch (op) {
        case KV_BINARY_OP_ADD:
        case KV_BINARY_OP_INPLACE_ADD: {
            if (!kv_obj_is_tuple_compatible(rhs)) {
                return KV_OBJ_NULL;
            }
            kv_obj_tuple_t *p = as_tuple(rhs);
            kv_obj_t t = kv_obj_new_tuple(o->len + p->len, nullptr);
            // The shared empty tuple must not reach the writes below.
            if (t == kv_const_empty_tuple) {
                return t;
            }
            memcpy(as_tuple(t)->items, o->items, o->len * sizeof(kv_obj_t));
            memcpy(as_tuple(t)->items + o->len, p->items, p->len * sizeof(kv_obj_t));
            return t;
        }
        case KV_BINARY_OP_MULTIPLY:
        case KV_BINARY_OP_INPLACE_MULTIPLY: {
            kv_int_t n;
            if (!kv_obj_get_int_maybe(rhs, &n)) {
                return KV_OBJ_NULL;
            }
            // Handling a length of 0 here, along with counts of zero or less, keeps the shared
            // empty tuple away from the writing step below.
            if (n <= 0 || o->len == 0) {
                return kv_const_empty_tuple;
            }
            size_t total = kv_seq_multiply_len(o->len, n);
            kv_seq_multiply_len(total, sizeof(kv_obj_t));
            kv_obj_t t = kv_obj_new_tuple(total, nullptr);
            kv_seq_multiply(o->items, sizeof(kv_obj_t), o->len, n, as_tuple(t)->items);
            return t;
        }
        case KV_BINARY_OP_EQUAL:
        case KV_BINARY_OP_LESS:
        case KV_BINARY_OP_LESS_EQUAL:
        case KV_BINARY_OP_MORE:
        case KV_BINARY_OP_MORE_EQUAL: {
            if (!kv_obj_is_tuple_compatible(rhs)) {
                // Equality with another kind of object is a definite False, while an ordering is
                // left as unsupported.
                return op == KV_BINARY_OP_EQUAL ? kv_const_false : KV_OBJ_NULL;
            }
            kv_obj_tuple_t *p = as_tuple(rhs);
            return kv_obj_new_bool(kv_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
        }
        case KV_BINARY_OP_CONTAINS:
            return kv_obj_new_bool(kv_seq_contains_obj(o->items, o->len, rhs));
        default:
            return KV_OBJ_NULL;
    }
}

kv_obj_t kv_obj_tuple_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    if (value != KV_OBJ_SENTINEL) {
        return KV_OBJ_NULL;
    }
    kv_obj_tuple_t *self = as_tuple(self_in);
    if (kv_obj_is_small_int(index)) {
        kv_int_t i = KV_OBJ_SMALL_INT_VALUE(index);
        if (i < 0) {
            i += self->len;
        }
        // One unsigned comparison covers both ends. With three items, -1 becomes 2 and is
        // returned, while -4 becomes -1, a huge unsigned value, and goes on to kv_get_index with
        // the original index.
        if ((kv_uint_t)i < self->len) {
            return self->items[i];
        }
    }
    if (kv_obj_is_type(index, &kv_type_slice)) {
        kv_bound_slice_t b;
        if (!kv_seq_get_fast_slice_indexes(self->len, index, &b)) {
            kv_raise_NotImplementedError(KV_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        return kv_obj_new_tuple(b.stop - b.start, self->items + b.start);
    }
    size_t i = kv_get_index(kv_obj_get_type(self_in), self->len, index, false);
    return self->items[i];
}

static kv_obj_t tuple_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_obj_tuple_t *t = as_tuple(it->obj);
    // cur stops at len, so an exhausted iterator keeps answering null.
    if (it->cur < t->len) {
        return t->items[it->cur++];
    }
    return KV_OBJ_NULL;
}

kv_obj_t kv_obj_tuple_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside the caller's buffer when there is one, so that buffer must
    // outlive the iteration. Without a buffer the iterator is allocated.
    kv_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                                                      : static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(*it)));
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = tuple_it_iternext;
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

static kv_obj_t tuple_count(kv_obj_t self_in, kv_obj_t value) {
    kv_obj_tuple_t *self = as_tuple(self_in);
    return kv_seq_count_obj(self->items, self->len, value);
}

static kv_obj_t tuple_index(size_t n_args, const kv_obj_t *args) {
    kv_obj_tuple_t *self = as_tuple(args[0]);
    return kv_seq_index_obj(self->items, self->len, n_args, args);
}

static KV_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);
// Takes two to four arguments: the tuple, the value and an optional start and stop.
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const kv_rom_map_elem_t tuple_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_count), KV_ROM_PTR(&tuple_count_obj)},
    {KV_ROM_QSTR(KV_QSTR_index), KV_ROM_PTR(&tuple_index_obj)},
};
KV_DEFINE_CONST_DICT(kv_tuple_locals_dict, tuple_locals_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_tuple, KV_QSTR_tuple,
                         KV_TYPE_FLAG_JSON_PRINTABLE | KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new, tuple_make_new,
                         print, tuple_print, unary_op, kv_obj_tuple_unary_op, binary_op, kv_obj_tuple_binary_op, subscr,
                         kv_obj_tuple_subscr, getiter, kv_obj_tuple_getiter, locals_dict, &kv_tuple_locals_dict);
