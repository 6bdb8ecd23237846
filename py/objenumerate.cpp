// enumerate: (count, item) pairs from an iterator.
#include "py/runtime.h"

// Pairs each item of an inner iterator with a running count. Construction obtains the iterator and
// stores the start value; each step then pulls one item and builds a fresh tuple. The inner
// iterator may live in the object's own buffer, so the object must stay allocated while it is
// used.
struct kv_obj_enumerate_t {
    kv_obj_base_t base;
    kv_obj_t iter;
    kv_int_t cur;
    kv_obj_iter_buf_t iter_buf;  // room for the inner iterator, saving an allocation
};

static kv_obj_t enumerate_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_iterable, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_start, KV_ARG_INT, {.u_int = 0}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    kv_obj_enumerate_t *o = static_cast<kv_obj_enumerate_t *>(m_malloc(sizeof(kv_obj_enumerate_t)));
    o->base.type = type;
    o->iter = kv_getiter(vals[0].u_obj, &o->iter_buf);
    o->cur = vals[1].u_int;
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t enumerate_iternext(kv_obj_t self_in) {
    kv_obj_enumerate_t *self = KV_OBJ_TO_PTR<kv_obj_enumerate_t>(self_in);
    kv_obj_t next = kv_iternext(self->iter);
    if (next == KV_OBJ_NULL) {
        return KV_OBJ_NULL;
    }
    // The count moves only once an item has arrived: start 5 over two items gives 5, then 6.
    kv_obj_t pair[2] = {kv_obj_new_int(self->cur++), next};
    return kv_obj_new_tuple(2, pair);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_enumerate, KV_QSTR_enumerate, KV_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         enumerate_make_new, iternext, enumerate_iternext);
