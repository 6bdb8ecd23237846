// The `builtins` module: the built-in functions and the names of the
// built-in types, constants and exceptions.
#include <cmath>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"

// Defined with import, eval/exec and help.
extern const kv_obj_fun_builtin_var_t kv_builtin_compile_obj;
// The module table at the end takes the addresses of these four objects, so they are declared here
// ahead of it.
extern const kv_obj_fun_builtin_var_t kv_builtin_eval_obj;
extern const kv_obj_fun_builtin_var_t kv_builtin_exec_obj;
extern const kv_obj_fun_builtin_var_t kv_builtin_help_obj;

// An attribute name argument as an interned string.
static qstr attr_name(kv_obj_t name) {
    // kv_store_attr, kv_load_attr and kv_load_method_protected identify an attribute by its qstr,
    // so a name built at run time has to be interned before delattr, setattr, getattr or hasattr
    // can use it.
    return KV_OBJ_QSTR_VALUE(kv_obj_str_intern_checked(name));
}

// ---------------------------------------------------------------------------
// Classes.

namespace {
// Pairs a jump callback with the locals dict it must put back. It lives in the frame of
// kv_builtin___build_class__ and must stay there until the callback is popped.
struct locals_restore_t {
    // restore_locals casts the pointer it receives straight to locals_restore_t, which is right
    // only while the node sits at offset zero.
    nlr_jump_callback_node_t node;  // first: the callback receives the node
    kv_obj_dict_t *old_locals;
};
}  // namespace

// Puts the saved locals back, whether the class body ends normally or leaves by raising. The one
// function serves both paths, so the caller has no restoring code of its own.
static void restore_locals(void *ctx) {
    kv_locals_set(static_cast<locals_restore_t *>(ctx)->old_locals);
}

// __build_class__(body, name, *bases): runs the class body with a fresh
// locals dict and makes the class from what it defined.
static kv_obj_t kv_builtin___build_class__(size_t n_args, const kv_obj_t *args) {
    // The body's assignments land in this dict, which later becomes the third argument of the
    // metaclass call, the namespace of the new class.
    kv_obj_t class_locals = kv_obj_new_dict(0);
    locals_restore_t restore;
    // The old dict is saved before the callback is pushed, because from that moment a raise may
    // run restore_locals, which reads it. The locals are switched only after that, so there is no
    // point at which they are changed but would not be restored.
    restore.old_locals = kv_locals_get();
    nlr_push_jump_callback(&restore.node, restore_locals);
    kv_locals_set(KV_OBJ_TO_PTR<kv_obj_dict_t>(class_locals));
    // The body takes no arguments and works through the current locals alone. Its return value is
    // kept for the __class__ step below.
    kv_obj_t cell = kv_call_function_0(args[0]);
    // Passing true runs the callback as it is popped, and that is what restores the caller's
    // locals on the normal path. The metaclass call below therefore already runs with the caller's
    // locals.
    nlr_pop_jump_callback(true);

    kv_obj_t meta;
    // Two arguments mean a body and a name but no bases, so the metaclass is type itself. With
    // bases, only the type of the first one decides: for class C(A, B) it is the type of A, and B
    // is not consulted.
    if (n_args == 2) {
        meta = KV_OBJ_FROM_PTR(&kv_type_type);
    } else {
        meta = KV_OBJ_FROM_PTR(kv_obj_get_type(args[2]));
    }
    // These are the three arguments of a type(name, bases, namespace) call. The bases begin at
    // args[2], so with n_args of 2 the tuple is empty and nothing is read past the end of args.
    kv_obj_t meta_args[3] = {args[1], kv_obj_new_tuple(n_args - 2, args + 2), class_locals};
    kv_obj_t new_class = kv_call_function_n_kw(meta, 3, 0, meta_args);

    // The body returns the cell of __class__ when a method uses it.
    if (kv_obj_is_type(cell, &kv_type_cell)) {
        kv_obj_cell_set(cell, new_class);
    }
    return new_class;
}
// The minimum of 2 is what allows the function to read args[0] and args[1] without checking
// n_args.
KV_DEFINE_CONST_FUN_OBJ_VAR(kv_builtin___build_class___obj, 2, kv_builtin___build_class__);

// ---------------------------------------------------------------------------
// Numbers.

static kv_obj_t kv_builtin_abs(kv_obj_t o) {
    return kv_unary_op(KV_UNARY_OP_ABS, o);
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_abs_obj, kv_builtin_abs);

// bin, oct and hex take integers only (formatting would accept floats).
static kv_obj_t check_integer(kv_obj_t o) {
    // A bool is tested for separately because kv_obj_is_int does not stand for both kinds here;
    // bin(True) is accepted just as bin(1) is.
    if (!kv_obj_is_int(o) && !kv_obj_is_bool(o)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                kv_obj_get_type_str(o));
    }
    // The object is handed back unchanged so that oct and hex can make the check inside the
    // expression that formats it.
    return o;
}

static kv_obj_t kv_builtin_bin(kv_obj_t o) {
    check_integer(o);
    // The format string is args[0] and the value args[1], as in a call of '{:#b}'.format(o), so 5
    // gives 0b101. The % operator used by oct and hex has no binary conversion, hence the
    // different route.
    kv_obj_t args[2] = {KV_OBJ_NEW_QSTR(KV_QSTR__brace_open__colon__hash_b_brace_close_), o};
    return kv_obj_str_format(2, args, nullptr);
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_bin_obj, kv_builtin_bin);

static kv_obj_t kv_builtin_oct(kv_obj_t o) {
    // Evaluates '%#o' % o, so 8 gives 0o10. The integer check also keeps out a tuple, which %
    // would otherwise unpack as a list of format arguments.
    return kv_binary_op(KV_BINARY_OP_MODULO, KV_OBJ_NEW_QSTR(KV_QSTR__percent__hash_o), check_integer(o));
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_oct_obj, kv_builtin_oct);

