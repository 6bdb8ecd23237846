// The settings reader's scanner and value parsers over text in memory: the
// lines that count, keys, quoted values with their escapes, bare values
// with comments, and the typed conversions.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "supervisor/settings.h"

namespace {

// Feeds strings to the settings scanner through its byte-source interface and checks the error,
// the text and the quoted flag that come back. A mem_t is the cursor behind mem_next, scan wires
// it to a fixed vstr and packs the outcome into a result_t, and the tests compare that with
// tables. The typed parsers are tested apart from the scanner, on plain value strings.
struct mem_t {
    const char *p;
    const char *end;
};

// Returns 0 once the text is used up and does not advance, so reading again at the end keeps
// giving 0.
uint8_t mem_next(void *ctx) {
    mem_t *m = static_cast<mem_t *>(ctx);
    return m->p < m->end ? (uint8_t)*m->p++ : 0;
}

struct result_t {
    settings_err_t err;
    std::string value;
    bool quoted;
};

// cap is the size the vstr is told, and must not exceed the 128 bytes of buf. A small cap lets a
// test see truncation while buf itself has room to spare.
result_t scan(const std::string &text, const char *key, size_t cap = 64) {
    mem_t m = {text.data(), text.data() + text.size()};
    settings_source_t src = {&m, mem_next};
    char buf[128];
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, cap, buf);
    result_t r;
    r.err = settings_scan_vstr(&src, key, &vstr, &r.quoted);
    // The length can exceed cap, so the copy is clamped to the bytes that were really stored.
    r.value.assign(buf, vstr.len < cap ? vstr.len : cap);
    if (vstr.len > cap) {
        r.value += "+";  // the length went on growing past the buffer
    }
    return r;
}

