// collections.deque: a fixed-capacity ring buffer of maxlen + 1 slots (one
// slot stays free so that i_get == i_put means empty).
#include "py/objnamedtuple.h"
#include "py/runtime.h"

// The live items run from slot i_get up to, but not including, i_put, wrapping from alloc - 1 to
// 0. Right-hand operations move i_put and left-hand ones move i_get, so both ends work without
// shifting items. Both indices must stay below alloc, and a slot given up by a pop or an overflow
// is set to null so that the buffer no longer refers to the old item.
struct kv_obj_deque_t {
    kv_obj_base_t base;
    size_t alloc;
    size_t i_get;
    size_t i_put;
    kv_obj_t *items;
    uint32_t flags;
};

// When set, adding to a full deque raises IndexError; when clear, the item at the opposite end is
// dropped.
constexpr uint32_t DEQUE_FLAG_CHECK_OVERFLOW = 1;

static inline kv_obj_deque_t *as_deque(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_deque_t>(o);
}

// When the contents wrap, alloc is added: with alloc 5, i_get 3 and i_put 1 the length is 1 + 5 -
// 3 = 3.
static size_t deque_len(const kv_obj_deque_t *d) {
    return d->i_put >= d->i_get ? d->i_put - d->i_get : d->i_put + d->alloc - d->i_get;
}

// With maxlen 0 there is a single slot, every append finds the deque full, and both indices end at
// 0, so it stays empty.
static kv_obj_t deque_append(kv_obj_t self_in, kv_obj_t arg) {
    kv_obj_deque_t *self = as_deque(self_in);
    size_t next = self->i_put + 1;
    if (next == self->alloc) {
        next = 0;
    }
    // Moving i_put onto i_get would make a full deque look empty. The oldest item is therefore
    // dropped first, or the error raised before anything has changed.
    if (next == self->i_get) {
        if (self->flags & DEQUE_FLAG_CHECK_OVERFLOW) {
            kv_raise_IndexError(KV_ERROR_TEXT("full"));
        }
        self->items[self->i_get] = KV_OBJ_NULL;
        if (++self->i_get == self->alloc) {
            self->i_get = 0;
        }
    }
    self->items[self->i_put] = arg;
    self->i_put = next;
    return kv_const_none;
}

// Mirror image of deque_append: the new item goes into the slot before i_get, and on overflow the
// rightmost item is the one dropped.
static kv_obj_t deque_appendleft(kv_obj_t self_in, kv_obj_t arg) {
    kv_obj_deque_t *self = as_deque(self_in);
    size_t prev = self->i_get == 0 ? self->alloc - 1 : self->i_get - 1;
    if (prev == self->i_put) {
        if (self->flags & DEQUE_FLAG_CHECK_OVERFLOW) {
            kv_raise_IndexError(KV_ERROR_TEXT("full"));
        }
        // i_put is one past the last item, so it steps back first and then names the slot to
        // clear.
        self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
        self->items[self->i_put] = KV_OBJ_NULL;
    }
    self->i_get = prev;
    self->items[prev] = arg;
    return kv_const_none;
}

// Adds items one at a time through deque_append, so the overflow rule applies to each. If the
// overflow check raises midway, the items already added remain.
static kv_obj_t deque_extend(kv_obj_t self_in, kv_obj_t arg) {
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iter = kv_getiter(arg, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iter)) != KV_OBJ_NULL) {
        deque_append(self_in, item);
    }
    return kv_const_none;
}

static kv_obj_t deque_popleft(kv_obj_t self_in) {
    kv_obj_deque_t *self = as_deque(self_in);
    if (self->i_get == self->i_put) {
        kv_raise_IndexError(KV_ERROR_TEXT("empty"));
    }
    kv_obj_t r = self->items[self->i_get];
    // Clearing the slot lets the collector reclaim the item once nobody else holds it.
    self->items[self->i_get] = KV_OBJ_NULL;
    if (++self->i_get == self->alloc) {
        self->i_get = 0;
    }
    return r;
}

static kv_obj_t deque_pop(kv_obj_t self_in) {
    kv_obj_deque_t *self = as_deque(self_in);
    if (self->i_get == self->i_put) {
        kv_raise_IndexError(KV_ERROR_TEXT("empty"));
    }
    // Steps back before reading, since i_put itself is the free slot.
    self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
    kv_obj_t r = self->items[self->i_put];
    self->items[self->i_put] = KV_OBJ_NULL;
    return r;
}

