// zip: tuples of one item from each iterator, while all have items.
#include "py/runtime.h"

// Keeps the iterators and the buffers handed to kv_getiter for them in one heap block sized by the
// argument count. zip_make_new fills the block, then zip_iternext draws from the iterators left to
// right into a new tuple.
struct kv_obj_zip_t {
    kv_obj_base_t base;
    size_t n_iters;
    kv_obj_t iters[];  // then n_iters iterator buffers for them
};

static inline kv_obj_iter_buf_t *zip_bufs(kv_obj_zip_t *o) {
    return reinterpret_cast<kv_obj_iter_buf_t *>(o->iters + o->n_iters);
}

static kv_obj_t zip_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, KV_OBJ_FUN_ARGS_MAX, false);
    kv_obj_zip_t *o = static_cast<kv_obj_zip_t *>(
        m_malloc(sizeof(kv_obj_zip_t) + n_args * (sizeof(kv_obj_t) + sizeof(kv_obj_iter_buf_t))));
    o->base.type = type;
    // Must precede the loop, as zip_bufs steps over this many iterators to find the buffers.
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = kv_getiter(args[i], &zip_bufs(o)[i]);
    }
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t zip_iternext(kv_obj_t self_in) {
    kv_obj_zip_t *self = KV_OBJ_TO_PTR<kv_obj_zip_t>(self_in);
    // Without this check, zip() would yield empty tuples forever.
    if (self->n_iters == 0) {
        return KV_OBJ_NULL;
    }
    kv_obj_t t = kv_obj_new_tuple(self->n_iters, nullptr);
    kv_obj_t *items = KV_OBJ_TO_PTR<kv_obj_tuple_t>(t)->items;
    for (size_t i = 0; i < self->n_iters; i++) {
        kv_obj_t next = kv_iternext(self->iters[i]);
        // Items already drawn this round are lost: for [1, 2] and [3], the second call takes 2,
        // then ends.
        if (next == KV_OBJ_NULL) {
            kv_obj_tuple_del(t);
            return KV_OBJ_NULL;
        }
        items[i] = next;
    }
    return t;
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_zip, KV_QSTR_zip, KV_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, zip_make_new, iternext,
                         zip_iternext);
