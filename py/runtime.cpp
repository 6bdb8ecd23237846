// The runtime core: interpreter state, names, attributes, operators, calls,
// iteration, unpacking, import helpers, raising and pending exceptions.
#include "py/runtime.h"

#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objtype.h"
#include "py/parse.h"

// Holds the interpreter's global state and carries out the operations that running Python code
// needs: name and attribute lookup, operators, calls, iteration, imports and raising. kv_init must
// run first, since the lookups here go through the current globals and locals that it sets.
// Operations try a short path for small integers or built-in types, then the slots of the object's
// type, then Python-level methods. A null object stands for "absent", "not supported" or
// "exhausted", depending on the function, while errors leave through an nlr jump and do not
// return. Method lookups and calls share one layout: the function, its self or null, then the
// arguments. Argument lists that must be assembled live on the Python stack and are freed in stack
// order.
kv_state_ctx_t kv_state_ctx;

static inline bool type_is_python_class(const kv_obj_type_t *type) {
    // Tells classes made by Python code from built-in types; lookup, binding and iteration below
    // treat the two differently.
    return (type->flags & KV_TYPE_FLAG_INSTANCE_TYPE) != 0;
}

// ---------------------------------------------------------------------------
// State.

static void init_static_exception(kv_obj_exception_t *exc, const kv_obj_type_t *type) {
    exc->base.type = type;
    // The empty tuple and empty traceback are shared read-only objects. The casts only satisfy the
    // field types, so nothing may write through these two pointers.
    exc->args = const_cast<kv_obj_tuple_t *>(&kv_const_empty_tuple_obj);
    exc->traceback = const_cast<kv_obj_traceback_t *>(&kv_const_empty_traceback_obj);
    exc->cause = KV_OBJ_NULL;
    exc->context = KV_OBJ_NULL;
    exc->suppress_context = false;
    exc->marked = false;
}

static void init_list(kv_obj_list_t *list, size_t alloc) {
    list->base.type = &kv_type_list;
    list->alloc = alloc;
    list->len = 0;
    list->items = m_new<kv_obj_t>(alloc);
    // len is 0, but the whole capacity is cleared, so unused slots never hold leftover words from
    // the heap.
    memset(list->items, 0, alloc * sizeof(kv_obj_t));
}

void kv_init() {
    // The string pools must exist before the code below that can intern or look up names, such as
    // filling dict_main.
    qstr_init();
    KV_STATE_THREAD(kv_pending_exception) = KV_OBJ_NULL;
    KV_STATE_THREAD(stop_iteration_arg) = KV_OBJ_NULL;
    KV_STATE_THREAD(nlr_jump_callback_top) = nullptr;
    // warnings_action is left alone: the filter lasts from power-up (static
    // storage, zero) across program runs.
    kv_init_emergency_exception_buf();
    // These two exceptions live in static state, so raising them needs no allocation, not even
    // when the heap is full or when the request comes from an interrupt.
    init_static_exception(&KV_STATE_VM(kv_kbd_exception), &kv_type_KeyboardInterrupt);
    init_static_exception(&KV_STATE_VM(kv_reload_exception), &kv_type_ReloadException);
    KV_STATE_VM(kv_optimise_value) = 0;
    // The following fields may hold pointers from an earlier program run. They are cleared so that
    // nothing refers to objects of a heap that has since been reset.
    KV_STATE_VM(m_tracked_head) = nullptr;
    memset(KV_STATE_VM(vm_method_cache), 0, sizeof(KV_STATE_VM(vm_method_cache)));
    kv_vm_reset_caches();
    kv_obj_dict_init(&KV_STATE_VM(kv_loaded_modules_dict), 3);
    kv_obj_dict_init(&KV_STATE_VM(dict_main), 1);
    kv_obj_dict_store(KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main)), KV_OBJ_NEW_QSTR(KV_QSTR___name__),
                      KV_OBJ_NEW_QSTR(KV_QSTR___main__));
    KV_STATE_VM(kv_module_builtins_override_dict) = nullptr;
    KV_STATE_VM(cwd_path) = KV_OBJ_NULL;
    for (size_t i = 0; i < KV_READLINE_HIST_SIZE; i++) {
        KV_STATE_VM(readline_hist)[i] = nullptr;
    }
    // At module level locals and globals are the same dictionary. kv_load_name compares the two
    // pointers to skip a second lookup.
    kv_locals_set(&KV_STATE_VM(dict_main));
    kv_globals_set(&KV_STATE_VM(dict_main));
    kv_obj_t empty = KV_OBJ_NEW_QSTR(KV_QSTR_);
    KV_STATE_VM(sys_mutable)[0] = kv_obj_new_list(1, &empty);
    init_list(&KV_STATE_VM(kv_sys_argv_obj), 4);
}

void kv_deinit() {}

// ---------------------------------------------------------------------------
// Pending exceptions. Interrupt context writes the pending word; the program
// thread takes it with one atomic exchange, which is the interrupt-masked
// read-and-clear on this single-core system.

void kv_handle_pending_internal(kv_handle_pending_behaviour_t behavior) {
    // Background work runs for every behaviour value and before the exception check, so an
    // exception that is about to be raised does not hold it back.
    kv_background_run_if_due();
    if (behavior == KV_HANDLE_PENDING_CALLBACKS_ONLY) {
        // A pending exception stays in place here and is found by a later call that accepts
        // exceptions.
        return;
    }
    // A plain read keeps the common case cheap. An interrupt may still store another exception
    // between this test and the exchange; the exchange then takes the newer one.
    if (KV_STATE_THREAD(kv_pending_exception) == KV_OBJ_NULL) {
        return;
    }
    kv_obj_t obj = __atomic_exchange_n(const_cast<kv_obj_t *>(&KV_STATE_THREAD(kv_pending_exception)), KV_OBJ_NULL,
                                       __ATOMIC_SEQ_CST);
    // The word has already been cleared. With any behaviour other than CALLBACKS_AND_EXCEPTIONS
    // the exception taken is therefore dropped, which is how a caller discards one.
    if (obj != KV_OBJ_NULL && behavior == KV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        nlr_raise(obj);
    }
}

