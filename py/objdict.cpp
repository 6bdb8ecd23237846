// dict and OrderedDict on top of the map tables, and the three dict views.
// A plain dict is an open-addressing hash table whose iteration order is
// slot order; an OrderedDict is an insertion-ordered array.
#include "py/objtype.h"
#include "py/runtime.h"

// An unchecked cast that serves dict and OrderedDict alike, since both use the same struct. The
// caller must know the type before reading through the result.
static inline kv_obj_dict_t *as_dict(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_dict_t>(o);
}

const kv_obj_dict_t kv_const_empty_dict_obj = {{&kv_type_dict}, {0, 1, 1, 0, 0, nullptr}};

// Raises TypeError for a map marked fixed. Call it before any lookup that may add or remove a key,
// because the lookup is what alters the table.
static inline void check_mutable(kv_obj_dict_t *d) {
    if (KV_UNLIKELY(d->map.is_fixed)) {
        kv_raise_type(&kv_type_TypeError);
    }
}

void kv_obj_dict_init(kv_obj_dict_t *dict, size_t n_args) {
    dict->base.type = &kv_type_dict;
    kv_map_init(&dict->map, n_args);
}

// The real type is set after kv_obj_dict_init, which always stores the plain dict type. The
// ordered flag has to be in place before the first insertion, as it decides whether the table is
// used as an array or as a hash table.
static kv_obj_dict_t *dict_new_of_type(const kv_obj_type_t *type, size_t n) {
    kv_obj_dict_t *d = static_cast<kv_obj_dict_t *>(m_malloc(sizeof(kv_obj_dict_t)));
    kv_obj_dict_init(d, n);
    d->base.type = type;
    if (type == &kv_type_ordereddict) {
        d->map.is_ordered = 1;
    }
    return d;
}

kv_obj_t kv_obj_new_dict(size_t n_args) {
    return KV_OBJ_FROM_PTR(dict_new_of_type(&kv_type_dict, n_args));
}

size_t kv_obj_dict_len(kv_obj_t self_in) {
    return as_dict(self_in)->map.used;
}

kv_obj_t kv_obj_dict_get(kv_obj_t self_in, kv_obj_t index) {
    kv_map_elem_t *e = kv_map_lookup(&as_dict(self_in)->map, index, KV_MAP_LOOKUP);
    if (e == nullptr) {
        kv_raise_type_arg(&kv_type_KeyError, index);
    }
    return e->value;
}

