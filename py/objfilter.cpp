// filter: the items for which the function (or the item itself) is true.
#include "py/runtime.h"

// The state of one filter iteration. iter may point into iter_buf, so this object must stay in
// place while it is being iterated.
struct kv_obj_filter_t {
    kv_obj_base_t base;
    kv_obj_t fun;
    kv_obj_t iter;
    kv_obj_iter_buf_t iter_buf;  // room for the inner iterator, saving an allocation
};

static kv_obj_t filter_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 2, 2, false);
    kv_obj_filter_t *o = static_cast<kv_obj_filter_t *>(m_malloc(sizeof(kv_obj_filter_t)));
    o->base.type = type;
    o->fun = args[0];
    o->iter = kv_getiter(args[1], &o->iter_buf);
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t filter_iternext(kv_obj_t self_in) {
    kv_obj_filter_t *self = KV_OBJ_TO_PTR<kv_obj_filter_t>(self_in);
    kv_obj_t next;
    // One call may consume many source items: with None as the function, the items 0, 0 and 3 give
    // 3 on the first call.
    while ((next = kv_iternext(self->iter)) != KV_OBJ_NULL) {
        // The function's result only decides; the item itself is what gets returned.
        kv_obj_t val = self->fun == kv_const_none ? next : kv_call_function_1(self->fun, next);
        if (kv_obj_is_true(val)) {
            return next;
        }
    }
    return KV_OBJ_NULL;
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_filter, KV_QSTR_filter, KV_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, filter_make_new,
                         iternext, filter_iternext);