static kv_obj_t kv_builtin_hex(kv_obj_t o) {
    return kv_binary_op(KV_BINARY_OP_MODULO, KV_OBJ_NEW_QSTR(KV_QSTR__percent__hash_x), check_integer(o));
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_hex_obj, kv_builtin_hex);

static kv_obj_t kv_builtin_divmod(kv_obj_t a, kv_obj_t b) {
    return kv_binary_op(KV_BINARY_OP_DIVMOD, a, b);
}
static KV_DEFINE_CONST_FUN_OBJ_2(kv_builtin_divmod_obj, kv_builtin_divmod);

static kv_obj_t kv_builtin_pow(size_t n_args, const kv_obj_t *args) {
    // Three arguments are let through by the registration below so that the caller gets this
    // specific message rather than a complaint about the argument count.
    if (n_args == 3) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("3-arg pow() not supported"));
    }
    return kv_binary_op(KV_BINARY_OP_POWER, args[0], args[1]);
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_pow_obj, 2, 3, kv_builtin_pow);

// Rounds an integer to a multiple of 10**-digits, ties to the even multiple.
static kv_obj_t round_int(kv_obj_t x, kv_int_t digits) {
    // An integer has no digits after the point, so rounding to zero or more places leaves it as it
    // is.
    if (digits >= 0) {
        return x;
    }
    // The arithmetic goes through kv_binary_op on objects rather than on kv_int_t, so neither x
    // nor the power of ten has to fit a machine word.
    kv_obj_t m = kv_binary_op(KV_BINARY_OP_POWER, KV_OBJ_NEW_SMALL_INT(10), kv_obj_new_int(-digits));
    // The modulo is Python's, so r lies in 0 to m-1 even for a negative x, and x - r is the
    // multiple at or below x. For x = -27 and m = 10, r is 3 and x - r is -30.
    kv_obj_t r = kv_binary_op(KV_BINARY_OP_MODULO, x, m);
    // m is a power of ten of at least 10 and so even, which makes half exact and the tie test
    // below reliable.
    kv_obj_t half = kv_binary_op(KV_BINARY_OP_FLOOR_DIVIDE, m, KV_OBJ_NEW_SMALL_INT(2));
    kv_obj_t result = kv_binary_op(KV_BINARY_OP_SUBTRACT, x, r);
    bool up = kv_obj_is_true(kv_binary_op(KV_BINARY_OP_MORE, r, half));
    // A tie goes up only when the quotient is odd. With m = 10, 25 has q = 2 and stays at 20,
    // while 35 has q = 3 and becomes 40. For -25, x - r is -30 and q is -3, which is odd, so the
    // result is -20.
    if (!up && kv_obj_equal(r, half)) {
        kv_obj_t q = kv_binary_op(KV_BINARY_OP_FLOOR_DIVIDE, x, m);
        up = kv_obj_is_true(kv_binary_op(KV_BINARY_OP_AND, q, KV_OBJ_NEW_SMALL_INT(1)));
    }
    if (up) {
        result = kv_binary_op(KV_BINARY_OP_ADD, result, m);
    }
    return result;
}

static kv_obj_t kv_builtin_round(size_t n_args, const kv_obj_t *args) {
    kv_obj_t x = args[0];
    // round(x, None) is treated like round(x), which for a float decides whether an int or a float
    // comes back.
    bool has_digits = n_args == 2 && args[1] != kv_const_none;
    if (kv_obj_is_int(x) || kv_obj_is_bool(x)) {
        if (kv_obj_is_bool(x)) {
            // Turns True and False into 1 and 0, so that round(True) returns an integer and not
            // the bool object.
            x = KV_OBJ_NEW_SMALL_INT(x == kv_const_true);
        }
        return has_digits ? round_int(x, kv_obj_get_int(args[1])) : x;
    }
    kv_float_t f = kv_obj_get_float(x);
    if (!has_digits) {
        // In the default rounding mode nearbyintf sends ties to the even neighbour, so 2.5 gives 2
        // and 3.5 gives 4, the same rule round_int keeps for integers. Calling the int type then
        // leaves the conversion of large values to it.
        kv_obj_t nearest = kv_obj_new_float(nearbyintf(f));
        return kv_call_function_1(KV_OBJ_FROM_PTR(&kv_type_int), nearest);
    }
    kv_int_t digits = kv_obj_get_int(args[1]);
    // Scaling moves the wanted digit to the units place: 3.14159 with 2 digits becomes 314.159,
    // then 314, then 3.14. Negative digits give a factor below one: 1234 with -2 becomes 12.34,
    // then 12, then 1200.
    kv_float_t mult = powf(10.0f, (kv_float_t)digits);
    // A very negative digits value, such as -46, makes the power underflow to zero in single
    // precision. The final division would then be zero by zero and give a NaN. The sign of f is
    // kept, so -5.0 gives -0.0.
    if (mult == 0.0f) {
        return kv_obj_new_float(copysignf(0.0f, f));  // rounds to a multiple of a huge power of ten
    }
    kv_float_t scaled = f * mult;
    // Reached when the power or the product overflows, as with 39 digits, and also when f itself
    // is infinite or a NaN. In each case f is returned unchanged instead of letting the infinity
    // reach the division.
    if (!std::isfinite(scaled)) {
        return kv_obj_new_float(f);  // beyond single precision: already exact
    }
    return kv_obj_new_float(nearbyintf(scaled) / mult);
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_round_obj, 1, 2, kv_builtin_round);