// The adding lookup returns the element for the key, new or existing, so a single assignment
// covers both insert and overwrite.
kv_obj_t kv_obj_dict_store(kv_obj_t self_in, kv_obj_t key, kv_obj_t value) {
    kv_obj_dict_t *d = as_dict(self_in);
    check_mutable(d);
    kv_map_lookup(&d->map, key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

// Common core of pop, setdefault and delete, selected by the lookup kind. If the lookup finds
// nothing, a null default means KeyError and any other default is returned.
static kv_obj_t dict_get_helper(kv_obj_dict_t *d, kv_obj_t key, kv_obj_t deflt, kv_map_lookup_kind_t kind) {
    if (kind != KV_MAP_LOOKUP) {
        check_mutable(d);
    }
    kv_map_elem_t *e = kv_map_lookup(&d->map, key, kind);
    if (e == nullptr) {
        if (deflt == KV_OBJ_NULL) {
            kv_raise_type_arg(&kv_type_KeyError, key);
        }
        return deflt;
    }
    // After a removal the element still holds the old value, so it is read before being cleared.
    kv_obj_t v = e->value;
    if (kind == KV_MAP_LOOKUP_REMOVE_IF_FOUND) {
        e->value = KV_OBJ_NULL;
    } else if (kind == KV_MAP_LOOKUP_ADD_IF_NOT_FOUND && v == KV_OBJ_NULL) {
        v = e->value = deflt == KV_OBJ_NULL ? kv_const_none : deflt;
    }
    return v;
}

// Passing a null default makes a missing key raise KeyError. The removed value is dropped.
kv_obj_t kv_obj_dict_delete(kv_obj_t self_in, kv_obj_t key) {
    dict_get_helper(as_dict(self_in), key, KV_OBJ_NULL, KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    return self_in;
}

// A shallow copy that duplicates the table as it stands. Nothing is rehashed and each entry keeps
// its slot, so the copy iterates in the same order.
kv_obj_t kv_obj_dict_copy(kv_obj_t self_in) {
    kv_obj_dict_t *self = as_dict(self_in);
    kv_obj_dict_t *d = dict_new_of_type(self->base.type, 0);
    d->map.alloc = self->map.alloc;
    d->map.used = self->map.used;
    d->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    d->map.is_ordered = self->map.is_ordered;
    // The copy owns its table, so it can be changed even when the source is fixed.
    d->map.is_fixed = 0;
    d->map.table = nullptr;
    if (self->map.alloc) {
        // The two layouts differ in size: an ordered table is a plain array of elements, while a
        // hash table's size must come from kv_map_table_bytes.
        size_t bytes =
            self->map.is_ordered ? self->map.alloc * sizeof(kv_map_elem_t) : kv_map_table_bytes(self->map.alloc);
        d->map.table = static_cast<kv_map_elem_t *>(m_malloc(bytes));
        memcpy(d->map.table, self->map.table, bytes);
    }
    return KV_OBJ_FROM_PTR(d);
}

// Next filled slot at or after *cur, or null.
static kv_map_elem_t *dict_iter_next(kv_obj_dict_t *d, size_t *cur) {
    size_t alloc = d->map.alloc;
    kv_map_elem_t *table = d->map.table;
    for (size_t i = *cur; i < alloc; i++) {
        kv_obj_t k = table[i].key;
        // Null and sentinel keys mark slots without an entry. With entries in slots 2 and 5 of 8,
        // the calls return slot 2 with the cursor at 3, slot 5 with the cursor at 6, then null
        // with the cursor at 8.
        if (k != KV_OBJ_NULL && k != KV_OBJ_SENTINEL) {
            *cur = i + 1;
            return &table[i];
        }
    }
    *cur = alloc;
    return nullptr;
}

// ---------------------------------------------------------------------------
// update, shared by the constructor, update() and the | operators.

static void dict_update_from(kv_obj_dict_t *self, kv_obj_t arg) {
    if (kv_obj_is_dict_or_ordereddict(arg)) {
        kv_obj_dict_t *other = as_dict(arg);
        // Updating a dict from itself changes nothing, and returning early avoids inserting into
        // the table being walked.
        if (other == self) {
            return;
        }
        size_t cur = 0;
        kv_map_elem_t *e;
        while ((e = dict_iter_next(other, &cur)) != nullptr) {
            kv_map_lookup(&self->map, e->key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = e->value;
        }
        return;
    }
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(arg, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        kv_obj_t key, value;
        // Tuples and lists are read in place, without creating an iterator for each pair.
        if ((kv_obj_is_type(item, &kv_type_tuple) || kv_obj_is_type(item, &kv_type_list))) {
            size_t n;
            kv_obj_t *items;
            kv_obj_get_array(item, &n, &items);
            if (n != 2) {
                kv_raise_ValueError(KV_ERROR_TEXT("dict update sequence has wrong length"));
            }
            key = items[0];
            value = items[1];
        } else {
            // Any other item must yield exactly two values: 'ab' gives key 'a' and value 'b',
            // while 'a' and 'abc' raise. Pairs stored before a bad one remain. The iterator gets
            // no stack buffer because the outer loop is still using iter_buf.
            kv_obj_t it2 = kv_getiter(item, nullptr);
            key = kv_iternext(it2);
            value = key == KV_OBJ_NULL ? KV_OBJ_NULL : kv_iternext(it2);
            if (value == KV_OBJ_NULL || kv_iternext(it2) != KV_OBJ_NULL) {
                kv_raise_ValueError(KV_ERROR_TEXT("dict update sequence has wrong length"));
            }
        }
        kv_map_lookup(&self->map, key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

// kw holds alternating names and values, n_kw pairs in all.
static void dict_update_kw(kv_obj_dict_t *self, size_t n_kw, const kv_obj_t *kw) {
    for (size_t i = 0; i < n_kw; i++) {
        kv_map_lookup(&self->map, kw[2 * i], KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = kw[2 * i + 1];
    }
}

// args[0] is the dict itself, so n_args == 2 means one source was given, and the error message
// subtracts one. Keywords are applied last and win: d.update({'a': 1}, a=2) leaves 2.
static kv_obj_t dict_update(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    kv_obj_dict_t *self = as_dict(args[0]);
    check_mutable(self);
    if (n_args > 2) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("update expected at most 1 argument, got %d"), (int)(n_args - 1));
    }
    if (n_args == 2) {
        dict_update_from(self, args[1]);
    }
    if (kwargs != nullptr) {
        // Walks the whole table because filled slots need not be adjacent.
        for (size_t i = 0; i < kwargs->alloc; i++) {
            if (kv_map_slot_is_filled(kwargs, i)) {
                kv_map_lookup(&self->map, kwargs->table[i].key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    kwargs->table[i].value;
            }
        }
    }
    return kv_const_none;
}

// ---------------------------------------------------------------------------
// Type slots.

static kv_obj_t dict_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    if (n_args > 1) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("dict expected at most 1 argument, got %d"), (int)n_args);
    }
    // Sizes the table for the case where no keyword repeats a key of the source dict. For other
    // iterables the number of pairs is not known yet, so only keywords count.
    size_t n = n_kw;
    if (n_args == 1 && kv_obj_is_dict_or_ordereddict(args[0])) {
        n += as_dict(args[0])->map.used;
    }
    kv_obj_dict_t *d = dict_new_of_type(type, n);
    if (n_args == 1) {
        dict_update_from(d, args[0]);
    }
    // Keyword pairs follow the positional arguments in args. Applying them last lets them
    // override: dict({'a': 1}, a=2) holds 2.
    dict_update_kw(d, n_kw, args + n_args);
    return KV_OBJ_FROM_PTR(d);
}

// Prints both as Python text and as JSON. Outside JSON a type other than plain dict is wrapped in
// its name, as in OrderedDict({1: 2}).
static void dict_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    kv_obj_dict_t *self = as_dict(self_in);
    const char *item_sep = ", ", *key_sep = ": ";
    bool json = kind == PRINT_JSON;
    if (json) {
        // In JSON mode print must point to a kv_print_ext_t, which supplies the separators; a
        // caller passing a plain kv_print_t would make these reads run past it.
        const kv_print_ext_t *ext = reinterpret_cast<const kv_print_ext_t *>(print);
        item_sep = ext->item_separator;
        key_sep = ext->key_separator;
    } else {
        // Contents are shown as repr even under str(), so strings inside the dict keep their
        // quotes.
        kind = PRINT_REPR;
    }
    bool wrap = !json && self->base.type != &kv_type_dict;
    if (wrap) {
        kv_printf(print, "%q(", (qstr)self->base.type->name);
    }
    print->print_strn(print->data, "{", 1);
    size_t cur = 0;
    kv_map_elem_t *e;
    bool first = true;
    while ((e = dict_iter_next(self, &cur)) != nullptr) {
        if (!first) {
            kv_print_str(print, item_sep);
        }
        first = false;
        // JSON keys have to be strings, so a key such as 1 is wrapped to become "1". String keys
        // get their quotes from their own printer.
        bool quote_key = json && !kv_obj_is_str_or_bytes(e->key);
        if (quote_key) {
            print->print_strn(print->data, "\"", 1);
        }
        kv_obj_print_helper(print, e->key, kind);
        if (quote_key) {
            print->print_strn(print->data, "\"", 1);
        }
        kv_print_str(print, key_sep);
        kv_obj_print_helper(print, e->value, kind);
    }
    print->print_strn(print->data, "}", 1);
    if (wrap) {
        print->print_strn(print->data, ")", 1);
    }
}

static kv_obj_t dict_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_obj_dict_t *self = as_dict(self_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(self->map.used != 0);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return KV_OBJ_NULL;
    }
}

// Two OrderedDicts are compared entry by entry, so order counts. Otherwise order is ignored and
// each key of a is looked up in b.
static bool dict_equal(kv_obj_dict_t *a, kv_obj_t rhs) {
    // Immediates such as small integers have no header, so this test must precede the read of the
    // type.
    if (!kv_obj_is_obj(rhs)) {
        return false;
    }
    const kv_obj_type_t *rt = KV_OBJ_TO_PTR<kv_obj_base_t>(rhs)->type;
    kv_obj_dict_t *b = as_dict(rhs);
    if (a->base.type == &kv_type_ordereddict && rt == &kv_type_ordereddict) {
        size_t ca = 0, cb = 0;
        for (;;) {
            kv_map_elem_t *ea = dict_iter_next(a, &ca);
            kv_map_elem_t *eb = dict_iter_next(b, &cb);
            if (ea == nullptr || eb == nullptr) {
                // At least one side has ended. The pointers are equal only if both are null, which
                // means the lengths match as well.
                return ea == eb;
            }
            // Read before comparing: an __eq__ may empty or resize either
            // table under the element pointers.
            kv_obj_t va = ea->value, vb = eb->value;
            if (!kv_obj_equal(ea->key, eb->key) || !kv_obj_equal(va, vb)) {
                return false;
            }
        }
    }
    // The counts must agree because the loop checks only a's keys: without this, {1: 1} would
    // equal {1: 1, 2: 2}.
    if (rt != &kv_type_dict || a->map.used != b->map.used) {
        return false;
    }
    size_t cur = 0;
    kv_map_elem_t *e;
    while ((e = dict_iter_next(a, &cur)) != nullptr) {
        kv_obj_t value = e->value;  // the lookup's __eq__ may free a's table
        kv_map_elem_t *f = kv_map_lookup(&b->map, e->key, KV_MAP_LOOKUP);
        if (f == nullptr || !kv_obj_equal(value, f->value)) {
            return false;
        }
    }
    return true;
}

static kv_obj_t dict_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    kv_obj_dict_t *self = as_dict(lhs);
    switch (op) {
        case KV_BINARY_OP_CONTAINS:
            return kv_obj_new_bool(kv_map_lookup(&self->map, rhs, KV_MAP_LOOKUP) != nullptr);
        case KV_BINARY_OP_EQUAL:
            return kv_obj_new_bool(dict_equal(self, rhs));
        case KV_BINARY_OP_OR: {
            // The copy leaves the left operand unchanged and gives the result its type. On shared
            // keys the right side wins: {'a': 1, 'b': 2} | {'b': 3} is {'a': 1, 'b': 3}.
            kv_obj_t d = kv_obj_dict_copy(lhs);
            dict_update_from(as_dict(d), rhs);
            return d;
        }
        case KV_BINARY_OP_INPLACE_OR:
            // Here the left dict itself is changed and returned, so it must not be fixed.
            check_mutable(self);
            dict_update_from(self, rhs);
            return lhs;
        default:
            return KV_OBJ_NULL;
    }
}

// One slot serves three operations: the sentinel as value reads, null deletes, and anything else
// stores. Reading a missing key raises KeyError and adds nothing.
static kv_obj_t dict_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    kv_obj_dict_t *self = as_dict(self_in);
    if (value == KV_OBJ_SENTINEL) {
        kv_map_elem_t *e = kv_map_lookup(&self->map, index, KV_MAP_LOOKUP);
        if (e == nullptr) {
            kv_raise_type_arg(&kv_type_KeyError, index);
        }
        return e->value;
    }
    if (value == KV_OBJ_NULL) {
        // No mutability check is needed in this branch, as dict_get_helper makes it for every
        // removal.
        kv_obj_dict_delete(self_in, index);
    } else {
        check_mutable(self);
        kv_map_lookup(&self->map, index, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return kv_const_none;
}

// ---------------------------------------------------------------------------
// Iteration: a polymorphic iterator record whose position is a slot index.

static kv_obj_t dict_it_keys(kv_obj_t self_in) {
    // The three step functions differ only in what they return from the element; the position
    // lives in it->cur, and null ends the iteration.
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_map_elem_t *e = dict_iter_next(as_dict(it->obj), &it->cur);
    return e == nullptr ? KV_OBJ_NULL : e->key;
}
static kv_obj_t dict_it_values(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_map_elem_t *e = dict_iter_next(as_dict(it->obj), &it->cur);
    return e == nullptr ? KV_OBJ_NULL : e->value;
}
static kv_obj_t dict_it_items(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_map_elem_t *e = dict_iter_next(as_dict(it->obj), &it->cur);
    if (e == nullptr) {
        return KV_OBJ_NULL;
    }
    // Allocates a new tuple for every entry, a cost that kv_obj_dict_items_iter_next avoids.
    kv_obj_t pair[2] = {e->key, e->value};
    return kv_obj_new_tuple(2, pair);
}

// Recognises an items iterator by its step function. The type is tested first because iternext
// exists only in a polymorphic iterator record.
bool kv_obj_dict_is_items_iter(kv_obj_t iter) {
    return kv_obj_is_obj(iter) && KV_OBJ_TO_PTR<kv_obj_base_t>(iter)->type == &kv_type_polymorph_iter &&
           KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(iter)->iternext == dict_it_items;
}

// Steps an items iterator without building a tuple. The caller must have checked it with
// kv_obj_dict_is_items_iter. The returned element lies inside the dict's table, so read it before
// the dict can change.
const kv_map_elem_t *kv_obj_dict_items_iter_next(kv_obj_t iter) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(iter);
    return dict_iter_next(as_dict(it->obj), &it->cur);
}

// Uses the caller's buffer if given and the heap otherwise. The record stores the dict rather than
// a copy of its entries, so iteration sees the live table.
static kv_obj_t dict_iter_make(kv_obj_t dict, kv_iternext_fun_t next, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                                                      : static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(*it)));
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = next;
    it->obj = dict;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

