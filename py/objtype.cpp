// The type `type`, classes made by Python code and their instances.
//
// Every Python class shares one set of slot functions. Each of them looks the
// matching special method up in the class hierarchy (depth first, left to
// right, never searching `object`); a native base type that implements the
// slot itself answers KV_OBJ_SENTINEL, and the work then goes to the
// instance's native part in subobj[0].
#include "py/objtype.h"

#include "py/objfun.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------
// Helpers.

static const kv_obj_type_t *as_type(kv_obj_t o) {
    return KV_OBJ_TO_PTR<const kv_obj_type_t>(o);
}
static kv_obj_type_t *as_mutable_type(const kv_obj_type_t *t) {
    return const_cast<kv_obj_type_t *>(t);
}
static kv_obj_instance_t *as_instance(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_instance_t>(o);
}

static inline bool is_native_marker(kv_obj_t o) {
    return o == KV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
}

// A class record ends, after its slots, with one word of its own: the
// largest number of attributes an instance had when its __init__ returned.
// New instances get a members table of that size up front, which saves the
// table's regrowth while __init__ fills it.
static size_t *class_member_hint(const kv_obj_type_t *cls) {
    // Slot indexes are 1-based, so slots[n] for the last used index n is the word just past the
    // slots. The highest of protocol, parent and locals_dict that is present is the last slot: a
    // class with one base and no protocol has parent at 11, so its hint is slots[11]. cls must be
    // a class made by kv_obj_new_type, as that is where the extra word is allocated.
    size_t n_slots = cls->slot_index.protocol ? cls->slot_index.protocol
                     : cls->slot_index.parent ? cls->slot_index.parent
                                              : cls->slot_index.locals_dict;
    return reinterpret_cast<size_t *>(const_cast<kv_type_slot_t *>(&cls->slots[n_slots]));
}
// An instance with more attributes than this leaves the hint as it was, so one very large __init__
// does not inflate later instances.
constexpr size_t KV_CLASS_MEMBER_HINT_MAX = 32;

// Table size for n keys that leaves empty slots: a hash map only grows when
// full, and a lookup of an absent key in a full map probes every slot.
static size_t roomy_map_size(size_t n) {
    // Asks for half as many slots again plus one: 10 keys ask kv_map_next_size for 16, and no keys
    // ask for 1.
    return kv_map_next_size(n + n / 2 + 1);
}

// Re-lays a hash map with room to spare (a class dict is read far more
// often than it is written).
static void map_spread(kv_map_t *map) {
    size_t want = roomy_map_size(map->used);
    // A fixed table must not be replaced, an ordered one would lose its order in a rehash, and one
    // that already has the room gains nothing.
    if (map->is_fixed || map->is_ordered || map->alloc >= want) {
        return;
    }
    kv_map_t fresh;
    kv_map_init(&fresh, want);
    // Keys are inserted again because their position depends on the table size. The loop runs over
    // alloc and not used, as filled slots are scattered over the whole table.
    for (size_t i = 0; i < map->alloc; i++) {
        if (kv_map_slot_is_filled(map, i)) {
            kv_map_lookup(&fresh, map->table[i].key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = map->table[i].value;
        }
    }
    m_del(map->table);
    *map = fresh;
}

// Calls what a lookup found: dest[0] with dest[1] as self when it is set,
// and at most two arguments.
static kv_obj_t call_found(const kv_obj_t *dest, size_t n_args, const kv_obj_t *args) {
    kv_obj_t call_args[2 + 2];
    call_args[0] = dest[0];
    call_args[1] = dest[1];
    for (size_t i = 0; i < n_args; i++) {
        call_args[2 + i] = args[i];
    }
    return kv_call_method_n_kw(n_args, 0, call_args);
}

// Searches from the object's type, so an attribute stored on the instance never acts as a special
// method. With a slot_offset of 0 the native slot test is off and the sentinel cannot come back;
// with an offset, callers must handle null, the sentinel and a real member. Both dest words are
// cleared first because kv_obj_class_lookup leaves them alone on a miss.
static void lookup_special(kv_obj_t self_in, qstr attr, size_t slot_offset, kv_obj_t *dest) {
    dest[0] = dest[1] = KV_OBJ_NULL;
    class_lookup_data lookup = {self_in, attr, slot_offset, dest, false};
    kv_obj_class_lookup(&lookup, KV_OBJ_TO_PTR<kv_obj_base_t>(self_in)->type);
}

// Counts the native bases of a class: `object` and Python classes without a
// parent count 0, a native type 1. The last native type found is stored.
static size_t instance_count_native_bases(const kv_obj_type_t *type, const kv_obj_type_t **last_native_base) {
    // Recursion covers all bases but the last and the loop follows the last one, so single
    // inheritance needs no deeper stack. For class C(A, B) with A derived from list and B from
    // dict the result is 2, which kv_obj_new_type refuses.
    size_t n = 0;
    for (;;) {
        if (type == &kv_type_object) {
            return n;
        }
        if (kv_obj_is_native_type(type)) {
            *last_native_base = type;
            return n + 1;
        }
        if (!KV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return n;
        }
        const void *parent = KV_OBJ_TYPE_GET_SLOT(type, parent);
        if (static_cast<const kv_obj_base_t *>(parent)->type == &kv_type_tuple) {
            const kv_obj_tuple_t *bases = static_cast<const kv_obj_tuple_t *>(parent);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                n += instance_count_native_bases(as_type(bases->items[i]), last_native_base);
            }
            // Only Python classes get this far, and kv_obj_new_type stores a tuple just for two or
            // more bases, so there is a last element.
            type = as_type(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const kv_obj_type_t *>(parent);
        }
    }
}

void kv_obj_assert_native_inited(kv_obj_t native_object) {
    if (is_native_marker(native_object)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("call super().__init__() first"));
    }
}

// Maps an object to the one that has native_type's layout: itself for that type or a native
// subtype, the native part for an instance of a Python subclass, null for an unrelated object. The
// native part may still be the init wrapper if the native __init__ has not run.
kv_obj_t kv_obj_cast_to_native_base(kv_obj_t self_in, const kv_obj_type_t *native_type) {
    const kv_obj_type_t *self_type = kv_obj_get_type(self_in);
    if (self_type == native_type) {
        return self_in;
    }
    if (!kv_obj_is_subclass_fast(KV_OBJ_FROM_PTR(self_type), KV_OBJ_FROM_PTR(native_type))) {
        return KV_OBJ_NULL;
    }
    if (kv_obj_is_native_type(self_type)) {
        return self_in;  // a native subtype shares the layout
    }
    return as_instance(self_in)->subobj[0];
}

