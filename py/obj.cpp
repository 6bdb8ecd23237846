// Generic object operations: written once on top of the word encoding and
// the type slots.
#include "py/obj.h"

#include <cassert>

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/nlr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Types of interned-string and immediate words, indexed by (w >> 3) & 3:
// bit 3 clear is an interned string, set an immediate (odd value: bool).
const kv_obj_type_t *const kv_obj_qstr_immediate_types[4] = {&kv_type_str, &kv_type_NoneType, &kv_type_str,
                                                             &kv_type_bool};

// Entries are in operator order; the asserts below pin the positions.
constexpr byte kv_unary_op_method_name[KV_UNARY_OP_NUM_RUNTIME] = {
    KV_QSTR___pos__,      // KV_UNARY_OP_POSITIVE
    KV_QSTR___neg__,      // KV_UNARY_OP_NEGATIVE
    KV_QSTR___invert__,   // KV_UNARY_OP_INVERT
    0,                    // KV_UNARY_OP_NOT
    KV_QSTR___bool__,     // KV_UNARY_OP_BOOL
    KV_QSTR___len__,      // KV_UNARY_OP_LEN
    KV_QSTR___hash__,     // KV_UNARY_OP_HASH
    KV_QSTR___abs__,      // KV_UNARY_OP_ABS
    KV_QSTR___int__,      // KV_UNARY_OP_INT_MAYBE
    KV_QSTR___float__,    // KV_UNARY_OP_FLOAT_MAYBE
    KV_QSTR___complex__,  // KV_UNARY_OP_COMPLEX_MAYBE
    0,                    // KV_UNARY_OP_SIZEOF
};

// The remaining in-place operators have no method of their own: the
// runtime falls back to the plain method.
constexpr byte kv_binary_op_method_name[KV_BINARY_OP_REVERSE_POWER + 1] = {
    KV_QSTR___lt__,         // KV_BINARY_OP_LESS
    KV_QSTR___gt__,         // KV_BINARY_OP_MORE
    KV_QSTR___eq__,         // KV_BINARY_OP_EQUAL
    KV_QSTR___le__,         // KV_BINARY_OP_LESS_EQUAL
    KV_QSTR___ge__,         // KV_BINARY_OP_MORE_EQUAL
    KV_QSTR___ne__,         // KV_BINARY_OP_NOT_EQUAL
    0,                      // KV_BINARY_OP_IN
    0,                      // KV_BINARY_OP_IS
    0,                      // KV_BINARY_OP_EXCEPTION_MATCH
    0,                      // KV_BINARY_OP_INPLACE_OR
    0,                      // KV_BINARY_OP_INPLACE_XOR
    0,                      // KV_BINARY_OP_INPLACE_AND
    0,                      // KV_BINARY_OP_INPLACE_LSHIFT
    0,                      // KV_BINARY_OP_INPLACE_RSHIFT
    KV_QSTR___iadd__,       // KV_BINARY_OP_INPLACE_ADD
    KV_QSTR___isub__,       // KV_BINARY_OP_INPLACE_SUBTRACT
    0,                      // KV_BINARY_OP_INPLACE_MULTIPLY
    0,                      // KV_BINARY_OP_INPLACE_MAT_MULTIPLY
    0,                      // KV_BINARY_OP_INPLACE_FLOOR_DIVIDE
    0,                      // KV_BINARY_OP_INPLACE_TRUE_DIVIDE
    0,                      // KV_BINARY_OP_INPLACE_MODULO
    0,                      // KV_BINARY_OP_INPLACE_POWER
    KV_QSTR___or__,         // KV_BINARY_OP_OR
    KV_QSTR___xor__,        // KV_BINARY_OP_XOR
    KV_QSTR___and__,        // KV_BINARY_OP_AND
    KV_QSTR___lshift__,     // KV_BINARY_OP_LSHIFT
    KV_QSTR___rshift__,     // KV_BINARY_OP_RSHIFT
    KV_QSTR___add__,        // KV_BINARY_OP_ADD
    KV_QSTR___sub__,        // KV_BINARY_OP_SUBTRACT
    KV_QSTR___mul__,        // KV_BINARY_OP_MULTIPLY
    KV_QSTR___matmul__,     // KV_BINARY_OP_MAT_MULTIPLY
    KV_QSTR___floordiv__,   // KV_BINARY_OP_FLOOR_DIVIDE
    KV_QSTR___truediv__,    // KV_BINARY_OP_TRUE_DIVIDE
    KV_QSTR___mod__,        // KV_BINARY_OP_MODULO
    KV_QSTR___pow__,        // KV_BINARY_OP_POWER
    KV_QSTR___divmod__,     // KV_BINARY_OP_DIVMOD
    KV_QSTR___contains__,   // KV_BINARY_OP_CONTAINS
    KV_QSTR___ror__,        // KV_BINARY_OP_REVERSE_OR
    KV_QSTR___rxor__,       // KV_BINARY_OP_REVERSE_XOR
    KV_QSTR___rand__,       // KV_BINARY_OP_REVERSE_AND
    KV_QSTR___rlshift__,    // KV_BINARY_OP_REVERSE_LSHIFT
    KV_QSTR___rrshift__,    // KV_BINARY_OP_REVERSE_RSHIFT
    KV_QSTR___radd__,       // KV_BINARY_OP_REVERSE_ADD
    KV_QSTR___rsub__,       // KV_BINARY_OP_REVERSE_SUBTRACT
    KV_QSTR___rmul__,       // KV_BINARY_OP_REVERSE_MULTIPLY
    KV_QSTR___rmatmul__,    // KV_BINARY_OP_REVERSE_MAT_MULTIPLY
    KV_QSTR___rfloordiv__,  // KV_BINARY_OP_REVERSE_FLOOR_DIVIDE
    KV_QSTR___rtruediv__,   // KV_BINARY_OP_REVERSE_TRUE_DIVIDE
    KV_QSTR___rmod__,       // KV_BINARY_OP_REVERSE_MODULO
    KV_QSTR___rpow__,       // KV_BINARY_OP_REVERSE_POWER
};

