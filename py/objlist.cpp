// list: a growable array of object words. Slots from len to alloc - 1 are
// kept zero so that the collector never sees stale objects.
#include "py/runtime.h"

static inline kv_obj_list_t *as_list(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_list_t>(o);
}

static void list_init(kv_obj_list_t *o, size_t n) {
    o->base.type = &kv_type_list;
    o->alloc = n < 4 ? 4 : n;
    o->len = n;
    o->items = m_new<kv_obj_t>(o->alloc);  // zeroed, as every heap block is
}

static kv_obj_list_t *list_new(size_t n) {
    kv_obj_list_t *o = static_cast<kv_obj_list_t *>(m_malloc(sizeof(kv_obj_list_t)));
    list_init(o, n);
    return o;
}

// A null items asks for n zero slots that the caller fills later. Otherwise the words are copied,
// so the new list shares the objects with the source but not the array.
kv_obj_t kv_obj_new_list(size_t n, const kv_obj_t *items) {
    kv_obj_list_t *o = list_new(n);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(kv_obj_t));
    } else {
        memset(o->items, 0, n * sizeof(kv_obj_t));
    }
    return KV_OBJ_FROM_PTR(o);
}

// Resizes the slot array to exactly alloc slots, zeroing new ones.
static void list_realloc(kv_obj_list_t *self, size_t alloc) {
    // m_renew may move the block, so pointers into the old array are dead after this. self->alloc
    // still holds the old capacity and must be updated last, since the clearing starts there:
    // going from 8 to 13 clears slots 8 to 12.
    self->items = m_renew<kv_obj_t>(self->items, alloc);
    if (alloc > self->alloc) {
        memset(self->items + self->alloc, 0, (alloc - self->alloc) * sizeof(kv_obj_t));
    }
    self->alloc = alloc;
}

// Hands out the list's own array, not a copy. The pointer holds only until the next call that
// resizes the list.
void kv_obj_list_get(kv_obj_t self_in, size_t *len, kv_obj_t **items) {
    kv_obj_list_t *self = as_list(self_in);
    *len = self->len;
    *items = self->items;
}

void kv_obj_list_set_len(kv_obj_t self_in, size_t len) {
    as_list(self_in)->len = len;
}

kv_obj_t kv_obj_list_append(kv_obj_t self_in, kv_obj_t arg) {
    kv_obj_list_t *self = as_list(self_in);
    if (KV_UNLIKELY(self->len >= self->alloc)) {
        // Doubling keeps repeated appends cheap: a list with 4 slots goes to 8 on the fifth append
        // and to 16 on the ninth. It needs a capacity above zero, which holds because pop halves
        // only above 4 and so never goes below 2.
        list_realloc(self, self->alloc * 2);
    }
    self->items[self->len++] = arg;
    return kv_const_none;
}

static void list_extend_from_array(kv_obj_list_t *self, const kv_obj_t *items, size_t n) {
    if (self->len + n > self->alloc) {
        // The test must come before the call, while self->items is still the old address.
        // Afterwards the block that items points into may be gone, so the pointer is taken again.
        bool own = items == self->items;  // extending a list with itself
        // Grows to the exact need plus 4 spare slots, so a few appends can follow without another
        // move: 6 items and 3 more with alloc 8 gives 13.
        list_realloc(self, self->len + n + 4);
        if (own) {
            items = self->items;
        }
    }
    // n was read before len changes, so a list extended by itself gains just its original items:
    // [1, 2] becomes [1, 2, 1, 2].
    memmove(self->items + self->len, items, n * sizeof(kv_obj_t));
    self->len += n;
}

// Lists and tuples give their array and length at once, so the target grows at most one time.
// Anything else is iterated and appended item by item; if the iterator raises, the items added so
// far stay in the list.
static kv_obj_t list_extend(kv_obj_t self_in, kv_obj_t arg_in) {
    kv_obj_list_t *self = as_list(self_in);
    if (kv_obj_is_type(arg_in, &kv_type_list) || kv_obj_is_tuple_compatible(arg_in)) {
        size_t n;
        kv_obj_t *items;
        kv_obj_get_array(arg_in, &n, &items);
        list_extend_from_array(self, items, n);
    } else {
        // The stack buffer lets kv_getiter build a small iterator without a heap allocation. It
        // lives only for this block, so iter must not be kept.
        kv_obj_iter_buf_t iter_buf;
        kv_obj_t iter = kv_getiter(arg_in, &iter_buf);
        kv_obj_t item;
        while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
            kv_obj_list_append(self_in, item);
        }
    }
    return kv_const_none;
}