// ---------------------------------------------------------------------------
// Instances.

kv_obj_t kv_obj_new_instance(const kv_obj_type_t *cls, const kv_obj_type_t **native_base) {
    const kv_obj_type_t *base = nullptr;
    size_t num_native_bases = instance_count_native_bases(cls, &base);
    // The count is 0 or 1 here, since kv_obj_new_type rejects a class with more. An instance
    // without a native base has no subobj word at all, so code must know that a native base exists
    // before it reads subobj[0].
    kv_obj_instance_t *o = kv_obj_malloc_var<kv_obj_instance_t, kv_obj_t>(num_native_bases ? 1 : 0, cls);
    size_t hint = *class_member_hint(cls);
    kv_map_init(&o->members, hint != 0 ? roomy_map_size(hint) : 0);
    if (num_native_bases != 0) {
        // The wrapper marks a native part that is not built yet; kv_obj_assert_native_inited and
        // kv_obj_instance_make_new test for it.
        o->subobj[0] = KV_OBJ_FROM_PTR(&native_base_init_wrapper_obj);
    }
    if (native_base != nullptr) {
        *native_base = base;
    }
    return KV_OBJ_FROM_PTR(o);
}

// Builds the native part of an instance from the constructor's arguments.
static kv_obj_t native_base_init_wrapper(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    kv_obj_t self_in = pos_args[0];
    const kv_obj_type_t *native_base = nullptr;
    if (kv_obj_is_instance(self_in)) {
        instance_count_native_bases(as_instance(self_in)->base.type, &native_base);
    }
    if (native_base == nullptr) {
        kv_raise_TypeError(KV_ERROR_TEXT("native __init__ needs an instance with a native base"));
    }
    size_t n_kw = kw_args != nullptr ? kw_args->used : 0;
    const kv_obj_t *args = pos_args + 1;
    n_args -= 1;
    kv_obj_t *copy = nullptr;
    // make_new expects the keyword pairs directly behind the positional arguments. When the map's
    // table lies elsewhere, both are copied into one array: two positional arguments and one
    // keyword take 2 + 2 * 1 = 4 words, a key and a value word for each pair. The map must be
    // dense, with its pairs in the first n_kw elements.
    if (n_kw != 0 && reinterpret_cast<const kv_obj_t *>(kw_args->table) != args + n_args) {
        copy = m_new<kv_obj_t>(n_args + 2 * n_kw);
        memcpy(copy, args, n_args * sizeof(kv_obj_t));
        memcpy(copy + n_args, kw_args->table, 2 * n_kw * sizeof(kv_obj_t));
        args = copy;
    }
    // The native type itself is passed, so the new object has the native layout. Calling __init__
    // again replaces the native part with a new one.
    as_instance(self_in)->subobj[0] = KV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    if (copy != nullptr) {
        m_del(copy);
    }
    return kv_const_none;
}
// This object has two jobs: super().__init__ returns it as the callable that builds the native
// part, and its address in subobj[0] says that the part is missing. The test compares addresses,
// so no second copy may be used as a marker.
const kv_obj_fun_builtin_var_t native_base_init_wrapper_obj = {
    {&kv_type_fun_builtin_var}, KV_OBJ_FUN_MAKE_SIG(1, KV_OBJ_FUN_ARGS_MAX, true), {.kw = native_base_init_wrapper}};

