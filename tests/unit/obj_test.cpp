// The value word and the generic object operations: encodings, types,
// truth, equality, index normalisation, conversions, small-integer
// arithmetic and printing.
#include <cmath>
#include <string>

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;
using ObjTest = InterpreterTest;

// Builds value words and objects through the runtime API and checks how they classify, compare,
// convert, index, iterate and print. Tests of plain words and tables run without an interpreter,
// while those on ObjTest have one, because they allocate or raise. Tables of cases drive many of
// the tests. Errors are caught with raised_type or run_catching, and printed forms are collected
// into a string and compared whole. The second half follows exceptions from creation and matching
// to their reports, attributes and behaviour when memory is gone.
kv_obj_t I(kv_int_t n) {
    return KV_OBJ_NEW_SMALL_INT(n);
}

// Copies the representation byte for byte, which lets tests compare signed zeros and exact
// roundings that == on floats would hide.
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
// The inverse of bits_of, for patterns with no handy literal, such as NaN payloads and the
// smallest subnormal.
float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// Prints into a growing buffer that starts at 16 bytes. The string is built from the stored
// length, so no terminator is needed.
std::string print_to_string(kv_obj_t o, kv_print_kind_t kind) {
    vstr_t vstr;
    kv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    kv_obj_print_helper(&print, o, kind);
    return std::string(vstr.buf, vstr.len);
}

TEST(ObjWord, SmallIntLimits) {
    // A small integer has 31 bits, so the range runs from -2**30 to 2**30 - 1. The table steps
    // over both ends by one.
    struct {
        int64_t n;
        bool fits;
    } cases[] = {{0, true},
                 {1, true},
                 {-1, true},
                 {(1 << 30) - 1, true},
                 {1 << 30, false},
                 {-(1 << 30), true},
                 {-(1LL << 30) - 1, false},
                 {INT32_MAX, false},
                 {INT32_MIN, false}};
    for (auto &c : cases) {
        // Every value in the table fits 32 bits, so the narrowing keeps it intact even where it
        // does not fit a small integer.
        kv_int_t n = (kv_int_t)c.n;
        EXPECT_EQ(c.fits, KV_SMALL_INT_FITS(n)) << c.n;
        if (c.fits) {
            kv_obj_t w = KV_OBJ_NEW_SMALL_INT(n);
            EXPECT_TRUE(kv_obj_is_small_int(w));
            // The kinds are told apart by the bits of the word alone, so a word must answer to
            // exactly one of these tests.
            EXPECT_FALSE(kv_obj_is_qstr(w) || kv_obj_is_float(w) || kv_obj_is_obj(w));
            EXPECT_EQ(n, KV_OBJ_SMALL_INT_VALUE(w));
        }
    }
}

TEST(ObjWord, InternedAndImmediateWords) {
    // Covers the lowest id used here, an ordinary one and the highest that fits 19 bits, 524287.
    for (qstr q : {(qstr)1, (qstr)KV_QSTR_print, (qstr)((1u << 19) - 1)}) {
        kv_obj_t w = KV_OBJ_NEW_QSTR(q);
        EXPECT_TRUE(kv_obj_is_qstr(w)) << q;
        EXPECT_FALSE(kv_obj_is_float(w) || kv_obj_is_small_int(w) || kv_obj_is_immediate_obj(w));
        EXPECT_EQ(q, KV_OBJ_QSTR_VALUE(w));
        EXPECT_EQ(&kv_type_str, kv_obj_get_type(w));
    }
    // A qstr id of 2^19 would leak into the top bits.
    EXPECT_FALSE(kv_obj_is_qstr(KV_OBJ_NEW_QSTR(1u << 19)));

    // The three constants are fixed words rather than pointers, so their exact values are part of
    // the encoding.
    EXPECT_EQ(0x0eu, kv_const_none);
    EXPECT_EQ(0x1eu, kv_const_false);
    EXPECT_EQ(0x3eu, kv_const_true);
    for (kv_obj_t w : {kv_const_none, kv_const_false, kv_const_true}) {
        EXPECT_TRUE(kv_obj_is_immediate_obj(w));
        EXPECT_FALSE(kv_obj_is_float(w) || kv_obj_is_qstr(w));
    }
    EXPECT_EQ(&kv_type_NoneType, kv_obj_get_type(kv_const_none));
    EXPECT_EQ(&kv_type_bool, kv_obj_get_type(kv_const_false));
    EXPECT_EQ(&kv_type_bool, kv_obj_get_type(kv_const_true));
    EXPECT_EQ(&kv_type_int, kv_obj_get_type(I(-5)));
    EXPECT_EQ(&kv_type_float, kv_obj_get_type(kv_obj_new_float(1.5f)));
    // Unlike the constants above, the ellipsis is an object whose type is read through its
    // pointer.
    EXPECT_EQ(&kv_type_singleton, kv_obj_get_type(kv_const_ellipsis));
}

