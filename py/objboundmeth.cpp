// Bound methods: a function paired with the object it was looked up on. The
// VM's method calls never make these; they exist when a method is taken as a
// value.
#include "py/objfun.h"

// Keeps a function and its object together so that they can be called, compared and hashed as one
// value. A call puts the stored object in front of the caller's arguments, and attribute reads
// other than __self__ go to the function. Equality and hash both work on the two stored words, so
// they must change together.
static kv_obj_t bound_meth_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_bound_meth_t *self = KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(self_in);
    return kv_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static kv_obj_t bound_meth_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    if (op == KV_UNARY_OP_HASH) {
        const kv_obj_bound_meth_t *self = KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(self_in);
        // The mask keeps the result non-negative and within small int range. Words 0x1000 and
        // 0x2004 XOR to 0x3004, which shifts to 0x1802.
        return KV_OBJ_NEW_SMALL_INT((kv_int_t)((self->self ^ self->meth) >> 1) & KV_SMALL_INT_MAX);
    }
    return KV_OBJ_NULL;
}

static kv_obj_t bound_meth_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    if (op != KV_BINARY_OP_EQUAL || !kv_obj_is_type(rhs_in, &kv_type_bound_meth)) {
        return KV_OBJ_NULL;
    }
    const kv_obj_bound_meth_t *lhs = KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(lhs_in);
    const kv_obj_bound_meth_t *rhs = KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(rhs_in);
    // Identity decides, not value: the append methods of two equal but separate lists differ,
    // while two lookups on one list compare equal.
    return kv_obj_new_bool(lhs->self == rhs->self && lhs->meth == rhs->meth);
}

static void bound_meth_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;
    }
    if (attr == KV_QSTR___self__) {
        dest[0] = KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(self_in)->self;
        return;
    }
    kv_load_method_maybe(KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(self_in)->meth, attr, dest);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_bound_meth, KV_QSTR_bound_method, KV_TYPE_FLAG_NONE, call, bound_meth_call, unary_op,
                         bound_meth_unary_op, binary_op, bound_meth_binary_op, attr, bound_meth_attr);

kv_obj_t kv_obj_new_bound_meth(kv_obj_t meth, kv_obj_t self) {
    kv_obj_bound_meth_t *o = kv_obj_malloc<kv_obj_bound_meth_t>(&kv_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return KV_OBJ_FROM_PTR(o);
}
