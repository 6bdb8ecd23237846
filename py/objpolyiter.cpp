// The polymorphic iterator: one type whose iternext slot calls the
// record's own next function, so small iterators of many kinds can live in
// a caller's stack buffer. Also the iterator over anything with a length
// and item access.
#include "py/obj.h"
#include "py/runtime.h"

namespace {

kv_obj_t polymorph_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *self = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    return self->iternext(self_in);
}

// Asks for the length at every step, so iteration follows a sequence that
// grows or shrinks meanwhile.
kv_obj_t subscript_iternext(kv_obj_t self_in) {
    kv_obj_polymorph_iter_t *self = KV_OBJ_TO_PTR<kv_obj_polymorph_iter_t>(self_in);
    kv_obj_t len = kv_obj_len(self->obj);
    if ((kv_int_t)self->cur >= KV_OBJ_SMALL_INT_VALUE(len)) {
        return KV_OBJ_NULL;
    }
    kv_obj_t item = kv_obj_subscr(self->obj, KV_OBJ_NEW_SMALL_INT((kv_int_t)self->cur), KV_OBJ_SENTINEL);
    self->cur += 1;
    return item;
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_polymorph_iter, KV_QSTR_iterator, KV_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         polymorph_iternext);

kv_obj_t kv_obj_generic_subscript_getiter(kv_obj_t obj, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<kv_obj_polymorph_iter_t *>(iter_buf)
                                                      : kv_obj_malloc<kv_obj_polymorph_iter_t>(&kv_type_polymorph_iter);
    it->base.type = &kv_type_polymorph_iter;
    it->iternext = subscript_iternext;
    it->obj = obj;
    it->cur = 0;
    return KV_OBJ_FROM_PTR(it);
}
