// Interned strings: hashing, the read-only pools, run-time pools and their
// growth, and reset between program runs.
#include <string>

#include "py/gc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;

// Starts each test with no run-time strings, so that the first new one gets the id
// KV_QSTR_number_of and pool and chunk sizes can be compared with exact numbers.
class QstrTest : public InterpreterTest {
   protected:
    void SetUp() override {
        // The base set-up has to come first, because the reset below works on the interpreter's
        // state.
        InterpreterTest::SetUp();
        // Start from the read-only pools only, so pool sizes are predictable.
        qstr_reset();
    }
};

size_t hash_of(const std::string &s) {
    return qstr_compute_hash(reinterpret_cast<const byte *>(s.data()), s.size());
}

TEST(QstrHash, MatchesDefinition) {
    // Expected values computed independently (h = h * 33 ^ c from 5381,
    // low byte, 0 replaced by 1).
    struct {
        // The empty string keeps the low byte of 5381, which is 5. For "a", 5 * 33 = 165, and 165
        // ^ 97 = 196. The byte 0xa5 is 165 itself, so the result is 0 and becomes 1.
        std::string text;
        size_t hash;
    } cases[] = {
        {"", 5}, {"a", 196}, {"__init__", 95}, {"print", 84}, {"hello world", 69}, {std::string(1, '\xa5'), 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.hash, hash_of(c.text)) << c.text;
    }
}

TEST_F(QstrTest, StaticPoolIdsAreFixed) {
    // Id 0 stands for no string, and lookups return it for "not found". The empty string is a real
    // entry with id 1, so the two must not be mixed up.
    EXPECT_EQ(0u, qstr_len(0));
    EXPECT_EQ(0u, qstr_hash(0));
    EXPECT_EQ(1u, qstr_find_strn("", 0));
    EXPECT_EQ(5u, qstr_hash(1));
    struct {
        qstr id;
        const char *text;
    } cases[] = {{2, "__dir__"}, {3, "\n"},      {7, "<module>"},     {61, "args"},
                 {115, "kivo"},  {161, "utf-8"}, {166, "<dictcomp>"}, {216, "__xor__"}};
    // Checked in both directions, from id to text and from text to id, along with the stored hash.
    for (auto &c : cases) {
        EXPECT_STREQ(c.text, qstr_str(c.id));
        EXPECT_EQ(c.id, qstr_find_strn(c.text, strlen(c.text))) << c.text;
        EXPECT_EQ(hash_of(c.text), qstr_hash(c.id));
    }
}

TEST_F(QstrTest, EveryMainPoolEntryIsFoundByBisection) {
    const qstr_pool_t &pool = kv_qstr_main_pool;
    ASSERT_TRUE(pool.is_sorted);
    ASSERT_EQ(KV_QSTR_STATIC_COUNT, pool.total_prev_len);
    // An id is the number of entries in the earlier pools plus the index in this one. Hashes and
    // lengths sit in parallel arrays, so an entry inserted in one of them alone would shift the
    // others.
    for (size_t i = 0; i < pool.len; ++i) {
        const char *s = pool.qstrs[i];
        ASSERT_EQ(pool.total_prev_len + i, qstr_find_strn(s, strlen(s))) << s;
        ASSERT_EQ(hash_of(s), pool.hashes[i]) << s;
        ASSERT_EQ(strlen(s), pool.lengths[i]) << s;
        if (i > 0) {
            // Bisection needs ascending order. The strict comparison also rules out duplicates,
            // which would give one string two ids.
            ASSERT_LT(strcmp(pool.qstrs[i - 1], s), 0) << s;
        }
    }
}

TEST_F(QstrTest, UnknownStringsAreNotFound) {
    // Neighbours of built-in names in sort order, prefixes and extensions.
    for (const char *s : {"never_interned_xyz", "__xor__x", "__xo", "prin", "printx", "zzzzzzzz", "\x01", "Aqz"}) {
        EXPECT_EQ(0u, qstr_find_strn(s, strlen(s))) << s;
    }
    // The length is passed explicitly, so the lookup covers all five bytes and does not stop at
    // the NUL.
    EXPECT_EQ(0u, qstr_find_strn("ab\0cd", 5));
}

TEST_F(QstrTest, InterningIsIdempotent) {
    qstr builtin = qstr_from_str("__init__");
    // A built-in name must come back with its fixed id and not get a second one in a run-time
    // pool.
    EXPECT_EQ(KV_QSTR___init__, builtin);
    qstr a = qstr_from_str("user_name_one");
    EXPECT_GE(a, (qstr)KV_QSTR_number_of);
    EXPECT_EQ(a, qstr_from_str("user_name_one"));
    EXPECT_EQ(a, qstr_find_strn("user_name_one", 13));
    EXPECT_STREQ("user_name_one", qstr_str(a));
    EXPECT_EQ(hash_of("user_name_one"), qstr_hash(a));
    EXPECT_EQ(1u, qstr_from_strn("", 0));
}