// index must be below len. Nothing is checked here; list_pop and list_subscr resolve the index
// first.
kv_obj_t kv_obj_list_pop(kv_obj_t self_in, size_t index) {
    kv_obj_list_t *self = as_list(self_in);
    kv_obj_t ret = self->items[index];
    self->len--;
    // len has already been reduced, so len - index is the number of items behind the gap: popping
    // index 1 of 5 moves 3. The slot left over at the end is then cleared to keep the spare part
    // zero.
    memmove(self->items + index, self->items + index + 1, (self->len - index) * sizeof(kv_obj_t));
    self->items[self->len] = KV_OBJ_NULL;
    // Halves the array once less than half is in use: with alloc 16 this happens when len drops to
    // 7, leaving one free slot of 8. The items fit for odd sizes too, as alloc 5 with len 2 gives
    // 2 slots.
    if (self->alloc > 4 && 2 * self->len < self->alloc) {
        self->items = m_renew<kv_obj_t>(self->items, self->alloc / 2);
        self->alloc /= 2;
    }
    return ret;
}

// An index beyond the end is clamped, so the call then appends. Appending a null first makes room
// and may move the array, which is why self->items is read only afterwards. Inserting at 1 in [a,
// b, c] then moves b and c up one slot.
void kv_obj_list_insert(kv_obj_t self_in, size_t index, kv_obj_t value) {
    kv_obj_list_t *self = as_list(self_in);
    if (index > self->len) {
        index = self->len;
    }
    kv_obj_list_append(self_in, KV_OBJ_NULL);
    memmove(self->items + index + 1, self->items + index, (self->len - 1 - index) * sizeof(kv_obj_t));
    self->items[index] = value;
}

void kv_obj_list_store(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    kv_obj_list_t *self = as_list(self_in);
    // The index is resolved against the current length first, because the store itself has no
    // range check.
    size_t i = kv_get_index(&kv_type_list, self->len, index, false);
    self->items[i] = value;
}

// ---------------------------------------------------------------------------
// Type slots.

static kv_obj_t list_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    if (n_args == 1) {
        list_extend(list, args[0]);
    }
    return list;
}

static void list_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    kv_obj_list_t *o = as_list(o_in);
    const char *sep = ", ";
    // For JSON, print must be the kv_print_ext_t that carries the separator; the cast is valid
    // only then. Any other kind turns into repr, so strings inside a list are quoted even when the
    // list is printed as plain text.
    if (kind == PRINT_JSON) {
        sep = reinterpret_cast<const kv_print_ext_t *>(print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    print->print_strn(print->data, "[", 1);
    // len is read again on each step because printing an item can run code that changes the list.
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            kv_print_str(print, sep);
        }
        kv_obj_print_helper(print, o->items[i], kind);
    }
    print->print_strn(print->data, "]", 1);
}

static kv_obj_t list_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_obj_list_t *self = as_list(self_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(self->len != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(self->len);
        // A null result tells the caller that the operator is not handled here.
        default:
            return KV_OBJ_NULL;
    }
}