void kv_sched_keyboard_interrupt() {
    kv_obj_exception_t *exc = &KV_STATE_VM(kv_kbd_exception);
    // The same exception object is used for each interrupt, so the traceback and chained
    // exceptions from its last use are removed first. The store into the pending word comes last,
    // because the program thread may take the object from then on. An exception that is already
    // pending is replaced, not queued.
    exc->traceback = const_cast<kv_obj_traceback_t *>(&kv_const_empty_traceback_obj);
    exc->cause = KV_OBJ_NULL;
    exc->context = KV_OBJ_NULL;
    __atomic_store_n(const_cast<kv_obj_t *>(&KV_STATE_THREAD(kv_pending_exception)), KV_OBJ_FROM_PTR(exc),
                     __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------
// Names.

static inline kv_map_elem_t *map_lookup_qstr(kv_obj_dict_t *d, qstr q) {
    return kv_map_lookup(&d->map, KV_OBJ_NEW_QSTR(q), KV_MAP_LOOKUP);
}

kv_obj_t kv_load_name(qstr qst) {
    kv_obj_dict_t *locals = kv_locals_get();
    // When both are the same dictionary, kv_load_global does the only lookup that is needed.
    if (locals != kv_globals_get()) {
        kv_map_elem_t *elem = map_lookup_qstr(locals, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return kv_load_global(qst);
}

kv_obj_t kv_load_global(qstr qst) {
    kv_map_elem_t *elem = map_lookup_qstr(kv_globals_get(), qst);
    if (elem != nullptr) {
        return elem->value;
    }
    // Names are searched in the order globals, overridden builtins, built-in table. The override
    // dictionary is null until something is replaced, and its entries must be tried first to hide
    // the built-in ones.
    kv_obj_dict_t *override = KV_STATE_VM(kv_module_builtins_override_dict);
    if (override != nullptr) {
        elem = map_lookup_qstr(override, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    // The built-in table is constant. The cast is acceptable because KV_MAP_LOOKUP only searches
    // and does not insert.
    elem = map_lookup_qstr(const_cast<kv_obj_dict_t *>(&kv_module_builtins_globals), qst);
    if (elem != nullptr) {
        return elem->value;
    }
    kv_raise_msg_varg(&kv_type_NameError, KV_ERROR_TEXT("name '%q' is not defined"), qst);
}

kv_obj_t kv_load_build_class() {
    // Class creation consults the override dictionary but not the globals, so a global variable
    // called __build_class__ has no effect on it.
    kv_obj_dict_t *override = KV_STATE_VM(kv_module_builtins_override_dict);
    if (override != nullptr) {
        kv_map_elem_t *elem = map_lookup_qstr(override, KV_QSTR___build_class__);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return KV_OBJ_FROM_PTR(&kv_builtin___build_class___obj);
}

void kv_store_name(qstr qst, kv_obj_t obj) {
    kv_obj_dict_store(KV_OBJ_FROM_PTR(kv_locals_get()), KV_OBJ_NEW_QSTR(qst), obj);
}

void kv_store_global(qstr qst, kv_obj_t obj) {
    kv_obj_dict_store(KV_OBJ_FROM_PTR(kv_globals_get()), KV_OBJ_NEW_QSTR(qst), obj);
}

void kv_delete_name(qstr qst) {
    kv_obj_dict_delete(KV_OBJ_FROM_PTR(kv_locals_get()), KV_OBJ_NEW_QSTR(qst));
}

void kv_delete_global(qstr qst) {
    kv_obj_dict_delete(KV_OBJ_FROM_PTR(kv_globals_get()), KV_OBJ_NEW_QSTR(qst));
}

// ---------------------------------------------------------------------------
// Unary operators.

kv_obj_t kv_unary_op(kv_unary_op_t op, kv_obj_t arg) {
    // Negation goes through the truth test for every type, so the type slots below are never asked
    // for NOT.
    if (op == KV_UNARY_OP_NOT) {
        return kv_obj_new_bool(!kv_obj_is_true(arg));
    }
    // Small integers are answered without consulting their type. An operator missing from the
    // switch breaks out of it and goes on to the type's unary_op slot.
    if (kv_obj_is_small_int(arg)) {
        kv_int_t val = KV_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case KV_UNARY_OP_BOOL:
                return kv_obj_new_bool(val != 0);
            case KV_UNARY_OP_HASH:
            case KV_UNARY_OP_POSITIVE:
            case KV_UNARY_OP_INT_MAYBE:
                return arg;
            case KV_UNARY_OP_NEGATIVE:
                return kv_obj_new_int(-val);  // -(-2^30) leaves the small range
            case KV_UNARY_OP_ABS:
                // Uses kv_obj_new_int for the same reason as negation: the absolute value of -2^30
                // is 2^30, one more than the largest small integer.
                return val >= 0 ? arg : kv_obj_new_int(-val);
            case KV_UNARY_OP_INVERT:
                // Inverting cannot leave the small range: ~(-2^30) is 2^30 - 1 and ~(2^30 - 1) is
                // -2^30.
                return KV_OBJ_NEW_SMALL_INT(~val);
            default:
                break;
        }
    } else if (op == KV_UNARY_OP_HASH && kv_obj_is_qstr(arg)) {
        // An interned string has its hash stored in its pool, so the characters are not read
        // again.
        return KV_OBJ_NEW_SMALL_INT(qstr_hash(KV_OBJ_QSTR_VALUE(arg)));
    }
    const kv_obj_type_t *type = kv_obj_get_type(arg);
    if (KV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        kv_obj_t result = KV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != KV_OBJ_NULL) {
            return result;
        }
    } else if (op == KV_UNARY_OP_HASH) {
        // A type with no unary_op slot hashes by identity. Dropping the low two bits of the 32-bit
        // word leaves at most 30 bits, which fits a non-negative small integer. A type that has
        // the slot but returns null for HASH does not get here and is reported as unhashable.
        return KV_OBJ_NEW_SMALL_INT((kv_uint_t)arg >> 2);
    }
    switch (op) {
        case KV_UNARY_OP_BOOL:
            // An object whose type does not define truth counts as true.
            return kv_const_true;
        case KV_UNARY_OP_INT_MAYBE:
        case KV_UNARY_OP_FLOAT_MAYBE:
        case KV_UNARY_OP_COMPLEX_MAYBE:
            // The MAYBE operators ask whether a conversion exists. The null answer lets the caller
            // choose another route or its own error message.
            return KV_OBJ_NULL;
        case KV_UNARY_OP_LEN:
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("object of type '%s' has no len()"),
                              kv_obj_get_type_str(arg));
        case KV_UNARY_OP_HASH:
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("unhashable type: '%s'"), kv_obj_get_type_str(arg));
        default: {
            // The name table covers only the run-time operators, so a value past its end must not
            // be used as an index.
            qstr name = op < KV_UNARY_OP_NUM_RUNTIME ? kv_unary_op_method_name[op] : 0;
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("unsupported type for %q: '%s'"), name,
                              kv_obj_get_type_str(arg));
        }
    }
}

// ---------------------------------------------------------------------------
// Binary operators.

KV_NORETURN static void raise_unsupported_binary(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    // The arithmetic here and in kv_binary_op relies on the plain, in-place and reflected
    // operators being three runs of the enum in the same order. Inserting an operator in one run
    // alone would turn an operator into a different one.
    if (op >= KV_BINARY_OP_REVERSE_OR && op <= KV_BINARY_OP_REVERSE_POWER) {
        // a failed reflected attempt is reported under the plain operator
        op = (kv_binary_op_t)(op - (KV_BINARY_OP_REVERSE_OR - KV_BINARY_OP_OR));
        kv_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    } else if (op >= KV_BINARY_OP_INPLACE_OR && op <= KV_BINARY_OP_INPLACE_POWER) {
        op = (kv_binary_op_t)(op + (KV_BINARY_OP_OR - KV_BINARY_OP_INPLACE_OR));
    }
    if (op == KV_BINARY_OP_CONTAINS || op == KV_BINARY_OP_IN) {
        // The container is on the right for IN and on the left for CONTAINS, which has its
        // operands swapped.
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("argument of type '%s' is not iterable"),
                          kv_obj_get_type_str(op == KV_BINARY_OP_IN ? rhs : lhs));
    }
    qstr name = op <= KV_BINARY_OP_REVERSE_POWER ? kv_binary_op_method_name[op] : 0;
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("unsupported types for %q: '%s', '%s'"), name,
                      kv_obj_get_type_str(lhs), kv_obj_get_type_str(rhs));
}

// Raises base to a non-negative exponent by repeated squaring. For 3**5 the exponent bits are 101:
// ans becomes 3, base goes to 9 and then 81, and ans becomes 3 * 81 = 243. An exponent of 0 skips
// the loop and gives 1. When a step overflows the machine word, the whole power is computed again
// from the original operands as heap integers.
static kv_obj_t small_int_power(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs, kv_int_t base, kv_int_t exp) {
    kv_int_t ans = 1;
    while (exp > 0) {
        if (exp & 1) {
            if (__builtin_mul_overflow(ans, base, &ans)) {
                return kv_obj_int_binary_op(op, lhs, rhs);
            }
        }
        // Stops before squaring the base once more. That square would not be used, and its
        // overflow would send a result that fits to the slower heap path.
        if (exp == 1) {
            break;
        }
        exp >>= 1;
        if (__builtin_mul_overflow(base, base, &base)) {
            return kv_obj_int_binary_op(op, lhs, rhs);
        }
    }
    return kv_obj_new_int(ans);
}