static kv_obj_t kv_builtin_sum(size_t n_args, const kv_obj_t *args) {
    // Without a start value the sum begins at integer 0, which is also the result for an empty
    // iterable. A given start is returned as it is when there is nothing to add.
    kv_obj_t value = n_args == 2 ? args[1] : KV_OBJ_NEW_SMALL_INT(0);
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iterable = kv_getiter(args[0], &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
        // This is the plain add and not the in-place one, so a list passed as the start value is
        // not meant to grow in the caller's hands.
        value = kv_binary_op(KV_BINARY_OP_ADD, value, item);
    }
    return value;
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_sum_obj, 1, 2, kv_builtin_sum);

// max and min: the first of equal items wins.
static kv_obj_t min_max(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs, kv_binary_op_t op) {
    kv_obj_t key_fn = KV_OBJ_NULL;
    kv_obj_t default_value = KV_OBJ_NULL;
    if (kwargs != nullptr) {
        // Counts the keywords recognised here. Comparing it with the number of entries in kwargs
        // finds an unknown name without walking the map.
        size_t known = 0;
        kv_map_elem_t *e = kv_map_lookup(kwargs, KV_OBJ_NEW_QSTR(KV_QSTR_key), KV_MAP_LOOKUP);
        if (e != nullptr) {
            // key=None means the same as no key at all.
            key_fn = e->value == kv_const_none ? KV_OBJ_NULL : e->value;
            known++;
        }
        e = kv_map_lookup(kwargs, KV_OBJ_NEW_QSTR(KV_QSTR_default), KV_MAP_LOOKUP);
        if (e != nullptr) {
            // None is kept as a real default here: max([], default=None) returns None, while
            // KV_OBJ_NULL means that no default was given.
            default_value = e->value;
            known++;
        }
        if (known != kwargs->used) {
            kv_raise_TypeError(KV_ERROR_TEXT("unexpected keyword argument"));
        }
    }
    kv_obj_t best_key = KV_OBJ_NULL;
    kv_obj_t best_obj = KV_OBJ_NULL;
    // Calls the key function once per item and keeps the winning key next to its item, so the key
    // of the best item is not computed again. For min(-3, 2, key=abs) the keys are 3 and 2, and
    // the item 2 is returned, not its key.
    auto consider = [&](kv_obj_t item) {
        kv_obj_t item_key = key_fn != KV_OBJ_NULL ? kv_call_function_1(key_fn, item) : item;
        // The null test must come first: until one item has been taken best_key is KV_OBJ_NULL,
        // which must not reach kv_binary_op.
        if (best_obj == KV_OBJ_NULL || kv_obj_is_true(kv_binary_op(op, item_key, best_key))) {
            best_key = item_key;
            best_obj = item;
        }
    };
    // A single positional argument is an iterable to search; two or more are themselves the
    // candidates. The registrations of max and min ask for at least one, so n_args is not zero
    // here.
    if (n_args == 1) {
        kv_obj_iter_buf_t iter_buf;
        kv_obj_t iterable = kv_getiter(args[0], &iter_buf);
        kv_obj_t item;
        while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
            consider(item);
        }
        // The iterable gave no items. This is the one place where default matters; with several
        // positional arguments it is accepted but has no effect.
        if (best_obj == KV_OBJ_NULL) {
            if (default_value == KV_OBJ_NULL) {
                kv_raise_ValueError(KV_ERROR_TEXT("arg is an empty sequence"));
            }
            return default_value;
        }
        return best_obj;
    }
    for (size_t i = 0; i < n_args; i++) {
        consider(args[i]);
    }
    return best_obj;
}

static kv_obj_t kv_builtin_max(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    return min_max(n_args, args, kwargs, KV_BINARY_OP_MORE);
}
static KV_DEFINE_CONST_FUN_OBJ_KW(kv_builtin_max_obj, 1, kv_builtin_max);

static kv_obj_t kv_builtin_min(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    return min_max(n_args, args, kwargs, KV_BINARY_OP_LESS);
}
static KV_DEFINE_CONST_FUN_OBJ_KW(kv_builtin_min_obj, 1, kv_builtin_min);

// ---------------------------------------------------------------------------
// Objects, attributes and iteration.

static kv_obj_t kv_builtin_all(kv_obj_t o) {
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iterable = kv_getiter(o, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
        if (!kv_obj_is_true(item)) {
            return kv_const_false;
        }
    }
    return kv_const_true;
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_all_obj, kv_builtin_all);

// The mirror of kv_builtin_all: it stops at the first true item, and an empty iterable gives
// False.
static kv_obj_t kv_builtin_any(kv_obj_t o) {
    kv_obj_iter_buf_t iter_buf;
    kv_obj_t iterable = kv_getiter(o, &iter_buf);
    kv_obj_t item;
    while ((item = kv_iternext(iterable)) != KV_OBJ_NULL) {
        if (kv_obj_is_true(item)) {
            return kv_const_true;
        }
    }
    return kv_const_false;
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_any_obj, kv_builtin_any);

static kv_obj_t kv_builtin_callable(kv_obj_t o) {
    return kv_obj_new_bool(kv_obj_is_callable(o));
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_callable_obj, kv_builtin_callable);

static kv_obj_t kv_builtin_chr(kv_obj_t o) {
    kv_int_t c = kv_obj_get_int(o);
    // The upper limit also guarantees that the encoding below fits the four bytes of buf.
    if (c < 0 || c > 0x10ffff) {
        kv_raise_ValueError(KV_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    char buf[4];
    size_t len;
    // Encodes the code point as UTF-8, the form strings are stored in. The first byte carries the
    // length in its high bits and each following byte holds six bits under a 0x80 marker. For
    // 0x20ac the three-byte case gives 0xe2, 0x82, 0xac.
    if (c < 0x80) {
        buf[0] = (char)c;
        len = 1;
    } else if (c < 0x800) {
        buf[0] = (char)(0xc0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3f));
        len = 2;
    } else if (c < 0x10000) {
        buf[0] = (char)(0xe0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (c & 0x3f));
        len = 3;
    } else {
        buf[0] = (char)(0xf0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3f));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3f));
        buf[3] = (char)(0x80 | (c & 0x3f));
        len = 4;
    }
    // buf has no terminating NUL, so the length must go with it; chr(0) is a string of one zero
    // byte.
    return kv_obj_new_str_via_qstr(buf, len);
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_chr_obj, kv_builtin_chr);

