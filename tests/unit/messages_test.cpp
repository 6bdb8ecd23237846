// The compressed messages: the generated code tables, decompression of
// messages that use dictionary words and interned strings, cutting, and the
// ways the firmware prints and raises them.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "py/kvprint.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;
using MessagesTest = InterpreterTest;

struct message_case_t {
    kv_rom_error_text_t msg;
    const char *text;
};

std::string vstr_text(vstr_t *v) {
    std::string s(v->buf, v->len);
    vstr_clear(v);
    return s;
}

std::string pf(const char *fmt, ...) {
    vstr_t v;
    kv_print_t print;
    vstr_init_print(&v, 16, &print);
    va_list ap;
    va_start(ap, fmt);
    kv_vprintf(&print, fmt, ap);
    va_end(ap);
    return vstr_text(&v);
}

std::string cpf(kv_rom_error_text_t fmt, ...) {
    vstr_t v;
    kv_print_t print;
    vstr_init_print(&v, 16, &print);
    va_list ap;
    va_start(ap, fmt);
    kv_vcprintf(&print, fmt, ap);
    va_end(ap);
    return vstr_text(&v);
}

std::string printed_exc(kv_obj_t e) {
    vstr_t v;
    kv_print_t print;
    vstr_init_print(&v, 16, &print);
    kv_obj_print_helper(&print, e, PRINT_EXC);
    return vstr_text(&v);
}

// The handle and the text it must give back, from one literal.
#define MESSAGE_CASE(s) \
    { KV_ERROR_TEXT(s), s }

// Messages of the firmware (so coded with the firmware's tables) of every
// shape: long and short, with formats, quotes, newlines, words the
// dictionary holds and interned strings named by number.
const message_case_t cases[] = {
    MESSAGE_CASE(""),
    MESSAGE_CASE("Traceback (most recent call last):\n"),
    MESSAGE_CASE("During handling of the above exception, another exception occurred:"),
    MESSAGE_CASE("%q indices must be integers, not %s"),
    MESSAGE_CASE("'%s' object is not an iterator"),
    MESSAGE_CASE("\nCode stopped by auto-reload. Reloading soon.\n"),
    MESSAGE_CASE("\nPlus any modules on the filesystem\n"),
    MESSAGE_CASE("[truncated due to length]"),
    MESSAGE_CASE("division by zero"),
    MESSAGE_CASE("oops"),
};

TEST_F(MessagesTest, CodeTablesAreACompleteCanonicalCode) {
    // Kraft's sum of a complete prefix code is exactly 1: no bit pattern
    // decodes to nothing and none is ambiguous.
    double kraft = 0;
    size_t symbols = 0;
    for (size_t k = 0; k < sizeof(kv_msg_lengths); ++k) {
        kraft += kv_msg_lengths[k] / double(2ull << k);
        symbols += kv_msg_lengths[k];
    }
    EXPECT_DOUBLE_EQ(1.0, kraft);
    EXPECT_EQ(sizeof(kv_msg_values), symbols);
    bool seen[256] = {};
    for (uint8_t v : kv_msg_values) {
        EXPECT_FALSE(seen[v]) << int(v);
        seen[v] = true;
        EXPECT_NE(0, v);  // 0 ends no text: never a symbol
    }
    size_t words = 0;
    size_t bytes = 0;
    for (size_t g = 0; g < sizeof(kv_msg_wlencount); ++g) {
        words += kv_msg_wlencount[g];
        bytes += kv_msg_wlencount[g] * (g + 2);
    }
    EXPECT_EQ(kv_msg_word_count, words);
    EXPECT_LE(bytes, sizeof(kv_msg_words));
    EXPECT_LE(128u + kv_msg_word_count, 256u);
}

TEST_F(MessagesTest, DecompressGivesTheTextBack) {
    for (const message_case_t &c : cases) {
        size_t n = strlen(c.text);
        ASSERT_EQ(n + 1, decompress_length(c.msg)) << c.text;
        std::string buf(n + 1, '\x55');
        EXPECT_EQ(buf.data(), decompress(c.msg, buf.data()));
        EXPECT_EQ(std::string(c.text, n + 1), buf) << c.text;  // NUL included, nothing past it
        EXPECT_EQ(c.text, pf("%S", c.msg));
    }
}

TEST_F(MessagesTest, CutToTheBuffer) {
    kv_rom_error_text_t msg = KV_ERROR_TEXT("Traceback (most recent call last):\n");
    const std::string text = "Traceback (most recent call last):\n";
    for (size_t size = 1; size <= text.size() + 3; ++size) {
        std::string buf(size + 1, '\x55');
        size_t n = kv_decompress_cut(msg, buf.data(), size);
        size_t want = std::min(size - 1, text.size());
        EXPECT_EQ(want, n);
        EXPECT_EQ(text.substr(0, want), std::string(buf.data()));
        EXPECT_EQ('\x55', buf[size]) << size;  // never past the buffer
    }
    char one[1];
    EXPECT_EQ(0u, kv_decompress_cut(kv_rom_error_text_t{nullptr}, one, 1));
    EXPECT_EQ('\0', one[0]);
    EXPECT_EQ(1u, decompress_length(kv_rom_error_text_t{nullptr}));
}

TEST_F(MessagesTest, PrintedAndRaised) {
    EXPECT_EQ("<[trun>", pf("<%.5S>", KV_ERROR_TEXT("[truncated due to length]")));
    EXPECT_EQ("  oops|", pf("%6S|", KV_ERROR_TEXT("oops")));
    EXPECT_EQ("list indices must be integers, not str",
              cpf(KV_ERROR_TEXT("%q indices must be integers, not %s"), (qstr)KV_QSTR_list, "str"));
    kv_obj_t e = kv_obj_new_exception_msg(&kv_type_ZeroDivisionError, KV_ERROR_TEXT("division by zero"));
    EXPECT_EQ("ZeroDivisionError: division by zero", printed_exc(e));
    e = kv_obj_new_exception_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("'%s' object is not an iterator"), "int");
    EXPECT_EQ("'int' object is not an iterator", kv_test::exception_text(e));
}

}  // namespace