// Creates an instance in up to three steps: __new__ or a bare instance, then __init__, then the
// native part if it is still unbuilt. One lookup record and one fn pair serve both searches, so fn
// is cleared in between.
kv_obj_t kv_obj_instance_make_new(const kv_obj_type_t *self, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_obj_t fn[2] = {KV_OBJ_NULL, KV_OBJ_NULL};
    class_lookup_data lookup = {KV_OBJ_NULL, KV_QSTR___new__, KV_SLOT_OFFSET_MAKE_NEW, fn, false};
    kv_obj_class_lookup(&lookup, self);

    const kv_obj_type_t *native_base = nullptr;
    kv_obj_t o;
    // Null means that no class below object defines __new__; the sentinel means that the search
    // met a native make_new first.
    if (fn[0] == KV_OBJ_NULL || fn[0] == KV_OBJ_SENTINEL) {
        // No Python-level __new__: a native make_new does __new__ and
        // __init__ in one go, so only the native part is left for later.
        o = kv_obj_new_instance(self, &native_base);
    } else {
        o = kv_call_method_self_n_kw(fn[0], KV_OBJ_FROM_PTR(self), n_args, n_kw, args);
        // An object that is not exactly of this class is returned as is,
        // without running __init__.
        if (kv_obj_get_type(o) != self) {
            return o;
        }
        instance_count_native_bases(self, &native_base);
    }

    fn[0] = fn[1] = KV_OBJ_NULL;
    lookup.obj = o;
    lookup.attr = KV_QSTR___init__;
    lookup.slot_offset = 0;
    kv_obj_class_lookup(&lookup, self);
    if (fn[0] != KV_OBJ_NULL) {
        kv_obj_t ret = fn[1] != KV_OBJ_NULL ? kv_call_method_self_n_kw(fn[0], fn[1], n_args, n_kw, args)
                                            : kv_call_function_n_kw(fn[0], n_args, n_kw, args);
        if (ret != kv_const_none) {
            kv_raise_TypeError(KV_ERROR_TEXT("__init__() should return None"));
        }
        size_t *hint = class_member_hint(self);
        size_t used = as_instance(o)->members.used;
        // The hint only grows. An __init__ that leaves 5 attributes sets it to 5, and the next
        // instance asks for a table for 5 + 2 + 1 = 8 keys.
        if (used > *hint && used <= KV_CLASS_MEMBER_HINT_MAX) {
            *hint = used;
        }
    }

    // A native part that __init__ did not build is built now from the same
    // arguments.
    if (native_base != nullptr && is_native_marker(as_instance(o)->subobj[0])) {
        as_instance(o)->subobj[0] = KV_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return o;
}

static void instance_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    kv_obj_instance_t *self = as_instance(self_in);
    kv_obj_t member[2];
    // str() tries __str__ and then __repr__; other kinds go directly to __repr__. Both searches
    // name the print slot, so a native base with its own printing ends them with the sentinel.
    lookup_special(self_in, kind == PRINT_STR ? KV_QSTR___str__ : KV_QSTR___repr__, KV_SLOT_OFFSET_PRINT, member);
    if (member[0] == KV_OBJ_NULL && kind == PRINT_STR) {
        lookup_special(self_in, KV_QSTR___repr__, KV_SLOT_OFFSET_PRINT, member);
    }
    if (member[0] == KV_OBJ_SENTINEL) {
        kv_obj_t sub = self->subobj[0];
        const kv_obj_type_t *sub_type = kv_obj_get_type(sub);
        if (KV_OBJ_TYPE_GET_SLOT_OR_NULL(sub_type, make_new) == kv_obj_exception_make_new) {
            // The class's own name is printed here because the native part knows just its native
            // type. PRINT_EXC_SUBCLASS is masked out of the test, as an outer print may have set
            // it already, and is then set for the nested print.
            if ((kind & ~PRINT_EXC_SUBCLASS) != PRINT_STR) {
                kv_print_str(print, qstr_str(self->base.type->name));
            }
            kind = (kv_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        kv_obj_print_helper(print, sub, kind);
        return;
    }
    if (member[0] != KV_OBJ_NULL) {
        kv_obj_t r = call_found(member, 0, nullptr);
        kv_obj_print_helper(print, r, PRINT_STR);
        return;
    }
    kv_printf(print, "<%q object at %p>", (qstr)self->base.type->name, self);
}

static kv_obj_t instance_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    qstr name = kv_unary_op_method_name[op];
    if (name == 0) {
        return KV_OBJ_NULL;
    }
    kv_obj_t member[2];
    lookup_special(self_in, name, KV_SLOT_OFFSET_UNARY_OP, member);
    if (member[0] == KV_OBJ_SENTINEL) {
        return kv_unary_op(op, as_instance(self_in)->subobj[0]);
    }
    if (member[0] != KV_OBJ_NULL) {
        if (op == KV_UNARY_OP_HASH && member[0] == kv_const_none && member[1] == KV_OBJ_NULL) {
            return KV_OBJ_NULL;  // __hash__ = None: unhashable
        }
        kv_obj_t val = call_found(member, 0, nullptr);
        switch (op) {
            case KV_UNARY_OP_HASH:
                // A Python __hash__ may return an int of any size; it is cut down to a machine
                // word and then to a small int instead of being refused.
                return KV_OBJ_NEW_SMALL_INT(kv_obj_get_int_truncated(val));
            case KV_UNARY_OP_LEN:
                // A bool is not a small int here, so it is turned into 1 or 0 before the check
                // below would reject it.
                if (kv_obj_is_bool(val)) {
                    return KV_OBJ_NEW_SMALL_INT(val == kv_const_true);
                }
                if (!kv_obj_is_small_int(val) || KV_OBJ_SMALL_INT_VALUE(val) < 0) {
                    kv_raise_TypeError(KV_ERROR_TEXT("__len__ should return a non-negative int"));
                }
                return val;
            case KV_UNARY_OP_INT_MAYBE:
                if (!kv_obj_is_int(val)) {
                    kv_raise_TypeError_varg(KV_ERROR_TEXT("__int__ returned non-int (type %s)"),
                                            kv_obj_get_type_str(val));
                }
                return val;
            default:
                return val;
        }
    }
    if (op == KV_UNARY_OP_HASH) {
        // Defining __eq__ without __hash__ makes instances unhashable.
        lookup_special(self_in, KV_QSTR___eq__, 0, member);
        if (member[0] != KV_OBJ_NULL) {
            return KV_OBJ_NULL;
        }
        // With neither __hash__ nor __eq__, equality is identity, so the address serves as the
        // hash.
        return KV_OBJ_NEW_SMALL_INT((kv_int_t)(kv_uint_t)self_in);
    }
    return KV_OBJ_NULL;
}

// An ordering the left instance does not define is the mirrored ordering of
// a right-hand instance (a > b is b < a), as the runtime does not retry
// comparisons: a class that defines only __lt__ still works with max().
static kv_obj_t reflected_compare(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    qstr mirrored;
    switch (op) {
        case KV_BINARY_OP_LESS:
            mirrored = KV_QSTR___gt__;
            break;
        case KV_BINARY_OP_MORE:
            mirrored = KV_QSTR___lt__;
            break;
        case KV_BINARY_OP_LESS_EQUAL:
            mirrored = KV_QSTR___ge__;
            break;
        case KV_BINARY_OP_MORE_EQUAL:
            mirrored = KV_QSTR___le__;
            break;
        default:
            return KV_OBJ_NULL;
    }
    if (!kv_obj_is_instance(rhs_in)) {
        return KV_OBJ_NULL;
    }
    kv_obj_t member[2];
    // The roles swap: for a < b with no usable __lt__ on a, b.__gt__ is called with a as its
    // argument. The offset of 0 keeps native slots of the right-hand side out of the search.
    lookup_special(rhs_in, mirrored, 0, member);
    if (member[0] == KV_OBJ_NULL) {
        return KV_OBJ_NULL;
    }
    kv_obj_t res = call_found(member, 1, &lhs_in);
    return res == kv_const_notimplemented ? KV_OBJ_NULL : res;
}

static kv_obj_t instance_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    // The name table is read only up to KV_BINARY_OP_REVERSE_POWER, so later operations must be
    // refused before the lookup.
    if (op > KV_BINARY_OP_REVERSE_POWER) {
        return KV_OBJ_NULL;
    }
    qstr name = kv_binary_op_method_name[op];
    if (name == 0) {
        return KV_OBJ_NULL;
    }
    kv_obj_t member[2];
    lookup_special(lhs_in, name, KV_SLOT_OFFSET_BINARY_OP, member);
    if (member[0] == KV_OBJ_SENTINEL) {
        return kv_binary_op(op, as_instance(lhs_in)->subobj[0], rhs_in);
    }
    // A missing method and NotImplemented are treated alike: an ordering gets its mirrored try,
    // and another operation gets null from reflected_compare.
    if (member[0] == KV_OBJ_NULL) {
        return reflected_compare(op, lhs_in, rhs_in);
    }
    kv_obj_t res = call_found(member, 1, &rhs_in);
    if (res == kv_const_notimplemented) {
        return reflected_compare(op, lhs_in, rhs_in);
    }
    // The in operator has to give a bool, whatever __contains__ returned. The container is the
    // left operand here.
    if (op == KV_BINARY_OP_CONTAINS) {
        return kv_obj_new_bool(kv_obj_is_true(res));
    }
    return res;
}