// Both operands small integers. Returns KV_OBJ_NULL for operators that the
// generic path must handle (heap integer promotion).
static kv_obj_t small_int_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    kv_int_t a = KV_OBJ_SMALL_INT_VALUE(lhs);
    kv_int_t b = KV_OBJ_SMALL_INT_VALUE(rhs);
    switch (op) {
        case KV_BINARY_OP_LESS:
            return kv_obj_new_bool(a < b);
        case KV_BINARY_OP_MORE:
            return kv_obj_new_bool(a > b);
        case KV_BINARY_OP_LESS_EQUAL:
            return kv_obj_new_bool(a <= b);
        case KV_BINARY_OP_MORE_EQUAL:
            return kv_obj_new_bool(a >= b);
        case KV_BINARY_OP_OR:
        case KV_BINARY_OP_INPLACE_OR:
            return KV_OBJ_NEW_SMALL_INT(a | b);
        case KV_BINARY_OP_XOR:
        case KV_BINARY_OP_INPLACE_XOR:
            return KV_OBJ_NEW_SMALL_INT(a ^ b);
        case KV_BINARY_OP_AND:
        case KV_BINARY_OP_INPLACE_AND:
            return KV_OBJ_NEW_SMALL_INT(a & b);
        case KV_BINARY_OP_LSHIFT:
        case KV_BINARY_OP_INPLACE_LSHIFT:
            if (b < 0) {
                kv_raise_ValueError(KV_ERROR_TEXT("negative shift count"));
            }
            // a << b fits a small integer when -2^30 <= a * 2^b < 2^30 (the
            // bound for negative a rounds towards zero).
            if (b >= 31) {
                // A shift by 31 or more pushes any non-zero value out of the small range, and the
                // test below may not shift by the word width. Zero stays zero whatever the count.
                return a == 0 ? lhs : kv_obj_int_binary_op(op, lhs, rhs);
            }
            // With b = 28 the limits are 3 and -4: 3 << 28 is 805306368 and fits, 4 << 28 is 2^30
            // and does not, while -4 << 28 is exactly -2^30, the smallest small integer.
            if (a > (0x3fffffff >> b) || a < -(0x40000000 >> b)) {
                return kv_obj_int_binary_op(op, lhs, rhs);
            }
            // The shift is done on the unsigned value because a may be negative. The test above
            // guarantees that the result converts back without loss.
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)((kv_uint_t)a << b));
        case KV_BINARY_OP_RSHIFT:
        case KV_BINARY_OP_INPLACE_RSHIFT:
            if (b < 0) {
                kv_raise_ValueError(KV_ERROR_TEXT("negative shift count"));
            }
            // Counts above 31 are cut to 31, since shifting by the word width or more is
            // undefined. The result is already settled there: 5 >> 40 gives 0 and -5 >> 40 gives
            // -1.
            return KV_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case KV_BINARY_OP_ADD:
        case KV_BINARY_OP_INPLACE_ADD:
            // Two 31-bit values cannot overflow the 32-bit word when added or subtracted. The
            // result can still leave the small range, so kv_obj_new_int picks the representation.
            return kv_obj_new_int(a + b);
        case KV_BINARY_OP_SUBTRACT:
        case KV_BINARY_OP_INPLACE_SUBTRACT:
            return kv_obj_new_int(a - b);
        case KV_BINARY_OP_MULTIPLY:
        case KV_BINARY_OP_INPLACE_MULTIPLY: {
            kv_int_t res;
            // A product may need up to 61 bits, so unlike a sum it has to be checked for overflow
            // of the word itself.
            if (kv_mul_kv_int_t_overflow(a, b, &res)) {
                return kv_obj_int_binary_op(op, lhs, rhs);
            }
            return kv_obj_new_int(res);
        }
        case KV_BINARY_OP_FLOOR_DIVIDE:
        case KV_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (b == 0) {
                kv_raise_ZeroDivisionError();
            }
            // One quotient leaves the small range: -2^30 // -1 is 2^30. The remainder is smaller
            // in magnitude than b, so the modulo cases can build a small integer directly.
            return kv_obj_new_int(kv_small_int_floor_divide(a, b));
        case KV_BINARY_OP_MODULO:
        case KV_BINARY_OP_INPLACE_MODULO:
            if (b == 0) {
                kv_raise_ZeroDivisionError();
            }
            return KV_OBJ_NEW_SMALL_INT(kv_small_int_modulo(a, b));
        case KV_BINARY_OP_TRUE_DIVIDE:
        case KV_BINARY_OP_INPLACE_TRUE_DIVIDE:
            if (b == 0) {
                kv_raise_ZeroDivisionError();
            }
            return kv_obj_float_binary_op(op, (kv_float_t)a, kv_obj_new_float((kv_float_t)b));
        case KV_BINARY_OP_POWER:
        case KV_BINARY_OP_INPLACE_POWER:
            if (b < 0) {
                // A negative exponent gives a fraction, so the power is computed in floating
                // point. This also keeps small_int_power free of negative exponents, for which its
                // loop would not run and would return 1.
                return kv_obj_float_binary_op(op, (kv_float_t)a, rhs);
            }
            return small_int_power(op, lhs, rhs, a, b);
        case KV_BINARY_OP_DIVMOD: {
            if (b == 0) {
                kv_raise_ZeroDivisionError();
            }
            kv_obj_t items[2] = {kv_obj_new_int(kv_small_int_floor_divide(a, b)),
                                 KV_OBJ_NEW_SMALL_INT(kv_small_int_modulo(a, b))};
            return kv_obj_new_tuple(2, items);
        }
        default:
            // The caller turns null into a TypeError, except for IN, which goes on to the
            // container handling and fails there when the integer on the right cannot be iterated.
            return KV_OBJ_NULL;
    }
}

// Decides whether an except clause catches lhs. rhs is one exception type or a tuple of them,
// tried from left to right. An entry that is not an exception type raises TypeError only if no
// earlier entry matched, and an empty tuple catches nothing.
static kv_obj_t exception_match(kv_obj_t lhs, kv_obj_t rhs) {
    if (kv_obj_is_exception_type(rhs)) {
        return kv_obj_new_bool(kv_obj_exception_match(lhs, rhs));
    }
    if (kv_obj_is_type(rhs, &kv_type_tuple)) {
        size_t n;
        kv_obj_t *items;
        kv_obj_tuple_get(rhs, &n, &items);
        for (size_t i = 0; i < n; i++) {
            if (!kv_obj_is_exception_type(items[i])) {
                goto unsupported;
            }
            if (kv_obj_exception_match(lhs, items[i])) {
                return kv_const_true;
            }
        }
        return kv_const_false;
    }
unsupported:
    kv_raise_TypeError(KV_ERROR_TEXT("catching classes that do not inherit from BaseException is not allowed"));
}