static kv_obj_t kv_builtin_ord(kv_obj_t o) {
    size_t len;
    if (kv_obj_is_str(o)) {
        const byte *data = kv_obj_str_data_len(o, &len);
        // Characters are counted, not bytes: an e with an acute accent takes two bytes but is one
        // character, and ord returns 233 for it.
        size_t n_chars = utf8_charlen(data, len);
        if (n_chars == 1) {
            return KV_OBJ_NEW_SMALL_INT((kv_int_t)utf8_get_char(data));
        }
        // From here len holds characters for a string, while the buffer branch leaves it in bytes.
        // The error message at the end reports whichever applies, including 0 for empty input.
        len = n_chars;
    } else {
        kv_buffer_info_t bufinfo;
        // Objects that are not strings but offer a readable buffer, such as bytes, are accepted
        // when they hold exactly one byte, and that byte's value is the result.
        if (!kv_get_buffer(o, &bufinfo, KV_BUFFER_READ)) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("ord() expected a character, but %s found"), kv_obj_get_type_str(o));
        }
        len = bufinfo.len;
        if (len == 1) {
            return KV_OBJ_NEW_SMALL_INT(static_cast<const byte *>(bufinfo.buf)[0]);
        }
    }
    kv_raise_TypeError_varg(KV_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)len);
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_ord_obj, kv_builtin_ord);

static kv_obj_t kv_builtin_delattr(kv_obj_t obj, kv_obj_t name) {
    // Storing KV_OBJ_NULL is how kv_store_attr is asked to delete an attribute.
    kv_store_attr(obj, attr_name(name), KV_OBJ_NULL);
    return kv_const_none;
}
static KV_DEFINE_CONST_FUN_OBJ_2(kv_builtin_delattr_obj, kv_builtin_delattr);

static kv_obj_t kv_builtin_setattr(kv_obj_t obj, kv_obj_t name, kv_obj_t value) {
    kv_store_attr(obj, attr_name(name), value);
    return kv_const_none;
}
static KV_DEFINE_CONST_FUN_OBJ_3(kv_builtin_setattr_obj, kv_builtin_setattr);

static kv_obj_t kv_builtin_getattr(size_t n_args, const kv_obj_t *args) {
    qstr attr = attr_name(args[1]);
    // Without a default the plain load is used, which deals with a missing attribute by itself.
    // The protected load is needed only when the caller supplied a value to fall back on.
    if (n_args == 2) {
        return kv_load_attr(args[0], attr);
    }
    kv_obj_t dest[2];
    // The load leaves KV_OBJ_NULL in dest[0] when the attribute is not found. Otherwise dest[0] is
    // the value or function, and dest[1] is the self object when a method was found.
    kv_load_method_protected(args[0], attr, dest, false);
    if (dest[0] == KV_OBJ_NULL) {
        return args[2];
    }
    if (dest[1] != KV_OBJ_NULL) {
        // A method comes back as a function and its self in two slots; getattr must return one
        // object, so they are joined into a bound method.
        return kv_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_getattr_obj, 2, 3, kv_builtin_getattr);

static kv_obj_t kv_builtin_hasattr(kv_obj_t obj, kv_obj_t name) {
    kv_obj_t dest[2];
    kv_load_method_protected(obj, attr_name(name), dest, false);
    // Only dest[0] is tested, so no bound method has to be created just to answer the question. An
    // attribute whose value is None counts as present.
    return kv_obj_new_bool(dest[0] != KV_OBJ_NULL);
}
static KV_DEFINE_CONST_FUN_OBJ_2(kv_builtin_hasattr_obj, kv_builtin_hasattr);

// dir(obj) probes every interned string as an attribute name; __dir__ is
// the first one tried, and a __dir__ method answers instead.
static kv_obj_t kv_builtin_dir(size_t n_args, const kv_obj_t *args) {
    kv_obj_t dir = kv_obj_new_list(0, nullptr);
    if (n_args == 0) {
        // With no argument the answer is the names in the current locals. The table is walked by
        // its allocated size, not its count of entries, because filled slots may be scattered
        // among empty ones.
        kv_map_t *map = &kv_locals_get()->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (kv_map_slot_is_filled(map, i)) {
                kv_obj_list_append(dir, map->table[i].key);
            }
        }
        return dir;
    }
    // The loop below starts at __dir__, so qstrs with lower numbers are not probed. The build
    // stops here if the numbering changes and __dir__ is no longer the one directly after
    // KV_QSTR_.
    static_assert(KV_QSTR___dir__ == KV_QSTR_ + 1, "__dir__ is probed first");
    const qstr_pool_t *pool = KV_STATE_VM(last_pool);
    // One past the highest qstr in use: with 500 strings in the earlier pools and 20 in the last
    // one, the last q tried is 519. The count is taken once, so strings interned while the loop
    // runs are not visited.
    size_t n_qstr = pool->total_prev_len + pool->len;
    for (size_t q = KV_QSTR___dir__; q < n_qstr; q++) {
        kv_obj_t dest[2];
        kv_load_method_protected(args[0], q, dest, true);
        if (dest[0] == KV_OBJ_NULL) {
            continue;
        }
        // Both slots set means a method, and dest already has the function and self layout that
        // kv_call_method_n_kw expects. A __dir__ that is a plain attribute is simply listed like
        // other names.
        if (q == KV_QSTR___dir__ && dest[1] != KV_OBJ_NULL) {
            return kv_call_method_n_kw(0, 0, dest);
        }
        kv_obj_list_append(dir, KV_OBJ_NEW_QSTR(q));
    }
    return dir;
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_dir_obj, 0, 1, kv_builtin_dir);