// A name table is positional, so an operator added to the enum without an entry here shifts later
// names onto the wrong operator. The checks sit next to the zero entries, where such a shift
// shows. Entries are bytes, so each method name needs a qstr id below 256; a larger constant in
// the braces does not compile.
static_assert(kv_unary_op_method_name[KV_UNARY_OP_BOOL] == KV_QSTR___bool__ &&
              kv_unary_op_method_name[KV_UNARY_OP_COMPLEX_MAYBE] == KV_QSTR___complex__ &&
              kv_unary_op_method_name[KV_UNARY_OP_SIZEOF] == 0);
// These checks sit mainly at the borders between named runs and zero runs, so an entry lost or
// added before one of them fails the build. Two neighbours swapped inside a run, say xor and and,
// still pass, so keep the operator beside each entry in step with the enum.
static_assert(kv_binary_op_method_name[KV_BINARY_OP_NOT_EQUAL] == KV_QSTR___ne__ &&
              kv_binary_op_method_name[KV_BINARY_OP_INPLACE_ADD] == KV_QSTR___iadd__ &&
              kv_binary_op_method_name[KV_BINARY_OP_INPLACE_POWER] == 0 &&
              kv_binary_op_method_name[KV_BINARY_OP_OR] == KV_QSTR___or__ &&
              kv_binary_op_method_name[KV_BINARY_OP_CONTAINS] == KV_QSTR___contains__ &&
              kv_binary_op_method_name[KV_BINARY_OP_REVERSE_OR] == KV_QSTR___ror__ &&
              kv_binary_op_method_name[KV_BINARY_OP_REVERSE_POWER] == KV_QSTR___rpow__);

// ---------------------------------------------------------------------------
// Creation, type and identity.

void *kv_obj_malloc_helper(size_t num_bytes, const kv_obj_type_t *type) {
    // M_MALLOC_RAISE_ERROR turns a failed allocation into an exception, which is why base is
    // written below with no null test. num_bytes must cover at least the kv_obj_base_t header.
    kv_obj_base_t *base =
        static_cast<kv_obj_base_t *>(m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT));
    // kv_obj_get_type reads the first word of any pointer object, so the type has to be in place
    // before the block is used as a value.
    base->type = type;
    return base;
}

// Differs from kv_obj_malloc_helper only in the finaliser flag, which has the collector call
// __del__ on the object.
void *kv_obj_malloc_with_finaliser_helper(size_t num_bytes, const kv_obj_type_t *type) {
    kv_obj_base_t *base = static_cast<kv_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
    base->type = type;
    return base;
}

