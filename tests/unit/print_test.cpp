// The string builder and the printing layer: growth, UTF-8 encoding,
// padded writes with digit-group patterns, kv_printf directives, integer
// objects and newline cooking.
#include <functional>
#include <string>
#include <vector>

#include "py/kvprint.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;
using PrintTest = InterpreterTest;

// A sink that records every write separately.
struct recorder_t {
    // One entry per call of the sink, so a test can check where the output was split as well as
    // what it says.
    std::vector<std::string> writes;
    std::string text() const {
        std::string s;
        for (auto &w : writes) {
            s += w;
        }
        return s;
    }
};

// The printer hands its first field back as data, so that field must point to a recorder_t. The
// bytes are copied by length, which keeps embedded NULs and lets the caller reuse its buffer at
// once.
void record_strn(void *data, const char *str, size_t len) {
    static_cast<recorder_t *>(data)->writes.emplace_back(str, len);
}

// Runs fn against a recorder that lives only for this call, so fn must not keep the printer. The
// value fn returns is compared with the number of bytes that reached the sink, which gives the
// callers that check for free; ret is optional and receives the same count.
std::string vprint(const std::function<int(const kv_print_t *)> &fn, int *ret = nullptr) {
    recorder_t rec;
    kv_print_t print = {&rec, record_strn};
    int n = fn(&print);
    if (ret != nullptr) {
        *ret = n;
    }
    EXPECT_EQ((int)rec.text().size(), n);
    return rec.text();
}

// The cast to byte comes before the shift because char may be signed: 0xc2 would otherwise be
// negative and index before the digit table. The bytes c2 80 come out as "c280".
std::string hex(const vstr_t &v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < v.len; ++i) {
        s += digits[(byte)v.buf[i] >> 4];
        s += digits[(byte)v.buf[i] & 15];
    }
    return s;
}

TEST_F(PrintTest, VstrGrowthRule) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_EQ(1u, v.alloc);  // 0 is taken as 1
    vstr_add_byte(&v, 'a');
    EXPECT_EQ(1u, v.alloc);
    vstr_add_byte(&v, 'b');
    EXPECT_EQ(24u, v.alloc);  // ((1 + 1) & ~7) + 24
    // Starts from length 2 in 24 bytes. Adding 22 fills the buffer exactly and must not grow it;
    // one more needs 25, and (25 & ~7) + 24 = 48. Adding 30 needs 55, giving 48 + 24 = 72, and
    // adding nothing changes nothing.
    struct {
        size_t extra, alloc;
    } steps[] = {{22, 24}, {1, 48}, {30, 72}, {0, 72}};
    for (auto &s : steps) {
        size_t len = v.len;
        vstr_add_len(&v, s.extra);
        EXPECT_EQ(len + s.extra, v.len);
        EXPECT_EQ(s.alloc, v.alloc) << "after adding " << s.extra;
    }
    // Growth over-allocates 17 to 24 bytes beyond need.
    for (size_t need = 81; need < 200; ++need) {
        // Rounding down to 8 and adding 24 leaves a margin that depends on the remainder: 87 gets
        // 80 + 24 = 104, 17 spare, while 88 gets 112, 24 spare. The range runs through all eight
        // remainders many times.
        vstr_t w;
        vstr_init(&w, 1);
        vstr_add_len(&w, need);
        EXPECT_GE(w.alloc - need, 17u);
        EXPECT_LE(w.alloc - need, 24u);
        EXPECT_EQ(0u, w.alloc % 8);
    }
}

