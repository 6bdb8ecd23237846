// The runtime's native-facing pieces: keyword-argument tables, argument-count
// signatures, validators and pending exceptions.
#include "py/runtime.h"
#include "tests/unit/test_support.h"

namespace {

using kv_test::InterpreterTest;
using kv_test::raised_type;

// Most tests here pass a call that should fail to raised_type, which returns the type of the
// exception, or null when nothing was raised.
class RuntimeTest : public InterpreterTest {};

// f(a, b=7, *, flag=False, name=<required>)
const kv_arg_t ARGS[] = {
    {KV_QSTR_start, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    {KV_QSTR_step, KV_ARG_INT, {.u_int = 7}},
    {KV_QSTR_reverse, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    {KV_QSTR_key, KV_ARG_KW_ONLY | KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
};
// Taken from the table so that the arrays of parsed values grow with it; the parser fills one
// value per row, in the order of the rows.
constexpr size_t N_ARGS = kv_array_size(ARGS);

kv_obj_t q(qstr name) {
    return KV_OBJ_NEW_QSTR(name);
}
// The value must lie within the small-integer range, since no larger object is created here.
kv_obj_t i(kv_int_t v) {
    return KV_OBJ_NEW_SMALL_INT(v);
}

TEST_F(RuntimeTest, ArgParseBindsPositionalKeywordsAndDefaults) {
    // f(1, key=2): step takes its default, reverse its default.
    kv_obj_t args[] = {i(1), q(KV_QSTR_key), i(2)};
    kv_arg_val_t vals[N_ARGS];
    // The array holds the positional arguments first, then name and value pairs. The second count
    // is the number of pairs, so 1 and 1 describe three elements.
    kv_arg_parse_all_kw_array(1, 1, args, N_ARGS, ARGS, vals);
    EXPECT_EQ(vals[0].u_obj, i(1));
    EXPECT_EQ(vals[1].u_int, 7);
    EXPECT_FALSE(vals[2].u_bool);
    EXPECT_EQ(vals[3].u_obj, i(2));

    // f(1, 5, reverse=[0], key=None): ints converted, bools by truth.
    kv_obj_t list_item = i(0);
    // The list is true because it is not empty, although its one element is 0. This shows that the
    // flag is taken from the truth of the object given.
    kv_obj_t args2[] = {i(1), i(5), q(KV_QSTR_reverse), kv_obj_new_list(1, &list_item), q(KV_QSTR_key), kv_const_none};
    kv_arg_parse_all_kw_array(2, 2, args2, N_ARGS, ARGS, vals);
    EXPECT_EQ(vals[1].u_int, 5);
    EXPECT_TRUE(vals[2].u_bool);
    EXPECT_EQ(vals[3].u_obj, kv_const_none);

    // Every argument by keyword.
    kv_obj_t args3[] = {q(KV_QSTR_key), i(3), q(KV_QSTR_start), i(4), q(KV_QSTR_step), i(-2)};
    // The pairs come in a different order from the table, and start is named although it may also
    // be positional. Values must land by name, not by place.
    kv_arg_parse_all_kw_array(0, 3, args3, N_ARGS, ARGS, vals);
    EXPECT_EQ(vals[0].u_obj, i(4));
    EXPECT_EQ(vals[1].u_int, -2);
    EXPECT_EQ(vals[3].u_obj, i(3));
}

TEST_F(RuntimeTest, ArgParseErrorsAreTypeErrors) {
    kv_arg_val_t vals[N_ARGS];
    struct bad_call_t {
        size_t n_pos, n_kw;
        // Wide enough for the longest row, which uses five elements. The two counts tell the
        // parser how many to read, so the rest are ignored.
        kv_obj_t args[6];
    };
    const bad_call_t cases[] = {
        {0, 1, {q(KV_QSTR_key), i(1)}},                                 // start missing
        {1, 0, {i(1)}},                                                 // key missing
        {3, 1, {i(1), i(2), i(3), q(KV_QSTR_key), i(0)}},               // keyword-only given positionally
        {5, 0, {i(1), i(2), i(3), i(4), i(5)}},                         // too many positional
        {1, 2, {i(1), q(KV_QSTR_key), i(0), q(KV_QSTR_value), i(0)}},   // unknown keyword
        {1, 2, {i(1), q(KV_QSTR_key), i(0), q(KV_QSTR_start), i(0)}},   // start given twice
        {1, 1, {q(KV_QSTR_start), q(KV_QSTR_step), q(KV_QSTR_start)}},  // step must be an int
    };
    for (const bad_call_t &c : cases) {
        const kv_obj_type_t *t =
            raised_type([&] { kv_arg_parse_all_kw_array(c.n_pos, c.n_kw, c.args, N_ARGS, ARGS, vals); });
        EXPECT_EQ(t, &kv_type_TypeError) << "n_pos " << c.n_pos << " n_kw " << c.n_kw;
    }
}

TEST_F(RuntimeTest, ArgCountSignatures) {
    struct case_t {
        size_t n_args, n_kw;
        uint32_t sig;
        bool ok;
    };
    // A signature packs the minimum, the maximum and whether keywords are accepted into one
    // number. The rows test counts on and just outside the bounds. One positional and one keyword
    // fail against 1 to 3 without the keyword flag, even though the positional count fits. With
    // KV_OBJ_FUN_ARGS_MAX as the maximum, 200 arguments pass.
    const case_t cases[] = {
        {2, 0, KV_OBJ_FUN_MAKE_SIG(2, 2, false), true},
        {1, 0, KV_OBJ_FUN_MAKE_SIG(2, 2, false), false},
        {3, 0, KV_OBJ_FUN_MAKE_SIG(2, 2, false), false},
        {1, 0, KV_OBJ_FUN_MAKE_SIG(1, 3, false), true},
        {3, 0, KV_OBJ_FUN_MAKE_SIG(1, 3, false), true},
        {0, 0, KV_OBJ_FUN_MAKE_SIG(1, 3, false), false},
        {4, 0, KV_OBJ_FUN_MAKE_SIG(1, 3, false), false},
        {1, 1, KV_OBJ_FUN_MAKE_SIG(1, 3, false), false},
        {1, 1, KV_OBJ_FUN_MAKE_SIG(1, KV_OBJ_FUN_ARGS_MAX, true), true},
        {200, 0, KV_OBJ_FUN_MAKE_SIG(0, KV_OBJ_FUN_ARGS_MAX, false), true},
    };
    for (const case_t &c : cases) {
        const kv_obj_type_t *t = raised_type([&] { kv_arg_check_num_sig(c.n_args, c.n_kw, c.sig); });
        EXPECT_EQ(t, c.ok ? nullptr : &kv_type_TypeError) << c.n_args << " args, " << c.n_kw << " keywords";
    }
}

TEST_F(RuntimeTest, Validators) {
    // Both bounds are inclusive, and the validators checked here with EXPECT_EQ on their result
    // return the accepted value, so a caller can use the call as an expression.
    EXPECT_EQ(kv_arg_validate_int_range(5, 0, 5, KV_QSTR_value), 5);
    EXPECT_EQ(raised_type([] { kv_arg_validate_int_range(6, 0, 5, KV_QSTR_value); }), &kv_type_ValueError);
    EXPECT_EQ(raised_type([] { kv_arg_validate_int_min(-1, 0, KV_QSTR_value); }), &kv_type_ValueError);
    // Works like the range check, but raises IndexError, so the choice of validator decides what a
    // script can catch.
    EXPECT_EQ(raised_type([] { kv_arg_validate_index_range(9, 0, 8, KV_QSTR_index); }), &kv_type_IndexError);
    EXPECT_EQ(raised_type([] { kv_arg_validate_length(3, 4, KV_QSTR_value); }), &kv_type_ValueError);
    EXPECT_EQ(raised_type([] { kv_arg_validate_length_min(3, 4, KV_QSTR_value); }), &kv_type_ValueError);
    EXPECT_EQ(raised_type([] { kv_arg_validate_type(i(1), &kv_type_list, KV_QSTR_value); }), &kv_type_TypeError);
    EXPECT_EQ(kv_arg_validate_type_or_none(kv_const_none, &kv_type_list, KV_QSTR_value), kv_const_none);
    EXPECT_EQ(kv_arg_validate_type_int(i(12), KV_QSTR_value), 12);
    EXPECT_EQ(raised_type([] { kv_arg_validate_type_int(kv_const_none, KV_QSTR_value); }), &kv_type_TypeError);
    // A null object means the argument was not given, so the default is returned. 2.5 has an exact
    // binary form, which makes the plain comparison valid.
    EXPECT_EQ(kv_arg_validate_obj_float_non_negative(KV_OBJ_NULL, 2.5f, KV_QSTR_value), 2.5f);
    EXPECT_EQ(raised_type([] { kv_arg_validate_obj_float_non_negative(i(-1), 0, KV_QSTR_value); }),
              &kv_type_ValueError);
    EXPECT_EQ(raised_type([] { kv_arg_error_invalid(KV_QSTR_value); }), &kv_type_ValueError);
    EXPECT_EQ(raised_type([] { kv_arg_error_unimpl_kw(); }), &kv_type_NotImplementedError);
}

TEST_F(RuntimeTest, KeyboardInterruptIsRaisedOnceAtTheNextCheck) {
    kv_handle_pending(true);  // nothing pending: no effect
    kv_sched_keyboard_interrupt();
    kv_sched_keyboard_interrupt();  // a second one while the first is pending
    kv_obj_t exc = kv_test::run_catching([] { kv_handle_pending(true); });
    ASSERT_NE(exc, KV_OBJ_NULL);
    // Compared by identity: the exception is the one object kept in the VM state, not a newly
    // created one.
    EXPECT_EQ(exc, KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_kbd_exception)));
    // Two interrupts were scheduled but the first check used them up; they are not counted.
    EXPECT_EQ(raised_type([] { kv_handle_pending(true); }), nullptr);

    // Discarding leaves nothing to raise.
    kv_sched_keyboard_interrupt();
    // Passing false clears the pending exception without raising it, and the checks after it
    // confirm that both the state and a later full check are empty.
    kv_handle_pending(false);
    EXPECT_EQ(KV_STATE_THREAD(kv_pending_exception), KV_OBJ_NULL);
    EXPECT_EQ(raised_type([] { kv_handle_pending_internal(KV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); }), nullptr);
}

TEST_F(RuntimeTest, SmallIntegerEdges) {
    const kv_obj_t min = i(KV_SMALL_INT_MIN);
    // -(-2^30) and (-2^30) // -1 leave the small range.
    kv_obj_t neg = kv_unary_op(KV_UNARY_OP_NEGATIVE, min);
    EXPECT_FALSE(kv_obj_is_small_int(neg));
    EXPECT_EQ(kv_obj_int_get_checked(neg), 1 << 30);
    kv_obj_t quo = kv_binary_op(KV_BINARY_OP_FLOOR_DIVIDE, min, i(-1));
    EXPECT_EQ(kv_obj_int_get_checked(quo), 1 << 30);
    // A C shift by more than the width of the type is undefined, so large counts need their own
    // path; a negative number ends at -1, not 0.
    EXPECT_EQ(kv_binary_op(KV_BINARY_OP_RSHIFT, i(-8), i(100)), i(-1));
    // Division rounds down, not towards zero as in C: 7 // -2 is -4, and -7 = 2 * -4 + 1 leaves
    // the remainder 1.
    EXPECT_EQ(kv_binary_op(KV_BINARY_OP_MODULO, i(-7), i(2)), i(1));
    EXPECT_EQ(kv_binary_op(KV_BINARY_OP_FLOOR_DIVIDE, i(7), i(-2)), i(-4));
    kv_int_t res;
    // 2^16 * 2^16 is 2^32, which does not fit. 46340 is the largest number whose square,
    // 2147395600, stays below 2^31, so the second product is just inside the range and must be
    // stored in res.
    EXPECT_TRUE(kv_mul_kv_int_t_overflow(1 << 16, 1 << 16, &res));
    EXPECT_FALSE(kv_mul_kv_int_t_overflow(-46340, 46340, &res));
    EXPECT_EQ(res, -46340 * 46340);
    EXPECT_EQ(raised_type([&] { kv_binary_op(KV_BINARY_OP_LSHIFT, i(1), i(-1)); }), &kv_type_ValueError);
    EXPECT_EQ(raised_type([&] { kv_binary_op(KV_BINARY_OP_MODULO, i(1), i(0)); }), &kv_type_ZeroDivisionError);
    // An integer is no container, so the membership test is refused as a type error and does not
    // come out as false.
    EXPECT_EQ(raised_type([&] { kv_binary_op(KV_BINARY_OP_IN, i(1), i(2)); }), &kv_type_TypeError);
}

}  // namespace