static kv_obj_t kv_builtin_globals() {
    // Returns the dict in use and not a copy, so a change made through it is a change to the
    // globals themselves.
    return KV_OBJ_FROM_PTR(kv_globals_get());
}
static KV_DEFINE_CONST_FUN_OBJ_0(kv_builtin_globals_obj, kv_builtin_globals);

static kv_obj_t kv_builtin_locals() {
    // Also the dict in use, not a copy. Called directly in a class body, it is the dict that
    // kv_builtin___build_class__ made for that class.
    return KV_OBJ_FROM_PTR(kv_locals_get());
}
static KV_DEFINE_CONST_FUN_OBJ_0(kv_builtin_locals_obj, kv_builtin_locals);

static kv_obj_t kv_builtin_hash(kv_obj_t o) {
    return kv_unary_op(KV_UNARY_OP_HASH, o);
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_hash_obj, kv_builtin_hash);

static kv_obj_t kv_builtin_id(kv_obj_t o) {
    return kv_obj_id(o);
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_id_obj, kv_builtin_id);

// The _fn suffix keeps this static wrapper from clashing with the function it calls; issubclass
// below does the same.
static kv_obj_t kv_builtin_isinstance_fn(kv_obj_t o, kv_obj_t c) {
    return kv_builtin_isinstance(o, c);
}
static KV_DEFINE_CONST_FUN_OBJ_2(kv_builtin_isinstance_obj, kv_builtin_isinstance_fn);

static kv_obj_t kv_builtin_issubclass_fn(kv_obj_t o, kv_obj_t c) {
    return kv_builtin_issubclass(o, c);
}
static KV_DEFINE_CONST_FUN_OBJ_2(kv_builtin_issubclass_obj, kv_builtin_issubclass_fn);

static kv_obj_t kv_builtin_iter(kv_obj_t o) {
    // No iterator buffer is passed, unlike in the loops above: the iterator is returned to the
    // caller and would outlive a buffer in this frame.
    return kv_getiter(o, nullptr);
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_iter_obj, kv_builtin_iter);

static kv_obj_t kv_builtin_len(kv_obj_t o) {
    return kv_obj_len(o);
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_len_obj, kv_builtin_len);

static kv_obj_t kv_builtin_next(kv_obj_t o) {
    kv_obj_t ret = kv_iternext_allow_raise(o);
    // The iterator protocol used here marks the end with KV_OBJ_NULL, which must not reach Python
    // code. It is turned into a real StopIteration, carrying the value left in the thread state.
    if (ret == KV_OBJ_NULL) {
        kv_raise_StopIteration(KV_STATE_THREAD(stop_iteration_arg));
    }
    return ret;
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_next_obj, kv_builtin_next);

static kv_obj_t kv_builtin_repr(kv_obj_t o) {
    vstr_t vstr;
    kv_print_t print;
    // Ties print to vstr, so that the ordinary printing code writes into a growing buffer. The
    // finished buffer then becomes the string.
    vstr_init_print(&vstr, 16, &print);
    kv_obj_print_helper(&print, o, PRINT_REPR);
    return kv_obj_new_str_from_vstr(&vstr);
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin_repr_obj, kv_builtin_repr);