TEST(ObjWord, FloatsRoundToTheWordsMantissa) {
    // Bit patterns before and after storing. The word keeps two mantissa bits fewer, so a stored
    // pattern is a multiple of 4: 0x3f800003 is nearer to ...04 than to ...00. 0x3f800006 lies
    // halfway between ...04 and ...08 and takes ...08, whose last kept bit is even.
    struct {
        uint32_t in, out;
    } cases[] = {
        {bits_of(1.0f), bits_of(1.0f)},
        {bits_of(-2.5f), bits_of(-2.5f)},
        {bits_of(0.0f), bits_of(0.0f)},
        {bits_of(-0.0f), bits_of(-0.0f)},
        {0x7f800000, 0x7f800000},  // inf
        {0xff800000, 0xff800000},  // -inf
        {0x3f800001, 0x3f800000},  // 1 + 2^-23 rounds down to 1.0
        {0x3f800002, 0x3f800000},  // a tie goes to the even neighbour, down
        {0x3f800006, 0x3f800008},  // and up
        {0x3f800003, 0x3f800004},
        {0xbf800003, 0xbf800004},  // up, either sign
        {0x3f800004, 0x3f800004},
        {0x3f80000c, 0x3f80000c},                    // held exactly
        {bits_of(4194308.0f), bits_of(4194308.0f)},  // integers up to 2^22 are exact
        {bits_of(1e9f), 0x4e6e6b28},
        {0x00000001, 0x00000000},  // smallest subnormal
        {0x3fffffff, 0x40000000},  // the carry steps the exponent
        {0x7f7ffffc, 0x7f7ffffc},  // largest finite
        {0x7f7fffff, 0x7f800000},
        {0xff7ffffe, 0xff800000},  // beyond it: infinity
    };
    for (auto &c : cases) {
        kv_obj_t w = kv_obj_new_float(float_of(c.in));
        EXPECT_TRUE(kv_obj_is_float(w)) << std::hex << c.in;
        // Rounding must not disturb the tag bits, or a float would be taken for another kind of
        // word.
        EXPECT_FALSE(kv_obj_is_qstr(w) || kv_obj_is_immediate_obj(w) || kv_obj_is_small_int(w));
        EXPECT_EQ(c.out, bits_of(kv_obj_float_get(w))) << std::hex << c.in;
    }
}

TEST(ObjWord, EveryNanIsTheCanonicalWord) {
    // Quiet and signalling patterns, both signs and several payloads must collapse to one word, so
    // no stray NaN bits can collide with the other encodings.
    for (uint32_t nan : {0x7fc00000u, 0x7f800001u, 0xffc00000u, 0x7fffffffu, 0xff800001u, 0x7fa00000u}) {
        kv_obj_t w = kv_obj_new_float(float_of(nan));
        EXPECT_EQ(0x00400002u, w) << std::hex << nan;
        EXPECT_TRUE(kv_obj_is_float(w));
        EXPECT_TRUE(std::isnan(kv_obj_float_get(w)));
    }
}

TEST_F(ObjTest, Truth) {
    struct {
        // The objects are built when the table is initialised, which needs the running interpreter
        // of ObjTest for the list.
        kv_obj_t o;
        bool truth;
    } cases[] = {
        {kv_const_none, false},
        {kv_const_false, false},
        {kv_const_true, true},
        {I(0), false},
        {I(-1), true},
        {KV_OBJ_NEW_QSTR(KV_QSTR_), false},
        {KV_OBJ_NEW_QSTR(KV_QSTR_print), true},
        {kv_const_empty_tuple, false},
        {kv_obj_new_list(0, nullptr), false},
        {kv_const_ellipsis, true},  // neither bool nor len
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.truth, kv_obj_is_true(c.o)) << print_to_string(c.o, PRINT_REPR);
    }
}

TEST_F(ObjTest, EqualityFastPathsAndIdentity) {
    // A heap object, for the case where equality is decided because both sides are the same
    // pointer.
    kv_obj_t list1 = kv_obj_new_list(0, nullptr);
    EXPECT_TRUE(kv_obj_equal(I(3), I(3)));
    EXPECT_FALSE(kv_obj_equal(I(3), I(4)));
    EXPECT_TRUE(kv_obj_equal(KV_OBJ_NEW_QSTR(KV_QSTR_len), KV_OBJ_NEW_QSTR(KV_QSTR_len)));
    EXPECT_FALSE(kv_obj_equal(KV_OBJ_NEW_QSTR(KV_QSTR_len), KV_OBJ_NEW_QSTR(KV_QSTR_print)));
    EXPECT_FALSE(kv_obj_equal(KV_OBJ_NEW_QSTR(KV_QSTR_len), I(3)));
    EXPECT_FALSE(kv_obj_equal(I(3), KV_OBJ_NEW_QSTR(KV_QSTR_len)));
    EXPECT_TRUE(kv_obj_equal(kv_const_none, kv_const_none));
    EXPECT_FALSE(kv_obj_equal(kv_const_none, I(0)));
    EXPECT_TRUE(kv_obj_equal(kv_const_ellipsis, kv_const_ellipsis));
    EXPECT_FALSE(kv_obj_equal(kv_const_ellipsis, kv_const_notimplemented));
    EXPECT_TRUE(kv_obj_equal(list1, list1));
    // This entry point answers with a Python bool object for the given operator, so the inverted
    // result is compared with the constants.
    EXPECT_EQ(kv_const_false, kv_obj_equal_not_equal(KV_BINARY_OP_NOT_EQUAL, I(1), I(1)));
    EXPECT_EQ(kv_const_true, kv_obj_equal_not_equal(KV_BINARY_OP_NOT_EQUAL, I(1), I(2)));
}