// Iterating a dict directly yields its keys.
static kv_obj_t dict_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf) {
    return dict_iter_make(self_in, dict_it_keys, iter_buf);
}

// ---------------------------------------------------------------------------
// Views.

enum kv_dict_view_kind_t : uint8_t {
    // These values index view_next and view_names, so the enum and both arrays must keep the same
    // order.
    KV_DICT_VIEW_ITEMS = 0,
    KV_DICT_VIEW_KEYS = 1,
    KV_DICT_VIEW_VALUES = 2,
};

// A view refers to its dict and copies nothing, so later changes to the dict show through it.
struct kv_obj_dict_view_t {
    kv_obj_base_t base;
    kv_obj_t dict;
    kv_dict_view_kind_t kind;
};

static const kv_iternext_fun_t view_next[3] = {dict_it_items, dict_it_keys, dict_it_values};
static const qstr view_names[3] = {KV_QSTR_dict_items, KV_QSTR_dict_keys, KV_QSTR_dict_values};

static kv_obj_t dict_view_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_dict_view_t *v = KV_OBJ_TO_PTR<kv_obj_dict_view_t>(self_in);
    return dict_iter_make(v->dict, view_next[v->kind], iter_buf);
}

// Runs its own iterator over the dict, so printing does not disturb iterators already in use. An
// items view prints as dict_items([(1, 2)]).
static void dict_view_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_dict_view_t *v = KV_OBJ_TO_PTR<kv_obj_dict_view_t>(self_in);
    kv_printf(print, "%q([", view_names[v->kind]);
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t it = dict_iter_make(v->dict, view_next[v->kind], &iter_buf);
    kv_obj_t item;
    bool first = true;
    while ((item = kv_iternext(it)) != KV_OBJ_NULL) {
        if (!first) {
            kv_print_str(print, ", ");
        }
        first = false;
        kv_obj_print_helper(print, item, PRINT_REPR);
    }
    kv_print_str(print, "])");
}