// Works for every non-null word, immediates and small integers included, because kv_obj_get_type
// maps those to static types. The conversion errors below use it to name the offending type.
const char *kv_obj_get_type_str(kv_obj_t o) {
    return qstr_str(kv_obj_get_type(o)->name);
}

kv_obj_t kv_identity(kv_obj_t self) {
    return self;
}
KV_DEFINE_CONST_FUN_OBJ_1(kv_identity_obj, kv_identity);

// The id is the value word itself, so equal small integers share an id: 5 is encoded as (5 << 1) |
// 1 and its id is 11.
kv_obj_t kv_obj_id(kv_obj_t o) {
    // Addresses from 0x40000000 up do not fit a small integer; the unsigned
    // form keeps every id non-negative and distinct.
    return kv_obj_new_int_from_uint(o);
}

bool kv_obj_is_callable(kv_obj_t o) {
    const kv_obj_type_t *type = kv_obj_get_type(o);
    if (!KV_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // Instances that share kv_obj_instance_call have a call slot whether or not their class can be
    // called, so the slot alone proves nothing and the instance itself is asked.
    if (KV_OBJ_TYPE_GET_SLOT(type, call) == kv_obj_instance_call) {
        return kv_obj_instance_is_callable(o);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Printing.

void kv_obj_print_helper(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    // Containers print their items by calling back into this function, so deep or self-containing
    // data is stopped here and not by running off the machine stack.
    kv_cstack_check();
    kv_background_run_if_due();
    if (KV_STATE_THREAD(kv_pending_exception) == KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_kbd_exception))) {
        return;  // the interrupt is raised at the next safe point
    }
    // Null has pointer encoding (low bits 00), so kv_obj_get_type would read a type from address
    // 0; it must be handled before the lookup.
    if (o_in == KV_OBJ_NULL) {
        kv_print_str(print, "(nil)");
        return;
    }
    const kv_obj_type_t *type = kv_obj_get_type(o_in);
    // The check runs for each value printed through here, so an unsupported item nested in a
    // container raises too, possibly after part of the output has been written.
    if (kind == PRINT_JSON && !(type->flags & KV_TYPE_FLAG_JSON_PRINTABLE)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert %q to %q"), (qstr)type->name, (qstr)KV_QSTR_json);
    }
    // The print slot is optional; a type without one shows as its name in angle brackets, for
    // instance <range>.
    if (KV_OBJ_TYPE_HAS_SLOT(type, print)) {
        KV_OBJ_TYPE_GET_SLOT(type, print)(print, o_in, kind);
    } else {
        kv_printf(print, "<%q>", (qstr)type->name);
    }
}

void kv_obj_print(kv_obj_t o, kv_print_kind_t kind) {
    kv_obj_print_helper(&kv_sys_stdout_print, o, kind);
}

// A limit of 0 means every traceback entry is printed.
void kv_obj_print_exception(const kv_print_t *print, kv_obj_t exc) {
    kv_obj_print_exception_with_limit(print, exc, 0);
}

namespace {

// An entry is three words: file qstr, line number, block qstr. A block of 0 means no name is
// known, and the line then ends after the number.
void print_traceback_entry(const kv_print_t *print, const size_t *entry) {
    kv_cprintf(print, KV_ERROR_TEXT("  File \"%q\", line %d"), (qstr)entry[0], (int)entry[1]);
    if (entry[2] != 0) {
        kv_cprintf(print, KV_ERROR_TEXT(", in %q\n"), (qstr)entry[2]);
    } else {
        kv_print_str(print, "\n");
    }
}

// The __context__, __cause__ or __suppress_context__ of an exception. A
// Python subclass instance may hold its own value in its attributes; a
// native exception has only its record (given as the fallback).
kv_obj_t chain_attr(kv_obj_t exc, const kv_obj_exception_t *native, qstr attr, kv_obj_t fallback) {
    // A native exception is its own record, so the two words are equal and there are no instance
    // attributes to look up. They differ for a Python subclass instance that wraps the record.
    if (KV_OBJ_FROM_PTR(native) != exc) {
        kv_obj_t dest[2] = {KV_OBJ_NULL, KV_OBJ_NULL};
        kv_load_method_maybe(exc, attr, dest);
        // A filled dest[1] would mean a method bound to self was found; only a plain attribute
        // value counts, otherwise the record's field is used.
        if (dest[0] != KV_OBJ_NULL && dest[1] == KV_OBJ_NULL) {
            return dest[0];
        }
    }
    return fallback;
}

// The record stores null for an unset link, while Python code sees None; mapping one to the other
// lets the caller test for None alone.
inline kv_obj_t exc_or_none(kv_obj_t e) {
    return e == KV_OBJ_NULL ? kv_const_none : e;
}

// Prints the exception that another one chains to. Every exception on the
// chain being printed is marked, the first one included, so a chain that
// loops back prints each exception once. The mark is taken off again even
// when printing raises (a keyboard interrupt, a failing sink).
void print_chained(const kv_print_t *print, kv_obj_exception_t *native, kv_obj_t chained, kv_int_t limit) {
    // The old mark is saved and put back, not simply cleared, so a mark set by an outer print of
    // the same exception survives. The local is set before nlr_push and never changed, so it is
    // still right when control comes back through a jump.
    const bool was_marked = native->marked;
    native->marked = true;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the buffer is set up and returns a second time, with a nonzero
    // value, if something below raises.
    if (nlr_push(&nlr) == 0) {
        kv_obj_print_exception_with_limit(print, chained, limit);
        // The buffer lives in this stack frame, so it has to leave the handler chain before the
        // function returns.
        nlr_pop();
        native->marked = was_marked;
    } else {
        native->marked = was_marked;
        // The exception is only intercepted to restore the mark; it is then passed on to the next
        // outer handler.
        nlr_jump(nlr.ret_val);
    }
}

}  // namespace

// Prints the chained exception first by recursion through print_chained, then the linking
// sentence, then this exception's traceback and message, so the oldest one comes out on top. For A
// with context B and B with context A, printing A marks A and prints B; B finds A marked and stops
// there, so the output is B, then A.
void kv_obj_print_exception_with_limit(const kv_print_t *print, kv_obj_t exc, kv_int_t limit) {
    kv_cstack_check();
    if (kv_obj_is_exception_instance(exc)) {
        kv_obj_exception_t *native = kv_obj_exception_get_native(exc);
        kv_obj_t chained_obj = kv_const_none;
        kv_rom_error_text_t link = KV_ERROR_TEXT("");
        // The context is considered only when it is not suppressed. If it is suppressed or None,
        // the cause is tried with its own sentence, so at most one of the two links is followed.
        if (!kv_obj_is_true(
                chain_attr(exc, native, KV_QSTR___suppress_context__, kv_obj_new_bool(native->suppress_context)))) {
            chained_obj = chain_attr(exc, native, KV_QSTR___context__, exc_or_none(native->context));
            link = KV_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        }
        if (chained_obj == kv_const_none) {
            chained_obj = chain_attr(exc, native, KV_QSTR___cause__, exc_or_none(native->cause));
            link = KV_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        // None is not an exception instance, so an unchained exception skips this block and the
        // chosen sentence goes unused.
        if (kv_obj_is_exception_instance(chained_obj) && !kv_obj_exception_get_native(chained_obj)->marked) {
            print_chained(print, native, chained_obj, limit);
            // The recursive call ends with a newline after the message, so this one leaves a blank
            // line before the linking sentence.
            kv_print_str(print, "\n");
            kv_printf(print, "%S", link);
            kv_print_str(print, "\n\n");
        }

        size_t n;
        size_t *values;
        kv_obj_exception_get_traceback(exc, &n, &values);
        // n counts words, not entries: 6 words are 2 triples.
        size_t entries = n / 3;
        if (entries > 0) {
            kv_printf(print, "%S", KV_ERROR_TEXT("Traceback (most recent call last):\n"));
            if (limit < 0) {
                // Negating in unsigned arithmetic turns -2 into 2 and also copes with the most
                // negative limit, whose signed negation would overflow.
                size_t wanted = 0u - (size_t)limit;
                size_t k = wanted < entries ? wanted : entries;
                for (size_t i = 0; i < k; ++i) {
                    print_traceback_entry(print, values + 3 * i);
                }
            } else {
                // A limit of 0, or one above the number of entries, selects them all.
                size_t k = limit == 0 || (size_t)limit > entries ? entries : (size_t)limit;
                // Walks from the last stored triple backwards: with 5 entries and limit 2 it
                // prints indexes 4 and 3. Counting i one above the index lets the loop end at 0
                // without the unsigned counter wrapping.
                for (size_t i = entries; i > entries - k; --i) {
                    print_traceback_entry(print, values + 3 * (i - 1));
                }
            }
        }
    }
    // Runs for values that are not exceptions as well; those just skip the chain and traceback
    // parts.
    kv_obj_print_helper(print, exc, PRINT_EXC);
    kv_print_str(print, "\n");
}

// ---------------------------------------------------------------------------
// Truth and equality.

bool kv_obj_is_true(kv_obj_t arg) {
    // The constants, small integers and interned strings are settled from the word alone, without
    // touching memory. Other values are asked for their truth, then for their length, and count as
    // true if they answer neither.
    if (arg == kv_const_false || arg == kv_const_none) {
        return false;
    }
    if (arg == kv_const_true) {
        return true;
    }
    if (kv_obj_is_small_int(arg)) {
        return KV_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    if (kv_obj_is_qstr(arg)) {
        return arg != KV_OBJ_NEW_QSTR(KV_QSTR_);  // id 1 is the only empty one
    }
    const kv_obj_type_t *type = kv_obj_get_type(arg);
    // A null result means the type declines the question, and the length is tried next. Any other
    // result is true only if it is exactly kv_const_true, so a slot must answer with a bool word,
    // not an integer such as 1.
    if (KV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        kv_obj_t result = KV_OBJ_TYPE_GET_SLOT(type, unary_op)(KV_UNARY_OP_BOOL, arg);
        if (result != KV_OBJ_NULL) {
            return result == kv_const_true;
        }
    }
    kv_obj_t len = kv_obj_len_maybe(arg);
    if (len == KV_OBJ_NULL) {
        return true;
    }
    // Compares whole words, so a length of zero has to come back as the small integer 0.
    return len != KV_OBJ_NEW_SMALL_INT(0);
}

// Answers both == and !=. The left operand's type is asked first, then the operands are swapped
// and the other type is asked; if neither answers, identity decides. For == the slot's result is
// returned as it is, so it need not be a bool.
kv_obj_t kv_obj_equal_not_equal(kv_binary_op_t op, kv_obj_t o1, kv_obj_t o2) {
    // The two locals name the outcome of the equality test, already inverted for !=: operands
    // found equal give local_true, which is kv_const_false when op is NOT_EQUAL.
    const kv_obj_t local_true = op == KV_BINARY_OP_NOT_EQUAL ? kv_const_false : kv_const_true;
    const kv_obj_t local_false = op == KV_BINARY_OP_NOT_EQUAL ? kv_const_true : kv_const_false;
    int pass = 0;
    // Identity proves equality only for types where a value equals itself; a type flagged
    // EQ_NOT_REFLEXIVE, as NaN-like values need, goes on to its own comparison.
    if (o1 == o2 && (kv_obj_is_small_int(o1) || !(kv_obj_get_type(o1)->flags & KV_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return local_true;
    }
    if (kv_obj_is_str(o1)) {
        if (kv_obj_is_str(o2)) {
            return kv_obj_str_equal(o1, o2) ? local_true : local_false;
        }
        pass = 1;
    } else if (kv_obj_is_small_int(o1)) {
        if (kv_obj_is_small_int(o2)) {
            // Each small integer has exactly one encoding, and identical words have already
            // returned, so two different words are two different values.
            return local_false;
        }
        pass = 1;
    }
    // A str or small integer on the left has been compared with its own kind already, so only the
    // other operand's type is still worth asking. Starting at pass 1 with the operands swapped
    // does just that: for 1 == x, only x's type is consulted.
    if (pass == 1) {
        kv_obj_t t = o1;
        o1 = o2;
        o2 = t;
    }
    for (; pass < 2; ++pass) {
        const kv_obj_type_t *type = kv_obj_get_type(o1);
        // The slot sees an operand of a foreign type only if the type declares that it checks for
        // this; otherwise both types must match.
        if (KV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) || kv_obj_get_type(o2) == type)) {
            kv_binary_op_fun_t binary_op = KV_OBJ_TYPE_GET_SLOT(type, binary_op);
            // A dedicated != test is tried first. If it returns null, the code below asks for
            // equality and inverts the answer.
            if (op == KV_BINARY_OP_NOT_EQUAL && (type->flags & KV_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
                kv_obj_t r = binary_op(KV_BINARY_OP_NOT_EQUAL, o1, o2);
                if (r != KV_OBJ_NULL) {
                    return r;
                }
            }
            kv_obj_t r = binary_op(KV_BINARY_OP_EQUAL, o1, o2);
            if (r != KV_OBJ_NULL) {
                if (op == KV_BINARY_OP_EQUAL) {
                    return r;
                }
                // The equality result may be any object, so its truth is taken before choosing the
                // inverted constant.
                return kv_obj_is_true(r) ? local_true : local_false;
            }
        }
        kv_obj_t t = o1;
        o1 = o2;
        o2 = t;
    }
    return o1 == o2 ? local_true : local_false;
}

// The shortcut covers only words that can be judged without loading a type; other identical pairs
// go through the reflexivity check in kv_obj_equal_not_equal.
bool kv_obj_equal(kv_obj_t o1, kv_obj_t o2) {
    if (o1 == o2 && (kv_obj_is_small_int(o1) || kv_obj_is_qstr(o1))) {
        return true;
    }
    kv_obj_t r = kv_obj_equal_not_equal(KV_BINARY_OP_EQUAL, o1, o2);
    // The constant comparisons spare the common bool results a call; another object returned by a
    // comparison is reduced to its truth value.
    return r == kv_const_true || (r != kv_const_false && kv_obj_is_true(r));
}

// ---------------------------------------------------------------------------
// Conversions.

namespace {

// A number from an int-like word: bools, small and heap integers.
inline bool int_of_word(kv_obj_t arg, kv_int_t *value) {
    // Writes *value only when it returns true. A heap integer that does not fit kv_int_t raises
    // OverflowError from kv_obj_int_get_checked and does not give false.
    if (kv_obj_is_small_int(arg)) {
        *value = KV_OBJ_SMALL_INT_VALUE(arg);
    } else if (arg == kv_const_false) {
        *value = 0;
    } else if (arg == kv_const_true) {
        *value = 1;
    } else if (kv_obj_is_type(arg, &kv_type_int)) {
        *value = kv_obj_int_get_checked(arg);
    } else {
        return false;
    }
    return true;
}

// Null covers both a type without the slot and a slot that declines, so callers need a single
// test. The type of the answer is not checked here.
kv_obj_t ask_unary(kv_unary_op_t op, kv_obj_t arg) {
    const kv_obj_type_t *type = kv_obj_get_type(arg);
    if (!KV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return KV_OBJ_NULL;
    }
    return KV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
}

}  // namespace

bool kv_obj_get_int_maybe(kv_obj_t arg, kv_int_t *value) {
    if (int_of_word(arg, value)) {
        return true;
    }
    kv_obj_t answer = ask_unary(KV_UNARY_OP_INT_MAYBE, arg);
    // The answer must itself be int-like and is not asked again, so an object that answers with
    // another convertible object is refused and no endless chain can arise.
    return answer != KV_OBJ_NULL && int_of_word(answer, value);
}

kv_int_t kv_obj_get_int(kv_obj_t arg) {
    kv_int_t value;
    if (!kv_obj_get_int_maybe(arg, &value)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert %s to int"), kv_obj_get_type_str(arg));
    }
    return value;
}

// Only heap integers are truncated to the word; bools and objects that convert themselves take the
// checked path of kv_obj_get_int and can still raise.
kv_int_t kv_obj_get_int_truncated(kv_obj_t arg) {
    if (kv_obj_is_small_int(arg)) {
        return KV_OBJ_SMALL_INT_VALUE(arg);
    }
    if (kv_obj_is_type(arg, &kv_type_int)) {
        return kv_obj_int_get_truncated(arg);
    }
    return kv_obj_get_int(arg);
}

// The result is single precision with a 24-bit significand, so large integers round: the small
// integer 16777217 gives 16777216. *value is left unwritten when the function returns false.
bool kv_obj_get_float_maybe(kv_obj_t arg, kv_float_t *value) {
    if (kv_obj_is_float(arg)) {
        *value = kv_obj_float_get(arg);
    } else if (kv_obj_is_small_int(arg)) {
        *value = (kv_float_t)KV_OBJ_SMALL_INT_VALUE(arg);
    } else if (arg == kv_const_false) {
        *value = 0;
    } else if (arg == kv_const_true) {
        *value = 1;
    } else if (kv_obj_is_type(arg, &kv_type_int)) {
        *value = kv_obj_int_as_float_impl(arg);
    } else {
        // Only a float word is accepted as the answer; an integer returned here counts as failure.
        kv_obj_t answer = ask_unary(KV_UNARY_OP_FLOAT_MAYBE, arg);
        if (answer == KV_OBJ_NULL || !kv_obj_is_float(answer)) {
            return false;
        }
        *value = kv_obj_float_get(answer);
    }
    return true;
}

kv_float_t kv_obj_get_float(kv_obj_t arg) {
    kv_float_t value;
    if (!kv_obj_get_float_maybe(arg, &value)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert %s to float"), kv_obj_get_type_str(arg));
    }
    return value;
}

bool kv_obj_get_complex_maybe(kv_obj_t arg, kv_float_t *real, kv_float_t *imag) {
    // Anything that converts to float is a complex with zero imaginary part. A complex object gets
    // past this test only because its type does not answer the float question with a float.
    if (kv_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (!kv_obj_is_type(arg, &kv_type_complex)) {
        // arg is replaced by the answer, so the code below reads the converted object and not the
        // original.
        arg = ask_unary(KV_UNARY_OP_COMPLEX_MAYBE, arg);
        if (arg == KV_OBJ_NULL || !kv_obj_is_type(arg, &kv_type_complex)) {
            return false;
        }
    }
    kv_obj_complex_get(arg, real, imag);
    return true;
}

void kv_obj_get_complex(kv_obj_t arg, kv_float_t *real, kv_float_t *imag) {
    if (!kv_obj_get_complex_maybe(arg, real, imag)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("can't convert %s to complex"), kv_obj_get_type_str(arg));
    }
}

void kv_obj_get_array(kv_obj_t o, size_t *len, kv_obj_t **items) {
    // Tuple-compatible means the type uses the tuple's getiter, which lets tuple-like types
    // through, while a list must have exactly kv_type_list as its type.
    if (kv_obj_is_tuple_compatible(o)) {
        kv_obj_tuple_get(o, len, items);
    } else if (kv_obj_is_type(o, &kv_type_list)) {
        kv_obj_list_get(o, len, items);
    } else {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("object '%s' isn't a tuple or list"), kv_obj_get_type_str(o));
    }
}

// *items is set before the lengths are compared, so it may already have changed when the
// ValueError is raised.
void kv_obj_get_array_fixed_n(kv_obj_t o, size_t len, kv_obj_t **items) {
    size_t seq_len;
    kv_obj_get_array(o, &seq_len, items);
    if (seq_len != len) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("requested length %d but object has length %d"), (int)len, (int)seq_len);
    }
}

// Turns a Python index into an offset. With len 5, index -2 becomes 3 in both modes. As a slice
// bound, 9 is clamped to 5 and -9, which becomes -4, to 0; as an item index both are out of range.
// type serves only to name the sequence in the error.
size_t kv_get_index(const kv_obj_type_t *type, size_t len, kv_obj_t index, bool is_slice) {
    kv_int_t i;
    if (kv_obj_is_small_int(index)) {
        i = KV_OBJ_SMALL_INT_VALUE(index);
    } else if (!kv_obj_get_int_maybe(index, &i)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)type->name,
                                kv_obj_get_type_str(index));
    }
    if (i < 0) {
        i += (kv_int_t)len;
    }
    // A slice bound may equal len, meaning the end, so the result here must not be used to read an
    // item without a further check.
    if (is_slice) {
        if (i < 0) {
            return 0;
        }
        return (size_t)i > len ? len : (size_t)i;
    }
    // i is known to be non-negative when the unsigned comparison runs. With len 0 every index
    // fails.
    if (i < 0 || (size_t)i >= len) {
        kv_arg_validate_index_range(i, 0, (kv_int_t)len - 1, KV_QSTR_index);
        kv_raise_IndexError_varg(KV_ERROR_TEXT("%q out of range"), (qstr)KV_QSTR_index);
    }
    return (size_t)i;
}