TEST_F(PrintTest, VstrEditing) {
    vstr_t v;
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    ASSERT_EQ(4u, v.alloc);
    // The terminator needs a byte of its own but is not counted in len. The usual growth rule
    // would have given 24 bytes here, so termination takes a separate, exact path.
    char *s = vstr_null_terminated_str(&v);
    EXPECT_EQ(5u, v.alloc);  // exactly one byte more
    EXPECT_STREQ("abcd", s);
    EXPECT_EQ(4u, v.len);

    // The contents go from "abcd" to "Xabcd", then "XabcdZ", then "XaAbcdZ", since 0x141 is cut to
    // 0x41, which is 'A'.
    vstr_ins_byte(&v, 0, 'X');
    vstr_ins_byte(&v, 99, 'Z');   // past the end appends
    vstr_ins_char(&v, 2, 0x141);  // low byte only
    // The literal is split because b, c and d are hex digits and would otherwise be read as part
    // of the \x41 escape.
    EXPECT_EQ(std::string("Xa\x41"
                          "bcdZ"),
              std::string(v.buf, v.len));
    // Cuts are clamped to the contents: a start past the end removes nothing, and a count that
    // runs over the end removes just the rest.
    vstr_cut_out_bytes(&v, 1, 2);
    EXPECT_EQ("XbcdZ", std::string(v.buf, v.len));
    vstr_cut_out_bytes(&v, 9, 2);
    EXPECT_EQ("XbcdZ", std::string(v.buf, v.len));
    vstr_cut_out_bytes(&v, 3, 50);
    EXPECT_EQ("Xbc", std::string(v.buf, v.len));
    vstr_cut_head_bytes(&v, 1);
    EXPECT_EQ("bc", std::string(v.buf, v.len));
    // Asking for 5 bytes when 2 are left empties the string; the length must not wrap below zero.
    vstr_cut_tail_bytes(&v, 5);
    EXPECT_EQ(0u, v.len);
    vstr_clear(&v);
    EXPECT_EQ(nullptr, v.buf);
    vstr_free(nullptr);
}

TEST_F(PrintTest, FixedBufferOverflowRaisesAndKeepsContents) {
    char buf[4];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    vstr_add_str(&v, "abc");
    // Three of four bytes are used and two more would need five. The error has to come before any
    // byte is copied or len changes, and the buffer must not move to the heap.
    EXPECT_EQ(&kv_type_RuntimeError, kv_test::raised_type([&] { vstr_add_str(&v, "de"); }));
    EXPECT_EQ("abc", std::string(v.buf, v.len));
    EXPECT_EQ(buf, v.buf);
    // Extending enlarges the allocation itself, so it fails on a fixed buffer even though one byte
    // is still unused.
    EXPECT_EQ(&kv_type_RuntimeError, kv_test::raised_type([&] { vstr_extend(&v, 1); }));
    // Adding even one byte to SIZE_MAX wraps to 0, so the request must end in an error and not in
    // a tiny buffer.
    EXPECT_EQ(&kv_type_MemoryError, kv_test::raised_type([] {
        vstr_t big;
        vstr_init_len(&big, SIZE_MAX);
    }));
}

TEST_F(PrintTest, Utf8Encoding) {
    // The values sit on both sides of each change in length: 0x7f/0x80, 0x7ff/0x800 and
    // 0xffff/0x10000. For 0x7ff the bits split into 11111 and 111111, giving 0xc0 | 0x1f = df and
    // 0x80 | 0x3f = bf. The surrogate 0xd800 is encoded like any other three-byte value, not
    // rejected.
    struct {
        unichar c;
        const char *hex;
    } cases[] = {{0x41, "41"},       {0x7f, "7f"},          {0x80, "c280"},
                 {0x7ff, "dfbf"},    {0x800, "e0a080"},     {0xd800, "eda080"},
                 {0xffff, "efbfbf"}, {0x10000, "f0908080"}, {0x10ffff, "f48fbfbf"}};
    for (auto &c : cases) {
        vstr_t v;
        // With room for a single byte, the longer encodings have to grow the buffer while they are
        // being added.
        vstr_init(&v, 1);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(c.hex, hex(v)) << std::hex << c.c;
        // The pointer is taken from the terminating call because that call may reallocate the
        // buffer. The length still excludes the NUL, so p + v.len is where the next character
        // would start.
        const byte *p = reinterpret_cast<const byte *>(vstr_null_terminated_str(&v));
        EXPECT_EQ(c.c, utf8_get_char(p));
        EXPECT_EQ(p + v.len, utf8_next_char(p));
        EXPECT_EQ(1u, utf8_charlen(p, v.len));
    }
}

