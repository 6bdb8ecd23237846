// set and frozenset on top of the set tables. Iteration and printing go in
// slot order.
#include "py/runtime.h"

// Implements set and frozenset on one structure, kv_obj_set_t, and lets the type pointer tell them
// apart where they differ. Operators arrive in set_binary_op, which accepts only sets on the
// right, while the named methods also take other iterables; both use the same helpers to add,
// remove, toggle and intersect. Looking up an item can run Python code, such as an __eq__, that
// changes the very set being walked. The loops over slots therefore read alloc and table again at
// each step.
static inline kv_obj_set_t *as_set(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_set_t>(o);
}

static inline bool is_set_or_frozenset(kv_obj_t o) {
    return kv_obj_is_type(o, &kv_type_set) || kv_obj_is_type(o, &kv_type_frozenset);
}

static kv_obj_set_t *set_new_of_type(const kv_obj_type_t *type, size_t n) {
    kv_obj_set_t *s = static_cast<kv_obj_set_t *>(m_malloc(sizeof(kv_obj_set_t)));
    s->base.type = type;
    kv_set_init(&s->set, n);
    return s;
}

// An equal item already present is kept and the new one dropped, so adding 1.0 to {1} leaves 1.
static inline void set_add(kv_obj_set_t *s, kv_obj_t item) {
    kv_set_lookup(&s->set, item, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static void set_add_iterable(kv_obj_set_t *s, kv_obj_t iterable) {
    // Sets are walked slot by slot, without an iterator. This also works when s and iterable are
    // the same set: each item is found already present, so the table does not grow during the
    // walk.
    if (is_set_or_frozenset(iterable)) {
        kv_set_t *o = &as_set(iterable)->set;
        for (size_t i = 0; i < o->alloc; i++) {
            if (kv_set_slot_is_filled(o, i)) {
                set_add(s, o->table[i]);
            }
        }
        return;
    }
    // The iterator may live in this buffer on the stack, so it must not outlast the function.
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(iterable, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        set_add(s, item);
    }
}

kv_obj_t kv_obj_new_set(size_t n_args, const kv_obj_t *items) {
    // n_args is only the starting size. Repeated items are dropped, so {1, 1, 2} ends with two.
    kv_obj_set_t *s = set_new_of_type(&kv_type_set, n_args);
    for (size_t i = 0; i < n_args; i++) {
        set_add(s, items[i]);
    }
    return KV_OBJ_FROM_PTR(s);
}

void kv_obj_set_store(kv_obj_t self_in, kv_obj_t item) {
    set_add(as_set(self_in), item);
}

// Length of an iterable when it has one cheaply, else 0.
static size_t len_hint(kv_obj_t o) {
    // The result is only used to choose table sizes. It may be too high, as for a list with
    // repeated items, or 0 for a generator; the table then has spare room or grows while it is
    // filled.
    if (is_set_or_frozenset(o)) {
        return as_set(o)->set.used;
    }
    if (kv_obj_is_type(o, &kv_type_list) || kv_obj_is_tuple_compatible(o)) {
        size_t n;
        kv_obj_t *items;
        kv_obj_get_array(o, &n, &items);
        return n;
    }
    return 0;
}

// A set sized for n items, so that filling it does not rehash step by step.
static kv_obj_set_t *set_new_sized(const kv_obj_type_t *type, size_t n) {
    // 0 is passed on as it is and not rounded up to a table size, so that an empty set does not
    // ask for slots.
    return set_new_of_type(type, n == 0 ? 0 : kv_map_next_size(n));
}

// A copy of self with room for extra more items.
static kv_obj_set_t *set_copy_grown(kv_obj_set_t *self, const kv_obj_type_t *type, size_t extra) {
    kv_obj_set_t *s = set_new_sized(type, self->set.used + extra);
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (kv_set_slot_is_filled(&self->set, i)) {
            // Items of one set are already distinct, which is what permits kv_set_add_absent here
            // in place of a lookup that compares.
            kv_set_add_absent(&s->set, self->set.table[i]);
        }
    }
    return s;
}

// Copies the table as a block with the same alloc, so each item keeps its slot, nothing is hashed
// again and no Python code runs. The items themselves are shared. Use set_copy_grown when items
// are about to be added, since this copy gets no extra room.
static kv_obj_set_t *set_copy_as(kv_obj_set_t *self, const kv_obj_type_t *type) {
    kv_obj_set_t *s = static_cast<kv_obj_set_t *>(m_malloc(sizeof(kv_obj_set_t)));
    s->base.type = type;
    s->set.alloc = self->set.alloc;
    s->set.used = self->set.used;
    s->set.table = nullptr;
    // A set without slots keeps a null table, and nothing is allocated for it.
    if (self->set.alloc) {
        size_t bytes = kv_set_table_bytes(self->set.alloc);
        s->set.table = static_cast<kv_obj_t *>(m_malloc(bytes));
        memcpy(s->set.table, self->set.table, bytes);
    }
    return s;
}

static kv_obj_t set_copy(kv_obj_t self_in) {
    kv_obj_set_t *self = as_set(self_in);
    return KV_OBJ_FROM_PTR(set_copy_as(self, self->base.type));
}

// A set or frozenset as is; anything else collected into a temporary set.
static kv_obj_set_t *as_set_arg(kv_obj_t other) {
    // The result may be the caller's own object, so it is for reading only. set_toggle_all also
    // needs the same pointer back to notice a set that is toggled with itself.
    if (is_set_or_frozenset(other)) {
        return as_set(other);
    }
    kv_obj_set_t *s = set_new_of_type(&kv_type_set, 0);
    set_add_iterable(s, other);
    return s;
}

static bool set_contains(kv_obj_set_t *s, kv_obj_t item) {
    return kv_set_lookup(&s->set, item, KV_MAP_LOOKUP) != KV_OBJ_NULL;
}

static bool set_is_subset(kv_obj_set_t *a, kv_obj_set_t *b) {
    // A set with more items than b cannot be a subset of it, which saves the walk. An empty a
    // passes, as the loop finds no filled slot.
    if (a->set.used > b->set.used) {
        return false;
    }
    for (size_t i = 0; i < a->set.alloc; i++) {
        if (kv_set_slot_is_filled(&a->set, i) && !set_contains(b, a->set.table[i])) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Type slots.

static kv_obj_t set_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    // A frozenset cannot change, so sharing the object is as good as copying it. set(x) still
    // makes a new object, because its result may be changed later.
    if (n_args == 1 && type == &kv_type_frozenset && kv_obj_is_type(args[0], &kv_type_frozenset)) {
        return args[0];
    }
    kv_obj_set_t *s = set_new_sized(type, n_args == 1 ? len_hint(args[0]) : 0);
    if (n_args == 1) {
        set_add_iterable(s, args[0]);
    }
    return KV_OBJ_FROM_PTR(s);
}

static void set_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_set_t *self = as_set(self_in);
    bool frozen = self->base.type == &kv_type_frozenset;
    // An empty set is printed by name, since {} would read as a dict. With items, a set prints as
    // {1, 2} and a frozenset as frozenset({1, 2}).
    if (self->set.used == 0) {
        kv_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    if (frozen) {
        kv_print_str(print, "frozenset(");
    }
    print->print_strn(print->data, "{", 1);
    bool first = true;
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (kv_set_slot_is_filled(&self->set, i)) {
            if (!first) {
                kv_print_str(print, ", ");
            }
            first = false;
            kv_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    print->print_strn(print->data, "}", 1);
    if (frozen) {
        print->print_strn(print->data, ")", 1);
    }
}

static kv_obj_t set_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_obj_set_t *self = as_set(self_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(self->set.used != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(self->set.used);
        case KV_UNARY_OP_HASH: {
            // A set that can change has no hash: altering it while it is a dict key would leave it
            // in the wrong place.
            if (self->base.type != &kv_type_frozenset) {
                return KV_OBJ_NULL;
            }
            kv_uint_t h = 0x5a3c91;
            for (size_t i = 0; i < self->set.alloc; i++) {
                if (kv_set_slot_is_filled(&self->set, i)) {
                    // Addition gives the same sum in whatever order the slots come. Equal
                    // frozensets must hash alike, though their tables may differ in size and
                    // arrangement.
                    h += (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(kv_unary_op(KV_UNARY_OP_HASH, self->set.table[i]));
                }
            }
            // Shifting left as unsigned and back as signed drops the top two bits and extends the
            // sign, so that the value fits a small integer. With a 32-bit word, 0x20000000 becomes
            // 0x80000000 and then -0x20000000.
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)(h << 2) >> 2);
        }
        default:
            return KV_OBJ_NULL;
    }
}

static void set_remove_all(kv_obj_set_t *self, kv_obj_t other) {
    // Removing a set from itself would take items out of the table that the iterator is walking,
    // so it is cleared in one step.
    if (KV_OBJ_FROM_PTR(self) == other) {
        kv_set_clear(&self->set);
        return;
    }
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(other, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        // Items that are not in the set are passed over without an error.
        kv_set_lookup(&self->set, item, KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
}

static void set_toggle_all(kv_obj_set_t *self, kv_obj_t other) {
    // Anything but a set is collected into one first, so that a repeated item counts once.
    // Toggling {1} with [2, 2] must give {1, 2}; working on the list directly would add 2 and then
    // remove it again.
    kv_obj_set_t *o = as_set_arg(other);
    // Each item would cancel itself, so the result is empty. Clearing avoids changing the table
    // during the walk over it.
    if (o == self) {
        kv_set_clear(&self->set);
        return;
    }
    for (size_t i = 0; i < o->set.alloc; i++) {
        if (kv_set_slot_is_filled(&o->set, i)) {
            kv_set_lookup(&self->set, o->set.table[i], KV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
        }
    }
}

// Each path returns a newly made set, never self or other, so the in-place callers may take over
// its table. Apart from the copy for a set met with itself, the items kept are the ones found in
// other.
static kv_obj_set_t *set_intersect(kv_obj_set_t *self, kv_obj_t other) {
    if (KV_OBJ_FROM_PTR(self) == other) {
        return set_copy_as(self, self->base.type);
    }
    size_t hint = len_hint(other);
    // The result cannot have more items than the smaller side, provided the length of other is
    // known. With a hint of 0 the table starts empty and grows as items are found.
    kv_obj_set_t *out = set_new_sized(&kv_type_set, hint < self->set.used ? hint : self->set.used);
    if (is_set_or_frozenset(other)) {
        kv_set_t *o = &as_set(other)->set;
        // The item is read once: an __eq__ may empty or replace the table,
        // and then the items seen need not be distinct any more.
        for (size_t i = 0; i < o->alloc; i++) {
            if (!kv_set_slot_is_filled(o, i)) {
                continue;
            }
            kv_obj_t item = o->table[i];
            if (set_contains(self, item)) {
                set_add(out, item);
            }
        }
        return out;
    }
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(other, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        if (set_contains(self, item)) {
            // set_add drops repeats, so an iterable that yields the same item twice adds it once.
            set_add(out, item);
        }
    }
    return out;
}

static kv_obj_t set_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    kv_obj_set_t *self = as_set(lhs);
    // This comes before the test of rhs because here rhs is the item looked for, which can be of
    // any type.
    if (op == KV_BINARY_OP_CONTAINS) {
        return kv_obj_new_bool(set_contains(self, rhs));
    }
    // Returning null leaves the operation unsupported for other operands: {1} | [2] is not
    // computed here, whereas {1}.union([2]) is.
    if (!is_set_or_frozenset(rhs)) {
        return KV_OBJ_NULL;
    }
    kv_obj_set_t *other = as_set(rhs);
    // Only a plain set may be changed in place. For a frozenset the in-place cases fall through to
    // the ordinary operator, which builds a new object and leaves lhs as it was.
    bool in_place = self->base.type == &kv_type_set;
    switch (op) {
        case KV_BINARY_OP_LESS:
            // A proper subset has fewer items and all of them in the other set. The "more" cases
            // swap the two sides.
            return kv_obj_new_bool(self->set.used < other->set.used && set_is_subset(self, other));
        case KV_BINARY_OP_MORE:
            return kv_obj_new_bool(self->set.used > other->set.used && set_is_subset(other, self));
        case KV_BINARY_OP_LESS_EQUAL:
            return kv_obj_new_bool(set_is_subset(self, other));
        case KV_BINARY_OP_MORE_EQUAL:
            return kv_obj_new_bool(set_is_subset(other, self));
        case KV_BINARY_OP_EQUAL:
            // With equal counts, being a subset is enough for equality: nothing can be left over
            // in other. The types are not compared, so a set can equal a frozenset.
            return kv_obj_new_bool(self->set.used == other->set.used && set_is_subset(self, other));
        case KV_BINARY_OP_INPLACE_OR:
            if (in_place) {
                set_add_iterable(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case KV_BINARY_OP_OR: {
            // Room is made for all items of rhs, which is the most that can be needed if the two
            // sets have nothing in common.
            kv_obj_set_t *s = set_copy_grown(self, self->base.type, other->set.used);
            set_add_iterable(s, rhs);
            return KV_OBJ_FROM_PTR(s);
        }
        case KV_BINARY_OP_INPLACE_XOR:
            if (in_place) {
                set_toggle_all(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case KV_BINARY_OP_XOR: {
            kv_obj_set_t *s = set_copy_grown(self, self->base.type, other->set.used);
            // s is a copy, so even for x ^ x the table being walked is not the one being changed.
            // Each item is then found in s and removed, which leaves it empty.
            set_toggle_all(s, rhs);
            return KV_OBJ_FROM_PTR(s);
        }
        case KV_BINARY_OP_INPLACE_AND:
            if (in_place) {
                kv_obj_set_t *s = set_intersect(self, rhs);
                // Only the table is taken over from the temporary s. self remains the same object,
                // so other references to it see the new contents.
                self->set = s->set;
                return lhs;
            }
            [[fallthrough]];
        case KV_BINARY_OP_AND:
            return KV_OBJ_FROM_PTR(set_intersect(self, rhs));
        case KV_BINARY_OP_INPLACE_SUBTRACT:
            if (in_place) {
                set_remove_all(self, rhs);
                return lhs;
            }
            [[fallthrough]];
        case KV_BINARY_OP_SUBTRACT: {
            kv_obj_set_t *s = set_copy_as(self, self->base.type);
            // For x - x the copy is passed as its own operand, so that set_remove_all takes its
            // short way and just clears it.
            set_remove_all(s, rhs == lhs ? KV_OBJ_FROM_PTR(s) : rhs);
            return KV_OBJ_FROM_PTR(s);
        }
        default:
            return KV_OBJ_NULL;
    }
}

// cur is the slot to look at next, not a count of items. With slots 0 and 3 filled, it goes from 0
// to 1 and then to 4. The table is looked up through the set at each step, so a table replaced
// meanwhile is not read by a stale pointer.
static kv_obj_t set_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_set_t *set = &as_set(it->obj)->set;
    for (size_t i = it->cur; i < set->alloc; i++) {
        if (kv_set_slot_is_filled(set, i)) {
            it->cur = i + 1;
            return set->table[i];
        }
    }
    // Later calls then end at once instead of passing over the empty slots again.
    it->cur = set->alloc;
    return KV_OBJ_NULL;
}

static kv_obj_t set_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                                                      : static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(*it)));
    // The record uses the shared polymorphic type, whose slot calls the iternext function stored
    // in it. A buffer given by the caller avoids the allocation but must outlive the iterator.
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = set_it_iternext;
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------
// Methods.

static void check_set(kv_obj_t self_in) {
    // as_set casts without looking. A method fetched from the type can be called with any object
    // as self, as in set.union([1], [2]), and this turns such a call into a TypeError.
    if (!is_set_or_frozenset(self_in)) {
        kv_raise_TypeError(KV_ERROR_TEXT("argument 'self' must be a set"));
    }
}

static kv_obj_t set_add_m(kv_obj_t self_in, kv_obj_t item) {
    set_add(as_set(self_in), item);
    return kv_const_none;
}

static kv_obj_t set_clear(kv_obj_t self_in) {
    kv_set_clear(&as_set(self_in)->set);
    return kv_const_none;
}

static kv_obj_t set_discard(kv_obj_t self_in, kv_obj_t item) {
    kv_set_lookup(&as_set(self_in)->set, item, KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return kv_const_none;
}

static kv_obj_t set_remove(kv_obj_t self_in, kv_obj_t item) {
    // The lookup returns the removed item, or null if there was none. This is the only difference
    // from discard, which ignores the result.
    if (kv_set_lookup(&as_set(self_in)->set, item, KV_MAP_LOOKUP_REMOVE_IF_FOUND) == KV_OBJ_NULL) {
        kv_raise_type_arg(&kv_type_KeyError, item);
    }
    return kv_const_none;
}

static kv_obj_t set_pop(kv_obj_t self_in) {
    kv_obj_t item = kv_set_remove_first(&as_set(self_in)->set);
    // KV_OBJ_NULL is not a Python object, so it can stand for an empty set without being taken for
    // an item.
    if (item == KV_OBJ_NULL) {
        kv_raise_msg(&kv_type_KeyError, KV_ERROR_TEXT("pop from an empty set"));
    }
    return item;
}

static kv_obj_t set_difference(size_t n_args, const kv_obj_t *args) {
    check_set(args[0]);
    // All arguments are removed from this one copy, so {1, 2, 3}.difference([1], [2]) gives {3}.
    // With no argument besides self the result is a plain copy.
    kv_obj_set_t *s = set_copy_as(as_set(args[0]), as_set(args[0])->base.type);
    for (size_t i = 1; i < n_args; i++) {
        set_remove_all(s, args[i] == args[0] ? KV_OBJ_FROM_PTR(s) : args[i]);
    }
    return KV_OBJ_FROM_PTR(s);
}

static kv_obj_t set_difference_update(size_t n_args, const kv_obj_t *args) {
    check_set(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        // A set passed to its own method is handled by the pointer test in set_remove_all, which
        // leaves it empty; later arguments then find nothing to remove.
        set_remove_all(as_set(args[0]), args[i]);
    }
    return kv_const_none;
}

static kv_obj_t set_intersection(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    return KV_OBJ_FROM_PTR(set_intersect(as_set(self_in), other));
}

static kv_obj_t set_intersection_update(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    // The result is complete before self is touched, because other may be a generator that reads
    // self. If iterating over other raises, self keeps its contents.
    kv_obj_set_t *s = set_intersect(as_set(self_in), other);
    as_set(self_in)->set = s->set;
    return kv_const_none;
}

static kv_obj_t set_isdisjoint(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(other, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        // Stops at the first common item, so the rest of other may remain unread. An empty other
        // has nothing in common and gives true.
        if (set_contains(as_set(self_in), item)) {
            return kv_const_false;
        }
    }
    return kv_const_true;
}

static kv_obj_t set_issubset(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    // Collecting other first provides fast lookups and a count without repeats, which the size
    // test in set_is_subset depends on.
    return kv_obj_new_bool(set_is_subset(as_set(self_in), as_set_arg(other)));
}

static kv_obj_t set_issuperset(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    // The same test with the sides swapped: {1, 2}.issuperset([1, 1]) asks whether {1} is a subset
    // of {1, 2}.
    return kv_obj_new_bool(set_is_subset(as_set_arg(other), as_set(self_in)));
}

static kv_obj_t set_symmetric_difference(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    kv_obj_set_t *s = set_copy_as(as_set(self_in), as_set(self_in)->base.type);
    // If self is its own argument, the copy takes its place on both sides, and set_toggle_all
    // clears it at once.
    set_toggle_all(s, other == self_in ? KV_OBJ_FROM_PTR(s) : other);
    return KV_OBJ_FROM_PTR(s);
}

static kv_obj_t set_symmetric_difference_update(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    set_toggle_all(as_set(self_in), other);
    return kv_const_none;
}

static kv_obj_t set_union(kv_obj_t self_in, kv_obj_t other) {
    check_set(self_in);
    // Sized as if nothing overlapped: {1, 2}.union([2, 3]) makes room for 4 items and ends with 3.
    // For an iterable of unknown length the hint is 0, and the copy grows when needed.
    kv_obj_set_t *s = set_copy_grown(as_set(self_in), as_set(self_in)->base.type, len_hint(other));
    set_add_iterable(s, other);
    return KV_OBJ_FROM_PTR(s);
}

static kv_obj_t set_update(size_t n_args, const kv_obj_t *args) {
    check_set(args[0]);
    // Arguments are added one after the other, so if a later one raises, the items from the
    // earlier ones stay in the set.
    for (size_t i = 1; i < n_args; i++) {
        set_add_iterable(as_set(args[0]), args[i]);
    }
    return kv_const_none;
}

static kv_obj_t set_contains_m(kv_obj_t self_in, kv_obj_t item) {
    check_set(self_in);
    return kv_obj_new_bool(set_contains(as_set(self_in), item));
}

static KV_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add_m);
static KV_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);
static KV_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);
static KV_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);
// The 1 is the least number of arguments and stands for self, which set_difference reads without
// looking at n_args.
static KV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);
static KV_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);
static KV_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);
static KV_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);
static KV_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);
static KV_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);
static KV_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);
static KV_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);
static KV_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);
static KV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);
static KV_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);
static KV_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);
static KV_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);
static KV_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains_m);