TEST(Settings, Lines) {
    // Rows run independently, each with a fresh source. The flag is expected to be true once an
    // opening quote was read, even if the value then fails, and false when the key is not found.
    struct {
        const char *text;
        const char *key;
        settings_err_t err;
        const char *value;
        bool quoted;
    } cases[] = {
        {"OSTREL_HEAP_START_SIZE = 65536\n", "OSTREL_HEAP_START_SIZE", SETTINGS_OK, "65536", false},
        {"A=1\nB = 2\n", "B", SETTINGS_OK, "2", false},
        {"  \tKEY\t=\t  7  \t\r\n", "KEY", SETTINGS_OK, "7", false},
        {"KEYX = 1\nKEY = 2\n", "KEY", SETTINGS_OK, "2", false},  // a longer key does not match
        {"KE = 1\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
        {"KEY\n= 1\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
        {"[table]\nKEY = 1\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},  // after a table header
        {"A = 1\n  [t]\nKEY = 1\n", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
        {"KEY = 1", "KEY", SETTINGS_OK, "1", false},  // no final line feed
        {"# comment\n\n\nKEY = v # note\n", "KEY", SETTINGS_OK, "v", false},
        {"KEY = \"a b\"  # note\n", "KEY", SETTINGS_OK, "a b", true},
        {"KEY = \"a\" x\n", "KEY", SETTINGS_ERR_BAD_VALUE, "a", true},
        {"KEY = \"a\\tb\"\n", "KEY", SETTINGS_OK, "a\tb", true},
        {"KEY = \"\\u00e9\"\n", "KEY", SETTINGS_OK, "\xc3\xa9", true},
        {"KEY = \"\\U0001F600\"\n", "KEY", SETTINGS_OK, "\xf0\x9f\x98\x80", true},
        {"KEY = \"\\U00110000\"\n", "KEY", SETTINGS_ERR_UNICODE, "", true},
        {"KEY = \"\\u00g9\"\n", "KEY", SETTINGS_ERR_BAD_VALUE, "", true},
        {"KEY = \"\\\"q\\\\\"\n", "KEY", SETTINGS_OK, "\"q\\", true},
        {"KEY = \"\\b\\f\\n\\r\\v\"\n", "KEY", SETTINGS_OK, "\b\f\n\r\v", true},
        {"KEY = \"open\n", "KEY", SETTINGS_ERR_BAD_VALUE, "open", true},
        {"KEY = \"open\\\n\"", "KEY", SETTINGS_ERR_BAD_VALUE, "open", true},
        {"KEY = \n", "KEY", SETTINGS_ERR_BAD_VALUE, "", false},
        {"KEY =", "KEY", SETTINGS_ERR_BAD_VALUE, "", false},
        {"", "KEY", SETTINGS_ERR_NOT_FOUND, "", false},
        {"KEY = \"\"\n", "KEY", SETTINGS_OK, "", true},
    };
    for (const auto &c : cases) {
        result_t r = scan(c.text, c.key);
        EXPECT_EQ(r.err, c.err) << c.text;
        // The text is compared only on success; after an error just the code and the quoted flag
        // count.
        if (r.err == SETTINGS_OK) {
            EXPECT_EQ(r.value, c.value) << c.text;
        }
        EXPECT_EQ(r.quoted, c.quoted) << c.text;
    }
}

TEST(Settings, FullBufferKeepsCounting) {
    // Ten characters into a capacity of 4 store "0123" and leave a length of 10. The scan still
    // reports success, so a caller must compare the length with the capacity to notice truncation.
    result_t r = scan("KEY = \"0123456789\"\n", "KEY", 4);
    EXPECT_EQ(r.err, SETTINGS_OK);
    EXPECT_EQ(r.value, "0123+");
}

TEST(Settings, TypedValues) {
    // The prefix picks the base: 0x10 is 16 and 010 is octal 8, which is why 08 fails. A trailing
    // space is accepted, but a fraction, an empty string or a number out of range is an error.
    struct {
        const char *text;
        settings_err_t err;
        kv_int_t value;
    } ints[] = {
        {"65536", SETTINGS_OK, 65536},
        {"0x10", SETTINGS_OK, 16},
        {"010", SETTINGS_OK, 8},
        {"-5", SETTINGS_OK, -5},
        {"+7", SETTINGS_OK, 7},
        {"12 ", SETTINGS_OK, 12},
        {"1.5", SETTINGS_ERR_BAD_VALUE, 0},
        {"", SETTINGS_ERR_BAD_VALUE, 0},
        {"x", SETTINGS_ERR_BAD_VALUE, 0},
        {"99999999999", SETTINGS_ERR_BAD_VALUE, 0},
        {"08", SETTINGS_ERR_BAD_VALUE, 0},
    };
    for (const auto &c : ints) {
        kv_int_t v = 0;
        EXPECT_EQ(settings_parse_int(c.text, &v), c.err) << c.text;
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Booleans match in full and by case, so neither a capital nor a trailing letter passes.
    bool b;
    EXPECT_EQ(settings_parse_bool("true", &b), SETTINGS_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(settings_parse_bool("false", &b), SETTINGS_OK);
    EXPECT_FALSE(b);
    EXPECT_EQ(settings_parse_bool("True", &b), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_parse_bool("truex", &b), SETTINGS_ERR_BAD_VALUE);
    kv_float_t f;
    EXPECT_EQ(settings_parse_float("1.5", &f), SETTINGS_OK);
    // Exact comparison works because 1.5 and -2000 have exact binary representations.
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(settings_parse_float("-2e3", &f), SETTINGS_OK);
    EXPECT_EQ(f, -2000.0f);
    EXPECT_EQ(settings_parse_float("-inf", &f), SETTINGS_OK);
    // Infinity times 0 is NaN, which differs from 0, while a finite number would give 0.
    EXPECT_TRUE(f < 0 && f * 0 != 0);
    EXPECT_EQ(settings_parse_float("+nan", &f), SETTINGS_OK);
    // NaN is the only value that is unequal to itself.
    EXPECT_TRUE(f != f);
    EXPECT_EQ(settings_parse_float("infx", &f), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_parse_float("1.5x", &f), SETTINGS_ERR_BAD_VALUE);
    EXPECT_EQ(settings_parse_float("", &f), SETTINGS_ERR_BAD_VALUE);
}

}  // namespace