static kv_obj_t dict_view_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_obj_dict_view_t *v = KV_OBJ_TO_PTR<kv_obj_dict_view_t>(self_in);
    // A values view hashes by identity, using its own object word shifted right by two bits. Keys
    // and items views return null, meaning they cannot be hashed.
    if (op == KV_UNARY_OP_HASH) {
        if (v->kind == KV_DICT_VIEW_VALUES) {
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)(self_in >> 2));
        }
        return KV_OBJ_NULL;
    }
    // Length and truth come from the dict itself, so they follow its current contents.
    return dict_unary_op(op, v->dict);
}

static kv_obj_t dict_view_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    kv_obj_dict_view_t *v = KV_OBJ_TO_PTR<kv_obj_dict_view_t>(lhs);
    // Only a keys view is answered here, by a lookup in the dict instead of a scan of the view.
    if (op == KV_BINARY_OP_CONTAINS && v->kind == KV_DICT_VIEW_KEYS) {
        return dict_binary_op(op, v->dict, rhs);
    }
    return KV_OBJ_NULL;
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_dict_view, KV_QSTR_dict_view, KV_TYPE_FLAG_NONE, print, dict_view_print, unary_op,
                         dict_view_unary_op, binary_op, dict_view_binary_op, getiter, dict_view_getiter);