TEST(PrintStrn, PaddingAndSeparators) {
    auto pad = [](const char *s, int flags, char fill, int width) {
        return vprint([&](const kv_print_t *p) { return kv_print_strn(p, s, strlen(s), flags, fill, width); });
    };
    // The separator character travels in the upper bits of the flags, so it can be combined with
    // the adjustment flags in one int.
    constexpr int COMMA = ',' << PRINT_SEP_SHIFT;
    constexpr int UNDERSCORE = '_' << PRINT_SEP_SHIFT;
    // Centring 2 characters in 5 puts the odd space on the right, and a fill of 0 means a space.
    // With a separator, zero padding continues the digit groups, by three for a comma and four for
    // an underscore. The result never starts with a separator: width 8 would give ",001,234", so
    // one more zero is written and the output is 9 wide. Space padding ignores the separator.
    struct {
        const char *s;
        int flags;
        char fill;
        int width;
        const char *out;
    } cases[] = {
        {"ab", PRINT_CENTER_ADJUST, ' ', 5, " ab  "},
        {"ab", PRINT_CENTER_ADJUST, '*', 6, "**ab**"},
        {"ab", 0, 0, 4, "  ab"},
        {"ab", PRINT_LEFT_ADJUST, ' ', 4, "ab  "},
        {"ab", 0, '0', 5, "000ab"},
        {"ab", 0, '#', 3, "#ab"},
        {"abc", 0, ' ', 2, "abc"},
        {"", 0, ' ', 3, "   "},
        {"1,234", COMMA, '0', 10, "00,001,234"},
        {"1,234", COMMA, '0', 8, "0,001,234"},
        {"1,234", COMMA, '0', 6, "01,234"},
        {"1_2345", UNDERSCORE, '0', 10, "0_0001_2345"},
        {"1_2345", UNDERSCORE, '0', 8, "001_2345"},
        {"12", UNDERSCORE, ' ', 5, "   12"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.out, pad(c.s, c.flags, c.fill, c.width)) << c.s << " width " << c.width;
    }
}

TEST(PrintStrn, PaddingIsWrittenInChunks) {
    recorder_t rec;
    kv_print_t print = {&rec, record_strn};
    // The 40 columns of padding are written as 16 + 16 + 8, followed by the text in a call of its
    // own.
    EXPECT_EQ(41, kv_print_strn(&print, "x", 1, 0, ' ', 41));
    ASSERT_EQ(4u, rec.writes.size());
    EXPECT_EQ(16u, rec.writes[0].size());
    EXPECT_EQ(16u, rec.writes[1].size());
    EXPECT_EQ(8u, rec.writes[2].size());
    EXPECT_EQ("x", rec.writes[3]);
    rec.writes.clear();
    kv_print_strn(&print, "", 0, 0, ' ', 0);
    kv_print_str(&print, "");
    EXPECT_TRUE(rec.writes.empty());  // nothing to write, no calls
}