static kv_obj_t instance_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    // value selects the operation: the sentinel is a load, null a delete and anything else a
    // store.
    qstr name = value == KV_OBJ_SENTINEL ? KV_QSTR___getitem__
                : value == KV_OBJ_NULL   ? KV_QSTR___delitem__
                                         : KV_QSTR___setitem__;
    kv_obj_t member[2];
    lookup_special(self_in, name, KV_SLOT_OFFSET_SUBSCR, member);
    if (member[0] == KV_OBJ_SENTINEL) {
        // The native part is passed, not the instance: native subscr slots
        // read their own layout, and those that cast with
        // kv_obj_cast_to_native_base get the same object either way.
        kv_obj_t sub = as_instance(self_in)->subobj[0];
        kv_obj_assert_native_inited(sub);
        return kv_obj_subscr(sub, index, value);
    }
    if (member[0] == KV_OBJ_NULL) {
        return KV_OBJ_NULL;
    }
    if (value == KV_OBJ_SENTINEL) {
        return call_found(member, 1, &index);
    }
    // Whatever __setitem__ or __delitem__ returns is dropped. None is returned because null would
    // mean that the operation is unsupported.
    if (value == KV_OBJ_NULL) {
        call_found(member, 1, &index);
    } else {
        kv_obj_t args[2] = {index, value};
        call_found(member, 2, args);
    }
    return kv_const_none;
}

kv_obj_t kv_obj_instance_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // A __call__ that is itself an instance calls on without a Python frame.
    kv_cstack_check();
    kv_obj_t member[2];
    lookup_special(self_in, KV_QSTR___call__, KV_SLOT_OFFSET_CALL, member);
    if (member[0] == KV_OBJ_NULL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("'%s' object is not callable"), kv_obj_get_type_str(self_in));
    }
    if (member[0] == KV_OBJ_SENTINEL) {
        return kv_call_function_n_kw(as_instance(self_in)->subobj[0], n_args, n_kw, args);
    }
    // There is no self to pass when __call__ is a staticmethod, for example; otherwise self goes
    // in front of the caller's arguments.
    if (member[1] == KV_OBJ_NULL) {
        return kv_call_function_n_kw(member[0], n_args, n_kw, args);
    }
    return kv_call_method_self_n_kw(member[0], member[1], n_args, n_kw, args);
}

bool kv_obj_instance_is_callable(kv_obj_t self_in) {
    kv_obj_t member[2];
    lookup_special(self_in, KV_QSTR___call__, KV_SLOT_OFFSET_CALL, member);
    return member[0] != KV_OBJ_NULL;
}

kv_obj_t kv_obj_instance_getiter(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_t member[2];
    lookup_special(self_in, KV_QSTR___iter__, KV_SLOT_OFFSET_ITER, member);
    if (member[0] == KV_OBJ_NULL) {
        return KV_OBJ_NULL;
    }
    if (member[0] == KV_OBJ_SENTINEL) {
        kv_obj_t sub = as_instance(self_in)->subobj[0];
        // The check comes before the type is read, as the wrapper is a function object and its
        // type would be taken for the native base's.
        kv_obj_assert_native_inited(sub);
        const kv_obj_type_t *type = kv_obj_get_type(sub);
        // A type that is its own iterator needs no buffer. Otherwise the iterator is built over
        // the native part, in the caller's buffer or in a heap one made here.
        if (type->flags & KV_TYPE_FLAG_ITER_IS_ITERNEXT) {
            return sub;
        }
        if (iter_buf == nullptr) {
            iter_buf = m_new<kv_obj_iter_buf_t>(1);
        }
        if (type->flags & KV_TYPE_FLAG_ITER_IS_CUSTOM) {
            return KV_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->getiter(sub, iter_buf);
        }
        return KV_OBJ_TYPE_GET_ITER_SLOT(type, getiter)(sub, iter_buf);
    }
    return call_found(member, 0, nullptr);
}

static int instance_get_buffer(kv_obj_t self_in, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    kv_obj_t member[2];
    lookup_special(self_in, KV_QSTR_, KV_SLOT_OFFSET_BUFFER, member);
    // Only the slot test counts: the sentinel leads to the native part's buffer slot, and any
    // other outcome is refused by returning 1.
    if (member[0] == KV_OBJ_SENTINEL) {
        kv_obj_t sub = as_instance(self_in)->subobj[0];
        kv_obj_assert_native_inited(sub);
        return KV_OBJ_TYPE_GET_SLOT(kv_obj_get_type(sub), buffer)(sub, bufinfo, flags);
    }
    return 1;  // Python methods cannot provide a buffer
}

// Names that never go to __getattr__, so that the descriptor and
// __getattr__ probes themselves cannot recurse into it.
static bool skips_getattr(qstr attr) {
    return attr == KV_QSTR___getattr__ || attr == KV_QSTR___get__ || attr == KV_QSTR___set__ ||
           attr == KV_QSTR___delete__ || attr == KV_QSTR___set_name__;
}