// Equality, identity and exception matching are settled first, for operands of any type. Small
// integers on the left are then handled directly against small integers, floats and complex
// numbers. Everything else goes to the left operand's type, then to the plain operator if this was
// an in-place one, then to the right operand's type with the reflected operator. When all of these
// decline, TypeError is raised.
kv_obj_t kv_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs) {
    if (op == KV_BINARY_OP_EQUAL || op == KV_BINARY_OP_NOT_EQUAL) {
        return kv_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == KV_BINARY_OP_IS) {
        return kv_obj_new_bool(lhs == rhs);
    }
    if (op == KV_BINARY_OP_EXCEPTION_MATCH) {
        return exception_match(lhs, rhs);
    }
    if (kv_obj_is_small_int(lhs)) {
        if (kv_obj_is_small_int(rhs)) {
            kv_obj_t res = small_int_binary_op(op, lhs, rhs);
            if (res != KV_OBJ_NULL) {
                return res;
            }
            // IN is let through because the integer on the left is the item searched for; the
            // container on the right has to handle the operation.
            if (op != KV_BINARY_OP_IN) {
                raise_unsupported_binary(op, lhs, rhs);
            }
        } else if (kv_obj_is_float(rhs)) {
            if (op != KV_BINARY_OP_IN) {
                // The integer is converted here, so the float code takes its left operand as a
                // bare value and no float object is made for it.
                kv_obj_t res = kv_obj_float_binary_op(op, (kv_float_t)KV_OBJ_SMALL_INT_VALUE(lhs), rhs);
                if (res == KV_OBJ_NULL) {
                    raise_unsupported_binary(op, lhs, rhs);
                }
                return res;
            }
        } else if (kv_obj_is_type(rhs, &kv_type_complex) && op != KV_BINARY_OP_IN) {
            kv_obj_t res = kv_obj_complex_binary_op(op, (kv_float_t)KV_OBJ_SMALL_INT_VALUE(lhs), 0, rhs);
            if (res == KV_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return res;
        }
    }

    // From here on the container is the left operand, so the dispatch through the left type
    // reaches the container's own membership test.
    if (op == KV_BINARY_OP_IN) {
        kv_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
        op = KV_BINARY_OP_CONTAINS;
    }

    // Generic dispatch through the left operand's type.
    {
        const kv_obj_type_t *type = kv_obj_get_type(lhs);
        if (KV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            // A null result means that the type does not support this operator with this right
            // operand. It is not an error yet.
            kv_obj_t res = KV_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (res != KV_OBJ_NULL) {
                return res;
            }
        }
        // For x += y the type had the chance to update x in place. Since it declined, the result
        // is that of x + y, and this call also raises the error if that is unsupported too.
        if (op >= KV_BINARY_OP_INPLACE_OR && op <= KV_BINARY_OP_INPLACE_POWER) {
            kv_binary_op_t plain = (kv_binary_op_t)(op + (KV_BINARY_OP_OR - KV_BINARY_OP_INPLACE_OR));
            // The plain operator on the same operands, which may itself reflect.
            return kv_binary_op(plain, lhs, rhs);
        }
        if (op >= KV_BINARY_OP_OR && op <= KV_BINARY_OP_POWER) {
            kv_binary_op_t rop = (kv_binary_op_t)(op + (KV_BINARY_OP_REVERSE_OR - KV_BINARY_OP_OR));
            const kv_obj_type_t *rtype = kv_obj_get_type(rhs);
            if (KV_OBJ_TYPE_HAS_SLOT(rtype, binary_op)) {
                // The operands change places along with the operator: the slot receives its own
                // object first. For a - b this asks the type of b for the reflected subtraction
                // with b on the left.
                kv_obj_t res = KV_OBJ_TYPE_GET_SLOT(rtype, binary_op)(rop, rhs, lhs);
                if (res != KV_OBJ_NULL) {
                    return res;
                }
            }
        }
    }

    if (op == KV_BINARY_OP_CONTAINS) {
        // Fall back to iterating the container.
        kv_obj_iter_buf_t iter_buf;
        kv_obj_t iter = kv_getiter(lhs, &iter_buf);
        kv_obj_t next;
        // The search stops at the first equal item and leaves the rest of the iterator unread. A
        // container that cannot be iterated raises TypeError in kv_getiter.
        while ((next = kv_iternext(iter)) != KV_OBJ_NULL) {
            if (kv_obj_equal(next, rhs)) {
                return kv_const_true;
            }
        }
        return kv_const_false;
    }
    raise_unsupported_binary(op, lhs, rhs);
}

// ---------------------------------------------------------------------------
// Attributes.

void kv_convert_member_lookup(kv_obj_t self, const kv_obj_type_t *type, kv_obj_t member, kv_obj_t *dest) {
    // Turns a member found in a type's dictionary into the dest pair of a method lookup. dest[1]
    // is written only when something is bound, so the caller must have set it to null beforehand.
    // self is null when the lookup was made on the type itself.
    if (kv_obj_is_obj(member)) {
        const kv_obj_type_t *m_type = KV_OBJ_TO_PTR<kv_obj_base_t>(member)->type;
        if (m_type->flags & KV_TYPE_FLAG_BINDS_SELF) {
            if (m_type->flags & KV_TYPE_FLAG_BUILTIN_FUN) {
                if (type_is_python_class(type)) {
                    dest[0] = member;  // built-ins stored in classes never bind
                } else if (self != KV_OBJ_NULL || type == &kv_type_object) {
                    dest[0] = member;
                    dest[1] = self;
                } else {
                    // Looked up on a built-in type without an instance. The function is wrapped
                    // together with the type, because the caller will pass the instance as an
                    // ordinary first argument.
                    dest[0] = kv_obj_new_checked_fun(type, member);
                }
            } else {
                dest[0] = member;
                // A function that is not built-in is bound whatever the type is. With a null self
                // this leaves a plain function, as for C.method.
                dest[1] = self;
            }
            return;
        }
        if (m_type == &kv_type_staticmethod) {
            dest[0] = KV_OBJ_TO_PTR<kv_obj_static_class_method_t>(member)->fun;
            return;
        }
        if (m_type == &kv_type_classmethod) {
            dest[0] = KV_OBJ_TO_PTR<kv_obj_static_class_method_t>(member)->fun;
            // A class method is bound to a class and never to an instance: the type searched when
            // there is no self, self when it is itself a type, and otherwise the type of the
            // instance.
            if (self == KV_OBJ_NULL) {
                dest[1] = KV_OBJ_FROM_PTR(type);
            } else if (kv_obj_is_type(self, &kv_type_type)) {
                dest[1] = self;
            } else {
                dest[1] = KV_OBJ_FROM_PTR(kv_obj_get_type(self));
            }
            return;
        }
        // Only properties of built-in types are evaluated here. A property found in a Python
        // class, or looked up without an instance, is returned as the property object.
        if (m_type == &kv_type_property && self != KV_OBJ_NULL && !type_is_python_class(type)) {
            kv_obj_t getter = KV_OBJ_TO_PTR<kv_obj_property_t>(member)->proxy[0];
            if (getter == kv_const_none) {
                kv_raise_AttributeError(KV_ERROR_TEXT("unreadable attribute"));
            }
            dest[0] = kv_call_function_1(getter, self);
            return;
        }
    }
    dest[0] = member;
}

// Looks up an attribute without raising merely because it is missing. Afterwards dest[0] null
// means not found, a value with dest[1] null stands alone, and both set are a function and the
// self to pass first. Code run by an attr slot or a property getter can still raise.
void kv_load_method_maybe(kv_obj_t obj, qstr attr, kv_obj_t *dest) {
    dest[0] = KV_OBJ_NULL;
    dest[1] = KV_OBJ_NULL;
    const kv_obj_type_t *type = kv_obj_get_type(obj);
    if (attr == KV_QSTR___class__) {
        dest[0] = KV_OBJ_FROM_PTR(type);
        return;
    }
    // The ITER_IS_STREAM value covers both bits of the iteration kind, so a non-zero result means
    // any built-in kind of iterator. Such types step through a C function, so __next__ is supplied
    // as the built-in next() bound to the object.
    if (attr == KV_QSTR___next__ && (type->flags & KV_TYPE_FLAG_ITER_IS_STREAM) != 0 && !type_is_python_class(type)) {
        dest[0] = KV_OBJ_FROM_PTR(&kv_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (KV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        KV_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // A type's attr slot normally has the final word, even if it found nothing. It leaves the
        // sentinel in dest[1] to ask for the search of the type's dictionary as well.
        if (dest[1] != KV_OBJ_SENTINEL) {
            return;
        }
        // The sentinel is only a signal and must not stay behind, or it would be taken for a bound
        // self.
        dest[1] = KV_OBJ_NULL;
    }
    if (KV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        kv_map_t *locals_map = const_cast<kv_map_t *>(&KV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
        kv_map_elem_t *elem = kv_map_lookup(locals_map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
        if (elem != nullptr) {
            kv_obj_t member = elem->value;
            if (kv_obj_is_type(member, &kv_type_property) && !(type->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
                // For a type without special accessors the property is not evaluated, and dest is
                // left reporting the attribute as not found.
                return;
            }
            kv_convert_member_lookup(obj, type, member, dest);
        }
    }
}

void kv_load_method(kv_obj_t base, qstr attr, kv_obj_t *dest) {
    kv_load_method_maybe(base, attr, dest);
    if (dest[0] == KV_OBJ_NULL) {
        if (kv_obj_is_type(base, &kv_type_type)) {
            // For a type object the message names the class itself. kv_obj_get_type_str would give
            // the type of the class.
            kv_raise_msg_varg(&kv_type_AttributeError, KV_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                              (qstr)KV_OBJ_TO_PTR<kv_obj_type_t>(base)->name, attr);
        }
        kv_raise_msg_varg(&kv_type_AttributeError, KV_ERROR_TEXT("'%s' object has no attribute '%q'"),
                          kv_obj_get_type_str(base), attr);
    }
}

// Turns a lookup that raises into "not found". An AttributeError is swallowed, and any other
// exception only when catch_all_exc is set. Only dest[0] is reset on that path, so callers must
// test dest[0] before they use dest[1].
void kv_load_method_protected(kv_obj_t obj, qstr attr, kv_obj_t *dest, bool catch_all_exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        if (!catch_all_exc &&
            !kv_obj_exception_match(KV_OBJ_FROM_PTR(nlr.ret_val), KV_OBJ_FROM_PTR(&kv_type_AttributeError))) {
            // The exception object already exists and is passed on unchanged to the next handler.
            nlr_jump(nlr.ret_val);
        }
        dest[0] = KV_OBJ_NULL;
    }
}

kv_obj_t kv_load_attr(kv_obj_t base, qstr attr) {
    kv_obj_t dest[2];
    kv_load_method(base, attr, dest);
    if (dest[1] == KV_OBJ_NULL) {
        return dest[0];
    }
    // A function with a self has to become a single object here, which allocates. Code that calls
    // the method at once uses kv_load_method and passes the pair on directly.
    return kv_obj_new_bound_meth(dest[0], dest[1]);
}

void kv_store_attr(kv_obj_t base, qstr attr, kv_obj_t value) {
    const kv_obj_type_t *type = kv_obj_get_type(base);
    if (type == &kv_type_type) {
        // Class attributes decide method lookups: forget the VM's cached ones.
        memset(KV_STATE_VM(vm_method_cache), 0, sizeof(KV_STATE_VM(vm_method_cache)));
    }
    if (KV_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // The sentinel in dest[0] tells the attr slot that this is a store, or a delete when value
        // is null. The slot reports success by setting dest[0] to null; any other content ends in
        // the AttributeError below.
        kv_obj_t dest[2] = {KV_OBJ_SENTINEL, value};
        KV_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == KV_OBJ_NULL) {
            return;
        }
    } else if (KV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        kv_map_t *locals_map = const_cast<kv_map_t *>(&KV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
        kv_map_elem_t *elem = kv_map_lookup(locals_map, KV_OBJ_NEW_QSTR(attr), KV_MAP_LOOKUP);
        if (elem != nullptr && kv_obj_is_type(elem->value, &kv_type_property)) {
            // proxy holds the getter, setter and deleter in that order, with None for one that was
            // not given. A property lacking the needed function falls through to the error.
            const kv_obj_t *proxy = KV_OBJ_TO_PTR<kv_obj_property_t>(elem->value)->proxy;
            if (value == KV_OBJ_NULL) {
                if (proxy[2] != kv_const_none) {
                    kv_call_function_1(proxy[2], base);
                    return;
                }
            } else if (proxy[1] != kv_const_none) {
                kv_call_function_2(proxy[1], base, value);
                return;
            }
        }
    }
    if (value == KV_OBJ_NULL) {
        kv_raise_msg_varg(&kv_type_AttributeError, KV_ERROR_TEXT("can't delete attribute '%q'"), attr);
    }
    kv_raise_msg_varg(&kv_type_AttributeError, KV_ERROR_TEXT("can't set attribute '%q'"), attr);
}

kv_obj_t kv_store_map(kv_obj_t map, kv_obj_t key, kv_obj_t value) {
    kv_obj_dict_store(map, key, value);
    return map;
}

// ---------------------------------------------------------------------------
// Calls.

kv_obj_t kv_call_function_0(kv_obj_t fun) {
    return kv_call_function_n_kw(fun, 0, 0, nullptr);
}

kv_obj_t kv_call_function_1(kv_obj_t fun, kv_obj_t arg) {
    return kv_call_function_n_kw(fun, 1, 0, &arg);
}

kv_obj_t kv_call_function_2(kv_obj_t fun, kv_obj_t arg1, kv_obj_t arg2) {
    kv_obj_t args[2] = {arg1, arg2};
    return kv_call_function_n_kw(fun, 2, 0, args);
}

// Calls fun with args holding n_args positional values followed by n_kw pairs of keyword and
// value, so n_args + 2 * n_kw entries in all. The other call helpers end up here.
kv_obj_t kv_call_function_n_kw(kv_obj_t fun, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_type_t *type = kv_obj_get_type(fun);
    if (KV_LIKELY(KV_OBJ_TYPE_HAS_SLOT(type, call))) {
        return KV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("'%s' object is not callable"), kv_obj_get_type_str(fun));
}

kv_obj_t kv_call_method_n_kw(size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // Takes the pair left by a method lookup with the arguments after it. With a self and n_args =
    // 1 the call passes 2 arguments starting at args[1]; without one it passes 1 argument starting
    // at args[2]. The arguments already lie behind self, so nothing is copied.
    int adjust = (args[1] == KV_OBJ_NULL) ? 0 : 1;
    return kv_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

kv_obj_t kv_call_method_self_n_kw(kv_obj_t meth, kv_obj_t self, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    size_t n_total = n_args + 2 * n_kw;
    // Here self is not next to the arguments, so one contiguous list is built. The block must be
    // freed after the call has returned, because the callee reads its arguments from it.
    kv_obj_t *args2 = static_cast<kv_obj_t *>(kv_pystack_alloc((n_total + 1) * sizeof(kv_obj_t)));
    args2[0] = self;
    if (n_total > 0) {
        memcpy(args2 + 1, args, n_total * sizeof(kv_obj_t));
    }
    kv_obj_t res = kv_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    kv_pystack_free(args2);
    return res;
}

// Grows the top Python-stack block: the block is the newest, so freeing and
// allocating again keeps its contents in place.
static kv_obj_t *pystack_grow(kv_obj_t *args, size_t *alloc, size_t need) {
    size_t new_alloc = *alloc * 2;
    // Doubling keeps the number of moves low when items arrive one by one, and need wins when it
    // is larger. From 4 entries, a need of 5 gives 8 and a need of 12 gives 12.
    if (new_alloc < need) {
        new_alloc = need;
    }
    kv_pystack_free(args);
    kv_obj_t *p = static_cast<kv_obj_t *>(kv_pystack_alloc(new_alloc * sizeof(kv_obj_t)));
    *alloc = new_alloc;
    return p;
}

// Brings a keyword name from a ** argument into interned form. A string that is not interned yet
// becomes so here, and one that is too long makes qstr_from_strn raise.
static qstr kw_key_to_qstr(kv_obj_t key) {
    if (kv_obj_is_qstr(key)) {
        return KV_OBJ_QSTR_VALUE(key);
    }
    if (kv_obj_is_str_or_bytes(key)) {
        size_t len;
        const byte *data = kv_obj_str_data_len(key, &len);
        return qstr_from_strn(reinterpret_cast<const char *>(data), len);
    }
    kv_raise_TypeError(KV_ERROR_TEXT("keywords must be strings"));
}

// Bit i of the call's bitmap marks positional argument i as a * argument.
static inline bool is_star_arg(kv_uint_t star_map, size_t i) {
    // The map comes from a small integer, which has 31 bits. For a value with bit 30 set, sign
    // extension fills bit 31 too, so the bound stops that copy from being read as a marker and
    // keeps the shift within the word.
    return i < 31 && ((star_map >> i) & 1) != 0;
}

// Flattens a call with * and ** arguments into one list on the Python stack. args holds the
// function, a self slot if have_self, the positional values, the keyword pairs and last the star
// bitmap. The low byte of n_args_n_kw counts the positionals, the next byte the pairs. The caller
// owns out_args->args and must release it with kv_pystack_free after the call.
void kv_call_prepare_args_n_kw_var(bool have_self, size_t n_args_n_kw, const kv_obj_t *args, kv_call_args_t *out_args) {
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    kv_obj_t fun = args[0];
    const kv_obj_t *p = args + 1;
    kv_obj_t self = KV_OBJ_NULL;
    if (have_self) {
        // The slot may hold null, when the lookup found a plain function. It is then skipped and
        // does not count as an argument.
        self = *p++;
    }
    const kv_obj_t *pos = p;
    const kv_obj_t *kws = p + n_args;
    kv_uint_t star_map = (kv_uint_t)KV_OBJ_SMALL_INT_VALUE(kws[2 * n_kw]);

    // Size estimate.
    size_t n_pos_est = n_args + (self != KV_OBJ_NULL ? 1 : 0);
    for (size_t i = 0; i < n_args; i++) {
        if (is_star_arg(star_map, i)) {
            // Each star argument gives way to its items. For f(a, *[1, 2, 3]) the estimate is 2 +
            // 3 - 1 = 4. An iterable without a length adds nothing, and the list grows later while
            // it is being read.
            kv_obj_t len = kv_obj_len_maybe(pos[i]);
            if (len != KV_OBJ_NULL) {
                n_pos_est += KV_OBJ_SMALL_INT_VALUE(len);
            }
            n_pos_est -= 1;
        }
    }
    size_t n_kw_est = n_kw;
    for (size_t i = 0; i < n_kw; i++) {
        // A pair with a null key marks a ** argument. The entries of a dictionary can be counted
        // now; another kind of mapping keeps its one pair as the estimate.
        if (kws[2 * i] == KV_OBJ_NULL && kv_obj_is_dict_or_ordereddict(kws[2 * i + 1])) {
            n_kw_est += kv_obj_dict_len(kws[2 * i + 1]);
            n_kw_est -= 1;
        }
    }
    size_t alloc = n_pos_est + 2 * n_kw_est;
    if (alloc == 0) {
        alloc = 1;
    }
    kv_obj_t *out = static_cast<kv_obj_t *>(kv_pystack_alloc(alloc * sizeof(kv_obj_t)));
    size_t n = 0;
    if (self != KV_OBJ_NULL) {
        out[n++] = self;
    }
    for (size_t i = 0; i < n_args; i++) {
        kv_obj_t arg = pos[i];
        if (!(is_star_arg(star_map, i))) {
            if (n >= alloc) {
                out = pystack_grow(out, &alloc, n + 1);
            }
            out[n++] = arg;
        } else if (kv_obj_is_type(arg, &kv_type_tuple) || kv_obj_is_type(arg, &kv_type_list)) {
            size_t len;
            kv_obj_t *items;
            kv_obj_get_array(arg, &len, &items);
            // Tuples and lists have a known length, so one size check is enough and the items are
            // copied as a block.
            if (n + len > alloc) {
                out = pystack_grow(out, &alloc, n + len);
            }
            if (len > 0) {
                memcpy(out + n, items, len * sizeof(kv_obj_t));
            }
            n += len;
        } else {
            kv_obj_iter_buf_t iter_buf;
            kv_obj_t iterable = kv_getiter(arg, &iter_buf);
            kv_obj_t item;
            while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
                // The estimate is checked for each item, because an iterator may yield more than
                // its length announced, or may have none. Growing can replace out, so no pointer
                // into the block is kept between steps.
                if (n >= alloc) {
                    out = pystack_grow(out, &alloc, n + 1);
                }
                out[n++] = item;
            }
        }
    }
    // The positional count is fixed here, before the keyword pairs go into the same block.
    size_t n_pos_out = n;

    // Keyword pairs.
    size_t n_kw_out = 0;
    for (size_t i = 0; i < n_kw; i++) {
        kv_obj_t key = kws[2 * i];
        kv_obj_t value = kws[2 * i + 1];
        if (key != KV_OBJ_NULL) {
            if (n + 2 > alloc) {
                out = pystack_grow(out, &alloc, n + 2);
            }
            out[n++] = key;
            out[n++] = value;
            n_kw_out++;
        } else if (kv_obj_is_dict_or_ordereddict(value)) {
            kv_map_t *map = kv_obj_dict_get_map(value);
            // Room for all entries is made once, so the loop below needs no check. A repeated
            // keyword is not looked for here; both pairs are handed to the callee.
            size_t need = n + 2 * map->used;
            if (need > alloc) {
                out = pystack_grow(out, &alloc, need);
            }
            for (size_t j = 0; j < map->alloc; j++) {
                if (kv_map_slot_is_filled(map, j)) {
                    out[n++] = KV_OBJ_NEW_QSTR(kw_key_to_qstr(map->table[j].key));
                    out[n++] = map->table[j].value;
                    n_kw_out++;
                }
            }
        } else {
            // A general mapping: keys() then __getitem__ for each key.
            kv_obj_t dest[3];
            // dest first serves the keys() call and is then reused for __getitem__, whose single
            // argument goes into dest[2]. An object lacking either method raises AttributeError
            // here.
            kv_load_method(value, KV_QSTR_keys, dest);
            kv_obj_t keys = kv_call_method_n_kw(0, 0, dest);
            kv_load_method(value, KV_QSTR___getitem__, dest);
            kv_obj_iter_buf_t iter_buf;
            kv_obj_t iterable = kv_getiter(keys, &iter_buf);
            kv_obj_t k;
            while ((k = kv_iternext(iterable)) != KV_OBJ_NULL) {
                if (n + 2 > alloc) {
                    out = pystack_grow(out, &alloc, n + 2);
                }
                qstr q = kw_key_to_qstr(k);
                dest[2] = k;
                // The value is written only after __getitem__ returns. n is advanced last, so a
                // pair is counted once both of its halves are in place.
                out[n] = KV_OBJ_NEW_QSTR(q);
                out[n + 1] = kv_call_method_n_kw(1, 0, dest);
                n += 2;
                n_kw_out++;
            }
        }
    }
    out_args->fun = fun;
    out_args->n_args = n_pos_out;
    out_args->n_kw = n_kw_out;
    out_args->n_alloc = alloc;
    out_args->args = out;
}

kv_obj_t kv_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const kv_obj_t *args) {
    kv_call_args_t out_args;
    kv_call_prepare_args_n_kw_var(have_self, n_args_n_kw, args, &out_args);
    kv_obj_t res = kv_call_function_n_kw(out_args.fun, out_args.n_args, out_args.n_kw, out_args.args);
    kv_pystack_free(out_args.args);
    return res;
}

// Runs a function for callers that cannot let an exception escape. The exception is printed and
// null is returned; a normal return always gives the function's own result.
kv_obj_t kv_call_function_1_protected(kv_obj_t fun, kv_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_obj_t ret = kv_call_function_1(fun, arg);
        // The handler must be unlinked before this function returns, since nlr lies in its stack
        // frame.
        nlr_pop();
        return ret;
    }
    kv_obj_print_exception(&kv_plat_print, KV_OBJ_FROM_PTR(nlr.ret_val));
    return KV_OBJ_NULL;
}

kv_obj_t kv_call_function_2_protected(kv_obj_t fun, kv_obj_t arg1, kv_obj_t arg2) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_obj_t ret = kv_call_function_2(fun, arg1, arg2);
        nlr_pop();
        return ret;
    }
    kv_obj_print_exception(&kv_plat_print, KV_OBJ_FROM_PTR(nlr.ret_val));
    return KV_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Unpacking.

KV_NORETURN static void raise_unpack_too_few(size_t got) {
    kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("need more than %d values to unpack"), (int)got);
}
KV_NORETURN static void raise_unpack_too_many(size_t want) {
    kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("too many values to unpack (expected %d)"), (int)want);
}

