// Closures: a function together with the cells it closes over. The cells are
// passed to the function as its leading positional arguments.
#include "py/objfun.h"

#include "py/gc.h"

// Up to this many words the combined argument array lives on the machine
// stack; larger calls use the heap.
constexpr size_t CLOSURE_STACK_ARGS = 5;

static kv_obj_t closure_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_closure_t *self = KV_OBJ_TO_PTR<kv_obj_closure_t>(self_in);
    size_t n_closed = self->n_closed;
    size_t n_total = n_closed + n_args + 2 * n_kw;
    if (n_total <= CLOSURE_STACK_ARGS) {
        kv_obj_t args2[CLOSURE_STACK_ARGS];
        memcpy(args2, self->closed, n_closed * sizeof(kv_obj_t));
        if (n_args + n_kw > 0) {
            memcpy(args2 + n_closed, args, (n_args + 2 * n_kw) * sizeof(kv_obj_t));
        }
        return kv_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    }
    kv_obj_t *args2 = m_new<kv_obj_t>(n_total);
    memcpy(args2, self->closed, n_closed * sizeof(kv_obj_t));
    if (n_args + n_kw > 0) {
        memcpy(args2 + n_closed, args, (n_args + 2 * n_kw) * sizeof(kv_obj_t));
    }
    kv_obj_t res = kv_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    m_del(args2);
    return res;
}

static void closure_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;
    }
    kv_load_method_maybe(KV_OBJ_TO_PTR<kv_obj_closure_t>(self_in)->fun, attr, dest);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_closure, KV_QSTR_closure, KV_TYPE_FLAG_BINDS_SELF, call, closure_call, attr,
                         closure_attr);

kv_obj_t kv_obj_new_closure(kv_obj_t fun, size_t n_closed, const kv_obj_t *closed) {
    kv_obj_closure_t *o = kv_obj_malloc_var<kv_obj_closure_t, kv_obj_t>(n_closed, &kv_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(kv_obj_t));
    return KV_OBJ_FROM_PTR(o);
}