TEST_F(ObjTest, EqualityAcrossTypes) {
    // bool checks other types: True == 1 on either side.
    EXPECT_TRUE(kv_obj_equal(kv_const_true, I(1)));
    // With the bool on the right, the int must not settle the comparison on differing words alone.
    EXPECT_TRUE(kv_obj_equal(I(1), kv_const_true));
    EXPECT_TRUE(kv_obj_equal(I(0), kv_const_false));
    EXPECT_FALSE(kv_obj_equal(kv_const_true, I(2)));
    EXPECT_FALSE(kv_obj_equal(kv_const_true, kv_const_false));
    EXPECT_EQ(kv_const_true, kv_obj_equal_not_equal(KV_BINARY_OP_NOT_EQUAL, kv_const_true, I(0)));
    // A float is not equal to itself when it is NaN, by word or not.
    kv_obj_t nan = kv_obj_new_float(NAN);
    // Both operands are the same word, so the shortcut for identical words has to leave floats
    // out.
    EXPECT_FALSE(kv_obj_equal(nan, nan));
    EXPECT_EQ(kv_const_true, kv_obj_equal_not_equal(KV_BINARY_OP_NOT_EQUAL, nan, nan));
    // Int and float are compared by value with either one on the left.
    EXPECT_TRUE(kv_obj_equal(I(1), kv_obj_new_float(1.0f)));
    EXPECT_TRUE(kv_obj_equal(kv_obj_new_float(2.0f), I(2)));
}

TEST_F(ObjTest, IndexNormalisation) {
    // The length is 5 throughout. A negative index counts from the end, so -1 becomes 4 and -5
    // becomes 0. An element index outside that range raises, while a slice bound is clamped: -6
    // gives 0 and 10 gives 5, one past the last element.
    struct {
        kv_int_t index;
        bool is_slice;
        kv_int_t result;  // -1: IndexError
    } cases[] = {
        {0, false, 0}, {4, false, 4}, {-1, false, 4}, {-5, false, 0}, {-6, false, -1}, {5, false, -1},
        {-6, true, 0}, {10, true, 5}, {-1, true, 4},  {5, true, 5},   {0, true, 0},
    };
    for (auto &c : cases) {
        // 99 is outside every valid result, so a call that neither raises nor stores an index is
        // noticed.
        size_t got = 99;
        const kv_obj_type_t *raised =
            kv_test::raised_type([&] { got = kv_get_index(&kv_type_tuple, 5, I(c.index), c.is_slice); });
        if (c.result < 0) {
            EXPECT_EQ(&kv_type_IndexError, raised) << c.index;
        } else {
            EXPECT_EQ(nullptr, raised) << c.index;
            EXPECT_EQ((size_t)c.result, got) << c.index << (c.is_slice ? " slice" : "");
        }
    }
    // A bool counts as an integer here, so True selects element 1.
    EXPECT_EQ(1u, kv_get_index(&kv_type_tuple, 5, kv_const_true, false));
    EXPECT_EQ(&kv_type_TypeError,
              kv_test::raised_type([] { kv_get_index(&kv_type_tuple, 5, KV_OBJ_NEW_QSTR(KV_QSTR_print), false); }));
    // In an empty sequence even index 0 is out of range.
    EXPECT_EQ(&kv_type_IndexError, kv_test::raised_type([] { kv_get_index(&kv_type_tuple, 0, I(0), false); }));
}

TEST(ObjArith, FloorDivideAndModuloFollowPython) {
    // Quotients round down and the remainder takes the sign of the divisor, so a == q * b + r: -7
    // = -4 * 2 + 1. C rounds toward zero and would give -3 and -1, so the functions must correct
    // rows with mixed signs. The row with -1073741824 and -1 gives 2**30, which fits the machine
    // word but no longer a small integer.
    struct {
        kv_int_t a, b, q, r;
    } cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -4, 1},
        {7, -2, -4, -1},
        {-7, -2, 3, -1},
        {6, 3, 2, 0},
        {-6, 3, -2, 0},
        {0, -5, 0, 0},
        {1, -1073741824, -1, -1073741823},
        {-1073741824, 1, -1073741824, 0},
        {-1073741824, -1, 1073741824, 0},
        {1073741823, -7, -153391689, 0},
        {1073741822, -7, -153391689, -1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.q, kv_small_int_floor_divide(c.a, c.b)) << c.a << " // " << c.b;
        EXPECT_EQ(c.r, kv_small_int_modulo(c.a, c.b)) << c.a << " % " << c.b;
    }
    kv_int_t p = 0;
    // Overflow is judged by the small-integer range, not the word: 32767 squared is 1073676289 and
    // fits, while 32768 squared is exactly 2**30, one too many.
    EXPECT_FALSE(kv_small_int_mul_overflow(32767, 32767, &p));
    EXPECT_EQ(32767 * 32767, p);
    EXPECT_TRUE(kv_small_int_mul_overflow(32768, 32768, &p));
    // The most negative small integer has no positive counterpart, so even a multiplication by -1
    // overflows.
    EXPECT_TRUE(kv_small_int_mul_overflow(-1073741824, -1, &p));
    EXPECT_TRUE(kv_small_int_mul_overflow(65536, 65536, &p));  // overflows the word itself
}

