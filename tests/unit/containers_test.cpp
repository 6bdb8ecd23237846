// Native pieces of the str, bytes and container types that Python code
// cannot reach directly: JSON printing through a sink with separators,
// interning of new strings, builder take-over, UTF-8 validation and index
// conversion, and the shared sequence routines.
#include <string>

#include "py/kvprint.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;
using ContainersTest = InterpreterTest;

// The sink for both print helpers below. data is the std::string that collects the output, and
// appending by explicit length keeps pieces that contain a NUL or have no terminator.
void rec_strn(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// The separators travel in the extended print struct, and the printer is handed only its base
// member. JSON output therefore goes through this helper and not through print_kind, whose plain
// kv_print_t has no separators to read.
std::string print_json(kv_obj_t o, const char *item_sep, const char *key_sep) {
    std::string out;
    kv_print_ext_t ext = {{&out, rec_strn}, item_sep, key_sep};
    kv_obj_print_helper(&ext.base, o, PRINT_JSON);
    return out;
}

std::string print_kind(kv_obj_t o, kv_print_kind_t kind) {
    std::string out;
    kv_print_t print = {&out, rec_strn};
    kv_obj_print_helper(&print, o, kind);
    return out;
}

// Length comes from strlen, so the text ends at its first NUL. Tests that need an exact byte count
// call kv_obj_new_str directly.
kv_obj_t str(const char *s) {
    return kv_obj_new_str(s, strlen(s));
}

TEST_F(ContainersTest, JsonUsesTheSinkSeparators) {
    kv_obj_t items[3] = {KV_OBJ_NEW_SMALL_INT(1), str("a\"b\n"), kv_const_none};
    kv_obj_t list = kv_obj_new_list(3, items);
    EXPECT_EQ(print_json(list, ", ", ": "), "[1, \"a\\\"b\\n\", null]");
    EXPECT_EQ(print_json(list, ",", ":"), "[1,\"a\\\"b\\n\",null]");
    // The tuple takes just the first two items, so None is left out. The unusual ";" shows that
    // the separator is copied from the sink, not fixed in the printer.
    kv_obj_t tuple = kv_obj_new_tuple(2, items);
    EXPECT_EQ(print_json(tuple, ";", ":"), "[1;\"a\\\"b\\n\"]");
    kv_obj_t one = kv_obj_new_tuple(1, items);
    EXPECT_EQ(print_json(one, ",", ":"), "[1]");  // no trailing comma in JSON
}

TEST_F(ContainersTest, JsonDictQuotesNonStringKeysAndHasNoTypeName) {
    kv_obj_t d = kv_obj_new_dict(0);
    // Set before the first store, because the expected texts put "k" ahead of 7.
    KV_OBJ_TO_PTR<kv_obj_dict_t>(d)->map.is_ordered = 1;  // a known order
    kv_obj_dict_store(d, str("k"), kv_const_true);
    kv_obj_dict_store(d, KV_OBJ_NEW_SMALL_INT(7), kv_obj_new_list(0, nullptr));
    EXPECT_EQ(print_json(d, ",", ":"), "{\"k\":true,\"7\":[]}");
    EXPECT_EQ(print_json(d, ", ", ": "), "{\"k\": true, \"7\": []}");
    // Swapping the type pointer keeps the same entries. JSON output must stay identical, while
    // repr gains the type name and shows 7 without quotes.
    KV_OBJ_TO_PTR<kv_obj_dict_t>(d)->base.type = &kv_type_ordereddict;
    EXPECT_EQ(print_json(d, ",", ":"), "{\"k\":true,\"7\":[]}");
    EXPECT_EQ(print_kind(d, PRINT_REPR), "OrderedDict({'k': True, 7: []})");
}

TEST_F(ContainersTest, JsonStringEscapes) {
    const char text[] = "q\"\\\t\r\x01\x1f\xc3\xa9";
    kv_obj_t s = kv_obj_new_str(text, sizeof(text) - 1);
    EXPECT_EQ(print_json(s, ",", ":"), "\"q\\\"\\\\\\t\\r\\u0001\\u001f\xc3\xa9\"");
}

TEST_F(ContainersTest, PrintKindsOfStrAndBytes) {
    kv_obj_t s = str("it's");
    EXPECT_EQ(print_kind(s, PRINT_STR), "it's");
    EXPECT_EQ(print_kind(s, PRINT_REPR), "\"it's\"");
    // For str, raw printing gives the quoted repr form. For bytes, further down, it writes the
    // three bytes untouched, including 0xff, which is not valid UTF-8.
    EXPECT_EQ(print_kind(s, PRINT_RAW), "\"it's\"");
    kv_obj_t b = kv_obj_new_bytes(reinterpret_cast<const byte *>("a\x7f\xff"), 3);
    EXPECT_EQ(print_kind(b, PRINT_STR), "b'a\\x7f\\xff'");
    EXPECT_EQ(print_kind(b, PRINT_RAW), "a\x7f\xff");
}

TEST_F(ContainersTest, NewStrReturnsAnExistingInternedString) {
    kv_obj_t s = kv_obj_new_str("append", 6);
    EXPECT_TRUE(kv_obj_is_qstr(s));
    EXPECT_EQ(s, KV_OBJ_NEW_QSTR(KV_QSTR_append));
    kv_obj_t t = kv_obj_new_str("no such interned text", 21);
    EXPECT_FALSE(kv_obj_is_qstr(t));
    EXPECT_TRUE(kv_obj_is_str(t));
    // A heap string equals the interned one with the same bytes.
    kv_obj_t h = kv_obj_new_str_copy(&kv_type_str, reinterpret_cast<const byte *>("append"), 6);
    EXPECT_FALSE(kv_obj_is_qstr(h));
    EXPECT_TRUE(kv_obj_str_equal(h, s));
    EXPECT_TRUE(kv_obj_equal(s, h));
    // Equal strings must hash alike, or a dict filled with one form would miss lookups made with
    // the other.
    EXPECT_EQ(kv_obj_str_get_hash(h), qstr_hash(KV_QSTR_append));
    EXPECT_EQ(kv_obj_str_get_qstr(h), (qstr)KV_QSTR_append);
}

TEST_F(ContainersTest, MalformedUtf8RaisesUnicodeError) {
    // raised_type gives the type of the exception raised, or nullptr when the call returns
    // normally. 0xff can never occur in UTF-8, and 0xc3 is a lead byte whose continuation byte is
    // absent here.
    EXPECT_EQ(kv_test::raised_type([] { kv_obj_new_str("\xff", 1); }), &kv_type_UnicodeError);
    EXPECT_EQ(kv_test::raised_type([] { kv_obj_new_str("\xc3", 1); }), &kv_type_UnicodeError);
    EXPECT_EQ(kv_test::raised_type([] { kv_obj_new_str("\xc3\xa9", 2); }), nullptr);
}

TEST_F(ContainersTest, Utf8Check) {
    // The valid cases cover sequences of one to four bytes. The rest are stray continuation bytes,
    // cut-off sequences, a second byte (0x28) that is no continuation, and lead bytes UTF-8 does
    // not allow. The last case is good text that ends in a lone lead byte, so the check must run
    // to the very end.
    struct {
        const char *s;
        bool ok;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"\x80", false},
        {"\xbf", false},
        {"\xc3", false},
        {"\xe2\x82", false},
        {"\xe2\x28\xa1", false},
        {"\xf8\x80\x80\x80\x80", false},
        {"\xff", false},
        {"a\xc3\xa9\xc3", false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(utf8_check(reinterpret_cast<const byte *>(c.s), strlen(c.s)), c.ok) << c.s;
    }
}

TEST_F(ContainersTest, BuilderTakeOverLeavesItEmpty) {
    vstr_t v;
    vstr_init(&v, 64);
    // 300 bytes exceed the initial 64, so the builder has to grow before its text is taken over.
    for (int i = 0; i < 300; i++) {
        vstr_add_byte(&v, (byte)('a' + i % 26));
    }
    kv_obj_t s = kv_obj_new_str_from_vstr(&v);
    // After the take-over the builder no longer refers to the text, and it is initialised again
    // before its next use.
    EXPECT_EQ(v.len, 0u);
    EXPECT_EQ(v.buf, nullptr);
    size_t len;
    const byte *d = kv_obj_str_data_len(s, &len);
    ASSERT_EQ(len, 300u);
    EXPECT_EQ(d[len], 0);  // NUL after the data
    EXPECT_EQ(d[299], (byte)('a' + 299 % 26));
    // A builder whose text is interned gives the interned word.
    vstr_init(&v, 16);
    vstr_add_str(&v, "extend");
    EXPECT_EQ(kv_obj_new_str_from_vstr(&v), KV_OBJ_NEW_QSTR(KV_QSTR_extend));
}

TEST_F(ContainersTest, StrIndexToPtrCountsCharacters) {
    const char text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
    const byte *d = reinterpret_cast<const byte *>(text);
    size_t n = sizeof(text) - 1;
    // The characters start at byte offsets 0, 1, 3 and 6, and n is 10. Index 2 thus maps to d + 3,
    // and -1 to d + 6.
    EXPECT_EQ(str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(0), false), d);
    EXPECT_EQ(str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(2), false), d + 3);
    EXPECT_EQ(str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(-1), false), d + 6);
    EXPECT_EQ(str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(-4), false), d);
    // With the last argument true, an index out of range is clamped to the nearer end. With false
    // it raises, and 4 is already out of range for four characters.
    EXPECT_EQ(str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(9), true), d + n);
    EXPECT_EQ(str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(-9), true), d);
    EXPECT_EQ(kv_test::raised_type([&] { str_index_to_ptr(&kv_type_str, d, n, KV_OBJ_NEW_SMALL_INT(4), false); }),
              &kv_type_IndexError);
    EXPECT_EQ(kv_test::raised_type([&] { str_index_to_ptr(&kv_type_str, d, n, kv_const_none, false); }),
              &kv_type_TypeError);
    // bytes count bytes.
    EXPECT_EQ(str_index_to_ptr(&kv_type_bytes, d, n, KV_OBJ_NEW_SMALL_INT(2), false), d + 2);
    EXPECT_EQ(utf8_ptr_to_index(d, d + 6), 3u);
}