static kv_obj_t dict_view(kv_obj_t self_in, kv_dict_view_kind_t kind) {
    kv_obj_dict_view_t *v = static_cast<kv_obj_dict_view_t *>(m_malloc(sizeof(kv_obj_dict_view_t)));
    v->base.type = &kv_type_dict_view;
    v->dict = self_in;
    v->kind = kind;
    return KV_OBJ_FROM_PTR(v);
}

// ---------------------------------------------------------------------------
// Methods.

static kv_obj_t dict_clear(kv_obj_t self_in) {
    kv_obj_dict_t *self = as_dict(self_in);
    check_mutable(self);
    kv_map_clear(&self->map);
    return kv_const_none;
}

// args[0] is the class, supplied by the classmethod wrapper, and args[1] the iterable of keys. All
// keys share the one value object, so a list passed as value is the same list under each key.
static kv_obj_t dict_fromkeys(size_t n_args, const kv_obj_t *args) {
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<const kv_obj_type_t>(args[0]);
    kv_obj_t iterable = args[1];
    kv_obj_t value = n_args > 2 ? args[2] : kv_const_none;
    size_t n = 0;
    kv_obj_t len = kv_obj_len_maybe(iterable);
    // The length is only a hint for sizing the table; an iterable without one starts at 0.
    if (len != KV_OBJ_NULL && kv_obj_is_small_int(len)) {
        n = KV_OBJ_SMALL_INT_VALUE(len);
    }
    kv_obj_t result;
    kv_obj_dict_t *d;
    if (kv_obj_is_instance_type(type)) {
        // A Python subclass: a real instance of it (its own constructor
        // runs), filled through its native dict part. A native dict object
        // must never carry a Python class as its type.
        result = kv_call_function_0(args[0]);
        // Entries go straight into the map inside the instance, so a __setitem__ defined by the
        // subclass is not called. The check rejects a result that has no dict part to fill.
        kv_obj_t native = kv_obj_cast_to_native_base(result, &kv_type_dict);
        if (native == KV_OBJ_NULL || !kv_obj_is_dict_or_ordereddict(native)) {
            kv_raise_TypeError(KV_ERROR_TEXT("fromkeys needs a dict subclass"));
        }
        d = KV_OBJ_TO_PTR<kv_obj_dict_t>(native);
    } else {
        d = dict_new_of_type(type, n);
        result = KV_OBJ_FROM_PTR(d);
    }
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(iterable, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        kv_map_lookup(&d->map, item, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return result;
}

// A missing key yields the default, or None, and leaves the dict unchanged.
static kv_obj_t dict_get(size_t n_args, const kv_obj_t *args) {
    kv_obj_dict_t *self = as_dict(args[0]);
    kv_map_elem_t *e = kv_map_lookup(&self->map, args[1], KV_MAP_LOOKUP);
    if (e == nullptr) {
        return n_args > 2 ? args[2] : kv_const_none;
    }
    return e->value;
}

// Without a default, null is passed on and a missing key raises KeyError.
static kv_obj_t dict_pop(size_t n_args, const kv_obj_t *args) {
    return dict_get_helper(as_dict(args[0]), args[1], n_args > 2 ? args[2] : KV_OBJ_NULL,
                           KV_MAP_LOOKUP_REMOVE_IF_FOUND);
}

static kv_obj_t dict_setdefault(size_t n_args, const kv_obj_t *args) {
    return dict_get_helper(as_dict(args[0]), args[1], n_args > 2 ? args[2] : kv_const_none,
                           KV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

static kv_obj_t dict_popitem(kv_obj_t self_in) {
    kv_obj_dict_t *self = as_dict(self_in);
    check_mutable(self);
    // Needed by both branches below: used - 1 would wrap around on an empty ordered dict, and the
    // slot search would return null.
    if (self->map.used == 0) {
        kv_raise_msg(&kv_type_KeyError, KV_ERROR_TEXT("popitem(): dictionary is empty"));
    }
    kv_map_elem_t *e;
    if (self->map.is_ordered) {
        // Entries of an ordered table sit together in slots 0 to used - 1, so this is the last one
        // in order. A hash table has no such order and gives up its first filled slot.
        e = &self->map.table[self->map.used - 1];
    } else {
        size_t cur = 0;
        e = dict_iter_next(self, &cur);
    }
    // The pair is saved before the slot is cleared.
    kv_obj_t pair[2] = {e->key, e->value};
    if (self->map.is_ordered) {
        e->key = KV_OBJ_NULL;
        e->value = KV_OBJ_NULL;
    } else {
        // A hash slot has to be released through the map code rather than by writing null to it.
        // The count is lowered below for both layouts.
        kv_map_erase_slot(&self->map, (size_t)(e - self->map.table));
    }
    self->map.used--;
    return kv_obj_new_tuple(2, pair);
}

static kv_obj_t dict_move_to_end(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_key, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_last, KV_ARG_BOOL, {.u_bool = true}},
    };
    kv_arg_val_t vals[2];
    // Skips self, so vals[0] is the key and vals[1] is last, which defaults to true.
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed, vals);
    kv_obj_dict_t *self = as_dict(pos_args[0]);
    // dict and OrderedDict share one method table, so this method can also be reached from a plain
    // dict, whose slots must not be shifted by hand.
    if (!kv_obj_is_obj(pos_args[0]) || self->base.type != &kv_type_ordereddict) {
        kv_raise_TypeError(KV_ERROR_TEXT("argument 'self' must be an OrderedDict"));
    }
    check_mutable(self);
    kv_map_elem_t *e = kv_map_lookup(&self->map, vals[0].u_obj, KV_MAP_LOOKUP);
    if (e == nullptr) {
        kv_raise_type_arg(&kv_type_KeyError, vals[0].u_obj);
    }
    kv_map_elem_t *table = self->map.table;
    size_t i = e - table, n = self->map.used;
    // Saved first, because the memmove overwrites this slot or, when the entry is already at the
    // chosen end, moves nothing.
    kv_map_elem_t moved = *e;
    if (vals[1].u_bool) {
        // Closes the gap and leaves the last slot free: moving B in A B C D shifts two entries, i
        // = 1 and n = 4, and gives A C D B. The ranges overlap, hence memmove.
        memmove(&table[i], &table[i + 1], (n - 1 - i) * sizeof(kv_map_elem_t));
        table[n - 1] = moved;
    } else {
        // Shifts the i entries in front up by one: moving C in A B C D gives C A B D.
        memmove(&table[1], &table[0], i * sizeof(kv_map_elem_t));
        table[0] = moved;
    }
    return kv_const_none;
}

static kv_obj_t dict_keys(kv_obj_t self_in) {
    return dict_view(self_in, KV_DICT_VIEW_KEYS);
}
static kv_obj_t dict_values(kv_obj_t self_in) {
    return dict_view(self_in, KV_DICT_VIEW_VALUES);
}
static kv_obj_t dict_items(kv_obj_t self_in) {
    return dict_view(self_in, KV_DICT_VIEW_ITEMS);
}
// The three explicit item methods reuse dict_subscr, choosing the operation by the value they
// pass.
static kv_obj_t dict_getitem(kv_obj_t self_in, kv_obj_t key) {
    return dict_subscr(self_in, key, KV_OBJ_SENTINEL);
}
static kv_obj_t dict_setitem(kv_obj_t self_in, kv_obj_t key, kv_obj_t value) {
    return dict_subscr(self_in, key, value);
}
static kv_obj_t dict_delitem(kv_obj_t self_in, kv_obj_t key) {
    return dict_subscr(self_in, key, KV_OBJ_NULL);
}

static KV_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);
static KV_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, kv_obj_dict_copy);
// The argument limits include the class or self, so 2 to 3 here means one or two arguments in the
// Python call.
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static const kv_rom_obj_static_class_method_t dict_fromkeys_obj = {{&kv_type_classmethod},
                                                                   KV_ROM_PTR(&dict_fromkeys_fun_obj)};
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);
static KV_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);
static KV_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);
static KV_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);
static KV_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);
static KV_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);
static KV_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);
static KV_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);
static KV_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);
static KV_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