TEST_F(ObjTest, Conversions) {
    kv_int_t v = 0;
    // The maybe forms report a wrong type by returning false, while kv_obj_get_int and
    // kv_obj_get_float raise TypeError for it.
    EXPECT_TRUE(kv_obj_get_int_maybe(kv_const_true, &v));
    EXPECT_EQ(1, v);
    EXPECT_TRUE(kv_obj_get_int_maybe(kv_const_false, &v));
    EXPECT_EQ(0, v);
    EXPECT_TRUE(kv_obj_get_int_maybe(I(-9), &v));
    EXPECT_EQ(-9, v);
    EXPECT_FALSE(kv_obj_get_int_maybe(kv_const_none, &v));
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([] { kv_obj_get_int(kv_const_none); }));

    kv_float_t f = 0;
    // Ints and bools are widened to float; a string is refused rather than parsed.
    EXPECT_TRUE(kv_obj_get_float_maybe(I(3), &f));
    EXPECT_EQ(3.0f, f);
    EXPECT_TRUE(kv_obj_get_float_maybe(kv_const_true, &f));
    EXPECT_EQ(1.0f, f);
    EXPECT_TRUE(kv_obj_get_float_maybe(kv_obj_new_float(0.5f), &f));
    EXPECT_EQ(0.5f, f);
    EXPECT_FALSE(kv_obj_get_float_maybe(KV_OBJ_NEW_QSTR(KV_QSTR_print), &f));
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([] { kv_obj_get_float(kv_const_none); }));

    kv_obj_t items[2] = {I(1), I(2)};
    kv_obj_t t = kv_obj_new_tuple(2, items);
    size_t len = 0;
    kv_obj_t *got = nullptr;
    // Gives the length and a pointer to the elements in one call, so got[1] reads the second item
    // directly.
    kv_obj_get_array(t, &len, &got);
    EXPECT_EQ(2u, len);
    EXPECT_EQ(I(2), got[1]);
    // A sequence of the wrong length is a ValueError, while an object that is no sequence is a
    // TypeError.
    EXPECT_EQ(&kv_type_ValueError, kv_test::raised_type([&] { kv_obj_get_array_fixed_n(t, 3, &got); }));
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([&] { kv_obj_get_array(I(1), &len, &got); }));
}

TEST_F(ObjTest, LengthAndSubscriptErrors) {
    // The maybe form signals "no length" with the null object, so that callers can try something
    // else without catching an exception.
    EXPECT_EQ(KV_OBJ_NULL, kv_obj_len_maybe(I(5)));
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([] { kv_obj_len(I(5)); }));
    EXPECT_EQ(I(0), kv_obj_len(KV_OBJ_FROM_PTR(&kv_const_empty_bytes_obj)));
    // The two special values and an ordinary one go through the same subscript call. An int
    // supports none of these accesses, so each has to raise.
    for (kv_obj_t value : {KV_OBJ_SENTINEL, KV_OBJ_NULL, I(1)}) {
        // The exception itself is caught, so that the null check can stop the test before its type
        // is read.
        kv_obj_t e = kv_test::run_catching([&] { kv_obj_subscr(I(5), I(0), value); });
        ASSERT_NE(KV_OBJ_NULL, e);
        EXPECT_EQ(&kv_type_TypeError, kv_obj_get_type(e));
    }
}

TEST_F(ObjTest, IdIsNonNegativeAndStable) {
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    kv_obj_t id1 = kv_obj_id(list);
    EXPECT_TRUE(kv_obj_equal(id1, kv_obj_id(list)));
    // Both lists exist at the same time, so their ids must differ.
    EXPECT_FALSE(kv_obj_equal(id1, kv_obj_id(kv_obj_new_list(0, nullptr))));
    // An id may be too large for a small integer and then comes as a long int, so the sign is read
    // in the way that suits the representation.
    kv_int_t sign = kv_obj_is_small_int(id1) ? (KV_OBJ_SMALL_INT_VALUE(id1) >= 0 ? 1 : -1) : kv_obj_int_sign(id1);
    EXPECT_GE(sign, 0);
    // A constant without an address uses its own word as its id.
    EXPECT_EQ(I(0x0e), kv_obj_id(kv_const_none));
}

TEST_F(ObjTest, PrintHelper) {
    // JSON has its own spelling for the constants, null, true and false, whereas str and repr use
    // Python's names. The null object must print as text too, not be dereferenced.
    struct {
        kv_obj_t o;
        kv_print_kind_t kind;
        const char *text;
    } cases[] = {
        {kv_const_none, PRINT_REPR, "None"},
        {kv_const_none, PRINT_JSON, "null"},
        {kv_const_true, PRINT_STR, "True"},
        {kv_const_true, PRINT_JSON, "true"},
        {kv_const_false, PRINT_JSON, "false"},
        {kv_const_ellipsis, PRINT_REPR, "Ellipsis"},
        {kv_const_notimplemented, PRINT_STR, "NotImplemented"},
        {KV_OBJ_NULL, PRINT_REPR, "(nil)"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.text, print_to_string(c.o, c.kind));
    }
    // A type without a print slot prints its name in angle brackets.
    kv_obj_iter_buf_t buf;
    // The iterator is built in the caller's buffer, so buf must outlive it.
    kv_obj_t it = kv_obj_generic_subscript_getiter(kv_const_empty_tuple, &buf);
    EXPECT_EQ("<iterator>", print_to_string(it, PRINT_REPR));
    // JSON of a type that is not JSON-printable raises.
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([] { print_to_string(kv_const_ellipsis, PRINT_JSON); }));
}

