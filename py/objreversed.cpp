// reversed: seq.__reversed__() when there is one, else subscription from
// the last index down.
#include "py/runtime.h"

// Implements the built-in reversed. The constructor prefers the object's own __reversed__ and
// returns its result directly; otherwise it takes the length once and creates a kv_obj_reversed_t.
// Its remaining field is the number of items still to come, so the next index is one less.
struct kv_obj_reversed_t {
    kv_obj_base_t base;
    kv_obj_t seq;
    size_t remaining;
};

static kv_obj_t reversed_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    kv_obj_t dest[2];
    kv_load_method_maybe(args[0], KV_QSTR___reversed__, dest);
    if (dest[0] != KV_OBJ_NULL) {
        return kv_call_method_n_kw(0, 0, dest);
    }
    kv_obj_t len = kv_obj_len(args[0]);
    kv_obj_reversed_t *o = static_cast<kv_obj_reversed_t *>(m_malloc(sizeof(kv_obj_reversed_t)));
    o->base.type = type;
    o->seq = args[0];
    o->remaining = kv_obj_get_int(len);
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t reversed_iternext(kv_obj_t self_in) {
    kv_obj_reversed_t *self = KV_OBJ_TO_PTR<kv_obj_reversed_t>(self_in);
    if (self->remaining == 0) {
        return KV_OBJ_NULL;
    }
    // Counting down first turns the number into an index: a length of 3 reads 2, 1 and 0.
    self->remaining--;
    if (kv_obj_is_type(self->seq, &kv_type_list)) {
        // The list may have shrunk meanwhile.
        size_t n;
        kv_obj_t *items;
        kv_obj_list_get(self->seq, &n, &items);
        // If a list of 5 items now has 2, remaining is 4 at the first step and iteration ends.
        // Setting it to 0 keeps the iterator finished even if the list grows again.
        if (self->remaining >= n) {
            self->remaining = 0;
            return KV_OBJ_NULL;
        }
        return items[self->remaining];
    }
    return kv_obj_subscr(self->seq, KV_OBJ_NEW_SMALL_INT(self->remaining), KV_OBJ_SENTINEL);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_reversed, KV_QSTR_reversed, KV_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, reversed_make_new,
                         iternext, reversed_iternext);
