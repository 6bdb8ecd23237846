// bool: the immediates False (0x1e) and True (0x3e). Arithmetic and
// comparison are those of the integers 0 and 1, except that the bitwise
// operators keep bools bools.
#include "py/kvprint.h"
#include "py/obj.h"
#include "py/runtime.h"

namespace {

// Compares with True only, so callers must pass a bool: any other object would become 0.
inline kv_obj_t as_int(kv_obj_t b) {
    return KV_OBJ_NEW_SMALL_INT(b == kv_const_true ? 1 : 0);
}

void bool_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    bool value = self_in == kv_const_true;
    // JSON spells the constants in lower case, Python with a capital.
    if (kind == PRINT_JSON) {
        kv_print_str(print, value ? "true" : "false");
    } else {
        kv_print_str(print, value ? "True" : "False");
    }
}

// bool() without an argument is False; otherwise the argument's truth value decides.
kv_obj_t bool_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    return n_args == 0 ? kv_const_false : kv_obj_new_bool(kv_obj_is_true(args[0]));
}

kv_obj_t bool_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    if (op == KV_UNARY_OP_BOOL) {
        return self_in;
    }
    // Answered here with null, meaning unsupported, so that a length request never reaches the
    // integer code.
    if (op == KV_UNARY_OP_LEN) {
        return KV_OBJ_NULL;
    }
    return kv_obj_int_unary_op(op, as_int(self_in));
}

// Two bools under |, ^ or & give a bool: True ^ True is a != b, hence False. Everything else goes
// to the integer operator with only the left side converted, so True | 2 is handed on as 1 | 2.
kv_obj_t bool_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in) {
    if (kv_obj_is_bool(rhs_in)) {
        bool a = lhs_in == kv_const_true;
        bool b = rhs_in == kv_const_true;
        // In-place and reversed forms share a case because these three operators give the same
        // result in either operand order.
        switch (op) {
            case KV_BINARY_OP_OR:
            case KV_BINARY_OP_INPLACE_OR:
            case KV_BINARY_OP_REVERSE_OR:
                return kv_obj_new_bool(a || b);
            case KV_BINARY_OP_XOR:
            case KV_BINARY_OP_INPLACE_XOR:
            case KV_BINARY_OP_REVERSE_XOR:
                return kv_obj_new_bool(a != b);
            case KV_BINARY_OP_AND:
            case KV_BINARY_OP_INPLACE_AND:
            case KV_BINARY_OP_REVERSE_AND:
                return kv_obj_new_bool(a && b);
            // Arithmetic and comparisons of two bools leave the switch for the integer path below.
            default:
                break;
        }
    }
    return kv_obj_int_binary_op(op, as_int(lhs_in), rhs_in);
}

}  // namespace

// bool is a subclass of int and answers int's methods.
extern const kv_obj_dict_t kv_obj_int_locals_dict;

KV_DEFINE_CONST_OBJ_TYPE(kv_type_bool, KV_QSTR_bool, KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | KV_TYPE_FLAG_JSON_PRINTABLE,
                         make_new, bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op, bool_binary_op,
                         parent, &kv_type_int, locals_dict, &kv_obj_int_locals_dict);