TEST_F(ObjTest, GenericSubscriptIterFollowsLength) {
    kv_obj_t items[3] = {I(1), I(2), I(3)};
    kv_obj_t list = kv_obj_new_list(3, items);
    kv_obj_iter_buf_t buf;
    kv_obj_t it = kv_obj_generic_subscript_getiter(list, &buf);
    EXPECT_EQ(I(1), kv_iternext(it));
    // Appended after iteration has begun. The iterator has to look at the list afresh at each step
    // rather than remember a length of 3, so the new item is delivered before the null object
    // marks the end.
    kv_obj_list_append(list, I(4));
    EXPECT_EQ(I(2), kv_iternext(it));
    EXPECT_EQ(I(3), kv_iternext(it));
    EXPECT_EQ(I(4), kv_iternext(it));
    EXPECT_EQ(KV_OBJ_NULL, kv_iternext(it));
}

TEST(ObjTables, OperatorMethodNames) {
    EXPECT_EQ(KV_QSTR___bool__, kv_unary_op_method_name[KV_UNARY_OP_BOOL]);
    // 0 marks an operator that has no special method of its own; the lookup must not invent a name
    // for it.
    EXPECT_EQ(0, kv_unary_op_method_name[KV_UNARY_OP_NOT]);
    EXPECT_EQ(0, kv_unary_op_method_name[KV_UNARY_OP_SIZEOF]);
    EXPECT_EQ(KV_QSTR___complex__, kv_unary_op_method_name[KV_UNARY_OP_COMPLEX_MAYBE]);
    EXPECT_EQ(KV_QSTR___lt__, kv_binary_op_method_name[KV_BINARY_OP_LESS]);
    EXPECT_EQ(KV_QSTR___ne__, kv_binary_op_method_name[KV_BINARY_OP_NOT_EQUAL]);
    EXPECT_EQ(KV_QSTR___iadd__, kv_binary_op_method_name[KV_BINARY_OP_INPLACE_ADD]);
    EXPECT_EQ(KV_QSTR___isub__, kv_binary_op_method_name[KV_BINARY_OP_INPLACE_SUBTRACT]);
    // These entries of the table must be empty, so a shift of the table by one place would show up
    // here or in the names around it.
    for (int op : {6, 7, 8, 9, 13, 16, 21}) {
        EXPECT_EQ(0, kv_binary_op_method_name[op]) << op;
    }
    EXPECT_EQ(KV_QSTR___or__, kv_binary_op_method_name[KV_BINARY_OP_OR]);
    EXPECT_EQ(KV_QSTR___contains__, kv_binary_op_method_name[KV_BINARY_OP_CONTAINS]);
    // Reversed operators have entries of their own, apart from the forward ones.
    EXPECT_EQ(KV_QSTR___ror__, kv_binary_op_method_name[KV_BINARY_OP_REVERSE_OR]);
    EXPECT_EQ(KV_QSTR___rpow__, kv_binary_op_method_name[KV_BINARY_OP_REVERSE_POWER]);
}

// ---------------------------------------------------------------------------
// Exceptions through the generic printer.

std::string exception_report(kv_obj_t exc, kv_int_t limit = 0) {
    vstr_t vstr;
    kv_print_t print;
    vstr_init_print(&vstr, 16, &print);
    kv_obj_print_exception_with_limit(&print, exc, limit);
    return std::string(vstr.buf, vstr.len);
}

kv_obj_t make_exc(const kv_obj_type_t *type, kv_rom_error_text_t msg) {
    return kv_obj_new_exception_msg(type, msg);
}

TEST_F(ObjTest, ExceptionTracebackLimits) {
    kv_obj_t e = make_exc(&kv_type_ValueError, KV_ERROR_TEXT("bad"));
    // Raised in f (line 3), called from g (line 7), called from the module.
    kv_obj_exception_add_traceback(e, KV_QSTR_main, 3, KV_QSTR_abs);
    // Entries are added from the innermost frame outward, as an exception passes up the calls, but
    // the report lists the outermost first. A block name of 0 leaves out the "in" part.
    kv_obj_exception_add_traceback(e, KV_QSTR_main, 7, KV_QSTR_all);
    kv_obj_exception_add_traceback(e, KV_QSTR_main, 10, 0);
    const std::string header = "Traceback (most recent call last):\n";
    const std::string outer = "  File \"main\", line 10\n";
    const std::string middle = "  File \"main\", line 7, in all\n";
    const std::string inner = "  File \"main\", line 3, in abs\n";
    const std::string tail = "ValueError: bad\n";
    EXPECT_EQ(header + outer + middle + inner + tail, exception_report(e));
    // A positive limit keeps that many entries from the outer end.
    EXPECT_EQ(header + outer + tail, exception_report(e, 1));
    EXPECT_EQ(header + outer + middle + tail, exception_report(e, 2));
    // A limit above the number of entries prints them all.
    EXPECT_EQ(header + outer + middle + inner + tail, exception_report(e, 9));
    EXPECT_EQ(header + inner + tail, exception_report(e, -1));
    EXPECT_EQ(header + inner + middle + tail, exception_report(e, -2));

    // Without entries the header goes too, leaving just the line with type and message.
    kv_obj_exception_clear_traceback(e);
    EXPECT_EQ(tail, exception_report(e));
}