// ---------------------------------------------------------------------------
// Length and subscription.

kv_obj_t kv_obj_len_maybe(kv_obj_t o_in) {
    // Reads the length of a bytes object straight from its record; other types, str included, are
    // asked through their unary_op slot. Null means the type has no length.
    if (kv_obj_is_type(o_in, &kv_type_bytes)) {
        return KV_OBJ_NEW_SMALL_INT((kv_int_t)KV_OBJ_TO_PTR<kv_obj_str_t>(o_in)->len);
    }
    return ask_unary(KV_UNARY_OP_LEN, o_in);
}

kv_obj_t kv_obj_len(kv_obj_t o_in) {
    kv_obj_t len = kv_obj_len_maybe(o_in);
    if (len == KV_OBJ_NULL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("object of type '%s' has no len()"), kv_obj_get_type_str(o_in));
    }
    return len;
}

// The value argument selects the operation: null deletes, KV_OBJ_SENTINEL loads and anything else
// is stored. A null return from the slot means the type refuses that operation, and the error is
// then worded for the one requested.
kv_obj_t kv_obj_subscr(kv_obj_t base, kv_obj_t index, kv_obj_t value) {
    const kv_obj_type_t *type = kv_obj_get_type(base);
    if (KV_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        kv_obj_t ret = KV_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (ret != KV_OBJ_NULL) {
            return ret;
        }
    }
    if (value == KV_OBJ_NULL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("'%s' object doesn't support item deletion"), kv_obj_get_type_str(base));
    } else if (value == KV_OBJ_SENTINEL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("'%s' object isn't subscriptable"), kv_obj_get_type_str(base));
    } else {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("'%s' object doesn't support item assignment"),
                                kv_obj_get_type_str(base));
    }
}

