// super(type, obj): attribute loads that search the classes after `type`
// in obj's hierarchy. The compiler turns a zero-argument super() inside a
// method into super(__class__, first argument), and super().f(...) into
// kv_load_super_method.
#include "py/objtype.h"
#include "py/runtime.h"

// Checks and stores a pair of class and object, then answers attribute loads by searching the
// parents of that class. super_attr does the search through kv_obj_class_lookup and binds what it
// finds to the stored object, so an inherited method still runs on the full instance.
// kv_load_super_method takes the same path with a pair built on the stack, which saves a heap
// object. The object may itself be a class, as in a classmethod; it must then derive from the
// first argument.
static kv_obj_t super_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type_in;
    kv_arg_check_num(n_args, n_kw, 2, 2, false);
    if (!kv_obj_is_type(args[0], &kv_type_type)) {
        kv_raise_TypeError(KV_ERROR_TEXT("super() argument 1 must be type"));
    }
    kv_obj_t obj_type = KV_OBJ_FROM_PTR(kv_obj_get_type(args[1]));
    bool ok = kv_obj_is_subclass(obj_type, args[0]) ||
              (kv_obj_is_type(args[1], &kv_type_type) && kv_obj_is_subclass(args[1], args[0]));
    if (!ok) {
        kv_raise_TypeError(KV_ERROR_TEXT("super(type, obj): obj must be an instance or subtype of type"));
    }
    kv_obj_super_t *o = kv_obj_malloc<kv_obj_super_t>(&kv_type_super);
    o->type = args[0];
    o->obj = args[1];
    return KV_OBJ_FROM_PTR(o);
}

static void super_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_super_t *self = KV_OBJ_TO_PTR<kv_obj_super_t>(self_in);
    kv_print_str(print, "<super: ");
    kv_obj_print_helper(print, self->type, PRINT_STR);
    kv_print_str(print, ", ");
    kv_obj_print_helper(print, self->obj, PRINT_STR);
    kv_print_str(print, ">");
}

static void super_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // stores through super are not supported
    }
    kv_obj_super_t *self = KV_OBJ_TO_PTR<kv_obj_super_t>(self_in);
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_type_t>(self->type);
    // __init__ is looked up with the make_new slot so that super().__init__()
    // reaches a native base and builds the native part.
    class_lookup_data lookup = {self->obj, attr, attr == KV_QSTR___init__ ? KV_SLOT_OFFSET_MAKE_NEW : 0, dest, false};
    // The search starts at the parents, so the stored class's own dict is not read. A class with
    // no parent slot goes straight to object's table.
    if (KV_OBJ_TYPE_HAS_SLOT(type, parent)) {
        const void *parent = KV_OBJ_TYPE_GET_SLOT(type, parent);
        if (static_cast<const kv_obj_base_t *>(parent)->type == &kv_type_tuple) {
            const kv_obj_tuple_t *bases = static_cast<const kv_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; i++) {
                const kv_obj_type_t *b = KV_OBJ_TO_PTR<kv_obj_type_t>(bases->items[i]);
                if (b == &kv_type_object) {
                    continue;  // searched last, below
                }
                kv_obj_class_lookup(&lookup, b);
                if (dest[0] != KV_OBJ_NULL) {
                    break;
                }
            }
        } else if (parent != &kv_type_object) {
            kv_obj_class_lookup(&lookup, static_cast<const kv_obj_type_t *>(parent));
        }
    }
    // The sentinel means that a native base implements make_new. The wrapper is returned with the
    // instance as self, so the call that follows stores a new native part in subobj[0].
    if (dest[0] == KV_OBJ_SENTINEL) {
        dest[0] = KV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
        dest[1] = self->obj;
        return;
    }
    if (dest[0] != KV_OBJ_NULL) {
        // found_in is null when the value came from the native part, and members of native classes
        // are already converted. Only members of Python classes still need their property or
        // __get__ run.
        if (lookup.found_in != nullptr && kv_obj_is_instance_type(lookup.found_in)) {
            kv_obj_class_member_get(self->obj, dest);
        }
        return;
    }
    // object's own methods come last.
    dest[1] = KV_OBJ_NULL;
    kv_map_t *map = const_cast<kv_map_t *>(&KV_OBJ_TYPE_GET_SLOT(&kv_type_object, locals_dict)->map);
    kv_map_elem_t *elem = kv_map_lookup(map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
    if (elem != nullptr) {
        kv_convert_member_lookup(self->obj, &kv_type_object, elem->value, dest);
    }
}

void kv_load_super_method(qstr attr, kv_obj_t *dest) {
    // On entry dest[1] is the class and dest[2] the object; both are copied before kv_load_method
    // overwrites dest.
    kv_obj_super_t super = {{&kv_type_super}, dest[1], dest[2]};
    kv_load_method(KV_OBJ_FROM_PTR(&super), attr, dest);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_super, KV_QSTR_super, KV_TYPE_FLAG_NONE, make_new, super_make_new, print, super_print,
                         attr, super_attr);