// Finishes a load: dest holds a raw member of a Python class and is rewritten to the value it
// yields for obj. A property's getter is called with obj; an instance of a Python class is asked
// for __get__(obj, type(obj)). In both cases dest[1] is null afterwards, as the result is a plain
// value and not a method to bind. Other members stay as they are.
void kv_obj_class_member_get(kv_obj_t obj, kv_obj_t *dest) {
    kv_obj_t member = dest[0];
    if (kv_obj_is_type(member, &kv_type_property)) {
        kv_obj_t getter = kv_obj_property_get(member)[0];
        if (getter == kv_const_none) {
            kv_raise_AttributeError(KV_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = kv_call_function_1(getter, obj);
        dest[1] = KV_OBJ_NULL;
        return;
    }
    if (dest[1] == KV_OBJ_NULL && kv_obj_is_instance(member)) {
        kv_obj_t get[4];
        lookup_special(member, KV_QSTR___get__, 0, get);
        if (get[0] != KV_OBJ_NULL) {
            get[2] = obj;
            get[3] = KV_OBJ_FROM_PTR(kv_obj_get_type(obj));
            dest[0] = kv_call_method_n_kw(2, 0, get);
        }
    }
}

static void instance_load_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    kv_obj_instance_t *self = as_instance(self_in);
    // Own members come first and win over the class, properties included. instance_store_attr
    // offers a store to the setter before it writes members, so a property's name normally has no
    // entry here.
    kv_map_elem_t *elem = kv_map_lookup(&self->members, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == KV_QSTR___dict__) {
        // A read-only snapshot of the instance's own attributes.
        kv_obj_dict_t *d = KV_OBJ_TO_PTR<kv_obj_dict_t>(kv_obj_new_dict(0));
        size_t alloc = self->members.alloc;
        d->map = self->members;
        // The table is copied, so later changes to the instance do not show in the dict. The copy
        // keeps alloc, because hashed positions depend on it. A hash table's byte size comes from
        // kv_map_table_bytes, while an ordered table is just its elements.
        if (alloc != 0) {
            size_t bytes = self->members.is_ordered ? alloc * sizeof(kv_map_elem_t) : kv_map_table_bytes(alloc);
            d->map.table = static_cast<kv_map_elem_t *>(m_malloc(bytes));
            memcpy(d->map.table, self->members.table, bytes);
        }
        d->map.is_fixed = 1;
        dest[0] = KV_OBJ_FROM_PTR(d);
        return;
    }
    class_lookup_data lookup = {self_in, attr, 0, dest, false};
    kv_obj_class_lookup(&lookup, self->base.type);
    if (dest[0] != KV_OBJ_NULL) {
        // The flag saves this step for classes without accessors. found_in is null when the native
        // part supplied the value, and members of native classes were converted in convert_found,
        // so both are left alone.
        if ((self->base.type->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && lookup.found_in != nullptr &&
            kv_obj_is_instance_type(lookup.found_in)) {
            kv_obj_class_member_get(self_in, dest);
        }
        return;
    }
    // __getattr__ is the last resort, run when neither the instance nor its classes had the name.
    // Its result is a finished value, so dest[1] is cleared.
    if (!skips_getattr(attr)) {
        kv_obj_t getattr[3];
        lookup_special(self_in, KV_QSTR___getattr__, 0, getattr);
        if (getattr[0] != KV_OBJ_NULL) {
            getattr[2] = KV_OBJ_NEW_QSTR(attr);
            dest[0] = kv_call_method_n_kw(1, 0, getattr);
            dest[1] = KV_OBJ_NULL;
        }
    }
}

static bool is_exception_chain_attr(qstr attr) {
    return attr == KV_QSTR___cause__ || attr == KV_QSTR___context__ || attr == KV_QSTR___suppress_context__ ||
           attr == KV_QSTR___traceback__;
}

// Store (dest[1] = value) or delete (dest[1] = null); dest[0] is cleared on
// success.
static void instance_store_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    // A store is offered in this order to the native exception part, an accessor in the class, and
    // the members table. If dest[0] is still set on return, the caller knows that nothing was
    // stored or deleted.
    kv_obj_instance_t *self = as_instance(self_in);
    kv_obj_t value = dest[1];
    if (is_exception_chain_attr(attr) && kv_obj_is_exception_instance(self_in)) {
        // The chain lives in the native part, where raising, printing and
        // the traceback module read it.
        kv_obj_exception_attr(KV_OBJ_FROM_PTR(kv_obj_exception_get_native(self_in)), attr, dest);
        return;
    }
    if (self->base.type->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) {
        // Looked up without the instance, so that members come back raw.
        kv_obj_t member[2];
        class_lookup_data lookup = {KV_OBJ_NULL, attr, 0, member, false};
        member[0] = member[1] = KV_OBJ_NULL;
        kv_obj_class_lookup(&lookup, self->base.type);
        if (member[0] != KV_OBJ_NULL) {
            if (kv_obj_is_type(member[0], &kv_type_property)) {
                const kv_obj_t *proxy = kv_obj_property_get(member[0]);
                // The proxy holds getter, setter and deleter at 0, 1 and 2.
                kv_obj_t fn = proxy[value == KV_OBJ_NULL ? 2 : 1];
                if (fn == kv_const_none) {
                    return;  // no setter or deleter: the store fails
                }
                // A native type's property works on the native part.
                kv_obj_t target = self_in;
                if (lookup.found_in != nullptr && kv_obj_is_native_type(lookup.found_in)) {
                    target = self->subobj[0];
                    kv_obj_assert_native_inited(target);
                }
                if (value == KV_OBJ_NULL) {
                    kv_call_function_1(fn, target);
                } else {
                    kv_call_function_2(fn, target, value);
                }
                dest[0] = KV_OBJ_NULL;
                return;
            }
            if (member[1] == KV_OBJ_NULL && kv_obj_is_instance(member[0]) && lookup.found_in != nullptr &&
                kv_obj_is_instance_type(lookup.found_in)) {
                kv_obj_t set[4];
                lookup_special(member[0], value == KV_OBJ_NULL ? KV_QSTR___delete__ : KV_QSTR___set__, 0, set);
                if (set[0] != KV_OBJ_NULL) {
                    set[2] = self_in;
                    set[3] = value;
                    // A delete passes one argument, so the null in set[3] is not used.
                    kv_call_method_n_kw(value == KV_OBJ_NULL ? 1 : 2, 0, set);
                    dest[0] = KV_OBJ_NULL;
                    return;
                }
            }
        }
    }
    if (value == KV_OBJ_NULL) {
        if (kv_map_lookup(&self->members, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = KV_OBJ_NULL;
        }
        return;
    }
    kv_map_lookup(&self->members, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = KV_OBJ_NULL;
}

void kv_obj_instance_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] == KV_OBJ_NULL) {
        instance_load_attr(self_in, attr, dest);
    } else {
        instance_store_attr(self_in, attr, dest);
    }
}

// ---------------------------------------------------------------------------
// The class lookup.

// Converts a member found in `type`'s dict for the lookup.
static void convert_found(class_lookup_data *lookup, const kv_obj_type_t *type, kv_obj_t member) {
    // Recorded before the conversion, as callers use it to tell a member of a Python class, which
    // may still need its accessor run, from a native one.
    lookup->found_in = type;
    if (lookup->is_type) {
        const kv_obj_type_t *start = as_type(lookup->obj);
        if (kv_obj_is_native_type(type) && type != &kv_type_object && !kv_obj_is_native_type(start) &&
            kv_obj_is_obj(member) &&
            (KV_OBJ_TO_PTR<kv_obj_base_t>(member)->type->flags &
             (KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN)) ==
                (KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN)) {
            // A native method reached through a Python subclass, unbound:
            // it must still check that its self is of the native type.
            lookup->dest[0] = kv_obj_new_checked_fun(type, member);
            return;
        }
        // A classmethod binds to the class the lookup started from.
        kv_convert_member_lookup(KV_OBJ_NULL, start, member, lookup->dest);
        return;
    }
    kv_obj_t obj = lookup->obj;
    if (kv_obj_is_native_type(type)) {
        // object's methods work on the instance itself, so object is left out here. For other
        // native types the assert stops a method from being bound to a part that is not built.
        if (obj != KV_OBJ_NULL && type != &kv_type_object && kv_obj_is_instance(obj)) {
            // Native methods and properties work on the native part.
            obj = as_instance(obj)->subobj[0];
            kv_obj_assert_native_inited(obj);
        }
        kv_convert_member_lookup(obj, type, member, lookup->dest);
        return;
    }
    if (kv_obj_is_type(member, &kv_type_property)) {
        lookup->dest[0] = member;  // the caller runs it
        return;
    }
    // With an object, its own class is passed and not the class where the member was found, so a
    // classmethod inherited from a base sees the derived class.
    kv_convert_member_lookup(obj, obj == KV_OBJ_NULL ? type : kv_obj_get_type(obj), member, lookup->dest);
}

