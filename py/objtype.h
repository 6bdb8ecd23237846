// Classes written in Python, their instances, and the helpers that native
// code uses to reach the native part of a subclass instance.
#pragma once

#include <cstddef>

#include "py/obj.h"

// An instance of a Python class. members holds the instance's own
// attributes; subobj exists only when the class derives from a native type
// and then holds the native part (or native_base_init_wrapper_obj until that
// part is built).
struct kv_obj_instance_t {
    kv_obj_base_t base;
    kv_map_t members;
    kv_obj_t subobj[];
};
static_assert(sizeof(kv_obj_instance_t) == 16, "instance header layout");

// Called as super().__init__(...) it builds the native part of an instance.
extern const kv_obj_fun_builtin_var_t native_base_init_wrapper_obj;

// A special-method lookup through a class hierarchy. slot_offset is 0 or the
// byte offset, within kv_obj_type_t, of the slot-index byte that implements
// the method natively; a native type that has that slot answers
// KV_OBJ_SENTINEL in dest[0]. For is_type lookups obj holds the class on
// which the lookup started.
struct class_lookup_data {
    kv_obj_t obj;
    qstr attr;
    size_t slot_offset;
    kv_obj_t *dest;
    bool is_type;
    // Out: the class whose dict held the member (null when not found there).
    const kv_obj_type_t *found_in = nullptr;
};

constexpr size_t KV_SLOT_OFFSET_MAKE_NEW = offsetof(kv_obj_type_t, slot_index.make_new);
constexpr size_t KV_SLOT_OFFSET_PRINT = offsetof(kv_obj_type_t, slot_index.print);
constexpr size_t KV_SLOT_OFFSET_CALL = offsetof(kv_obj_type_t, slot_index.call);
constexpr size_t KV_SLOT_OFFSET_UNARY_OP = offsetof(kv_obj_type_t, slot_index.unary_op);
constexpr size_t KV_SLOT_OFFSET_BINARY_OP = offsetof(kv_obj_type_t, slot_index.binary_op);
constexpr size_t KV_SLOT_OFFSET_SUBSCR = offsetof(kv_obj_type_t, slot_index.subscr);
constexpr size_t KV_SLOT_OFFSET_ITER = offsetof(kv_obj_type_t, slot_index.iter);
constexpr size_t KV_SLOT_OFFSET_BUFFER = offsetof(kv_obj_type_t, slot_index.buffer);
static_assert(KV_SLOT_OFFSET_MAKE_NEW == 8 && KV_SLOT_OFFSET_SUBSCR == 14 && KV_SLOT_OFFSET_BUFFER == 16);

void kv_obj_class_lookup(class_lookup_data *lookup, const kv_obj_type_t *type);
// Applies the accessors to what a lookup found in the dict of a Python class
// with KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, as seen through obj: a property
// runs its getter, a descriptor instance its __get__(obj, type(obj)).
// (Members of native types were already converted against the native part.)
void kv_obj_class_member_get(kv_obj_t obj, kv_obj_t *dest);

// True for classes made by Python code.
static inline bool kv_obj_is_instance_type(const kv_obj_type_t *type) {
    return (type->flags & KV_TYPE_FLAG_INSTANCE_TYPE) != 0;
}
static inline bool kv_obj_is_native_type(const kv_obj_type_t *type) {
    return !kv_obj_is_instance_type(type);
}
static inline bool kv_obj_is_instance(kv_obj_t o) {
    return o != KV_OBJ_NULL && kv_obj_is_obj(o) && kv_obj_is_instance_type(KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type);
}

// Instance slots shared by all Python classes.
kv_obj_t kv_obj_new_instance(const kv_obj_type_t *cls, const kv_obj_type_t **native_base);
kv_obj_t kv_obj_instance_make_new(const kv_obj_type_t *self, size_t n_args, size_t n_kw, const kv_obj_t *args);
kv_obj_t kv_obj_instance_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args);
void kv_obj_instance_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest);
kv_obj_t kv_obj_instance_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf);
bool kv_obj_instance_is_callable(kv_obj_t self_in);

// Raises NotImplementedError when native_object is still the marker of an
// unbuilt native part.
void kv_obj_assert_native_inited(kv_obj_t native_object);
// obj itself if its type is native_type, the native part of a Python
// subclass instance of native_type, else KV_OBJ_NULL.
kv_obj_t kv_obj_cast_to_native_base(kv_obj_t self_in, const kv_obj_type_t *native_type);

// isinstance / issubclass.
bool kv_obj_is_subclass_fast(kv_obj_t object, kv_obj_t classinfo);
bool kv_obj_is_subclass(kv_obj_t object, kv_obj_t classinfo);  // classinfo: class or tuple of classes
kv_obj_t kv_builtin_isinstance(kv_obj_t object, kv_obj_t classinfo);
kv_obj_t kv_builtin_issubclass(kv_obj_t object, kv_obj_t classinfo);

// super.
struct kv_obj_super_t {
    kv_obj_base_t base;
    kv_obj_t type;  // the class after which to search
    kv_obj_t obj;   // the instance or class
};

// property.
struct kv_obj_property_t {
    kv_obj_base_t base;
    kv_obj_t proxy[3];  // getter, setter, deleter; None when absent
};
// The getter, setter and deleter of a property.
static inline const kv_obj_t *kv_obj_property_get(kv_obj_t self_in) {
    return KV_OBJ_TO_PTR<kv_obj_property_t>(self_in)->proxy;
}

// A read-only property over native functions, for native types' tables.
#define KV_DEFINE_CONST_PROPERTY(obj_name, getter, setter, deleter) \
    const kv_obj_property_t obj_name = {{&kv_type_property}, {getter, setter, deleter}}

// staticmethod / classmethod wrappers (kv_obj_static_class_method_t in
// py/obj.h).
kv_obj_t kv_obj_new_staticmethod(kv_obj_t fun);
kv_obj_t kv_obj_new_classmethod(kv_obj_t fun);