TEST_F(ObjTest, ExceptionChainsPrintOnceEvenWhenCyclic) {
    kv_obj_t a = make_exc(&kv_type_KeyError, KV_ERROR_TEXT("first"));
    kv_obj_t b = make_exc(&kv_type_TypeError, KV_ERROR_TEXT("second"));
    kv_obj_exception_t *na = kv_obj_exception_get_native(a);
    kv_obj_exception_t *nb = kv_obj_exception_get_native(b);
    // The older exception is printed first, so the report of b starts with a.
    nb->context = a;
    const std::string during = "\nDuring handling of the above exception, another exception occurred:\n\n";
    EXPECT_EQ("KeyError: first\n" + during + "TypeError: second\n", exception_report(b));

    na->context = b;  // a cycle: each exception still prints once
    EXPECT_EQ("KeyError: first\n" + during + "TypeError: second\n", exception_report(b));
    // Starting from a walks the same cycle from the other end, so the order is reversed.
    EXPECT_EQ("TypeError: second\n" + during + "KeyError: first\n", exception_report(a));
    // The marks that stop the walk must be cleared afterwards, or the next report would leave
    // these exceptions out.
    EXPECT_FALSE(na->marked || nb->marked);

    // Breaks the cycle, so the last part tests an explicit cause alone.
    na->context = KV_OBJ_NULL;
    // b still has a as its context too. With the cause set and the context suppressed, a must
    // appear once, under the wording for a direct cause.
    nb->cause = a;
    nb->suppress_context = true;  // what setting __cause__ does
    EXPECT_EQ(
        "KeyError: first\n"
        "\nThe above exception was the direct cause of the following exception:\n\n"
        "TypeError: second\n",
        exception_report(b));
}

TEST_F(ObjTest, ExceptionTracebackGrowsAndSurvivesCollection) {
    kv_obj_t e = make_exc(&kv_type_RuntimeError, KV_ERROR_TEXT("deep"));
    for (size_t line = 1; line <= 50; ++line) {
        kv_obj_exception_add_traceback(e, KV_QSTR_main, line, KV_QSTR_abs);
        // Collecting while the traceback is still growing checks that its array stays reachable
        // through the exception and is not reused.
        if (line % 10 == 0) {
            gc_collect();
        }
    }
    size_t n = 0;
    size_t *words = nullptr;
    kv_obj_exception_get_traceback(e, &n, &words);
    // Each entry takes three words, file, line and block, so 50 entries make 150.
    ASSERT_EQ(150u, n);
    for (size_t i = 0; i < 50; ++i) {
        EXPECT_EQ(KV_QSTR_main, words[3 * i]);
        EXPECT_EQ(i + 1, words[3 * i + 1]);
        EXPECT_EQ(KV_QSTR_abs, words[3 * i + 2]);
    }
}

TEST_F(ObjTest, ExceptionTreeAndMatching) {
    // Each pair is tried with the type itself and with an instance, since both can be matched. Two
    // rows have just BaseException above them in common with Exception, so a handler for Exception
    // must let ReloadException and KeyboardInterrupt pass.
    struct {
        const kv_obj_type_t *type, *base;
        bool match;
    } cases[] = {
        {&kv_type_KeyError, &kv_type_LookupError, true},
        {&kv_type_KeyError, &kv_type_Exception, true},
        {&kv_type_KeyError, &kv_type_IndexError, false},
        {&kv_type_BrokenPipeError, &kv_type_OSError, true},
        {&kv_type_TimeoutError, &kv_type_OSError, true},
        {&kv_type_IndentationError, &kv_type_SyntaxError, true},
        {&kv_type_FutureWarning, &kv_type_Warning, true},
        {&kv_type_UnicodeError, &kv_type_ValueError, true},
        {&kv_type_ReloadException, &kv_type_BaseException, true},
        {&kv_type_ReloadException, &kv_type_Exception, false},
        {&kv_type_KeyboardInterrupt, &kv_type_Exception, false},
        {&kv_type_NotImplementedError, &kv_type_RuntimeError, true},
    };
    for (auto &c : cases) {
        kv_obj_t t = KV_OBJ_FROM_PTR(c.type);
        EXPECT_TRUE(kv_obj_is_exception_type(t));
        EXPECT_EQ(c.match, kv_obj_exception_match(t, KV_OBJ_FROM_PTR(c.base))) << qstr_str(c.type->name);
        kv_obj_t e = kv_obj_new_exception(c.type);
        EXPECT_TRUE(kv_obj_is_exception_instance(e));
        EXPECT_EQ(c.match, kv_obj_exception_match(e, KV_OBJ_FROM_PTR(c.base))) << qstr_str(c.type->name);
    }
    // Being a type is not enough, and an exception type is not an instance of itself.
    EXPECT_FALSE(kv_obj_is_exception_type(KV_OBJ_FROM_PTR(&kv_type_int)));
    EXPECT_FALSE(kv_obj_is_exception_instance(I(3)));
    EXPECT_FALSE(kv_obj_is_exception_instance(kv_const_none));
    EXPECT_FALSE(kv_obj_is_exception_instance(KV_OBJ_FROM_PTR(&kv_type_ValueError)));
}