// Writes exactly num items in reverse: for a, b = (1, 2) items becomes [2, 1], so the first value
// sits at the highest index. Too few or too many values raise ValueError.
void kv_unpack_sequence(kv_obj_t seq, size_t num, kv_obj_t *items) {
    if (kv_obj_is_type(seq, &kv_type_tuple) || kv_obj_is_type(seq, &kv_type_list)) {
        size_t len;
        kv_obj_t *seq_items;
        // The length is known, so a mismatch is reported before any item is written. The iterator
        // path below may have written some when it raises.
        kv_obj_get_array(seq, &len, &seq_items);
        if (len < num) {
            raise_unpack_too_few(len);
        }
        if (len > num) {
            raise_unpack_too_many(num);
        }
        for (size_t i = 0; i < num; i++) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iterable = kv_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num; i++) {
        kv_obj_t el = kv_iternext(iterable);
        if (el == KV_OBJ_NULL) {
            raise_unpack_too_few(i);
        }
        items[num - 1 - i] = el;
    }
    // One more item than needed is requested, as this is the only way to notice a surplus. That
    // item is used up even though the unpacking then fails.
    if (kv_iternext(iterable) != KV_OBJ_NULL) {
        raise_unpack_too_many(num);
    }
}

// Unpacks a target list that has one starred name. num_in holds the number of names before the
// star in its low byte and the number after it in the next one. The results are again reversed:
// for a, *b, c = [1, 2, 3, 4] items becomes [4, [2, 3], 1]. num_left + num_right + 1 entries are
// written.
void kv_unpack_ex(kv_obj_t seq, size_t num_in, kv_obj_t *items) {
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (kv_obj_is_type(seq, &kv_type_tuple) || kv_obj_is_type(seq, &kv_type_list)) {
        size_t len;
        kv_obj_t *seq_items;
        kv_obj_get_array(seq, &len, &seq_items);
        // The starred name may receive an empty list, so only the names around it set a minimum
        // length.
        if (len < num_left + num_right) {
            raise_unpack_too_few(len);
        }
        for (size_t i = 0; i < num_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        items[num_right] = kv_obj_new_list(len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_left; i++) {
            items[num_right + 1 + i] = seq_items[num_left - 1 - i];
        }
        return;
    }
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iterable = kv_getiter(seq, &iter_buf);
    for (size_t i = 0; i < num_left; i++) {
        kv_obj_t item = kv_iternext(iterable);
        if (item == KV_OBJ_NULL) {
            raise_unpack_too_few(i);
        }
        items[num_left + num_right + 1 - 1 - i] = item;
    }
    // The end of an iterator is not known in advance, so all remaining items are collected first.
    // The values for the names after the star are then split off the end of this list.
    kv_obj_t rest = kv_obj_new_list(0, nullptr);
    kv_obj_t item;
    while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
        kv_obj_list_append(rest, item);
    }
    size_t rest_len;
    kv_obj_t *rest_items;
    kv_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < num_right) {
        raise_unpack_too_few(num_left + rest_len);
    }
    items[num_right] = rest;
    for (size_t i = 0; i < num_right; i++) {
        items[num_right - 1 - i] = rest_items[rest_len - num_right + i];
    }
    // Shortening comes last, because the loop above still reads the items that are cut off. What
    // remains is the value of the starred name.
    kv_obj_list_set_len(rest, rest_len - num_right);
}