static kv_obj_t kv_builtin_sorted(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs) {
    // The registration below sets a minimum of one positional argument but no maximum, so extra
    // ones have to be refused here.
    if (n_args > 1) {
        kv_raise_TypeError(KV_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Building a new list lets any iterable be sorted and leaves the argument itself unchanged.
    kv_obj_t list = kv_call_function_1(KV_OBJ_FROM_PTR(&kv_type_list), args[0]);
    // The sort takes its arguments in method form, with the list itself as the first, hence a
    // count of 1 and the address of list. The keywords go through untouched, so checking them is
    // left to the sort.
    kv_obj_list_sort(1, &list, kwargs);
    return list;
}
static KV_DEFINE_CONST_FUN_OBJ_KW(kv_builtin_sorted_obj, 1, kv_builtin_sorted);

// ---------------------------------------------------------------------------
// Console.

static kv_obj_t kv_builtin_print(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kwargs) {
    // Indexes into vals. The order must match allowed_args below, because values are stored by
    // table position and not by name.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const kv_arg_t allowed_args[] = {
        {KV_QSTR_sep, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_QSTR(KV_QSTR__space_)}},
        {KV_QSTR_end, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_QSTR(KV_QSTR__0x0a_)}},
        {KV_QSTR_flush, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_file, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t vals[4];
    // The positional count is given as 0 because the positional arguments are the values to print;
    // only the keywords are parsed.
    kv_arg_parse_all(0, pos_args, kwargs, kv_array_size(allowed_args), allowed_args, vals);

    // These values are used when None is passed for sep or end, which asks for the usual space and
    // newline. An omitted keyword gets the same text through the defaults in the table.
    size_t sep_len = 1, end_len = 1;
    const char *sep = " ", *end = "\n";
    if (vals[ARG_sep].u_obj != kv_const_none) {
        sep = kv_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len);
    }
    if (vals[ARG_end].u_obj != kv_const_none) {
        end = kv_obj_str_get_data(vals[ARG_end].u_obj, &end_len);
    }

    kv_obj_t file = vals[ARG_file].u_obj;
    kv_print_t stream_print;
    const kv_print_t *print = &kv_sys_stdout_print;
    // The stdout object is recognised and sent down the same direct path as no file at all.
    // Another file is checked for a write operation before any output is made.
    if (file != kv_const_none && file != KV_OBJ_FROM_PTR(&kv_sys_stdout_obj)) {
        kv_get_stream_raise(file, KV_STREAM_OP_WRITE);
        // print keeps a pointer to stream_print, which is why that variable is declared outside
        // this block.
        stream_print = {KV_OBJ_TO_PTR(file), kv_stream_write_adaptor};
        print = &stream_print;
    }
    // With no values the loop does nothing and only end is written, so print() gives an empty
    // line.
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            kv_print_strn(print, sep, sep_len, 0, 0, 0);
        }
        kv_obj_print_helper(print, pos_args[i], PRINT_STR);
    }
    kv_print_strn(print, end, end_len, 0, 0, 0);
    // Comparing print with &stream_print tells whether a separate stream was chosen. For standard
    // output flush has no effect here.
    if (vals[ARG_flush].u_bool && print == &stream_print) {
        kv_stream_flush(file);
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(kv_builtin_print_obj, 0, kv_builtin_print);

// The REPL prints each expression statement's value through this and keeps
// it as `_`.
static kv_obj_t kv_builtin___repl_print__(kv_obj_t o) {
    // None is neither printed nor stored, so `_` keeps the last value that was shown.
    if (o == kv_const_none) {
        return kv_const_none;
    }
    kv_obj_print_helper(&kv_sys_stdout_print, o, PRINT_REPR);
    kv_print_str(&kv_sys_stdout_print, "\n");
    // The module's own table is constant and cannot take a new name, so `_` goes into the override
    // dict. That dict is made on first use and kept in the VM state.
    kv_obj_dict_t *override = KV_STATE_VM(kv_module_builtins_override_dict);
    if (override == nullptr) {
        override = KV_OBJ_TO_PTR<kv_obj_dict_t>(kv_obj_new_dict(1));
        KV_STATE_VM(kv_module_builtins_override_dict) = override;
    }
    // The lookup returns the existing slot or adds one, so each new value replaces the previous
    // one.
    kv_map_lookup(&override->map, KV_OBJ_NEW_QSTR(KV_QSTR__), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = o;
    return kv_const_none;
}
static KV_DEFINE_CONST_FUN_OBJ_1(kv_builtin___repl_print___obj, kv_builtin___repl_print__);

static kv_obj_t kv_builtin_input(size_t n_args, const kv_obj_t *args) {
    if (n_args == 1) {
        // The prompt is printed here because it may be any object, shown in its str form; readline
        // is then given an empty prompt.
        kv_obj_print_helper(&kv_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, "");
    // A result of 3 raises even if some text was typed, and that text is dropped.
    if (ret == 3) {
        kv_raise_type(&kv_type_KeyboardInterrupt);
    }
    // A result of 4 counts as end of input only on an empty line. After some text it ends the
    // line, and the text is returned.
    if (ret == 4 && line.len == 0) {
        kv_raise_type(&kv_type_EOFError);
    }
    return kv_obj_new_str_from_vstr(&line);
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_input_obj, 0, 1, kv_builtin_input);

// The file system's open (py/kvport.h).
KV_DEFINE_CONST_FUN_OBJ_KW(kv_builtin_open_obj, 1, kv_vfs_open);

// ---------------------------------------------------------------------------
// The module table.

static const kv_rom_map_elem_t kv_module_builtins_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_builtins)},
    {KV_ROM_QSTR(KV_QSTR___build_class__), KV_ROM_PTR(&kv_builtin___build_class___obj)},
    {KV_ROM_QSTR(KV_QSTR___import__), KV_ROM_PTR(&kv_builtin___import___obj)},
    {KV_ROM_QSTR(KV_QSTR___repl_print__), KV_ROM_PTR(&kv_builtin___repl_print___obj)},

    // Types.
    {KV_ROM_QSTR(KV_QSTR_bool), KV_ROM_PTR(&kv_type_bool)},
    {KV_ROM_QSTR(KV_QSTR_bytes), KV_ROM_PTR(&kv_type_bytes)},
    {KV_ROM_QSTR(KV_QSTR_bytearray), KV_ROM_PTR(&kv_type_bytearray)},
    {KV_ROM_QSTR(KV_QSTR_complex), KV_ROM_PTR(&kv_type_complex)},
    {KV_ROM_QSTR(KV_QSTR_dict), KV_ROM_PTR(&kv_type_dict)},
    {KV_ROM_QSTR(KV_QSTR_enumerate), KV_ROM_PTR(&kv_type_enumerate)},
    {KV_ROM_QSTR(KV_QSTR_filter), KV_ROM_PTR(&kv_type_filter)},
    {KV_ROM_QSTR(KV_QSTR_float), KV_ROM_PTR(&kv_type_float)},
    {KV_ROM_QSTR(KV_QSTR_frozenset), KV_ROM_PTR(&kv_type_frozenset)},
    {KV_ROM_QSTR(KV_QSTR_int), KV_ROM_PTR(&kv_type_int)},
    {KV_ROM_QSTR(KV_QSTR_list), KV_ROM_PTR(&kv_type_list)},
    {KV_ROM_QSTR(KV_QSTR_map), KV_ROM_PTR(&kv_type_map)},
    {KV_ROM_QSTR(KV_QSTR_memoryview), KV_ROM_PTR(&kv_type_memoryview)},
    {KV_ROM_QSTR(KV_QSTR_object), KV_ROM_PTR(&kv_type_object)},
    {KV_ROM_QSTR(KV_QSTR_property), KV_ROM_PTR(&kv_type_property)},
    {KV_ROM_QSTR(KV_QSTR_range), KV_ROM_PTR(&kv_type_range)},
    {KV_ROM_QSTR(KV_QSTR_reversed), KV_ROM_PTR(&kv_type_reversed)},
    {KV_ROM_QSTR(KV_QSTR_set), KV_ROM_PTR(&kv_type_set)},
    {KV_ROM_QSTR(KV_QSTR_slice), KV_ROM_PTR(&kv_type_slice)},
    {KV_ROM_QSTR(KV_QSTR_str), KV_ROM_PTR(&kv_type_str)},
    {KV_ROM_QSTR(KV_QSTR_super), KV_ROM_PTR(&kv_type_super)},
    {KV_ROM_QSTR(KV_QSTR_tuple), KV_ROM_PTR(&kv_type_tuple)},
    {KV_ROM_QSTR(KV_QSTR_type), KV_ROM_PTR(&kv_type_type)},
    {KV_ROM_QSTR(KV_QSTR_zip), KV_ROM_PTR(&kv_type_zip)},
    {KV_ROM_QSTR(KV_QSTR_classmethod), KV_ROM_PTR(&kv_type_classmethod)},
    {KV_ROM_QSTR(KV_QSTR_staticmethod), KV_ROM_PTR(&kv_type_staticmethod)},

    // Constants.
    {KV_ROM_QSTR(KV_QSTR_Ellipsis), KV_ROM_PTR(&kv_const_ellipsis_obj)},
    {KV_ROM_QSTR(KV_QSTR_NotImplemented), KV_ROM_PTR(&kv_const_notimplemented_obj)},

    // Functions.
    {KV_ROM_QSTR(KV_QSTR_abs), KV_ROM_PTR(&kv_builtin_abs_obj)},
    {KV_ROM_QSTR(KV_QSTR_all), KV_ROM_PTR(&kv_builtin_all_obj)},
    {KV_ROM_QSTR(KV_QSTR_any), KV_ROM_PTR(&kv_builtin_any_obj)},
    {KV_ROM_QSTR(KV_QSTR_bin), KV_ROM_PTR(&kv_builtin_bin_obj)},
    {KV_ROM_QSTR(KV_QSTR_callable), KV_ROM_PTR(&kv_builtin_callable_obj)},
    {KV_ROM_QSTR(KV_QSTR_compile), KV_ROM_PTR(&kv_builtin_compile_obj)},
    {KV_ROM_QSTR(KV_QSTR_chr), KV_ROM_PTR(&kv_builtin_chr_obj)},
    {KV_ROM_QSTR(KV_QSTR_delattr), KV_ROM_PTR(&kv_builtin_delattr_obj)},
    {KV_ROM_QSTR(KV_QSTR_dir), KV_ROM_PTR(&kv_builtin_dir_obj)},
    {KV_ROM_QSTR(KV_QSTR_divmod), KV_ROM_PTR(&kv_builtin_divmod_obj)},
    {KV_ROM_QSTR(KV_QSTR_eval), KV_ROM_PTR(&kv_builtin_eval_obj)},
    {KV_ROM_QSTR(KV_QSTR_exec), KV_ROM_PTR(&kv_builtin_exec_obj)},
    {KV_ROM_QSTR(KV_QSTR_getattr), KV_ROM_PTR(&kv_builtin_getattr_obj)},
    {KV_ROM_QSTR(KV_QSTR_setattr), KV_ROM_PTR(&kv_builtin_setattr_obj)},
    {KV_ROM_QSTR(KV_QSTR_globals), KV_ROM_PTR(&kv_builtin_globals_obj)},
    {KV_ROM_QSTR(KV_QSTR_hasattr), KV_ROM_PTR(&kv_builtin_hasattr_obj)},
    {KV_ROM_QSTR(KV_QSTR_hash), KV_ROM_PTR(&kv_builtin_hash_obj)},
    {KV_ROM_QSTR(KV_QSTR_help), KV_ROM_PTR(&kv_builtin_help_obj)},
    {KV_ROM_QSTR(KV_QSTR_hex), KV_ROM_PTR(&kv_builtin_hex_obj)},
    {KV_ROM_QSTR(KV_QSTR_id), KV_ROM_PTR(&kv_builtin_id_obj)},
    {KV_ROM_QSTR(KV_QSTR_input), KV_ROM_PTR(&kv_builtin_input_obj)},
    {KV_ROM_QSTR(KV_QSTR_isinstance), KV_ROM_PTR(&kv_builtin_isinstance_obj)},
    {KV_ROM_QSTR(KV_QSTR_issubclass), KV_ROM_PTR(&kv_builtin_issubclass_obj)},
    {KV_ROM_QSTR(KV_QSTR_iter), KV_ROM_PTR(&kv_builtin_iter_obj)},
    {KV_ROM_QSTR(KV_QSTR_len), KV_ROM_PTR(&kv_builtin_len_obj)},
    {KV_ROM_QSTR(KV_QSTR_locals), KV_ROM_PTR(&kv_builtin_locals_obj)},
    {KV_ROM_QSTR(KV_QSTR_max), KV_ROM_PTR(&kv_builtin_max_obj)},
    {KV_ROM_QSTR(KV_QSTR_min), KV_ROM_PTR(&kv_builtin_min_obj)},
    {KV_ROM_QSTR(KV_QSTR_next), KV_ROM_PTR(&kv_builtin_next_obj)},
    {KV_ROM_QSTR(KV_QSTR_oct), KV_ROM_PTR(&kv_builtin_oct_obj)},
    {KV_ROM_QSTR(KV_QSTR_open), KV_ROM_PTR(&kv_builtin_open_obj)},
    {KV_ROM_QSTR(KV_QSTR_ord), KV_ROM_PTR(&kv_builtin_ord_obj)},
    {KV_ROM_QSTR(KV_QSTR_pow), KV_ROM_PTR(&kv_builtin_pow_obj)},
    {KV_ROM_QSTR(KV_QSTR_print), KV_ROM_PTR(&kv_builtin_print_obj)},
    {KV_ROM_QSTR(KV_QSTR_repr), KV_ROM_PTR(&kv_builtin_repr_obj)},
    {KV_ROM_QSTR(KV_QSTR_round), KV_ROM_PTR(&kv_builtin_round_obj)},
    {KV_ROM_QSTR(KV_QSTR_sorted), KV_ROM_PTR(&kv_builtin_sorted_obj)},
    {KV_ROM_QSTR(KV_QSTR_sum), KV_ROM_PTR(&kv_builtin_sum_obj)},

    // Exceptions.
    {KV_ROM_QSTR(KV_QSTR_BaseException), KV_ROM_PTR(&kv_type_BaseException)},
    {KV_ROM_QSTR(KV_QSTR_ArithmeticError), KV_ROM_PTR(&kv_type_ArithmeticError)},
    {KV_ROM_QSTR(KV_QSTR_AssertionError), KV_ROM_PTR(&kv_type_AssertionError)},
    {KV_ROM_QSTR(KV_QSTR_AttributeError), KV_ROM_PTR(&kv_type_AttributeError)},
    {KV_ROM_QSTR(KV_QSTR_EOFError), KV_ROM_PTR(&kv_type_EOFError)},
    {KV_ROM_QSTR(KV_QSTR_Exception), KV_ROM_PTR(&kv_type_Exception)},
    {KV_ROM_QSTR(KV_QSTR_GeneratorExit), KV_ROM_PTR(&kv_type_GeneratorExit)},
    {KV_ROM_QSTR(KV_QSTR_ImportError), KV_ROM_PTR(&kv_type_ImportError)},
    {KV_ROM_QSTR(KV_QSTR_IndentationError), KV_ROM_PTR(&kv_type_IndentationError)},
    {KV_ROM_QSTR(KV_QSTR_IndexError), KV_ROM_PTR(&kv_type_IndexError)},
    {KV_ROM_QSTR(KV_QSTR_KeyboardInterrupt), KV_ROM_PTR(&kv_type_KeyboardInterrupt)},
    {KV_ROM_QSTR(KV_QSTR_ReloadException), KV_ROM_PTR(&kv_type_ReloadException)},
    {KV_ROM_QSTR(KV_QSTR_KeyError), KV_ROM_PTR(&kv_type_KeyError)},
    {KV_ROM_QSTR(KV_QSTR_LookupError), KV_ROM_PTR(&kv_type_LookupError)},
    {KV_ROM_QSTR(KV_QSTR_MemoryError), KV_ROM_PTR(&kv_type_MemoryError)},
    {KV_ROM_QSTR(KV_QSTR_NameError), KV_ROM_PTR(&kv_type_NameError)},
    {KV_ROM_QSTR(KV_QSTR_NotImplementedError), KV_ROM_PTR(&kv_type_NotImplementedError)},
    {KV_ROM_QSTR(KV_QSTR_OSError), KV_ROM_PTR(&kv_type_OSError)},
    {KV_ROM_QSTR(KV_QSTR_TimeoutError), KV_ROM_PTR(&kv_type_TimeoutError)},
    {KV_ROM_QSTR(KV_QSTR_ConnectionError), KV_ROM_PTR(&kv_type_ConnectionError)},
    {KV_ROM_QSTR(KV_QSTR_BrokenPipeError), KV_ROM_PTR(&kv_type_BrokenPipeError)},
    {KV_ROM_QSTR(KV_QSTR_OverflowError), KV_ROM_PTR(&kv_type_OverflowError)},
    {KV_ROM_QSTR(KV_QSTR_RuntimeError), KV_ROM_PTR(&kv_type_RuntimeError)},
    {KV_ROM_QSTR(KV_QSTR_StopAsyncIteration), KV_ROM_PTR(&kv_type_StopAsyncIteration)},
    {KV_ROM_QSTR(KV_QSTR_StopIteration), KV_ROM_PTR(&kv_type_StopIteration)},
    {KV_ROM_QSTR(KV_QSTR_SyntaxError), KV_ROM_PTR(&kv_type_SyntaxError)},
    {KV_ROM_QSTR(KV_QSTR_SystemExit), KV_ROM_PTR(&kv_type_SystemExit)},
    {KV_ROM_QSTR(KV_QSTR_TypeError), KV_ROM_PTR(&kv_type_TypeError)},
    {KV_ROM_QSTR(KV_QSTR_UnicodeError), KV_ROM_PTR(&kv_type_UnicodeError)},
    {KV_ROM_QSTR(KV_QSTR_ValueError), KV_ROM_PTR(&kv_type_ValueError)},
    {KV_ROM_QSTR(KV_QSTR_ZeroDivisionError), KV_ROM_PTR(&kv_type_ZeroDivisionError)},
    {KV_ROM_QSTR(KV_QSTR_Warning), KV_ROM_PTR(&kv_type_Warning)},
    {KV_ROM_QSTR(KV_QSTR_FutureWarning), KV_ROM_PTR(&kv_type_FutureWarning)},
};
// Wraps the constant table as a dict. A built-in added above becomes visible through it, and a
// name missing from the table cannot be added here at run time.
KV_DEFINE_CONST_DICT(kv_module_builtins_globals, kv_module_builtins_globals_table);

// The cast is needed because the module structure holds a non-const dict pointer. The dict is
// still constant, so it must not be written through this pointer.
const kv_obj_module_t kv_module_builtins = {{&kv_type_module},
                                            const_cast<kv_obj_dict_t *>(&kv_module_builtins_globals)};
// Ties the module object to the name builtins in the module registry.
KV_REGISTER_MODULE(KV_QSTR_builtins, kv_module_builtins);