static kv_obj_t deque_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 2, 3, false);
    kv_int_t maxlen = kv_obj_get_int(args[1]);
    // Checked before the addition below; 0 is accepted and gives a deque that never holds
    // anything.
    if (maxlen < 0 || maxlen >= 0x3fffffff) {
        kv_raise_type(&kv_type_ValueError);
    }
    kv_obj_deque_t *o = static_cast<kv_obj_deque_t *>(m_malloc(sizeof(kv_obj_deque_t)));
    o->base.type = type;
    o->alloc = maxlen + 1;
    o->i_get = o->i_put = 0;
    o->items = m_new0<kv_obj_t>(o->alloc);
    o->flags = n_args > 2 ? (uint32_t)kv_obj_get_int(args[2]) : 0;
    kv_obj_t self = KV_OBJ_FROM_PTR(o);
    // Must come last, as deque_append reads the indices, buffer and flags. An iterable longer than
    // maxlen leaves its last maxlen items, or raises if the overflow flag is set.
    deque_extend(self, args[0]);
    return self;
}

static kv_obj_t deque_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_obj_deque_t *self = as_deque(self_in);
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(self->i_get != self->i_put);
        case KV_UNARY_OP_LEN:
            return KV_OBJ_NEW_SMALL_INT(deque_len(self));
        default:
            return KV_OBJ_NULL;
    }
}

// One slot serves three operations, told apart by value: null deletes, the sentinel reads, and
// anything else is stored.
static kv_obj_t deque_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    if (value == KV_OBJ_NULL) {
        return KV_OBJ_NULL;  // deleting items is unsupported
    }
    kv_obj_deque_t *self = as_deque(self_in);
    size_t i = kv_get_index(self->base.type, deque_len(self), index, false);
    // i counts from the left end. As i_get and i are both below alloc, one subtraction is enough
    // to wrap: with alloc 5 and i_get 3, index 2 lands in slot 0.
    size_t pos = self->i_get + i;
    if (pos >= self->alloc) {
        pos -= self->alloc;
    }
    if (value == KV_OBJ_SENTINEL) {
        return self->items[pos];
    }
    self->items[pos] = value;
    return kv_const_none;
}

// cur is an offset from the left end, not a slot, and the length is read afresh on each step.
// Items appended during iteration are therefore visited too.
static kv_obj_t deque_it_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *it = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_obj_deque_t *d = as_deque(it->obj);
    if (it->cur >= deque_len(d)) {
        return KV_OBJ_NULL;
    }
    size_t pos = d->i_get + it->cur++;
    if (pos >= d->alloc) {
        pos -= d->alloc;
    }
    return d->items[pos];
}

// Builds the iterator in the caller's buffer when there is one and allocates it otherwise; the
// record must fit in kv_obj_iter_buf_t.
static kv_obj_t deque_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                                                      : static_cast<kv_obj_polymorph_iter_t *>(m_malloc(sizeof(*it)));
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = deque_it_iternext;
    it->obj = o_in;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}

static KV_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append);
static KV_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft);
static KV_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend);
static KV_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);
static KV_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

static const kv_rom_map_elem_t deque_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_append), KV_ROM_PTR(&deque_append_obj)},
    {KV_ROM_QSTR(KV_QSTR_appendleft), KV_ROM_PTR(&deque_appendleft_obj)},
    {KV_ROM_QSTR(KV_QSTR_extend), KV_ROM_PTR(&deque_extend_obj)},
    {KV_ROM_QSTR(KV_QSTR_pop), KV_ROM_PTR(&deque_pop_obj)},
    {KV_ROM_QSTR(KV_QSTR_popleft), KV_ROM_PTR(&deque_popleft_obj)},
};
KV_DEFINE_CONST_DICT(kv_deque_locals_dict, deque_locals_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_deque, KV_QSTR_deque, KV_TYPE_FLAG_NONE, make_new, deque_make_new, unary_op,
                         deque_unary_op, subscr, deque_subscr, getiter, deque_getiter, locals_dict,
                         &kv_deque_locals_dict);

// ---------------------------------------------------------------------------
// The collections module: exactly deque, namedtuple and OrderedDict.

static const kv_rom_map_elem_t collections_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_collections)},
    {KV_ROM_QSTR(KV_QSTR_deque), KV_ROM_PTR(&kv_type_deque)},
    {KV_ROM_QSTR(KV_QSTR_namedtuple), KV_ROM_PTR(&kv_namedtuple_obj)},
    {KV_ROM_QSTR(KV_QSTR_OrderedDict), KV_ROM_PTR(&kv_type_ordereddict)},
};
KV_DEFINE_CONST_DICT(kv_module_collections_globals, collections_globals_table);

const kv_obj_module_t kv_module_collections = {{&kv_type_module},
                                               const_cast<kv_obj_dict_t *>(&kv_module_collections_globals)};
KV_REGISTER_EXTENSIBLE_MODULE(KV_QSTR_collections, kv_module_collections);