TEST_F(ContainersTest, SequenceComparison) {
    kv_obj_t a[3] = {KV_OBJ_NEW_SMALL_INT(1), KV_OBJ_NEW_SMALL_INT(2), KV_OBJ_NEW_SMALL_INT(3)};
    kv_obj_t b[2] = {KV_OBJ_NEW_SMALL_INT(1), KV_OBJ_NEW_SMALL_INT(2)};
    // b is a prefix of a, so the items tie and the longer sequence counts as greater.
    EXPECT_TRUE(kv_seq_cmp_objs(KV_BINARY_OP_MORE, a, 3, b, 2));
    EXPECT_TRUE(kv_seq_cmp_objs(KV_BINARY_OP_LESS, b, 2, a, 3));
    EXPECT_TRUE(kv_seq_cmp_objs(KV_BINARY_OP_MORE_EQUAL, b, 2, b, 2));
    EXPECT_FALSE(kv_seq_cmp_objs(KV_BINARY_OP_MORE, b, 2, b, 2));
    EXPECT_FALSE(kv_seq_cmp_objs(KV_BINARY_OP_EQUAL, a, 3, b, 2));
    EXPECT_TRUE(kv_seq_cmp_bytes(KV_BINARY_OP_LESS, (const byte *)"ab", 2, (const byte *)"abc", 3));
    EXPECT_TRUE(kv_seq_cmp_bytes(KV_BINARY_OP_LESS_EQUAL, (const byte *)"ab", 2, (const byte *)"ab", 2));
    // The first differing byte decides before length does: "b" is greater than "abc" although it
    // is shorter.
    EXPECT_FALSE(kv_seq_cmp_bytes(KV_BINARY_OP_LESS, (const byte *)"b", 1, (const byte *)"abc", 3));
}