// ---------------------------------------------------------------------------
// Iteration.

struct kv_obj_getitem_iter_t {
    // The base comes first, because objects are examined through a pointer to kv_obj_base_t. The
    // order of args is the one that kv_call_method_n_kw expects, so the array can be passed as it
    // is.
    kv_obj_base_t base;
    kv_obj_t args[3];  // the __getitem__ method, its self, the next index
};

static kv_obj_t getitem_iternext(kv_obj_t self_in) {
    kv_obj_getitem_iter_t *self = KV_OBJ_TO_PTR<kv_obj_getitem_iter_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_obj_t value = kv_call_method_n_kw(1, 0, self->args);
        // The index moves on only after a successful call. A call that raises leaves it where it
        // was.
        self->args[2] = KV_OBJ_NEW_SMALL_INT(KV_OBJ_SMALL_INT_VALUE(self->args[2]) + 1);
        nlr_pop();
        return value;
    }
    kv_obj_t exc = KV_OBJ_FROM_PTR(nlr.ret_val);
    const kv_obj_type_t *t = KV_OBJ_TO_PTR<kv_obj_base_t>(exc)->type;
    if (t == &kv_type_StopIteration || t == &kv_type_IndexError) {
        // Running off the end is reported as exhaustion. Any other exception type goes on to the
        // caller.
        return KV_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_it, KV_QSTR_iterator, KV_TYPE_FLAG_ITER_IS_ITERNEXT, iternext, getitem_iternext);

kv_obj_t kv_obj_new_getitem_iter(kv_obj_t *args, kv_obj_iter_buf_t *iter_buf) {
    // The iterator is built inside the caller's buffer, so it has to fit there and the buffer must
    // live as long as the iterator is in use.
    static_assert(sizeof(kv_obj_getitem_iter_t) <= sizeof(kv_obj_iter_buf_t));
    kv_obj_getitem_iter_t *o = reinterpret_cast<kv_obj_getitem_iter_t *>(iter_buf);
    o->base.type = &kv_type_it;
    o->args[0] = args[0];
    o->args[1] = args[1];
    o->args[2] = KV_OBJ_NEW_SMALL_INT(0);
    return KV_OBJ_FROM_PTR(o);
}