// Hash by identity for types that define no other unary operation.
kv_obj_t kv_generic_unary_op(kv_unary_op_t op, kv_obj_t o_in) {
    if (op == KV_UNARY_OP_HASH) {
        // The encoding shifts the word left by one and drops its top bit. Two words that differ
        // only there share a hash, which a hash allows.
        return KV_OBJ_NEW_SMALL_INT((kv_int_t)o_in);
    }
    return KV_OBJ_NULL;
}

// ---------------------------------------------------------------------------
// Buffers and protocols.

bool kv_get_buffer(kv_obj_t obj, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    // A buffer slot reports success with 0. It is passed only the read and write bits, so the
    // raise flag stays a matter between this function and its caller.
    const kv_obj_type_t *type = kv_obj_get_type(obj);
    if (KV_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        KV_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & KV_BUFFER_RW) == 0) {
        // An empty bytearray or array may own no storage; callers hand the
        // pointer straight to memcpy/memcmp, which must never see null.
        static byte no_storage[1];
        if (bufinfo->buf == nullptr) {
            bufinfo->buf = no_storage;
        }
        return true;
    }
    if (flags & KV_BUFFER_RAISE_IF_UNSUPPORTED) {
        kv_raise_TypeError(KV_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void kv_get_buffer_raise(kv_obj_t obj, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    // The result can be ignored: with the raise flag added, a failed request leaves by exception.
    kv_get_buffer(obj, bufinfo, flags | KV_BUFFER_RAISE_IF_UNSUPPORTED);
}

const void *kv_proto_get(uint16_t name, kv_obj_t obj) {
    const kv_obj_type_t *type = kv_obj_get_type(obj);
    if (!KV_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = KV_OBJ_TYPE_GET_SLOT(type, protocol);
    // The uint16_t at the start of a protocol record is its name, so each record placed in this
    // slot must begin with one. A type whose protocol has a different name gives null, just like a
    // type with none.
    return *static_cast<const uint16_t *>(proto) == name ? proto : nullptr;
}

// For callers that are about to use the record: the result is never null, as a missing or
// different protocol raises TypeError naming the one wanted.
const void *kv_proto_get_or_throw(uint16_t name, kv_obj_t obj) {
    const void *proto = kv_proto_get(name, obj);
    if (proto == nullptr) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("'%s' object isn't a %q"), kv_obj_get_type_str(obj), (qstr)name);
    }
    return proto;
}

// ---------------------------------------------------------------------------
// Small-integer arithmetic.