static kv_obj_t list_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    kv_obj_list_t *o = as_list(lhs);
    switch (op) {
        case KV_BINARY_OP_ADD: {
            if (!kv_obj_is_type(rhs, &kv_type_list)) {
                return KV_OBJ_NULL;
            }
            kv_obj_list_t *p = as_list(rhs);
            kv_obj_list_t *s = list_new(o->len + p->len);
            memcpy(s->items, o->items, o->len * sizeof(kv_obj_t));
            memcpy(s->items + o->len, p->items, p->len * sizeof(kv_obj_t));
            return KV_OBJ_FROM_PTR(s);
        }
        case KV_BINARY_OP_INPLACE_ADD:
            list_extend(lhs, rhs);
            return lhs;
        case KV_BINARY_OP_MULTIPLY:
        case KV_BINARY_OP_INPLACE_MULTIPLY: {
            kv_int_t n;
            if (!kv_obj_get_int_maybe(rhs, &n)) {
                return KV_OBJ_NULL;
            }
            if (n < 0) {
                n = 0;
            }
            size_t total = kv_seq_multiply_len(o->len, n);
            kv_seq_multiply_len(total, sizeof(kv_obj_t));
            kv_obj_list_t *s = list_new(total);
            kv_seq_multiply(o->items, sizeof(kv_obj_t), o->len, n, s->items);
            return KV_OBJ_FROM_PTR(s);
        }
        case KV_BINARY_OP_EQUAL:
        case KV_BINARY_OP_LESS:
        case KV_BINARY_OP_LESS_EQUAL:
        case KV_BINARY_OP_MORE:
        case KV_BINARY_OP_MORE_EQUAL: {
            if (!kv_obj_is_type(rhs, &kv_type_list)) {
                return op == KV_BINARY_OP_EQUAL ? kv_const_false : KV_OBJ_NULL;
            }
            kv_obj_list_t *p = as_list(rhs);
            return kv_obj_new_bool(kv_seq_cmp_live(op, &o->items, &o->len, &p->items, &p->len));
        }
        case KV_BINARY_OP_CONTAINS:
            // items and len are read again on every step: an __eq__ may
            // change the list (and move its storage) while we walk it.
            for (size_t i = 0; i < o->len; i++) {
                if (o->items[i] == rhs || kv_obj_equal(o->items[i], rhs)) {
                    return kv_const_true;
                }
            }
            return kv_const_false;
        default:
            return KV_OBJ_NULL;
    }
}

// Items of an assigned slice value; other iterables are collected first,
// and the list itself is copied so that growing it cannot move them.
static void slice_value_items(kv_obj_t self_in, kv_obj_t value, size_t *n, kv_obj_t **items) {
    if (value == self_in) {
        value = kv_obj_new_list(as_list(self_in)->len, as_list(self_in)->items);
    } else if (kv_obj_is_type(value, &kv_type_list)) {
        *n = as_list(value)->len;
        *items = as_list(value)->items;
        // Another list lends its array without a copy, since only the target list is resized
        // afterwards.
        return;
    } else if (!kv_obj_is_tuple_compatible(value)) {
        kv_obj_t l = kv_obj_new_list(0, nullptr);
        list_extend(l, value);
        value = l;
    }
    kv_obj_get_array(value, n, items);
}

// One entry point serves three operations, told apart by value: KV_OBJ_SENTINEL loads, KV_OBJ_NULL
// deletes, and anything else is stored.
static kv_obj_t list_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    kv_obj_list_t *self = as_list(self_in);
    if (kv_obj_is_small_int(index)) {
        // Fast path for the common integer index.
        kv_int_t i = KV_OBJ_SMALL_INT_VALUE(index);
        if (i < 0) {
            i += self->len;
        }
        // The unsigned cast rejects negative values together with large ones. With len 3, index -1
        // becomes 2 and passes, while -5 becomes -2 and wraps far above len. Misses and deletions
        // leave this block and go on to kv_get_index below.
        if ((kv_uint_t)i < self->len) {
            if (value == KV_OBJ_SENTINEL) {
                return self->items[i];
            }
            if (value != KV_OBJ_NULL) {
                self->items[i] = value;
                return kv_const_none;
            }
        }
    }
    if (kv_obj_is_type(index, &kv_type_slice)) {
        kv_bound_slice_t b;
        bool fast = kv_seq_get_fast_slice_indexes(self->len, index, &b);
        if (value == KV_OBJ_SENTINEL) {
            if (fast) {
                // Reading copies the range into a new list, so later changes to one list do not
                // show in the other.
                return kv_obj_new_list(b.stop - b.start, self->items + b.start);
            }
            kv_obj_slice_indices(index, self->len, &b);
            return kv_seq_extract_slice(self->items, &b);
        }
        // Only slices that the fast call can describe by start and stop may be assigned or
        // deleted. The others can be read through kv_seq_extract_slice, but writing raises here
        // before the list is touched.
        if (!fast) {
            kv_raise_type(&kv_type_NotImplementedError);
        }
        // Deletion is handled as replacement by zero items: n stays 0 and items stays null, so the
        // first branch below closes the gap.
        size_t n = 0;
        kv_obj_t *items = nullptr;
        if (value != KV_OBJ_NULL) {
            slice_value_items(self_in, value, &n, &items);
        }
        size_t start = b.start, stop = b.stop;
        size_t old_n = stop - start;
        // The tail moves down and the slots it leaves are zeroed. With len 6, start 1, stop 4 and
        // one new item, old_n is 3, new_len is 4, and slots 4 and 5 are cleared. self->len is set
        // last because it bounds the clearing.
        if (n <= old_n) {
            kv_seq_replace_slice_no_grow(self->items, self->len, start, stop, items, n);
            size_t new_len = self->len - (old_n - n);
            memset(self->items + new_len, 0, (self->len - new_len) * sizeof(kv_obj_t));
            self->len = new_len;
        } else {
            // The array must have room before the tail moves up: replacing 1 item by 3 in a list
            // of 4 needs 6 slots. The move still needs the old len, so that is updated last.
            size_t new_len = self->len + (n - old_n);
            if (new_len > self->alloc) {
                list_realloc(self, new_len);
            }
            kv_seq_replace_slice_grow_inplace(self->items, self->len, start, stop, items, n, n - old_n);
            self->len = new_len;
        }
        return kv_const_none;
    }
    size_t i = kv_get_index(&kv_type_list, self->len, index, false);
    if (value == KV_OBJ_SENTINEL) {
        return self->items[i];
    }
    // Small integer indexes arrive here for deletion too, since the fast path leaves that case
    // alone.
    if (value == KV_OBJ_NULL) {
        kv_obj_list_pop(self_in, i);
    } else {
        self->items[i] = value;
    }
    return kv_const_none;
}