TEST_F(QstrTest, RunTimePoolsDoubleAndIdsStayConsecutive) {
    qstr first = 0;
    for (int i = 0; i < 20; ++i) {
        std::string name = "pool_entry_" + std::to_string(i);
        qstr q = qstr_from_str(name.c_str());
        if (i == 0) {
            first = q;
            EXPECT_EQ((qstr)KV_QSTR_number_of, q);
        } else {
            EXPECT_EQ(first + i, q);
        }
    }
    const qstr_pool_t *pool = KV_STATE_VM(last_pool);
    // The twentieth name fills the first run-time pool exactly; a new pool is made for the next
    // name, not in advance.
    EXPECT_EQ(20u, pool->alloc);
    EXPECT_EQ(20u, pool->len);
    EXPECT_EQ(&kv_qstr_main_pool, pool->prev);
    EXPECT_FALSE(pool->is_sorted);

    qstr q21 = qstr_from_str("pool_entry_20");
    EXPECT_EQ(first + 20, q21);
    pool = KV_STATE_VM(last_pool);
    // The new pool has twice the room, 40, and is linked in front of the old one. Ids carry on
    // across the boundary because total_prev_len counts the entries before it.
    EXPECT_EQ(40u, pool->alloc);
    EXPECT_EQ(1u, pool->len);
    EXPECT_EQ(first + 20, pool->total_prev_len);
    // Older entries are still reachable through the chain.
    for (int i = 0; i <= 20; ++i) {
        std::string name = "pool_entry_" + std::to_string(i);
        EXPECT_EQ(first + i, qstr_find_strn(name.data(), name.size()));
        EXPECT_EQ(name, qstr_str(first + i));
    }
}

TEST_F(QstrTest, LongNamesAndChunks) {
    // 255 bytes is the longest name accepted. For 256, a lookup simply reports "not found", while
    // interning raises.
    std::string ok(255, 'x');
    qstr q = qstr_from_strn(ok.data(), ok.size());
    EXPECT_EQ(255u, qstr_len(q));
    EXPECT_EQ(ok, qstr_str(q));

    std::string too_long(256, 'y');
    EXPECT_EQ(0u, qstr_find_strn(too_long.data(), too_long.size()));
    EXPECT_EQ(&kv_type_RuntimeError, kv_test::raised_type([&] { qstr_from_strn(too_long.data(), too_long.size()); }));

    // Strings larger than the minimum chunk, then small ones packed after.
    std::string big(200, 'b');
    qstr qb = qstr_from_strn(big.data(), big.size());
    qstr qs = qstr_from_str("small_after_big");
    EXPECT_EQ(big, qstr_str(qb));
    EXPECT_STREQ("small_after_big", qstr_str(qs));
    // Survives a collection: the pools and chunk are roots.
    gc_collect();
    EXPECT_EQ(big, qstr_str(qb));
    EXPECT_EQ(qs, qstr_find_strn("small_after_big", 15));
}

TEST_F(QstrTest, ResetForgetsRunTimeNames) {
    qstr q = qstr_from_str("forgotten_after_reset");
    EXPECT_EQ(q, qstr_find_strn("forgotten_after_reset", 21));
    qstr_reset();
    EXPECT_EQ(0u, qstr_find_strn("forgotten_after_reset", 21));
    EXPECT_EQ(KV_QSTR_print, qstr_find_strn("print", 5));
    qstr again = qstr_from_str("forgotten_after_reset");
    // The id is handed out again after a reset, so an id kept from before could then name a
    // different string.
    EXPECT_EQ((qstr)KV_QSTR_number_of, again);
}

TEST_F(QstrTest, ChunksGrowInPlaceOrStartAnew) {
    std::string first(40, 'a');
    qstr q1 = qstr_from_strn(first.data(), first.size());
    byte *chunk = KV_STATE_VM(qstr_last_chunk);
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(128u, KV_STATE_VM(qstr_last_alloc));
    // Each string is stored with a terminating NUL, so 40 characters use 41 bytes and the next
    // string starts at offset 41.
    EXPECT_EQ(41u, KV_STATE_VM(qstr_last_used));
    EXPECT_EQ(reinterpret_cast<const char *>(chunk), qstr_str(q1));

    // Strings are packed one after the other.
    std::string second(50, 'b');
    qstr q2 = qstr_from_strn(second.data(), second.size());
    EXPECT_EQ(reinterpret_cast<const char *>(chunk) + 41, qstr_str(q2));

    // Block whatever follows the chunk, so it cannot grow in place: the
    // chunk keeps what it holds and the next string starts a new one.
    void *blockers[8];
    for (void *&b : blockers) {
        b = m_malloc(16);
    }
    // 41 + 51 = 92 bytes are used by now, which leaves 36 of the 128. This string needs 61, so it
    // cannot go into the free space.
    std::string third(60, 'c');
    qstr q3 = qstr_from_strn(third.data(), third.size());
    byte *next_chunk = KV_STATE_VM(qstr_last_chunk);
    // Where the heap placed the blockers decides the outcome, so both are accepted: the same chunk
    // enlarged by 61 bytes, or a new one holding this string alone.
    bool grew = next_chunk == chunk;
    if (grew) {
        EXPECT_EQ(128u + 61u, KV_STATE_VM(qstr_last_alloc));
    } else {
        EXPECT_EQ(61u, KV_STATE_VM(qstr_last_used));
        EXPECT_LE(gc_nbytes(chunk), 96u);  // shrunk to its 92 used bytes
    }
    EXPECT_EQ(first, qstr_str(q1));
    EXPECT_EQ(second, qstr_str(q2));
    EXPECT_EQ(third, qstr_str(q3));
    // If a new chunk was started, qstr_last_chunk no longer refers to the old one, yet the first
    // two strings in it must survive the collection.
    gc_collect();
    EXPECT_EQ(first, qstr_str(q1));
    EXPECT_EQ(q3, qstr_find_strn(third.data(), third.size()));
    for (void *b : blockers) {
        m_free(b);
    }
}

}  // namespace
