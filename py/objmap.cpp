// map: the function applied to one item from each iterator.
#include "py/runtime.h"

// Produces the results of a function applied to one item from each of several iterators, one
// result at a time. Construction turns each iterable into an iterator, kept with its buffer in a
// single allocation. Each step then takes one item from each and calls the function, ending with
// the shortest input.
struct kv_obj_map_t {
    kv_obj_base_t base;
    size_t n_iters;
    kv_obj_t fun;
    kv_obj_t iters[];  // then n_iters iterator buffers for them
};

static inline kv_obj_iter_buf_t *map_bufs(kv_obj_map_t *o) {
    return reinterpret_cast<kv_obj_iter_buf_t *>(o->iters + o->n_iters);
}

static kv_obj_t map_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 2, KV_OBJ_FUN_ARGS_MAX, false);
    kv_obj_map_t *o = static_cast<kv_obj_map_t *>(
        m_malloc(sizeof(kv_obj_map_t) + (n_args - 1) * (sizeof(kv_obj_t) + sizeof(kv_obj_iter_buf_t))));
    o->base.type = type;
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        // An iterator may be built inside the map's own tail, so the object must stay in place.
        // map_bufs needs n_iters to be set already.
        o->iters[i] = kv_getiter(args[i + 1], &map_bufs(o)[i]);
    }
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t map_iternext(kv_obj_t self_in) {
    kv_obj_map_t *self = KV_OBJ_TO_PTR<kv_obj_map_t>(self_in);
    // Up to four arguments avoid the heap.
    kv_obj_t local[4] = {};
    kv_obj_t *args = self->n_iters <= 4 ? local : m_new<kv_obj_t>(self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        kv_obj_t next = kv_iternext(self->iters[i]);
        // Items already taken from earlier iterators in this step are dropped.
        if (next == KV_OBJ_NULL) {
            if (args != local) {
                m_free(args);
            }
            return KV_OBJ_NULL;
        }
        args[i] = next;
    }
    kv_obj_t r = kv_call_function_n_kw(self->fun, self->n_iters, 0, args);
    if (args != local) {
        m_free(args);
    }
    return r;
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_map, KV_QSTR_map, KV_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, map_make_new, iternext,
                         map_iternext);
