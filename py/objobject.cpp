// The type `object`: the root that every class reaches, with the default
// __init__ and __new__.
#include "py/objtype.h"
#include "py/runtime.h"

// Supplies the constructor and printing of the root type, and the two methods that classes inherit
// from it. object_make_new takes no arguments and allocates a bare header, with no room for
// attributes, while __new__ hands a user class to kv_obj_new_instance.
static kv_obj_t object_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)args;
    kv_arg_check_num(n_args, n_kw, 0, 0, false);
    return KV_OBJ_FROM_PTR(kv_obj_malloc_helper(sizeof(kv_obj_base_t), type));
}

static void object_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_printf(print, "<object object at %p>", KV_OBJ_TO_PTR(self_in));
}

static kv_obj_t object___init__(kv_obj_t self) {
    (void)self;
    return kv_const_none;
}
static KV_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static kv_obj_t object___new__(kv_obj_t cls) {
    // The order matters: cls must be known to be a type before it is read as a kv_obj_type_t for
    // the second test.
    if (!kv_obj_is_type(cls, &kv_type_type) || !kv_obj_is_instance_type(KV_OBJ_TO_PTR<kv_obj_type_t>(cls))) {
        kv_raise_TypeError(KV_ERROR_TEXT("arg must be user-type"));
    }
    return kv_obj_new_instance(KV_OBJ_TO_PTR<kv_obj_type_t>(cls), nullptr);
}
static KV_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
// Wrapped as a static method so that no instance is bound in front: the class arrives as the
// explicit argument cls.
static const kv_obj_static_class_method_t object___new___obj = {{&kv_type_staticmethod},
                                                                KV_ROM_PTR(&object___new___fun_obj)};

static const kv_rom_map_elem_t object_locals_dict_table[] = {
    {KV_ROM_QSTR(KV_QSTR___init__), KV_ROM_PTR(&object___init___obj)},
    {KV_ROM_QSTR(KV_QSTR___new__), KV_ROM_PTR(&object___new___obj)},
};
KV_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_object, KV_QSTR_object, KV_TYPE_FLAG_NONE, make_new, object_make_new, print,
                         object_print, locals_dict, &object_locals_dict);