TEST_F(PrintTest, PrintfDirectives) {
    // The arguments pass through a C variadic call, which does not convert them to the type the
    // directive reads. That is why null pointers and qstr constants below are cast explicitly.
    auto pf = [](auto... args) { return vprint([&](const kv_print_t *p) { return kv_printf(p, args...); }); };
    EXPECT_EQ("abc", pf("%.3s", "abcdef"));
    // Precision applies first and cuts the text to "a"; width then pads what is left.
    EXPECT_EQ("    a", pf("%5.1s", "abcdef"));
    EXPECT_EQ("ab   |", pf("%-5s|", "ab"));
    EXPECT_EQ("(null)", pf("%s", (const char *)nullptr));
    // Precision also limits the "(null)" replacement, so 0 leaves nothing of it.
    EXPECT_EQ("", pf("%.0s", (const char *)nullptr));
    EXPECT_EQ("", pf("%.0s", "abc"));
    EXPECT_EQ("ab", pf("%.*s", 2, "abcdef"));
    EXPECT_EQ("", pf("%.*s", -3, "abcdef"));  // a negative precision is 0
    EXPECT_EQ("000000ff", pf("%08x", 255));
    EXPECT_EQ("FF", pf("%X", 255));
    EXPECT_EQ("4294967295", pf("%u", -1));
    EXPECT_EQ("+0", pf("%+d", 0));
    EXPECT_EQ(" 5", pf("% d", 5));
    // The zeros go between sign and digits, and the sign counts towards the width of 5.
    EXPECT_EQ("-0042", pf("%05d", -42));
    // Unlike in standard C, left adjustment does not cancel the zero fill, so the zeros end up
    // after the number.
    EXPECT_EQ("42000", pf("%-05d", 42));
    EXPECT_EQ("  -42", pf("%5d", -42));
    // The magnitude 2147483648 does not fit a signed 32-bit integer, so a plain negation before
    // printing would overflow.
    EXPECT_EQ("-2147483648", pf("%d", INT32_MIN));
    EXPECT_EQ("0", pf("%x", 0));
    EXPECT_EQ("123", pf("%ld", 123L));
    EXPECT_EQ("0x1234", pf("%p", (void *)0x1234));
    // The capital letter changes the digits but not the prefix, which stays "0x".
    EXPECT_EQ("0xABCD", pf("%P", (void *)0xabcd));
    EXPECT_EQ("true|false", pf("%b|%b", 7, 0));
    EXPECT_EQ("  x", pf("%3c", 'x'));
    EXPECT_EQ("100%", pf("%d%%", 100));
    EXPECT_EQ("print", pf("%q", (qstr)KV_QSTR_print));
    EXPECT_EQ("pr", pf("%.2q", (qstr)KV_QSTR_print));
    EXPECT_EQ("oops!", pf("%S!", KV_ERROR_TEXT("oops")));
    EXPECT_EQ("oo", pf("%.2S", KV_ERROR_TEXT("oops")));
    EXPECT_EQ("tail", pf("tail%"));  // a format ending inside a directive ends the output
    EXPECT_EQ("a", pf("a%-05"));
}

TEST_F(PrintTest, PrintfRunsAreSingleWrites) {
    recorder_t rec;
    kv_print_t print = {&rec, record_strn};
    // Printing the text one character at a time would give the same string, so the list of writes
    // is what proves that each literal run is sent whole.
    kv_printf(&print, "hello %d world", 7);
    ASSERT_EQ(3u, rec.writes.size());
    EXPECT_EQ("hello ", rec.writes[0]);
    EXPECT_EQ("7", rec.writes[1]);
    EXPECT_EQ(" world", rec.writes[2]);
}

TEST_F(PrintTest, IntegerObjects) {
    // A prec of -1 means no precision, and base_char sets the case of both the letters among the
    // digits and the prefix.
    auto pi = [](kv_obj_t x, int base, int base_char, int flags, char fill, int width, int prec) {
        return vprint(
            [&](const kv_print_t *p) { return kv_print_kv_int(p, x, base, base_char, flags, fill, width, prec); });
    };
    kv_obj_t n255 = KV_OBJ_NEW_SMALL_INT(255);
    kv_obj_t m42 = KV_OBJ_NEW_SMALL_INT(-42);
    // PRINT_PAD_AFTER_SIGN puts the zeros behind both sign and prefix: -42 in hex at width 8 is
    // "-0x0002a". Precision counts digits alone, so 5 turns -42 into "-00042", and the width of 8
    // then adds two spaces. In the last row grouping makes the result 9 wide, as in the string
    // padding test.
    struct {
        kv_obj_t x;
        int base, base_char, flags;
        char fill;
        int width, prec;
        const char *out;
    } cases[] = {
        {n255, 10, 'a', 0, ' ', 0, -1, "255"},
        {n255, 16, 'a', PRINT_SHOW_PREFIX, ' ', 0, -1, "0xff"},
        {n255, 16, 'A', PRINT_SHOW_PREFIX, ' ', 0, -1, "0XFF"},
        {n255, 2, 'a', PRINT_SHOW_PREFIX, ' ', 0, -1, "0b11111111"},
        {n255, 8, 'a', PRINT_SHOW_PREFIX | PRINT_OCTAL_LETTER, ' ', 0, -1, "0o377"},
        {n255, 8, 'a', PRINT_SHOW_PREFIX, ' ', 0, -1, "0377"},
        {n255, 10, 'a', PRINT_SHOW_SIGN, ' ', 6, -1, "  +255"},
        {n255, 10, 'a', PRINT_SPACE_SIGN, ' ', 0, -1, " 255"},
        {m42, 10, 'a', 0, ' ', 6, -1, "   -42"},
        {m42, 10, 'a', PRINT_PAD_AFTER_SIGN, '0', 6, -1, "-00042"},
        {m42, 16, 'a', PRINT_PAD_AFTER_SIGN | PRINT_SHOW_PREFIX, '0', 8, -1, "-0x0002a"},
        {m42, 10, 'a', 0, ' ', 8, 5, "  -00042"},
        {m42, 10, 'a', PRINT_LEFT_ADJUST, ' ', 8, 5, "-00042  "},
        {kv_const_true, 10, 'a', 0, ' ', 0, -1, "1"},
        {KV_OBJ_NEW_SMALL_INT(1234567), 10, 'a', ',' << PRINT_SEP_SHIFT, ' ', 0, -1, "1,234,567"},
        {KV_OBJ_NEW_SMALL_INT(1234), 10, 'a', (',' << PRINT_SEP_SHIFT) | PRINT_PAD_AFTER_SIGN, '0', 8, -1, "0,001,234"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.out, pi(c.x, c.base, c.base_char, c.flags, c.fill, c.width, c.prec)) << c.out;
    }
}

