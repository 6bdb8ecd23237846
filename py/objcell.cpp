// Cells: the shared storage of a variable that inner functions close over.
#include "py/objfun.h"

KV_DEFINE_CONST_OBJ_TYPE(kv_type_cell, KV_QSTR_, KV_TYPE_FLAG_NONE);

kv_obj_t kv_obj_new_cell(kv_obj_t obj) {
    kv_obj_cell_t *o = kv_obj_malloc<kv_obj_cell_t>(&kv_type_cell);
    o->obj = obj;
    return KV_OBJ_FROM_PTR(o);
}