TEST_F(ObjTest, ExceptionTexts) {
    // The arrays are named because the table stores pointers to them, which must stay valid until
    // the loop has built the exceptions.
    kv_obj_t one_str[] = {KV_OBJ_NEW_QSTR(KV_QSTR_abs)};
    kv_obj_t errno_msg[] = {I(2), KV_OBJ_NEW_QSTR(KV_QSTR_abs)};
    kv_obj_t errno_only[] = {I(5)};
    kv_obj_t errno_named[] = {I(9)};
    kv_obj_t two_ints[] = {I(1), I(2)};
    // The text depends on the number of arguments: none gives an empty string, one prints alone
    // and several print as a tuple, while repr keeps the tuple form with its comma for one.
    // OSError explains its first argument as an error number: 5 has a message and 9 falls back to
    // its symbol. TimeoutError derives from OSError but prints its arguments plainly, so the
    // special text belongs to the exact type.
    struct {
        const kv_obj_type_t *type;
        size_t n;
        const kv_obj_t *args;
        kv_print_kind_t kind;
        const char *text;
    } cases[] = {
        {&kv_type_ValueError, 0, nullptr, PRINT_REPR, "ValueError()"},
        {&kv_type_ValueError, 0, nullptr, PRINT_STR, ""},
        {&kv_type_ValueError, 2, two_ints, PRINT_REPR, "ValueError(1, 2)"},
        {&kv_type_ValueError, 2, two_ints, PRINT_STR, "(1, 2)"},
        {&kv_type_KeyError, 1, one_str, PRINT_STR, "abs"},
        {&kv_type_KeyError, 1, one_str, PRINT_REPR, "KeyError('abs',)"},
        {&kv_type_KeyError, 1, one_str, PRINT_EXC, "KeyError: abs"},
        {&kv_type_OSError, 2, errno_msg, PRINT_STR, "[Errno 2] No such file/directory: abs"},
        {&kv_type_OSError, 1, errno_only, PRINT_EXC, "OSError: [Errno 5] Input/output error"},
        {&kv_type_OSError, 1, errno_named, PRINT_STR, "[Errno 9] EBADF"},
        {&kv_type_TimeoutError, 2, errno_msg, PRINT_STR, "(2, 'abs')"},
        {&kv_type_OSError, 2, two_ints, PRINT_STR, "[Errno 1] Operation not permitted: 2"},
    };
    for (auto &c : cases) {
        kv_obj_t e = kv_obj_new_exception_args(c.type, c.n, c.args);
        EXPECT_EQ(c.text, print_to_string(e, c.kind));
    }
    // The arguments after the format are read as C varargs, so the cast to qstr must give the
    // width that %q expects.
    kv_obj_t e =
        kv_obj_new_exception_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%d items of %q"), 12, (qstr)KV_QSTR_list);
    EXPECT_EQ("12 items of list", print_to_string(e, PRINT_STR));
    // A message longer than its format grows its buffer.
    std::string long_arg(300, 'z');
    e = kv_obj_new_exception_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("<%s>"), long_arg.c_str());
    EXPECT_EQ("<" + long_arg + ">", print_to_string(e, PRINT_STR));
}