TEST(NewlineCooking, RunSplitting) {
    // Static storage lets tx reach the list without a capture, and a lambda without captures can
    // convert to a plain function pointer. The list outlives each case, so the loop has to clear
    // it.
    static std::vector<std::string> writes;
    auto tx = [](const char *s, size_t n) { writes.emplace_back(s, n); };
    // A newline with no carriage return before it ends the current run, gets "\r" in a write of
    // its own, and then opens the next run. An existing "\r\n" passes through unsplit. In
    // "x\r\n\ny" the second newline follows a newline, so it still gets its own "\r".
    struct {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {std::string("a\nb\r\nc"), {"a", "\r", "\nb\r\nc"}},
        {"\n", {"\r", "\n"}},
        {"\n\n", {"\r", "\n", "\r", "\n"}},
        {"abc", {"abc"}},
        {"\r\n", {"\r\n"}},
        {"x\r\n\ny", {"x\r\n", "\r", "\ny"}},
        {"", {}},
    };
    for (auto &c : cases) {
        writes.clear();
        kv_stdout_cook_runs(c.in.data(), c.in.size(), tx);
        EXPECT_EQ(c.out, writes);
    }
}

TEST(CharClasses, AsciiOnly) {
    EXPECT_TRUE(unichar_isspace('\t') && unichar_isspace('\r') && unichar_isspace(' ') && unichar_isspace('\v'));
    // 0xa0 and 0x2028 are spaces in Unicode, but the classes stop at ASCII.
    EXPECT_FALSE(unichar_isspace(0xa0) || unichar_isspace(0x2028) || unichar_isspace('x'));
    // A digit counts because the test is for characters inside an identifier, not for its first
    // one.
    EXPECT_TRUE(unichar_isident('_') && unichar_isident('z') && unichar_isident('9'));
    EXPECT_FALSE(unichar_isident('-') || unichar_isident(0xe9));
    EXPECT_TRUE(unichar_isxdigit('F') && unichar_isxdigit('a') && !unichar_isxdigit('g'));
    EXPECT_EQ(15, unichar_xdigit_value('f'));
    EXPECT_EQ(10, unichar_xdigit_value('A'));
    EXPECT_EQ(7, unichar_xdigit_value('7'));
    EXPECT_EQ((unichar)'q', unichar_tolower('Q'));
    EXPECT_EQ((unichar)'Q', unichar_toupper('q'));
    // Characters beyond ASCII come back unchanged from case conversion.
    EXPECT_EQ((unichar)0xe9, unichar_toupper(0xe9));
    EXPECT_FALSE(unichar_isalpha(0xc9));
}

}  // namespace