// Reads the list afresh on each step, so items appended during a loop are visited, and a list that
// shrinks to cur or below ends the loop. The end is not remembered: if the list grows later, the
// same iterator goes on from cur.
static kv_obj_t list_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_obj_list_t *list = as_list(it->obj);
    if (it->cur < list->len) {
        return list->items[it->cur++];
    }
    return KV_OBJ_NULL;
}

static kv_obj_t list_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                                                      : static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(*it)));
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = list_it_iternext;
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Methods.

static kv_obj_t list_clear(kv_obj_t self_in) {
    kv_obj_list_t *self = as_list(self_in);
    self->len = 0;
    self->items = m_renew<kv_obj_t>(self->items, 4);
    self->alloc = 4;
    // The four slots kept may still hold the old objects, so all of them are zeroed, not just new
    // ones.
    memset(self->items, 0, 4 * sizeof(kv_obj_t));
    return kv_const_none;
}

static kv_obj_t list_copy(kv_obj_t self_in) {
    kv_obj_list_t *self = as_list(self_in);
    return kv_obj_new_list(self->len, self->items);
}

static kv_obj_t list_count(kv_obj_t self_in, kv_obj_t value) {
    kv_obj_list_t *self = as_list(self_in);
    return kv_seq_count_live(&self->items, &self->len, value);
}

static kv_obj_t list_index(size_t n_args, const kv_obj_t *args) {
    kv_obj_list_t *self = as_list(args[0]);
    return kv_seq_index_live(&self->items, &self->len, n_args, args);
}

static kv_obj_t list_insert(kv_obj_t self_in, kv_obj_t idx, kv_obj_t value) {
    kv_obj_list_t *self = as_list(self_in);
    kv_int_t i = kv_obj_get_int(idx);
    // A negative position counts from the end and stops at 0: with len 3, -1 gives 2 and -9 gives
    // 0. One that is too large is left for kv_obj_list_insert to clamp.
    if (i < 0) {
        i += self->len;
        if (i < 0) {
            i = 0;
        }
    }
    kv_obj_list_insert(self_in, (size_t)i, value);
    return kv_const_none;
}

static kv_obj_t list_pop(size_t n_args, const kv_obj_t *args) {
    kv_obj_list_t *self = as_list(args[0]);
    // An empty list must be caught before len - 1, which would wrap around.
    if (self->len == 0) {
        kv_raise_IndexError(KV_ERROR_TEXT("pop from empty list"));
    }
    size_t i = self->len - 1;
    if (n_args == 2) {
        i = kv_get_index(&kv_type_list, self->len, args[1], false);
    }
    return kv_obj_list_pop(args[0], i);
}