static const kv_rom_map_elem_t set_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_add), KV_ROM_PTR(&set_add_obj)},
    {KV_ROM_QSTR(KV_QSTR_clear), KV_ROM_PTR(&set_clear_obj)},
    {KV_ROM_QSTR(KV_QSTR_copy), KV_ROM_PTR(&set_copy_obj)},
    {KV_ROM_QSTR(KV_QSTR_discard), KV_ROM_PTR(&set_discard_obj)},
    {KV_ROM_QSTR(KV_QSTR_difference), KV_ROM_PTR(&set_difference_obj)},
    {KV_ROM_QSTR(KV_QSTR_difference_update), KV_ROM_PTR(&set_difference_update_obj)},
    {KV_ROM_QSTR(KV_QSTR_intersection), KV_ROM_PTR(&set_intersection_obj)},
    {KV_ROM_QSTR(KV_QSTR_intersection_update), KV_ROM_PTR(&set_intersection_update_obj)},
    {KV_ROM_QSTR(KV_QSTR_isdisjoint), KV_ROM_PTR(&set_isdisjoint_obj)},
    {KV_ROM_QSTR(KV_QSTR_issubset), KV_ROM_PTR(&set_issubset_obj)},
    {KV_ROM_QSTR(KV_QSTR_issuperset), KV_ROM_PTR(&set_issuperset_obj)},
    {KV_ROM_QSTR(KV_QSTR_pop), KV_ROM_PTR(&set_pop_obj)},
    {KV_ROM_QSTR(KV_QSTR_remove), KV_ROM_PTR(&set_remove_obj)},
    {KV_ROM_QSTR(KV_QSTR_symmetric_difference), KV_ROM_PTR(&set_symmetric_difference_obj)},
    {KV_ROM_QSTR(KV_QSTR_symmetric_difference_update), KV_ROM_PTR(&set_symmetric_difference_update_obj)},
    {KV_ROM_QSTR(KV_QSTR_union), KV_ROM_PTR(&set_union_obj)},
    {KV_ROM_QSTR(KV_QSTR_update), KV_ROM_PTR(&set_update_obj)},
    {KV_ROM_QSTR(KV_QSTR___contains__), KV_ROM_PTR(&set_contains_obj)},
};
KV_DEFINE_CONST_DICT(kv_set_locals_dict, set_locals_table);