TEST_F(ObjTest, ExceptionAttributes) {
    // Goes through the general attribute lookup, so a missing name raises as it would in Python
    // code.
    auto attr = [](kv_obj_t o, qstr a) { return kv_load_attr(o, a); };
    kv_obj_t args[] = {I(13), KV_OBJ_NEW_QSTR(KV_QSTR_abs), KV_OBJ_NEW_QSTR(KV_QSTR_all)};
    kv_obj_t os = kv_obj_new_exception_args(&kv_type_OSError, 3, args);
    // The attributes are views on the positional arguments: errno, strerror and filename are the
    // first three. filename2 has no argument behind it here and reads as None.
    EXPECT_EQ(I(13), attr(os, KV_QSTR_errno));
    EXPECT_EQ(KV_OBJ_NEW_QSTR(KV_QSTR_abs), attr(os, KV_QSTR_strerror));
    EXPECT_EQ(KV_OBJ_NEW_QSTR(KV_QSTR_all), attr(os, KV_QSTR_filename));
    EXPECT_EQ(kv_const_none, attr(os, KV_QSTR_filename2));
    // Passes just the first of the three arguments. strerror then has no text of its own and is
    // looked up from the number 13.
    kv_obj_t os5 = kv_obj_new_exception_args(&kv_type_OSError, 1, args);
    EXPECT_EQ("Permission denied", print_to_string(attr(os5, KV_QSTR_strerror), PRINT_STR));
    kv_obj_t bare = kv_obj_new_exception(&kv_type_OSError);
    // With no arguments at all, both attributes must give None instead of reading past the empty
    // tuple.
    EXPECT_EQ(kv_const_none, attr(bare, KV_QSTR_errno));
    EXPECT_EQ(kv_const_none, attr(bare, KV_QSTR_strerror));

    kv_obj_t stop = kv_obj_new_exception_args(&kv_type_StopIteration, 1, args);
    EXPECT_EQ(I(13), attr(stop, KV_QSTR_value));
    // value belongs to StopIteration, so the same name on an OSError is an AttributeError.
    EXPECT_EQ(&kv_type_AttributeError, kv_test::raised_type([&] { attr(os, KV_QSTR_value); }));

    kv_obj_t e = kv_obj_new_exception(&kv_type_ValueError);
    EXPECT_EQ(kv_const_none, attr(e, KV_QSTR___cause__));
    EXPECT_EQ(kv_const_false, attr(e, KV_QSTR___suppress_context__));
    EXPECT_EQ(kv_const_none, attr(e, KV_QSTR___traceback__));
    // Storing a cause also sets the suppress flag, so the report does not show the context as
    // well.
    kv_store_attr(e, KV_QSTR___cause__, stop);
    EXPECT_EQ(stop, attr(e, KV_QSTR___cause__));
    EXPECT_EQ(kv_const_true, attr(e, KV_QSTR___suppress_context__));
    // An arbitrary object is refused here, because the report later follows this link as an
    // exception.
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([&] { kv_store_attr(e, KV_QSTR___context__, I(1)); }));
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([&] { kv_store_attr(e, KV_QSTR___traceback__, I(1)); }));
    kv_obj_exception_add_traceback(e, KV_QSTR_main, 1, 0);
    kv_obj_t tb = attr(e, KV_QSTR___traceback__);
    EXPECT_EQ(&kv_type_traceback, kv_obj_get_type(tb));
    // rfind with start position 0 tests for a prefix; the rest is an address that changes from run
    // to run.
    EXPECT_EQ(0u, print_to_string(tb, PRINT_REPR).rfind("<traceback object at 0x", 0));
    // Storing None drops the recorded entries, so the attribute reads None again.
    kv_store_attr(e, KV_QSTR___traceback__, kv_const_none);
    EXPECT_EQ(kv_const_none, attr(e, KV_QSTR___traceback__));
}

TEST_F(ObjTest, ExceptionsWithoutHeap) {
    // With the heap locked, making an exception with a message degrades to
    // one without arguments instead of raising.
    gc_lock();
    kv_obj_t e = kv_obj_new_exception_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%d"), 5);
    gc_unlock();
    EXPECT_EQ(&kv_type_ValueError, kv_obj_get_type(e));
    // The type survives but the message is lost: with a working heap there would be one argument.
    EXPECT_EQ(0u, kv_obj_exception_get_native(e)->args->len);

    // Exhaust the heap, then exceptions still come, from the emergency
    // record. The blocks are chained through their first word so that they
    // stay alive without any allocation that could raise.
    void *chain = nullptr;
    // Falling sizes fill the heap completely: when no 256-byte block fits any more, the smaller
    // ones take up the gaps that remain.
    for (size_t size : {256u, 64u, 16u}) {
        for (void *p; (p = m_malloc_maybe(size)) != nullptr;) {
            *static_cast<void **>(p) = chain;
            // The new block becomes the head, so this one pointer keeps the whole chain reachable.
            chain = p;
        }
    }
    kv_obj_t m = kv_obj_new_exception_msg(&kv_type_MemoryError, KV_ERROR_TEXT("out"));
    EXPECT_EQ(&kv_type_MemoryError, kv_obj_get_type(m));
    // Comparing the address shows that the exception came from the preallocated record, not from a
    // lucky allocation.
    EXPECT_EQ(KV_OBJ_FROM_PTR(KV_STATE_VM(kv_emergency_exception_obj)), m);
    kv_obj_exception_add_traceback(m, KV_QSTR_main, 4, 0);  // dropped or kept, never raises
    kv_obj_t arg = I(1);
    // An exception with an argument must still arrive with the right type, even if there is no
    // room for its tuple.
    kv_obj_t v = kv_obj_new_exception_args(&kv_type_ValueError, 1, &arg);
    EXPECT_EQ(&kv_type_ValueError, kv_obj_get_type(v));
    // Using chain at the end keeps the pointer alive, so the blocks cannot be collected before the
    // checks above.
    EXPECT_NE(nullptr, chain);
}

TEST_F(ObjTest, Callable) {
    EXPECT_TRUE(kv_obj_is_callable(KV_OBJ_FROM_PTR(&kv_builtin_len_obj)));
    EXPECT_TRUE(kv_obj_is_callable(KV_OBJ_FROM_PTR(&kv_type_int)));  // types are called to make objects
    EXPECT_TRUE(kv_obj_is_callable(KV_OBJ_FROM_PTR(&kv_identity_obj)));
    EXPECT_FALSE(kv_obj_is_callable(I(1)));
    EXPECT_FALSE(kv_obj_is_callable(kv_const_none));
    // A string that names a builtin is still just a string.
    EXPECT_FALSE(kv_obj_is_callable(KV_OBJ_NEW_QSTR(KV_QSTR_len)));
    EXPECT_FALSE(kv_obj_is_callable(kv_obj_new_list(0, nullptr)));
    // Calls through the generic path as well, so the answer of kv_obj_is_callable is backed by a
    // real call that returns its argument.
    EXPECT_EQ(I(5), kv_call_function_1(KV_OBJ_FROM_PTR(&kv_identity_obj), I(5)));
}

}  // namespace
