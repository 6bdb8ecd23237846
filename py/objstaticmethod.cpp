// staticmethod and classmethod: wrappers that change how a function found
// on a class is bound (see kv_convert_member_lookup).
#include "py/objtype.h"
#include "py/runtime.h"

// Wraps a function in an object whose type tells a staticmethod from a classmethod. The two C++
// constructors and the shared Python constructor end in the same allocation; the Python one takes
// exactly one positional argument and passes on the type it was called with. The function is
// stored as given, with no callable check.
static kv_obj_t new_wrapper(const kv_obj_type_t *type, kv_obj_t fun) {
    kv_obj_static_class_method_t *o = kv_obj_malloc<kv_obj_static_class_method_t>(type);
    o->fun = fun;
    return KV_OBJ_FROM_PTR(o);
}

kv_obj_t kv_obj_new_staticmethod(kv_obj_t fun) {
    return new_wrapper(&kv_type_staticmethod, fun);
}
kv_obj_t kv_obj_new_classmethod(kv_obj_t fun) {
    return new_wrapper(&kv_type_classmethod, fun);
}

static kv_obj_t static_class_method_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    return new_wrapper(type, args[0]);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_staticmethod, KV_QSTR_staticmethod, KV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
KV_DEFINE_CONST_OBJ_TYPE(kv_type_classmethod, KV_QSTR_classmethod, KV_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new);