TEST_F(ContainersTest, FastSliceIndexes) {
    kv_bound_slice_t b;
    kv_obj_t s = kv_obj_new_slice(KV_OBJ_NEW_SMALL_INT(3), KV_OBJ_NEW_SMALL_INT(1), kv_const_none);
    EXPECT_TRUE(kv_seq_get_fast_slice_indexes(5, s, &b));
    EXPECT_EQ(b.start, 3);
    EXPECT_EQ(b.stop, 3);  // stop made at least start
    // The false result reports a step other than 1, yet the bounds are still filled in. For length
    // 5 the defaults are start 4 and stop -1, so the stored stop is min(0, 5) = 0.
    s = kv_obj_new_slice(kv_const_none, kv_const_none, KV_OBJ_NEW_SMALL_INT(-1));
    EXPECT_FALSE(kv_seq_get_fast_slice_indexes(5, s, &b));
    EXPECT_EQ(b.start, 4);
    EXPECT_EQ(b.stop, 0);  // min(stop + 1, start + 1)
    EXPECT_EQ(b.step, -1);
    // The product is 2^32, one more than a 32-bit size can hold. Wrapped, it would become 0, so an
    // error is required.
    EXPECT_EQ(kv_test::raised_type([] { kv_seq_multiply_len(0x10000, 0x10000); }), &kv_type_OverflowError);
}