// Returns an iterator for o_in or raises TypeError. The iterator may lie inside iter_buf, so a
// buffer on the C stack is only for iterators that do not outlive the calling function. Passing
// null makes room on the heap where it is needed.
kv_obj_t kv_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    const kv_obj_type_t *type = kv_obj_get_type(o_in);
    uint16_t iter_kind = type->flags & KV_TYPE_FLAG_ITER_IS_STREAM;
    // These two kinds are their own iterators and need no buffer.
    if (iter_kind == KV_TYPE_FLAG_ITER_IS_ITERNEXT || iter_kind == KV_TYPE_FLAG_ITER_IS_STREAM) {
        return o_in;
    }
    if (KV_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // The iter slot holds different things for different kinds: a record with both functions
        // for the custom kind, otherwise the getiter function itself.
        kv_getiter_fun_t getiter = iter_kind == KV_TYPE_FLAG_ITER_IS_CUSTOM
                                       ? KV_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->getiter
                                       : KV_OBJ_TYPE_GET_ITER_SLOT(type, getiter);
        if (getiter != nullptr) {
            // For a Python class the null is passed on, and no buffer is allocated for it at this
            // point.
            if (iter_buf == nullptr && !type_is_python_class(type)) {
                iter_buf = m_new<kv_obj_iter_buf_t>(1);
            }
            kv_obj_t iter = getiter(o_in, iter_buf);
            if (iter != KV_OBJ_NULL) {
                return iter;
            }
        }
    }
    kv_obj_t dest[2];
    // The last resort is the older sequence protocol, calling __getitem__ with 0, 1, 2 and so on.
    // It is also tried when the type's getiter returned null.
    kv_load_method_maybe(o_in, KV_QSTR___getitem__, dest);
    if (dest[0] != KV_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new<kv_obj_iter_buf_t>(1);
        }
        return kv_obj_new_getitem_iter(dest, iter_buf);
    }
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("'%s' object is not iterable"), kv_obj_get_type_str(o_in));
}

extern kv_obj_t kv_stream_unbuffered_iter(kv_obj_t self);

static inline kv_iternext_fun_t type_get_iternext(const kv_obj_type_t *type) {
    // The kind is a two-bit field, and the STREAM value doubles as its mask. Null means that the
    // type has no C step function, so the caller has to look for __next__.
    switch (type->flags & KV_TYPE_FLAG_ITER_IS_STREAM) {
        case KV_TYPE_FLAG_ITER_IS_ITERNEXT:
            return KV_OBJ_TYPE_GET_ITER_SLOT(type, iternext);
        case KV_TYPE_FLAG_ITER_IS_CUSTOM:
            return KV_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->iternext;
        case KV_TYPE_FLAG_ITER_IS_STREAM:
            return kv_stream_unbuffered_iter;
        default:
            return nullptr;
    }
}

KV_NORETURN static void raise_not_iterator(kv_obj_t o) {
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("'%s' object is not an iterator"), kv_obj_get_type_str(o));
}

// Fetches the next item, but lets a StopIteration from a Python __next__ through as an exception.
// The end can therefore show up as null or as a raise, and callers must handle both.
kv_obj_t kv_iternext_allow_raise(kv_obj_t o_in) {
    const kv_obj_type_t *type = kv_obj_get_type(o_in);
    kv_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr) {
        KV_STATE_THREAD(stop_iteration_arg) = KV_OBJ_NULL;
        return iternext(o_in);
    }
    kv_obj_t dest[2];
    kv_load_method_maybe(o_in, KV_QSTR___next__, dest);
    if (dest[0] == KV_OBJ_NULL) {
        raise_not_iterator(o_in);
    }
    return kv_call_method_n_kw(0, 0, dest);
}

kv_obj_t kv_iternext(kv_obj_t o_in) {
    // Iterators can wrap one another, and each level adds a C call, so the depth is checked before
    // going further.
    kv_cstack_check();
    const kv_obj_type_t *type = kv_obj_get_type(o_in);
    kv_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr) {
        // Cleared before the step, so that after a null result the argument belongs to this
        // iterator and not to an earlier one.
        KV_STATE_THREAD(stop_iteration_arg) = KV_OBJ_NULL;
        return iternext(o_in);
    }
    kv_obj_t dest[2];
    kv_load_method_maybe(o_in, KV_QSTR___next__, dest);
    if (dest[0] == KV_OBJ_NULL) {
        raise_not_iterator(o_in);
    }
    nlr_buf_t nlr;
    // The lookup of __next__ above lies outside the protected region. Only a StopIteration raised
    // by the call itself counts as the end.
    if (nlr_push(&nlr) == 0) {
        kv_obj_t ret = kv_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return ret;
    }
    kv_obj_t exc = KV_OBJ_FROM_PTR(nlr.ret_val);
    if (kv_obj_exception_match(exc, KV_OBJ_FROM_PTR(&kv_type_StopIteration))) {
        kv_obj_t val = kv_obj_exception_get_value(exc);
        // The value carried by StopIteration is kept for code that needs the result of a finished
        // iterator, as kv_resume does.
        KV_STATE_THREAD(stop_iteration_arg) = val;
        return KV_OBJ_NULL;
    }
    nlr_jump(nlr.ret_val);
}

