// Float text: repr reads back to the stored value for floats across the
// whole range; fixed, exponent and general styles with precisions; and the
// print flags of kv_print_float.
//
// Expected texts are for single precision and differ from CPython's where
// a double would show more digits (at most 9 digits come from the value)
// and where CPython rounds an exact half to even (here it rounds up).
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "py/kvprint.h"
#include "py/parsenum.h"
#include "tests/unit/test_support.h"

namespace {

float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

std::string fmt(float f, char style, int prec, char sign = 0) {
    char buf[33];
    int n = kv_format_float(f, buf, sizeof(buf), style, prec, sign);
    EXPECT_EQ((size_t)n, strlen(buf));
    return std::string(buf, n);
}

// The value as the object word keeps it: rounded to the nearest value whose
// two lowest mantissa bits are zero.
float as_word_value(uint32_t b) {
    return from_bits(kv_float_word_bits(b));
}

TEST(FormatFloat, ReprReadsBackAcrossTheRange) {
    std::mt19937 rng(1);
    size_t longest = 0;
    for (int i = 0; i < 200000; ++i) {
        uint32_t b = rng();
        if ((b & 0x7f800000) == 0x7f800000) {
            continue;  // inf and nan are tested by name
        }
        float f = as_word_value(b);
        std::string t = fmt(f, 'g', 99);
        const char *s = t.c_str();
        bool neg = *s == '-';
        float back;
        const char *end = kv_parse_float_internal(s + neg, s + t.size(), &back);
        ASSERT_EQ(end, s + t.size()) << t;
        if (neg) {
            back = -back;
        }
        ASSERT_EQ(kv_float_word_bits(bits_of(back)), bits_of(f)) << std::hex << b << " -> " << t;
        size_t digits = 0;
        for (char c : t) {
            if (c == 'e') {
                break;
            }
            digits += c >= '0' && c <= '9';
        }
        longest = std::max(longest, digits);
    }
    // Integral values up to 1e16 are written in full; otherwise at most 9
    // significant digits.
    EXPECT_LE(longest, 17u);
}

TEST(FormatFloat, ReprIsShort) {
    struct {
        float f;
        const char *text;
    } cases[] = {
        {0.1f, "0.1"},     {1.0f, "1"},       {0.0f, "0"},      {-0.0f, "-0"},
        {2.5f, "2.5"},     {100.0f, "100"},   {1e16f, "1e+16"}, {1e15f, "1000000000000000"},
        {1e-5f, "1e-05"},  {1e-4f, "0.0001"}, {0.3f, "0.3"},    {1e38f, "1e+38"},
        {1e-10f, "1e-10"}, {-2.5f, "-2.5"},   {7.0f, "7"},      {123.456f, "123.456"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmt(as_word_value(bits_of(c.f)), 'g', 99), c.text) << c.f;
    }
    // pi as stored in the word, one step above the single-precision pi.
    EXPECT_EQ(fmt(as_word_value(bits_of(3.14159265f)), 'g', 99), "3.141593");
}

TEST(FormatFloat, StylesAndPrecisions) {
    struct {
        float f;
        char style;
        int prec;
        const char *text;
    } cases[] = {
        {1234.5f, 'f', 6, "1234.500000"},
        {1234.5f, 'e', 6, "1.234500e+03"},
        {1234.5f, 'g', 6, "1234.5"},
        {1234.5f, 'g', -1, "1234.5"},
        {1e-4f, 'g', 6, "0.0001"},
        {1e-5f, 'g', 6, "1e-05"},
        {1e6f, 'g', 6, "1e+06"},
        {123456.0f, 'g', 6, "123456"},
        {2.675f, 'f', 2, "2.67"},
        {0.5f, 'f', 0, "1"},  // half rounds up (CPython: 0)
        {1.5f, 'f', 0, "2"},
        {12345.0f, 'e', 0, "1e+04"},
        {0.000123f, 'E', 3, "1.230E-04"},
        {1e-10f, 'G', 2, "1E-10"},
        {-0.0f, 'f', 3, "-0.000"},
        {9.999f, 'e', 2, "1.00e+01"},  // rounding carries into the exponent
        {9.96f, 'f', 1, "10.0"},       // and into a new integer digit
        {99.95f, 'g', 3, "99.9"},      // 99.95f is just below the half
        {0.004f, 'f', 2, "0.00"},
        {0.006f, 'f', 2, "0.01"},
        {3.0f, 'g', -1, "3"},
        {0.0f, 'e', -1, "0.000000e+00"},
        {0.0f, 'f', 2, "0.00"},
        {7.5f, 'g', 0, "8"},
        {0.1f, 'f', 12, "0.100000001000"},  // digits past the 9th are zeros
        {1.0f / 3, 'e', 8, "3.33333343e-01"},
        {1e30f, 'f', 1, "1e+30"},  // does not fit: general style
        {1e30f, 'e', 3, "1.000e+30"},
        {1.5e-40f, 'e', 2, "1.50e-40"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmt(c.f, c.style, c.prec), c.text) << c.f << " " << c.style << " " << c.prec;
    }
}

TEST(FormatFloat, SpecialValuesAndSigns) {
    EXPECT_EQ(fmt(INFINITY, 'g', 99), "inf");
    EXPECT_EQ(fmt(-INFINITY, 'f', 2), "-inf");
    EXPECT_EQ(fmt(INFINITY, 'F', 2), "INF");
    EXPECT_EQ(fmt(NAN, 'e', 2), "nan");
    EXPECT_EQ(fmt(-NAN, 'G', 2), "NAN");  // a NaN never gets a minus
    EXPECT_EQ(fmt(2.0f, 'f', 1, '+'), "+2.0");
    EXPECT_EQ(fmt(2.0f, 'f', 1, ' '), " 2.0");
    EXPECT_EQ(fmt(-2.0f, 'f', 1, '+'), "-2.0");
    EXPECT_EQ(fmt(INFINITY, 'f', 1, '+'), "+inf");
}

TEST(FormatFloat, SmallBufferFallsBackToGeneralStyle) {
    char buf[19];
    int n = kv_format_float(123456789.0f, buf, sizeof(buf), 'f', 10, 0);
    EXPECT_EQ((size_t)n, strlen(buf));
    EXPECT_LT((size_t)n, sizeof(buf));
    EXPECT_STREQ(buf, "123456792");
}

class PrintFloatTest : public kv_test::InterpreterTest {
   protected:
    std::string print(float f, char style, int flags, char fill, int width, int prec) {
        vstr_t vstr;
        kv_print_t p;
        vstr_init_print(&vstr, 16, &p);
        int n = kv_print_float(&p, f, style, flags, fill, width, prec);
        std::string s(vstr.buf, vstr.len);
        EXPECT_EQ((size_t)n, s.size());
        vstr_clear(&vstr);
        return s;
    }
};

TEST_F(PrintFloatTest, FlagsFillAndWidth) {
    EXPECT_EQ(print(1.0f, 'g', PRINT_ADD_DOT_ZERO, 0, -1, 99), "1.0");
    EXPECT_EQ(print(1e16f, 'g', PRINT_ADD_DOT_ZERO, 0, -1, 99), "1e+16");
    EXPECT_EQ(print(INFINITY, 'g', PRINT_ADD_DOT_ZERO, 0, -1, 99), "inf");
    EXPECT_EQ(print(NAN, 'g', PRINT_ADD_DOT_ZERO, 0, -1, 99), "nan");
    EXPECT_EQ(print(0.25f, 'f', PRINT_ADD_PERCENT, ' ', 0, 1), "0.3%");  // half up
    EXPECT_EQ(print(-1.5f, 'f', PRINT_PAD_AFTER_SIGN, '0', 8, 2), "-0001.50");
    EXPECT_EQ(print(1.5f, 'f', PRINT_PAD_AFTER_SIGN | PRINT_SHOW_SIGN, '0', 8, 2), "+0001.50");
    EXPECT_EQ(print(1.5f, 'f', 0, ' ', 8, 2), "    1.50");
    EXPECT_EQ(print(1.5f, 'f', PRINT_LEFT_ADJUST, '*', 8, 2), "1.50****");
    EXPECT_EQ(print(1.5f, 'e', PRINT_SPACE_SIGN, ' ', 0, 1), " 1.5e+00");
}

}  // namespace