// Leaves out add, clear, discard, pop, remove and the update methods. Together with the in_place
// test in set_binary_op this keeps a frozenset from changing, which its hash and the sharing in
// set_make_new depend on. A method that alters self must not be added here.
static const kv_rom_map_elem_t frozenset_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_copy), KV_ROM_PTR(&set_copy_obj)},
    {KV_ROM_QSTR(KV_QSTR_difference), KV_ROM_PTR(&set_difference_obj)},
    {KV_ROM_QSTR(KV_QSTR_intersection), KV_ROM_PTR(&set_intersection_obj)},
    {KV_ROM_QSTR(KV_QSTR_isdisjoint), KV_ROM_PTR(&set_isdisjoint_obj)},
    {KV_ROM_QSTR(KV_QSTR_issubset), KV_ROM_PTR(&set_issubset_obj)},
    {KV_ROM_QSTR(KV_QSTR_issuperset), KV_ROM_PTR(&set_issuperset_obj)},
    {KV_ROM_QSTR(KV_QSTR_symmetric_difference), KV_ROM_PTR(&set_symmetric_difference_obj)},
    {KV_ROM_QSTR(KV_QSTR_union), KV_ROM_PTR(&set_union_obj)},
    {KV_ROM_QSTR(KV_QSTR___contains__), KV_ROM_PTR(&set_contains_obj)},
};
KV_DEFINE_CONST_DICT(kv_frozenset_locals_dict, frozenset_locals_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_set, KV_QSTR_set, KV_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
                         unary_op, set_unary_op, binary_op, set_binary_op, getiter, set_getiter, locals_dict,
                         &kv_set_locals_dict);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_frozenset, KV_QSTR_frozenset, KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new,
                         set_make_new, print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, getiter,
                         set_getiter, locals_dict, &kv_frozenset_locals_dict);