// Advances an iterator or generator by one step for a delegating caller. Either send_value is set,
// with None meaning a plain next, or it is null and throw_value holds an exception to throw in.
// The result tells whether *ret_val was yielded, returned or is an exception. An exception raised
// by one of the Python methods called here is not caught and leaves by a jump.
kv_vm_return_kind_t kv_resume(kv_obj_t self_in, kv_obj_t send_value, kv_obj_t throw_value, kv_obj_t *ret_val) {
    const kv_obj_type_t *type = kv_obj_get_type(self_in);
    if (type == &kv_type_gen_instance || type == &kv_type_coro_instance) {
        return kv_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    kv_iternext_fun_t iternext = type_get_iternext(type);
    if (iternext != nullptr && send_value == kv_const_none) {
        KV_STATE_THREAD(stop_iteration_arg) = KV_OBJ_NULL;
        kv_obj_t ret = iternext(self_in);
        if (ret != KV_OBJ_NULL) {
            *ret_val = ret;
            return KV_VM_RETURN_YIELD;
        }
        // A null step means the iterator has finished. Its return value is the argument it left
        // behind, or None if it left nothing.
        kv_obj_t arg = KV_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg == KV_OBJ_NULL ? kv_const_none : arg;
        return KV_VM_RETURN_NORMAL;
    }
    kv_obj_t dest[3];
    // None is sent as a plain __next__ call. An object without that method still gets the send()
    // attempt below, which raises AttributeError if it is missing too.
    if (send_value == kv_const_none) {
        kv_load_method_maybe(self_in, KV_QSTR___next__, dest);
        if (dest[0] != KV_OBJ_NULL) {
            *ret_val = kv_call_method_n_kw(0, 0, dest);
            return KV_VM_RETURN_YIELD;
        }
    }
    if (send_value != KV_OBJ_NULL) {
        kv_load_method(self_in, KV_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = kv_call_method_n_kw(1, 0, dest);
        return KV_VM_RETURN_YIELD;
    }
    // throw_value is set
    if (kv_obj_exception_match(throw_value, KV_OBJ_FROM_PTR(&kv_type_GeneratorExit))) {
        // GeneratorExit asks the object to stop, which is the task of close(). Without that method
        // the exception is handed back to the caller.
        kv_load_method_maybe(self_in, KV_QSTR_close, dest);
        if (dest[0] != KV_OBJ_NULL) {
            *ret_val = kv_call_method_n_kw(0, 0, dest);
            return KV_VM_RETURN_NORMAL;
        }
    } else {
        kv_load_method_maybe(self_in, KV_QSTR_throw, dest);
        if (dest[0] != KV_OBJ_NULL) {
            dest[2] = throw_value;
            *ret_val = kv_call_method_n_kw(1, 0, dest);
            return KV_VM_RETURN_YIELD;
        }
    }
    // A StopIteration handed back as it is would look like a normal end to the code above, so it
    // is replaced by a RuntimeError.
    if (kv_obj_exception_match(throw_value, KV_OBJ_FROM_PTR(&kv_type_StopIteration))) {
        throw_value =
            kv_obj_new_exception_arg1(&kv_type_RuntimeError, kv_obj_new_str("generator raised StopIteration", 30));
    }
    *ret_val = throw_value;
    return KV_VM_RETURN_EXCEPTION;
}

// ---------------------------------------------------------------------------
// Import.

kv_obj_t kv_import_name(qstr name, kv_obj_t fromlist, kv_obj_t level) {
    // The array follows the parameters of __import__: name, globals, locals, fromlist, level. An
    // overridden __import__ receives the same five as the built-in one.
    kv_obj_t args[5] = {KV_OBJ_NEW_QSTR(name), KV_OBJ_FROM_PTR(kv_globals_get()), kv_const_none, fromlist, level};
    kv_obj_dict_t *override = KV_STATE_VM(kv_module_builtins_override_dict);
    if (override != nullptr) {
        kv_map_elem_t *elem = map_lookup_qstr(override, KV_QSTR___import__);
        if (elem != nullptr) {
            return kv_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return kv_builtin___import__(5, args);
}

kv_obj_t kv_import_from(kv_obj_t module, qstr name) {
    kv_obj_t dest[2];
    kv_load_method_maybe(module, name, dest);
    // A name that resolves to a function with a self has to be stored as one object, so the pair
    // is combined.
    if (dest[1] != KV_OBJ_NULL) {
        return kv_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != KV_OBJ_NULL) {
        return dest[0];
    }
    // A package: import the submodule package.name.
    kv_load_method_maybe(module, KV_QSTR___path__, dest);
    if (dest[0] != KV_OBJ_NULL) {
        kv_load_method_maybe(module, KV_QSTR___name__, dest);
        if (dest[0] != KV_OBJ_NULL) {
            size_t pkg_len;
            // The submodule's full name is built from the package's own: name c in package a.b
            // gives a.b.c. qstr_from_strn raises if the result is too long to intern.
            const byte *pkg = kv_obj_str_data_len(dest[0], &pkg_len);
            size_t name_len;
            const char *name_str = qstr_str(name);
            name_len = qstr_len(name);
            vstr_t vstr;
            vstr_init(&vstr, pkg_len + 1 + name_len);
            vstr_add_strn(&vstr, reinterpret_cast<const char *>(pkg), pkg_len);
            vstr_add_byte(&vstr, '.');
            vstr_add_strn(&vstr, name_str, name_len);
            qstr dotted = qstr_from_strn(vstr.buf, vstr.len);
            vstr_clear(&vstr);
            // The true fromlist makes the import return the submodule itself and not the top-level
            // package. Level 0 marks the dotted name as absolute.
            return kv_import_name(dotted, kv_const_true, KV_OBJ_NEW_SMALL_INT(0));
        }
    }
    kv_raise_msg_varg(&kv_type_ImportError, KV_ERROR_TEXT("cannot import name %q"), name);
}

void kv_import_all(kv_obj_t module) {
    // The module's dictionary is walked slot by slot, and unfilled slots are skipped. Names are
    // chosen by their first character alone and stored in the importing code's locals.
    kv_map_t *map = &kv_obj_module_get_globals(module)->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (kv_map_slot_is_filled(map, i)) {
            kv_obj_t key = map->table[i].key;
            if (!kv_obj_is_qstr(key)) {
                continue;
            }
            qstr name = KV_OBJ_QSTR_VALUE(key);
            if (qstr_str(name)[0] != '_') {
                kv_store_name(name, map->table[i].value);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Code execution.

struct parse_compile_restore_t {
    // The node has to stay the first member: the callback receives the node's address and casts it
    // to this struct.
    nlr_jump_callback_node_t node;
    kv_obj_dict_t *globals;
    kv_obj_dict_t *locals;
};

static void parse_compile_restore(void *ctx) {
    parse_compile_restore_t *r = static_cast<parse_compile_restore_t *>(ctx);
    kv_globals_set(r->globals);
    kv_locals_set(r->locals);
}

// Parses and compiles the source with the given dictionaries in force, and runs it if globals is
// set. With null globals nothing is executed and the compiled function is returned instead. The
// previous globals and locals come back in either case, also after an exception.
kv_obj_t kv_parse_compile_execute(kv_lexer_t *lex, kv_parse_input_kind_t parse_input_kind, kv_obj_dict_t *globals,
                                  kv_obj_dict_t *locals) {
    parse_compile_restore_t ctx;
    ctx.globals = kv_globals_get();
    ctx.locals = kv_locals_get();
    // Registered after the old dictionaries are saved and before they are replaced, so an error at
    // any later point restores valid ones.
    nlr_push_jump_callback(&ctx.node, parse_compile_restore);
    kv_globals_set(globals);
    kv_locals_set(locals);
    // Read now, so that lex is not touched again once kv_parse has had it.
    qstr source_name = lex->source_name;
    kv_parse_tree_t parse_tree = kv_parse(lex, parse_input_kind);
    kv_obj_t module_fun = kv_compile(&parse_tree, source_name, parse_input_kind == KV_PARSE_SINGLE_INPUT);
    kv_obj_t ret;
    if (globals != nullptr) {
        ret = kv_call_function_0(module_fun);
    } else {
        ret = module_fun;
    }
    // The true argument runs the callback while removing it, so the normal path restores the
    // dictionaries through the same code as the error path.
    nlr_pop_jump_callback(true);
    return ret;
}

// ---------------------------------------------------------------------------
// Raising.

kv_obj_t kv_make_raise_obj(kv_obj_t o) {
    if (kv_obj_is_exception_type(o)) {
        // A __new__ may return anything; only an exception can be raised.
        o = kv_call_function_n_kw(o, 0, 0, nullptr);
    }
    // This test also covers objects passed in directly. Something that cannot be raised is
    // answered with a TypeError object, which is returned like any other and raised by the caller.
    if (kv_obj_is_exception_instance(o)) {
        return o;
    }
    return kv_obj_new_exception_arg1(&kv_type_TypeError,
                                     kv_obj_new_str("exceptions must derive from BaseException", 41));
}

void kv_raise_type(const kv_obj_type_t *exc_type) {
    nlr_raise(kv_obj_new_exception(exc_type));
}

// The exception constructors cope with an exhausted or locked heap (the
// exception then has no message), so raising never fails itself.
void kv_raise_msg(const kv_obj_type_t *exc_type, kv_rom_error_text_t msg) {
    // A message without text gives an exception with no arguments, and not one with an empty
    // string.
    if (msg.text == nullptr) {
        nlr_raise(kv_obj_new_exception(exc_type));
    }
    nlr_raise(kv_obj_new_exception_msg(exc_type, msg));
}

void kv_raise_msg_vlist(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, va_list argptr) {
    nlr_raise(kv_obj_new_exception_msg_vlist(exc_type, fmt, argptr));
}

void kv_raise_msg_varg(const kv_obj_type_t *exc_type, kv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    kv_raise_msg_vlist(exc_type, fmt, ap);
}

void kv_raise_msg_str(const kv_obj_type_t *exc_type, const char *msg) {
    // The text is passed as data for %s, so percent signs in it are not taken as format
    // directives.
    kv_raise_msg_varg(exc_type, KV_ERROR_TEXT("%s"), msg);
}

void kv_raise_type_arg(const kv_obj_type_t *exc_type, kv_obj_t arg) {
    nlr_raise(kv_obj_new_exception_arg1(exc_type, arg));
}

#define KV_DEFINE_RAISE(Name)                                   \
    void kv_raise_##Name(kv_rom_error_text_t msg) {             \
        kv_raise_msg(&kv_type_##Name, msg);                     \
    }                                                           \
    void kv_raise_##Name##_varg(kv_rom_error_text_t fmt, ...) { \
        va_list ap;                                             \
        va_start(ap, fmt);                                      \
        kv_raise_msg_vlist(&kv_type_##Name, fmt, ap);           \
    }
// Each use defines two functions for one exception type, one taking a finished message and one a
// format with arguments. The raise at the end of either does not return.
KV_DEFINE_RAISE(ValueError)
KV_DEFINE_RAISE(TypeError)
KV_DEFINE_RAISE(AttributeError)
KV_DEFINE_RAISE(RuntimeError)
KV_DEFINE_RAISE(IndexError)
KV_DEFINE_RAISE(NotImplementedError)
#undef KV_DEFINE_RAISE

void kv_raise_OverflowError_varg(kv_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    kv_raise_msg_vlist(&kv_type_OverflowError, fmt, ap);
}

void kv_raise_StopIteration(kv_obj_t arg) {
    // A null argument means that the generator returned nothing, so the exception is made without
    // arguments. kv_raise_type does not return, so the line below sees only real values.
    if (arg == KV_OBJ_NULL) {
        kv_raise_type(&kv_type_StopIteration);
    }
    kv_raise_type_arg(&kv_type_StopIteration, arg);
}

void kv_raise_TypeError_int_conversion(kv_obj_t arg) {
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("can't convert %s to int"), kv_obj_get_type_str(arg));
}

void kv_raise_OSError(int errno_) {
    // The error number is the exception's single argument, which lets handlers read it back from
    // args[0].
    kv_raise_type_arg(&kv_type_OSError, KV_OBJ_NEW_SMALL_INT(errno_));
}

void kv_raise_OSError_msg(kv_rom_error_text_t msg) {
    kv_raise_msg(&kv_type_OSError, msg);
}

void kv_raise_OSError_errno_str(int errno_, kv_obj_t str) {
    // Two arguments are given, the number first and then the text, so the number stays in the same
    // position as with kv_raise_OSError.
    kv_obj_t args[2] = {KV_OBJ_NEW_SMALL_INT(errno_), str};
    nlr_raise(kv_obj_new_exception_args(&kv_type_OSError, 2, args));
}

void kv_raise_ZeroDivisionError() {
    kv_raise_msg(&kv_type_ZeroDivisionError, KV_ERROR_TEXT("division by zero"));
}

void kv_raise_recursion_depth() {
    kv_raise_msg(&kv_type_RuntimeError, KV_ERROR_TEXT("maximum recursion depth exceeded"));
}