kv_obj_t kv_obj_list_remove(kv_obj_t self_in, kv_obj_t value) {
    kv_obj_t args[2] = {self_in, value};
    kv_obj_list_t *self = as_list(self_in);
    size_t idx = KV_OBJ_SMALL_INT_VALUE(kv_seq_index_live(&self->items, &self->len, 2, args));
    if (idx < self->len) {  // an __eq__ may have shortened the list
        kv_obj_list_pop(self_in, idx);
    }
    return kv_const_none;
}

static kv_obj_t list_reverse(kv_obj_t self_in) {
    kv_obj_list_t *self = as_list(self_in);
    // j stays one past the next item on the right, which avoids a negative index on an empty list.
    // With five items it swaps 0 with 4 and 1 with 3, then stops because 2 + 1 < 3 is false.
    for (size_t i = 0, j = self->len; i + 1 < j; i++) {
        j--;
        kv_obj_t t = self->items[i];
        self->items[i] = self->items[j];
        self->items[j] = t;
    }
    return kv_const_none;
}

// ---------------------------------------------------------------------------
// Sort: quicksort, not stable. With a key function the keys are computed
// once per item into a parallel array, and the items follow their keys.

namespace {

bool obj_less(kv_obj_t a, kv_obj_t b);

// The shared prefix decides first, as unsigned bytes, and then the length, so "ab" comes before
// "abc". Lengths are explicit, so zero bytes inside a string are compared like others.
inline bool str_less(kv_obj_t a, kv_obj_t b) {
    if (a == b) {
        return false;
    }
    size_t la, lb;
    const byte *da = kv_obj_str_data_len(a, &la);
    const byte *db = kv_obj_str_data_len(b, &lb);
    int c = memcmp(da, db, la < lb ? la : lb);
    return c < 0 || (c == 0 && la < lb);
}

// Tuples compare at their first differing items; small integers and strings
// are decided here without the generic operators.
bool tuple_less(const kv_obj_tuple_t *a, const kv_obj_tuple_t *b) {
    size_t n = a->len < b->len ? a->len : b->len;
    for (size_t i = 0; i < n; i++) {
        kv_obj_t x = a->items[i], y = b->items[i];
        if (x == y) {
            continue;
        }
        if (kv_obj_is_small_int(x) && kv_obj_is_small_int(y)) {
            // Compares the object words directly, which relies on small integers being encoded so
            // that words and values have the same order.
            return (kv_int_t)x < (kv_int_t)y;
        }
        if (kv_obj_is_str(x) && kv_obj_is_str(y)) {
            if (kv_obj_str_equal(x, y)) {
                continue;
            }
            return str_less(x, y);
        }
        if (!kv_obj_equal(x, y)) {
            return obj_less(x, y);
        }
    }
    // All shared positions were equal, so the shorter tuple comes first: (1, 2) before (1, 2, 0).
    return a->len < b->len;
}

bool obj_less(kv_obj_t a, kv_obj_t b) {
    if (kv_obj_is_small_int(a) && kv_obj_is_small_int(b)) {
        return (kv_int_t)a < (kv_int_t)b;
    }
    if (kv_obj_is_str(a) && kv_obj_is_str(b)) {
        return str_less(a, b);
    }
    if (kv_obj_is_type(a, &kv_type_tuple) && kv_obj_is_type(b, &kv_type_tuple)) {
        return tuple_less(KV_OBJ_TO_PTR<kv_obj_tuple_t>(a), KV_OBJ_TO_PTR<kv_obj_tuple_t>(b));
    }
    // The generic operator can run script code, raise, or return something other than a bool,
    // which is then tested for truth.
    kv_obj_t r = kv_binary_op(KV_BINARY_OP_LESS, a, b);
    return r == kv_const_true || (r != kv_const_false && kv_obj_is_true(r));
}

// What all keys of a sort are, checked once so that the comparisons of the
// common cases need no type tests.
enum sort_kind_t { SORT_ANY, SORT_SMALL_INT, SORT_STR };

template <sort_kind_t KIND>
inline bool kind_less(kv_obj_t a, kv_obj_t b) {
    if constexpr (KIND == SORT_SMALL_INT) {
        return (kv_int_t)a < (kv_int_t)b;
    } else if constexpr (KIND == SORT_STR) {
        return str_less(a, b);
    } else {
        return obj_less(a, b);
    }
}

template <sort_kind_t KIND>
struct sorter_t {
    kv_obj_t *keys;   // what is compared
    kv_obj_t *items;  // moved with the keys, or null when the keys are the items
    bool reverse;