// Searches a class and its ancestors for lookup->attr and converts the hit into dest. dest[0] must
// be null on entry: it is written only on a hit, which is how recursive calls report one. Each
// class is tried in a fixed order: native slot, own dict, native part of the instance, then
// parents. object is not entered from a subclass; type_load_attr and super_attr consult its table
// themselves. A search that starts at object does read it, as the test comes after the step to the
// parent.
void kv_obj_class_lookup(class_lookup_data *lookup, const kv_obj_type_t *type) {
    kv_obj_t *dest = lookup->dest;
    kv_obj_t key = KV_OBJ_NEW_QSTR(lookup->attr);
    for (;;) {
        bool native = kv_obj_is_native_type(type);
        // Slots are tested on native types alone. A Python class fills its slots with the generic
        // functions, so a test there would hit at once and lead back to the function that asked.
        // slot_offset is the byte offset of a slot_index entry within the type, and a non-zero
        // entry means that the slot exists.
        if (lookup->slot_offset != 0 && native) {
            const uint8_t *index_byte = reinterpret_cast<const uint8_t *>(type) + lookup->slot_offset;
            // A stream iterates through its protocol, without an iter slot.
            bool iterates = lookup->slot_offset == KV_SLOT_OFFSET_ITER &&
                            (type->flags & (KV_TYPE_FLAG_ITER_IS_ITERNEXT | KV_TYPE_FLAG_ITER_IS_CUSTOM));
            if (*index_byte != 0 || iterates) {
                dest[0] = KV_OBJ_SENTINEL;
                return;
            }
        }
        if (KV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            kv_map_t *map = const_cast<kv_map_t *>(&KV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
            kv_map_elem_t *elem = kv_map_lookup(map, key, KV_MAP_LOOKUP);
            if (elem != nullptr) {
                convert_found(lookup, type, elem->value);
                return;
            }
        }
        // A native type may serve attributes through its own code and not its dict, so the native
        // part is asked directly; found_in stays null on this path. An unbuilt part is skipped,
        // because the marker is a function object and would answer with its own attributes.
        if (native && type != &kv_type_object && !lookup->is_type && kv_obj_is_instance(lookup->obj)) {
            kv_obj_t sub = as_instance(lookup->obj)->subobj[0];
            if (!is_native_marker(sub)) {
                kv_load_method_maybe(sub, lookup->attr, dest);
                if (dest[0] != KV_OBJ_NULL) {
                    return;
                }
            }
        }
        if (!KV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = KV_OBJ_TYPE_GET_SLOT(type, parent);
        if (static_cast<const kv_obj_base_t *>(parent)->type == &kv_type_tuple) {
            const kv_obj_tuple_t *bases = static_cast<const kv_obj_tuple_t *>(parent);
            // Each base but the last is searched to its roots before the next one: for D(B, C),
            // with B and C both derived from A, the order begins B, A, C. The loop follows the
            // last base without a recursive call.
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const kv_obj_type_t *b = as_type(bases->items[i]);
                if (b == &kv_type_object) {
                    continue;
                }
                kv_obj_class_lookup(lookup, b);
                if (dest[0] != KV_OBJ_NULL) {
                    return;
                }
            }
            type = as_type(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const kv_obj_type_t *>(parent);
        }
        if (type == &kv_type_object) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// The type `type`.

static void type_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_printf(print, "<class '%q'>", (qstr)as_type(self_in)->name);
}

static kv_obj_t type_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type_in;
    kv_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return KV_OBJ_FROM_PTR(kv_obj_get_type(args[0]));
    }
    if (n_args == 3) {
        if (!kv_obj_is_str(args[0])) {
            kv_raise_TypeError(KV_ERROR_TEXT("type() argument 1 must be str"));
        }
        return kv_obj_new_type(KV_OBJ_QSTR_VALUE(kv_obj_str_intern(args[0])), args[1], args[2]);
    }
    // Two arguments pass the count check above, which allows one to three, and are refused here.
    kv_raise_TypeError(KV_ERROR_TEXT("type takes 1 or 3 arguments"));
}

static kv_obj_t type_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_type_t *self = as_type(self_in);
    if (!KV_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("cannot create '%q' instances"), (qstr)self->name);
    }
    // For a Python class the slot is kv_obj_instance_make_new, which learns from self which class
    // to build.
    return KV_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A value that needs the class's HAS_SPECIAL_ACCESSORS flag: a property or