TEST_F(ContainersTest, ListGrowsByDoublingAndShrinksByHalf) {
    kv_obj_t l = kv_obj_new_list(0, nullptr);
    kv_obj_list_t *o = KV_OBJ_TO_PTR<kv_obj_list_t>(l);
    EXPECT_EQ(o->alloc, 4u);
    // Nine items outgrow capacities 4 and 8, so two doublings lead to 16.
    for (int i = 0; i < 9; i++) {
        kv_obj_list_append(l, KV_OBJ_NEW_SMALL_INT(i));
    }
    EXPECT_EQ(o->alloc, 16u);
    for (size_t i = o->len; i < o->alloc; i++) {
        EXPECT_EQ(o->items[i], KV_OBJ_NULL);  // spare slots stay zero
    }
    kv_obj_list_pop(l, o->len - 1);  // 8 left of 16: not below half
    EXPECT_EQ(o->alloc, 16u);
    kv_obj_list_pop(l, 0);  // 7 of 16: halved
    EXPECT_EQ(o->alloc, 8u);
    // At 3 items of 8 the capacity halves to 4. At 1 of 4 another halving would give 2, but the
    // minimum holds.
    while (o->len > 1) {
        kv_obj_list_pop(l, 0);
    }
    EXPECT_EQ(o->alloc, 4u);  // never below 4
}

TEST_F(ContainersTest, AttributeTuplePrintsFieldsAndReadsThem) {
    static const qstr fields[2] = {KV_QSTR_start, KV_QSTR_stop};
    kv_obj_t items[2] = {KV_OBJ_NEW_SMALL_INT(3), str("x")};
    kv_obj_t t = kv_obj_new_attrtuple(fields, 2, items);
    EXPECT_EQ(print_kind(t, PRINT_REPR), "(start=3, stop='x')");
    EXPECT_EQ(kv_load_attr(t, KV_QSTR_stop), items[1]);
    // The sentinel in the value position asks for a read, so the call returns the item.
    EXPECT_EQ(kv_obj_subscr(t, KV_OBJ_NEW_SMALL_INT(0), KV_OBJ_SENTINEL), items[0]);
    size_t n;
    kv_obj_t *a;
    kv_obj_get_array(t, &n, &a);  // tuple-compatible
    EXPECT_EQ(n, 2u);
    // Fields can be read by name but not assigned, even when the name exists.
    EXPECT_EQ(kv_test::raised_type([&] { kv_store_attr(t, KV_QSTR_start, kv_const_none); }), &kv_type_AttributeError);
}

}  // namespace