    // Descending order swaps the operands instead of negating the result. Equal keys thus give
    // false both ways, which the scanning loops depend on.
    bool before(kv_obj_t a, kv_obj_t b) const { return reverse ? kind_less<KIND>(b, a) : kind_less<KIND>(a, b); }
    void swap(size_t i, size_t j) const {
        kv_obj_t t = keys[i];
        keys[i] = keys[j];
        keys[j] = t;
        if (items) {
            t = items[i];
            items[i] = items[j];
            items[j] = t;
        }
    }

    // Holds one key, shifts the keys that belong after it up by one, and drops it into the gap: in
    // [2, 5, 3] the 3 is held, 5 moves up, and 3 lands in the middle. Both bounds are inclusive.
    void insertion(size_t lo, size_t hi) const {
        for (size_t p = lo + 1; p <= hi; p++) {
            kv_obj_t k = keys[p];
            kv_obj_t it = items ? items[p] : KV_OBJ_NULL;
            size_t q = p;
            while (q > lo && before(k, keys[q - 1])) {
                keys[q] = keys[q - 1];
                if (items) {
                    items[q] = items[q - 1];
                }
                q--;
            }
            keys[q] = k;
            if (items) {
                items[q] = it;
            }
        }
    }

    // Sorts [lo, hi] inclusive. The pivot is the last item of the range
    // after the median of three has been moved there, so ordered input does
    // not degrade. Recursion goes into the smaller part.
    void quicksort(size_t lo, size_t hi) const {
        while (lo < hi) {
            kv_cstack_check();
            // Ranges of up to ten items end here, so the partitioning below has at least eleven
            // and hi - 1 cannot fall below lo.
            if (hi - lo < 10) {
                insertion(lo, hi);
                return;
            }
            size_t mid = lo + (hi - lo) / 2;
            size_t m;
            // Finds the median with at most three comparisons. With 7, 2, 5 at lo, mid and hi, 7
            // is before neither of the others and 2 is before 5, so m is hi.
            if (before(keys[lo], keys[mid])) {
                m = before(keys[mid], keys[hi]) ? mid : (before(keys[lo], keys[hi]) ? hi : lo);
            } else {
                m = before(keys[lo], keys[hi]) ? lo : (before(keys[mid], keys[hi]) ? hi : mid);
            }
            swap(m, hi);
            kv_obj_t pivot = keys[hi];
            size_t i = lo, j = hi - 1;
            // Both scans stop on keys equal to the pivot, so a run of equal keys is split near the
            // middle. The bounds on i and j are needed as well: a script's comparison may be
            // inconsistent, and they keep the indexes inside the range.
            for (;;) {
                while (i < hi && before(keys[i], pivot)) {
                    i++;
                }
                while (j > i && before(pivot, keys[j])) {
                    j--;
                }
                if (i >= j) {
                    break;
                }
                swap(i, j);
                i++;
                j--;
            }
            swap(i, hi);
            // The recursive call gets at most half of the range and the loop takes the rest, so
            // 1000 items need fewer than 10 levels. i > lo is tested because i - 1 would wrap when
            // i is 0.
            if (i - lo < hi - i) {
                if (i > lo) {
                    quicksort(lo, i - 1);
                }
                lo = i + 1;
            } else {
                quicksort(i + 1, hi);
                if (i == lo) {
                    return;
                }
                hi = i - 1;
            }
        }
    }
};

}  // namespace