// Used by both dict types, so a method added here appears on OrderedDict as well.
static const kv_rom_map_elem_t dict_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_clear), KV_ROM_PTR(&dict_clear_obj)},
    {KV_ROM_QSTR(KV_QSTR_copy), KV_ROM_PTR(&dict_copy_obj)},
    {KV_ROM_QSTR(KV_QSTR_fromkeys), KV_ROM_PTR(&dict_fromkeys_obj)},
    {KV_ROM_QSTR(KV_QSTR_get), KV_ROM_PTR(&dict_get_obj)},
    {KV_ROM_QSTR(KV_QSTR_items), KV_ROM_PTR(&dict_items_obj)},
    {KV_ROM_QSTR(KV_QSTR_keys), KV_ROM_PTR(&dict_keys_obj)},
    {KV_ROM_QSTR(KV_QSTR_move_to_end), KV_ROM_PTR(&dict_move_to_end_obj)},
    {KV_ROM_QSTR(KV_QSTR_pop), KV_ROM_PTR(&dict_pop_obj)},
    {KV_ROM_QSTR(KV_QSTR_popitem), KV_ROM_PTR(&dict_popitem_obj)},
    {KV_ROM_QSTR(KV_QSTR_setdefault), KV_ROM_PTR(&dict_setdefault_obj)},
    {KV_ROM_QSTR(KV_QSTR_update), KV_ROM_PTR(&dict_update_obj)},
    {KV_ROM_QSTR(KV_QSTR_values), KV_ROM_PTR(&dict_values_obj)},
    {KV_ROM_QSTR(KV_QSTR___getitem__), KV_ROM_PTR(&dict_getitem_obj)},
    {KV_ROM_QSTR(KV_QSTR___setitem__), KV_ROM_PTR(&dict_setitem_obj)},
    {KV_ROM_QSTR(KV_QSTR___delitem__), KV_ROM_PTR(&dict_delitem_obj)},
};
KV_DEFINE_CONST_DICT(kv_dict_locals_dict, dict_locals_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_dict, KV_QSTR_dict, KV_TYPE_FLAG_JSON_PRINTABLE, make_new, dict_make_new, print,
                         dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, getiter,
                         dict_getiter, locals_dict, &kv_dict_locals_dict);

// Has the same slots as dict. The difference in behaviour comes from the type pointer and the
// ordered flag that dict_new_of_type sets when the object is created.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_ordereddict, KV_QSTR_OrderedDict, KV_TYPE_FLAG_JSON_PRINTABLE, make_new, dict_make_new,
                         print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr,
                         getiter, dict_getiter, parent, &kv_type_dict, locals_dict, &kv_dict_locals_dict);