// anything with __get__, __set__ or __delete__ (probed with every exception
// suppressed).
static bool has_special_accessors(kv_obj_t value) {
    if (kv_obj_is_type(value, &kv_type_property)) {
        return true;
    }
    // Functions, the usual content of a class body, are ruled out before the three probes.
    if (!kv_obj_is_obj(value) || kv_obj_is_fun(value)) {
        return false;
    }
    static constexpr uint16_t to_check[] = {KV_QSTR___get__, KV_QSTR___set__, KV_QSTR___delete__};
    for (uint16_t q : to_check) {
        kv_obj_t dest[2];
        kv_load_method_protected(value, q, dest, true);
        if (dest[0] != KV_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

static kv_obj_t type_bases(const kv_obj_type_t *self) {
    if (self == &kv_type_object) {
        return kv_const_empty_tuple;
    }
    if (!KV_OBJ_TYPE_HAS_SLOT(self, parent)) {
        kv_obj_t object = KV_OBJ_FROM_PTR(&kv_type_object);
        return kv_obj_new_tuple(1, &object);
    }
    const void *parent = KV_OBJ_TYPE_GET_SLOT(self, parent);
    if (static_cast<const kv_obj_base_t *>(parent)->type == &kv_type_tuple) {
        return KV_OBJ_FROM_PTR(parent);
    }
    kv_obj_t base = KV_OBJ_FROM_PTR(parent);
    return kv_obj_new_tuple(1, &base);
}

static void type_load_attr(const kv_obj_type_t *self, qstr attr, kv_obj_t *dest) {
    if (attr == KV_QSTR___name__) {
        dest[0] = KV_OBJ_NEW_QSTR(self->name);
        return;
    }
    if (attr == KV_QSTR___dict__) {
        if (!KV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
            dest[0] = KV_OBJ_FROM_PTR(&kv_const_empty_dict_obj);
            return;
        }
        const kv_obj_dict_t *d = KV_OBJ_TYPE_GET_SLOT(self, locals_dict);
        // A fixed table cannot change, so it is shared. A Python class's dict is copied and the
        // copy made read-only, so that a write through __dict__ cannot bypass type_store_attr and
        // its accessor flag.
        if (d->map.is_fixed) {
            dest[0] = KV_OBJ_FROM_PTR(d);
            return;
        }
        kv_obj_t copy = kv_obj_dict_copy(KV_OBJ_FROM_PTR(d));
        kv_obj_dict_get_map(copy)->is_fixed = 1;
        dest[0] = copy;
        return;
    }
    if (attr == KV_QSTR___bases__) {
        dest[0] = type_bases(self);
        return;
    }
    // is_type is set, so members come back unbound, and a classmethod binds to self even when a
    // base defines it.
    class_lookup_data lookup = {KV_OBJ_FROM_PTR(self), attr, 0, dest, true};
    kv_obj_class_lookup(&lookup, self);
    if (dest[0] == KV_OBJ_NULL && kv_obj_is_instance_type(self) &&
        (attr == KV_QSTR___init__ || attr == KV_QSTR___new__)) {
        // Cls.__init__ and Cls.__new__ reach object's when no class defines
        // them, so that explicit base-class calls work.
        kv_map_t *map = const_cast<kv_map_t *>(&KV_OBJ_TYPE_GET_SLOT(&kv_type_object, locals_dict)->map);
        kv_map_elem_t *elem = kv_map_lookup(map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
        if (elem != nullptr) {
            kv_convert_member_lookup(KV_OBJ_NULL, &kv_type_object, elem->value, dest);
        }
    }
}

static void type_store_attr(const kv_obj_type_t *self, qstr attr, kv_obj_t *dest) {
    // A return that leaves dest[0] set reports a failed store: no dict, a read-only one, or a
    // delete of a missing name.
    if (!KV_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    kv_obj_dict_t *d = const_cast<kv_obj_dict_t *>(KV_OBJ_TYPE_GET_SLOT(self, locals_dict));
    if (d->map.is_fixed) {
        return;  // read-only table of a native type
    }
    kv_obj_t key = KV_OBJ_NEW_QSTR(attr);
    if (dest[1] == KV_OBJ_NULL) {
        if (kv_map_lookup(&d->map, key, KV_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = KV_OBJ_NULL;
        }
        return;
    }
    // Instances of a class without the flag skip accessor handling, so the flag has to be set
    // along with the first accessor. The probe runs only while the flag is clear, and deleting an
    // accessor does not clear it again.
    if (!(self->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && has_special_accessors(dest[1])) {
        // Subclasses copied the flag when they were made; they would miss
        // the new accessor.
        if (self->flags & KV_TYPE_FLAG_IS_SUBCLASSED) {
            kv_raise_AttributeError(KV_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        as_mutable_type(self)->flags |= KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    kv_map_lookup(&d->map, key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = KV_OBJ_NULL;
}

static void type_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] == KV_OBJ_NULL) {
        type_load_attr(as_type(self_in), attr, dest);
    } else {
        type_store_attr(as_type(self_in), attr, dest);
    }
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_type, KV_QSTR_type, KV_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// ---------------------------------------------------------------------------
// Class creation.

constexpr uint16_t KV_CLASS_BASE_FLAGS = KV_TYPE_FLAG_INSTANCE_TYPE | KV_TYPE_FLAG_EQ_NOT_REFLEXIVE |
                                         KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KV_TYPE_FLAG_EQ_HAS_NEQ_TEST;
static_assert(KV_CLASS_BASE_FLAGS == 0x021c);

// Slot positions of a class (1-based), fixed for every class.
enum : uint8_t {
    // parent and protocol are optional and come last, so a class allocates just the positions it
    // uses. class_member_hint depends on this rising order to find the end of the slots.
    CLASS_SLOT_LOCALS_DICT = 10,
    CLASS_SLOT_PARENT = 11,
    CLASS_SLOT_PROTOCOL = 12,
};

// Runs the collected __set_name__ calls, which wait until the class is complete because each one
// receives it. They are also kept out of the scan of the body, as such a call may change the class
// dict that is being walked.
static void call_set_names(kv_obj_t set_names, kv_obj_t cls) {
    if (set_names == KV_OBJ_NULL) {
        return;
    }
    size_t len;
    kv_obj_t *items;
    kv_obj_list_get(set_names, &len, &items);
    for (size_t i = 0; i + 2 < len; i += 3) {
        // items: method, its self (or null), key
        kv_obj_t dest[4] = {items[i], items[i + 1], cls, items[i + 2]};
        kv_call_method_n_kw(2, 0, dest);
    }
}

// Builds a class in one block: the type header, its slots and the member hint word. The dict
// passed in is not copied; it becomes the class's own table and may be changed here. The body is
// scanned for descriptors, the native layout is checked, a plain __new__ is wrapped, the table is
// re-laid, and the __set_name__ calls come last.
kv_obj_t kv_obj_new_type(qstr name, kv_obj_t bases_tuple, kv_obj_t locals_dict) {
    if (!kv_obj_is_type(bases_tuple, &kv_type_tuple)) {
        kv_raise_TypeError(KV_ERROR_TEXT("type() argument 2 must be tuple"));
    }
    if (!kv_obj_is_dict_or_ordereddict(locals_dict)) {
        kv_raise_TypeError(KV_ERROR_TEXT("type() argument 3 must be dict"));
    }
    size_t n_bases;
    kv_obj_t *bases;
    kv_obj_tuple_get(bases_tuple, &n_bases, &bases);

    uint16_t flags = KV_CLASS_BASE_FLAGS;
    for (size_t i = 0; i < n_bases; i++) {
        if (!kv_obj_is_type(bases[i], &kv_type_type)) {
            kv_raise_TypeError(KV_ERROR_TEXT("bases must be types"));
        }
        const kv_obj_type_t *t = as_type(bases[i]);
        if (!KV_OBJ_TYPE_HAS_SLOT(t, make_new)) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("type '%q' is not an acceptable base type"), (qstr)t->name);
        }
        if (kv_obj_is_instance_type(t)) {
            as_mutable_type(t)->flags |= KV_TYPE_FLAG_IS_SUBCLASSED;
        }
        flags |= t->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        if (kv_obj_is_exception_type(bases[i])) {
            // Stores of the chaining attributes must reach the native part
            // (instance_store_attr), not the members.
            flags |= KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
    }

    const void *protocol = nullptr;
    // The protocol is inherited from the first base alone.
    if (n_bases > 0) {
        protocol = KV_OBJ_TYPE_GET_SLOT_OR_NULL(as_type(bases[0]), protocol);
    }
    // The count is 10 without bases, 11 with a base and 12 when the first base also has a
    // protocol. The extra size_t in the allocation is the word that class_member_hint finds.
    size_t n_slots = CLASS_SLOT_LOCALS_DICT + (n_bases > 0 ? 1 : 0) + (protocol != nullptr ? 1 : 0);
    kv_obj_type_t *o = static_cast<kv_obj_type_t *>(
        kv_obj_malloc_helper(sizeof(kv_obj_type_t) + n_slots * sizeof(kv_type_slot_t) + sizeof(size_t), &kv_type_type));
    o->flags = flags;
    o->name = (uint16_t)name;
    // Each entry is a 1-based position in slots and 0 means absent; parent and protocol start out
    // absent and are set below. The numbers must agree with the slots[...] lines, which count from
    // 0.
    o->slot_index = kv_type_slot_index_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, CLASS_SLOT_LOCALS_DICT};
    o->slots[0].make_new = kv_obj_instance_make_new;
    o->slots[1].print = instance_print;
    o->slots[2].call = kv_obj_instance_call;
    o->slots[3].unary_op = instance_unary_op;
    o->slots[4].binary_op = instance_binary_op;
    o->slots[5].attr = kv_obj_instance_attr;  // the VM relies on it for every instance type
    o->slots[6].subscr = instance_subscr;
    o->slots[7].getiter = kv_obj_instance_getiter;
    o->slots[8].buffer = instance_get_buffer;
    o->slots[CLASS_SLOT_LOCALS_DICT - 1].locals_dict = KV_OBJ_TO_PTR<kv_obj_dict_t>(locals_dict);
    if (n_bases > 0) {
        o->slot_index.parent = CLASS_SLOT_PARENT;
        // One base is stored directly and several as the tuple, so a reader of parent must first
        // test whether it points to a tuple.
        o->slots[CLASS_SLOT_PARENT - 1].parent =
            n_bases == 1 ? KV_OBJ_TO_PTR<const void>(bases[0]) : KV_OBJ_TO_PTR<const void>(bases_tuple);
        if (protocol != nullptr) {
            o->slot_index.protocol = CLASS_SLOT_PROTOCOL;
            o->slots[CLASS_SLOT_PROTOCOL - 1].protocol = protocol;
        }
    }

    // Descriptors in the body: the accessor flag, and the __set_name__ calls
    // to make once the class exists.
    kv_map_t *locals_map = kv_obj_dict_get_map(locals_dict);
    kv_obj_t set_names = KV_OBJ_NULL;
    for (size_t i = 0; i < locals_map->alloc; i++) {
        if (!kv_map_slot_is_filled(locals_map, i)) {
            continue;
        }
        kv_obj_t key = locals_map->table[i].key;
        kv_obj_t value = locals_map->table[i].value;
        if (!(o->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && has_special_accessors(value)) {
            o->flags |= KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        if (kv_obj_is_obj(value) && !kv_obj_is_fun(value)) {
            kv_obj_t dest[2];
            kv_load_method_protected(value, KV_QSTR___set_name__, dest, true);
            if (dest[0] != KV_OBJ_NULL) {
                if (set_names == KV_OBJ_NULL) {
                    set_names = kv_obj_new_list(0, nullptr);
                }
                kv_obj_list_append(set_names, dest[0]);
                kv_obj_list_append(set_names, dest[1]);
                kv_obj_list_append(set_names, key);
            }
        }
    }

    const kv_obj_type_t *native_base = nullptr;
    // An instance has a single subobj word, so class X(list, dict), which counts 2, is refused.
    // The count reads the parent slot of o and so has to come after that slot is filled in.
    if (instance_count_native_bases(o, &native_base) > 1) {
        kv_raise_TypeError(KV_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    // __new__ is implicitly a static method.
    kv_map_elem_t *elem = kv_map_lookup(locals_map, KV_OBJ_NEW_QSTR(KV_QSTR___new__), KV_MAP_LOOKUP);
    // A __new__ that is already a staticmethod is not wrapped again, as its type has another name.
    if (elem != nullptr && kv_obj_get_type(elem->value)->name == KV_QSTR_function) {
        elem->value = kv_obj_new_staticmethod(elem->value);
    }

    // The table may move here, so this comes after the last use of elem, which points into it.
    map_spread(locals_map);

    kv_obj_t cls = KV_OBJ_FROM_PTR(o);
    call_set_names(set_names, cls);
    return cls;
}

// ---------------------------------------------------------------------------
// isinstance and issubclass.

bool kv_obj_is_subclass_fast(kv_obj_t object, kv_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!kv_obj_is_type(object, &kv_type_type)) {
            return false;
        }
        const kv_obj_type_t *self = as_type(object);
        // object is reached only when a class names it as a base, so callers cannot rely on a
        // match against it here; kv_obj_is_subclass adds that case.
        if (!KV_OBJ_TYPE_HAS_SLOT(self, parent)) {
            return false;
        }
        const void *parent = KV_OBJ_TYPE_GET_SLOT(self, parent);
        if (static_cast<const kv_obj_base_t *>(parent)->type == &kv_type_tuple) {
            const kv_obj_tuple_t *bases = static_cast<const kv_obj_tuple_t *>(parent);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (kv_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = KV_OBJ_FROM_PTR(parent);
        }
    }
}

bool kv_obj_is_subclass(kv_obj_t object, kv_obj_t classinfo) {
    size_t len;
    kv_obj_t *items;
    if (kv_obj_is_type(classinfo, &kv_type_type)) {
        len = 1;
        // The address of the parameter serves as an array of one, valid until return, so the loop
        // below handles both forms. An empty tuple gives false.
        items = &classinfo;
    } else if (kv_obj_is_type(classinfo, &kv_type_tuple)) {
        kv_obj_tuple_get(classinfo, &len, &items);
    } else {
        kv_raise_TypeError(KV_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
    }
    for (size_t i = 0; i < len; i++) {
        // Nobody names `object` as a base explicitly, so it is matched here.
        if (items[i] == KV_OBJ_FROM_PTR(&kv_type_object) || kv_obj_is_subclass_fast(object, items[i])) {
            return true;
        }
    }
    return false;
}

kv_obj_t kv_builtin_isinstance(kv_obj_t object, kv_obj_t classinfo) {
    return kv_obj_new_bool(kv_obj_is_subclass(KV_OBJ_FROM_PTR(kv_obj_get_type(object)), classinfo));
}

kv_obj_t kv_builtin_issubclass(kv_obj_t object, kv_obj_t classinfo) {
    // Without this check a non-class would get false, or true if classinfo holds object, instead
    // of an error.
    if (!kv_obj_is_type(object, &kv_type_type)) {
        kv_raise_TypeError(KV_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return kv_obj_new_bool(kv_obj_is_subclass(object, classinfo));
}