kv_obj_t kv_obj_list_sort(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_key, KV_ARG_KW_ONLY | KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_reverse, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[2];
    // pos_args[0] is the list, so parsing starts after it. vals follows the order of allowed: 0 is
    // key and 1 is reverse. This comes before the list is detached, so a bad argument leaves it
    // alone.
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed, vals);
    kv_obj_list_t *self = as_list(pos_args[0]);
    // With a key function even a single item goes on, so the key is still called for it and may
    // raise.
    if (self->len <= 1 && vals[0].u_obj == kv_const_none) {
        return kv_const_none;
    }
    // While sorting, the list is empty, so that a key or comparison that
    // changes it cannot touch the array being sorted.
    kv_obj_t *items = self->items;
    size_t len = self->len, alloc = self->alloc;
    // Four slots rather than none, because an append made by a callback doubles alloc, which would
    // get nowhere from 0.
    self->items = m_new0<kv_obj_t>(4);
    self->len = 0;
    self->alloc = 4;
    kv_obj_t *keys = nullptr;
    nlr_buf_t nlr;
    bool failed = false;
    // Catches an exception from the key function or a comparison, so that the list gets its array
    // back before nlr_jump passes the exception on.
    if (nlr_push(&nlr) == 0) {
        kv_obj_t *sort_keys = items;
        kv_obj_t *follow = nullptr;
        if (vals[0].u_obj != kv_const_none) {
            keys = m_new<kv_obj_t>(len);
            for (size_t i = 0; i < len; i++) {
                keys[i] = kv_call_function_1(vals[0].u_obj, items[i]);
            }
            sort_keys = keys;
            follow = items;
        }
        bool all_int = true, all_str = true;
        // Stops as soon as both kinds are ruled out. A single key of another kind sends the whole
        // sort to the generic comparison.
        for (size_t i = 0; i < len && (all_int || all_str); i++) {
            all_int = all_int && kv_obj_is_small_int(sort_keys[i]);
            all_str = all_str && kv_obj_is_str(sort_keys[i]);
        }
        bool reverse = vals[1].u_bool;
        // An empty list gets here when a key function was given, and len - 1 would wrap for it.
        if (len > 1) {
            if (all_int) {
                sorter_t<SORT_SMALL_INT>{sort_keys, follow, reverse}.quicksort(0, len - 1);
            } else if (all_str) {
                sorter_t<SORT_STR>{sort_keys, follow, reverse}.quicksort(0, len - 1);
            } else {
                sorter_t<SORT_ANY>{sort_keys, follow, reverse}.quicksort(0, len - 1);
            }
        }
        nlr_pop();
    } else {
        failed = true;
    }
    if (keys != nullptr) {
        m_free(keys);
    }
    // Must be read before len is restored: a callback that left items in the temporary list made
    // len nonzero. Those items are dropped when the old array comes back.
    bool modified = self->len != 0;
    self->items = items;
    self->len = len;
    self->alloc = alloc;
    // An exception from a callback takes precedence over the error for a modified list.
    if (failed) {
        nlr_jump(nlr.ret_val);
    }
    if (modified) {
        kv_raise_ValueError(KV_ERROR_TEXT("list modified during sort"));
    }
    return kv_const_none;
}

static KV_DEFINE_CONST_FUN_OBJ_2(list_append_obj, kv_obj_list_append);
static KV_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);
static KV_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static KV_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static KV_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, list_extend);
// The argument counts include the list itself: index takes a value and up to two bounds, and pop
// takes an optional index.
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
static KV_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, list_insert);
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);
static KV_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, kv_obj_list_remove);
static KV_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);
static KV_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, kv_obj_list_sort);

static const kv_rom_map_elem_t list_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_append), KV_ROM_PTR(&list_append_obj)},
    {KV_ROM_QSTR(KV_QSTR_clear), KV_ROM_PTR(&list_clear_obj)},
    {KV_ROM_QSTR(KV_QSTR_copy), KV_ROM_PTR(&list_copy_obj)},
    {KV_ROM_QSTR(KV_QSTR_count), KV_ROM_PTR(&list_count_obj)},
    {KV_ROM_QSTR(KV_QSTR_extend), KV_ROM_PTR(&list_extend_obj)},
    {KV_ROM_QSTR(KV_QSTR_index), KV_ROM_PTR(&list_index_obj)},
    {KV_ROM_QSTR(KV_QSTR_insert), KV_ROM_PTR(&list_insert_obj)},
    {KV_ROM_QSTR(KV_QSTR_pop), KV_ROM_PTR(&list_pop_obj)},
    {KV_ROM_QSTR(KV_QSTR_remove), KV_ROM_PTR(&list_remove_obj)},
    {KV_ROM_QSTR(KV_QSTR_reverse), KV_ROM_PTR(&list_reverse_obj)},
    {KV_ROM_QSTR(KV_QSTR_sort), KV_ROM_PTR(&list_sort_obj)},
};
KV_DEFINE_CONST_DICT(kv_list_locals_dict, list_locals_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_list, KV_QSTR_list,
                         KV_TYPE_FLAG_JSON_PRINTABLE | KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new, list_make_new,
                         print, list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr,
                         getiter, list_getiter, locals_dict, &kv_list_locals_dict);
