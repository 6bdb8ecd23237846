// Maps and sets: table sizes, probing with tombstones, ordered maps, the
// interned-key identity mode, and set membership toggling.
#include <cstdio>
#include <random>
#include <vector>

#include "py/gc.h"
#include "py/map_tags.h"
#include "py/obj.h"
#include "py/runtime.h"
#include "test_support.h"

namespace {

using kv_test::InterpreterTest;
using MapTest = InterpreterTest;

// Exercises the interpreter's maps and sets directly through their C interface and looks at the
// table layout as well as at lookup results. Most tests build a map, fill it with store and read
// it back with load, then compare alloc, used and single slots with values worked out by hand.
// Small integers hash to themselves, so a key's first slot is simply key modulo table size, and
// collisions can be arranged by choosing the numbers. The tag scanners and the size table are
// tested first and need no interpreter, hence the plain TEST cases.
kv_obj_t I(kv_int_t n) {
    return KV_OBJ_NEW_SMALL_INT(n);
}
kv_obj_t Q(qstr q) {
    return KV_OBJ_NEW_QSTR(q);
}

// The add mode returns the key's slot whether it was found or has just been made, so the result is
// used without a null check and an existing value is overwritten. A key that cannot be hashed
// raises from the lookup, before the assignment.
void store(kv_map_t *map, kv_obj_t key, kv_obj_t value) {
    kv_map_lookup(map, key, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

// An absent key gives KV_OBJ_NULL, which a stored KV_OBJ_NULL would give too, so the tests store
// other values.
kv_obj_t load(kv_map_t *map, kv_obj_t key) {
    kv_map_elem_t *e = kv_map_lookup(map, key, KV_MAP_LOOKUP);
    return e == nullptr ? KV_OBJ_NULL : e->value;
}

// A heap str with the given bytes, never interned.
kv_obj_t heap_str(const char *s) {
    // The object points at the caller's bytes instead of copying them, so s must outlive it; the
    // callers pass string literals. The hash is filled in by hand because the object is put
    // together without the usual constructor.
    kv_obj_str_t *o = static_cast<kv_obj_str_t *>(kv_obj_malloc_helper(sizeof(kv_obj_str_t), &kv_type_str));
    o->len = strlen(s);
    o->hash = qstr_compute_hash(reinterpret_cast<const byte *>(s), o->len);
    o->data = reinterpret_cast<const byte *>(s);
    return KV_OBJ_FROM_PTR(o);
}

// The tag scanners against a byte-by-byte reference: every scanner the
// build has, over random tag areas dense in the special tags (runs of
// EMPTY, DEAD and ANY next to the wanted tag are where the word-at-a-time
// test flags false bytes), from every start position.
TEST(MapTags, ScannersFindExactlyTheReferenceSlots) {
    using candidate_fn = size_t (*)(const byte *, size_t, size_t, byte);
    using dead_fn = size_t (*)(const byte *, size_t, size_t);
    std::vector<candidate_fn> candidates = {kv_tags_next_candidate_words, kv_tags_next_candidate};
    std::vector<dead_fn> deads = {kv_tags_next_dead_bytes, kv_tags_next_dead_words, kv_tags_next_dead};
    std::mt19937 rng(7);
    const byte palette[] = {KV_TAG_EMPTY, KV_TAG_ANY, KV_TAG_DEAD, 0x01, 0x5a, 0x7f, 0x81, 0xfe};
    for (int round = 0; round < 200; round++) {
        size_t n = 1 + rng() % 100;
        size_t area = (n + KV_TAG_GROUP - 1) & ~(KV_TAG_GROUP - 1);
        alignas(16) byte tags[112];
        for (size_t i = 0; i < area; i++) {
            tags[i] = i < n ? palette[rng() % 8] : KV_TAG_EMPTY;
        }
        byte want = palette[3 + rng() % 5];
        for (size_t pos = 0; pos <= n; pos++) {
            size_t end = pos + rng() % (n - pos + 1);
            std::vector<size_t> expect_c, expect_d;
            for (size_t i = pos; i < end; i++) {
                if (tags[i] == want || tags[i] == KV_TAG_EMPTY || tags[i] == KV_TAG_ANY) {
                    expect_c.push_back(i);
                }
                if (tags[i] == KV_TAG_DEAD) {
                    expect_d.push_back(i);
                }
            }
            for (candidate_fn f : candidates) {
                // Walk as the probe does: check each slot returned, go on after it.
                std::vector<size_t> got;
                for (size_t p = pos; (p = f(tags, p, end, want)) < end; p++) {
                    ASSERT_GE(p, pos);
                    if (tags[p] == want || tags[p] == KV_TAG_EMPTY || tags[p] == KV_TAG_ANY) {
                        got.push_back(p);
                    }
                }
                ASSERT_EQ(got, expect_c) << "n " << n << " pos " << pos << " end " << end;
            }
            for (dead_fn f : deads) {
                std::vector<size_t> got;
                for (size_t p = pos; (p = f(tags, p, end)) < end; p++) {
                    ASSERT_EQ(tags[p], KV_TAG_DEAD);
                    got.push_back(p);
                }
                ASSERT_EQ(got, expect_d);
            }
        }
    }
}

// A walk that reaches the end of a tag area whose size is a whole number of
// groups reads nothing past it (the area is exactly allocated here, so the
// sanitizer build sees any byte read beyond).
TEST(MapTags, ScannersStopAtAnAreaEndOnAGroupBoundary) {
    using candidate_fn = size_t (*)(const byte *, size_t, size_t, byte);
    for (candidate_fn f : {kv_tags_next_candidate_words, kv_tags_next_candidate}) {
        for (size_t n : {KV_TAG_GROUP, 2 * KV_TAG_GROUP, 16 * KV_TAG_GROUP}) {
            std::vector<byte> area(n, 0x33);
            byte *tags = static_cast<byte *>(aligned_alloc(16, n));
            memcpy(tags, area.data(), n);
            EXPECT_EQ(n, f(tags, n, n, 0x44));
            EXPECT_EQ(n, f(tags, n - 1, n, 0x44));
            EXPECT_EQ(0u, f(tags, 0, n, 0x33));
            free(tags);
        }
    }
}

TEST(MapSizes, NextSizeTable) {
    // Requests go up to the next table entry; 54907 is the last one that maps to itself. Above it
    // the size is one and a half times the request, made odd: 100000 gives 150000 | 1 = 150001.
    struct {
        size_t request, size;
    } cases[] = {{0, 0},          {1, 2},   {2, 2},     {3, 4},       {7, 8},         {11, 12},
                 {13, 17},        {18, 23}, {128, 167}, {3000, 3229}, {54907, 54907}, {54908, (54908 + 54908 / 2) | 1},
                 {100000, 150001}};
    for (auto &c : cases) {
        EXPECT_EQ(c.size, kv_map_next_size(c.request)) << c.request;
    }
}

TEST_F(MapTest, HashTableGrowsOnlyWhenFull) {
    kv_map_t map;
    kv_map_init(&map, 0);
    EXPECT_EQ(0u, map.alloc);
    EXPECT_EQ(nullptr, kv_map_lookup(&map, I(1), KV_MAP_LOOKUP));
    // Entry k is the table size after k + 1 keys. The table fills completely before it grows: the
    // 13th key finds 12 slots taken and moves to 17, and the 18th moves to 23.
    const size_t expected[] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17, 17, 17, 17, 17, 23};
    for (size_t k = 0; k < kv_array_size(expected); ++k) {
        store(&map, I((kv_int_t)k * 7), I((kv_int_t)k));
        EXPECT_EQ(expected[k], map.alloc) << "after " << k + 1 << " keys";
        EXPECT_EQ(k + 1, map.used);
    }
    for (size_t k = 0; k < kv_array_size(expected); ++k) {
        EXPECT_EQ(I((kv_int_t)k), load(&map, I((kv_int_t)k * 7)));
    }
    EXPECT_FALSE(map.all_keys_are_qstrs);
}

TEST_F(MapTest, TombstonesKeepProbePathsAndAreReused) {
    kv_map_t map;
    kv_map_init(&map, 7);
    // Small integers hash to themselves: 1, 8 and 15 all start at slot 1.
    store(&map, I(1), I(10));
    // 8 modulo 7 is 1, which is taken, so the key goes to slot 2.
    store(&map, I(8), I(80));
    ASSERT_EQ(I(1), map.table[1].key);
    ASSERT_EQ(I(8), map.table[2].key);

    // Next slot occupied: a tombstone, and 8 stays reachable past it.
    kv_map_elem_t *removed = kv_map_lookup(&map, I(1), KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(nullptr, removed);
    // The returned slot still holds the old value after the key is gone, which lets a caller
    // remove and read in one lookup.
    EXPECT_EQ(I(10), removed->value);
    // Slot 2 is in use, so slot 1 gets the sentinel instead of becoming empty. An empty slot would
    // end the probe for 8 there, and the key would seem to be lost.
    EXPECT_EQ(KV_OBJ_SENTINEL, map.table[1].key);
    EXPECT_EQ(1u, map.used);
    EXPECT_EQ(I(80), load(&map, I(8)));
    EXPECT_EQ(KV_OBJ_NULL, load(&map, I(1)));

    // A later insertion on the same path takes the tombstone.
    store(&map, I(15), I(150));
    EXPECT_EQ(I(15), map.table[1].key);

    // Next slot empty: the slot becomes empty.
    kv_map_lookup(&map, I(8), KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    // Slot 3 is empty, so no probe path runs on through slot 2 and no tombstone is needed.
    EXPECT_EQ(KV_OBJ_NULL, map.table[2].key);
    EXPECT_EQ(nullptr, kv_map_lookup(&map, I(8), KV_MAP_LOOKUP_REMOVE_IF_FOUND));
}

TEST_F(MapTest, FullTableOfTombstonesStillAcceptsKeys) {
    kv_map_t map;
    kv_map_init(&map, 2);
    store(&map, I(0), I(0));
    store(&map, I(1), I(1));
    kv_map_lookup(&map, I(0), KV_MAP_LOOKUP_REMOVE_IF_FOUND);  // next occupied: tombstone
    EXPECT_EQ(KV_OBJ_SENTINEL, map.table[0].key);
    // Probing 3 (start 1) wraps round a table with no empty slot.
    store(&map, I(3), I(3));
    EXPECT_EQ(2u, map.alloc);
    EXPECT_EQ(I(3), load(&map, I(3)));
    // 5 starts at slot 1 and meets neither itself nor an empty slot, so the search has to stop
    // once it is back where it started.
    EXPECT_EQ(nullptr, kv_map_lookup(&map, I(5), KV_MAP_LOOKUP));
    store(&map, I(5), I(5));  // truly full now: rehash
    EXPECT_EQ(4u, map.alloc);
    for (kv_int_t k : {1, 3, 5}) {
        EXPECT_EQ(I(k), load(&map, I(k)));
    }
}

TEST_F(MapTest, NegativeHashProbesFromUnsignedPosition) {
    kv_map_t map;
    kv_map_init(&map, 17);
    store(&map, I(-1), I(1));
    // The hash is treated as unsigned: 4294967295 modulo 17 is 0. A signed remainder would be -1,
    // an index before the table.
    size_t pos = (size_t)(uint32_t)-1 % 17;
    EXPECT_EQ(I(-1), map.table[pos].key);
    EXPECT_EQ(I(1), load(&map, I(-1)));
}

TEST_F(MapTest, OrderedMapKeepsOrderOnRemoval) {
    kv_map_t map;
    kv_map_init(&map, 0);
    map.is_ordered = 1;
    qstr keys[] = {KV_QSTR_abs, KV_QSTR_all, KV_QSTR_any, KV_QSTR_append, KV_QSTR_args};
    for (size_t i = 0; i < 5; ++i) {
        store(&map, Q(keys[i]), I((kv_int_t)i));
    }
    EXPECT_EQ(8u, map.alloc);  // grows four slots at a time
    EXPECT_TRUE(map.all_keys_are_qstrs);

    kv_map_elem_t *removed = kv_map_lookup(&map, Q(KV_QSTR_all), KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(nullptr, removed);
    EXPECT_EQ(KV_OBJ_NULL, removed->key);
    EXPECT_EQ(I(1), removed->value);
    // The later entries move down by one to keep the order, and the removed value is parked in the
    // slot this frees. It can be read until the next insertion, which takes that same slot.
    EXPECT_EQ(&map.table[4], removed);  // parked just past the new end
    ASSERT_EQ(4u, map.used);
    qstr after[] = {KV_QSTR_abs, KV_QSTR_any, KV_QSTR_append, KV_QSTR_args};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Q(after[i]), map.table[i].key);
    }
    // A key that is added again goes to the end and does not return to its former place.
    store(&map, Q(KV_QSTR_all), I(9));
    EXPECT_EQ(Q(KV_QSTR_all), map.table[4].key);
}

TEST_F(MapTest, InternedKeyIdentityMode) {
    kv_map_t map;
    kv_map_init(&map, 0);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    store(&map, Q(KV_QSTR_print), I(1));
    store(&map, Q(KV_QSTR_len), I(2));
    EXPECT_TRUE(map.all_keys_are_qstrs);

    // A key that cannot be present is rejected before hashing: an
    // unhashable list raises nothing here.
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    // The outer check says that nothing was raised, the inner one that nothing was found.
    EXPECT_EQ(nullptr, kv_test::raised_type([&] { EXPECT_EQ(nullptr, kv_map_lookup(&map, list, KV_MAP_LOOKUP)); }));
    EXPECT_EQ(KV_OBJ_NULL, load(&map, I(5)));

    // A heap string equal to an interned key finds it.
    EXPECT_EQ(I(1), load(&map, heap_str("print")));
    EXPECT_EQ(KV_OBJ_NULL, load(&map, heap_str("prin")));

    // The first key that is not interned switches identity mode off, after which lookups must hash
    // and compare.
    store(&map, I(7), I(3));
    EXPECT_FALSE(map.all_keys_are_qstrs);
    EXPECT_EQ(I(3), load(&map, I(7)));
    kv_map_clear(&map);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    EXPECT_EQ(0u, map.used);
    EXPECT_EQ(0u, map.alloc);
}

TEST_F(MapTest, RehashRestoresIdentityModeWhenKeysAllowIt) {
    kv_map_t map;
    // Two slots are enough for the first keys, the freed one is reused by the third, and the
    // fourth forces the rehash this test is about.
    kv_map_init(&map, 2);
    store(&map, Q(KV_QSTR_abs), I(1));
    store(&map, I(3), I(2));
    kv_map_lookup(&map, I(3), KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_FALSE(map.all_keys_are_qstrs);  // removal does not reset it
    store(&map, Q(KV_QSTR_all), I(3));
    store(&map, Q(KV_QSTR_any), I(4));  // full: rehash re-adds only qstr keys
    EXPECT_TRUE(map.all_keys_are_qstrs);
    EXPECT_EQ(I(4), load(&map, Q(KV_QSTR_any)));
}

TEST_F(MapTest, FixedTablesAreSearchedLinearly) {
    static const kv_rom_map_elem_t table[] = {
        {KV_ROM_QSTR(KV_QSTR_bool), KV_ROM_INT(1)},
        {KV_ROM_QSTR(KV_QSTR_bytes), KV_ROM_INT(2)},
    };
    kv_map_t map;
    // The map borrows the table, which must outlive it, hence the static array. The count is in
    // key and value pairs.
    kv_map_init_fixed_table(&map, 2, reinterpret_cast<const kv_obj_t *>(table));
    EXPECT_TRUE(map.is_fixed && map.is_ordered && map.all_keys_are_qstrs);
    EXPECT_EQ(2u, map.used);
    EXPECT_EQ(I(2), load(&map, Q(KV_QSTR_bytes)));
    EXPECT_EQ(KV_OBJ_NULL, load(&map, Q(KV_QSTR_chr)));
    kv_map_clear(&map);  // never frees a borrowed table
    EXPECT_FALSE(map.is_fixed);
}

TEST_F(MapTest, SetToggleAndRemoveFirst) {
    kv_set_t set;
    kv_set_init(&set, 0);
    EXPECT_EQ(KV_OBJ_NULL, kv_set_lookup(&set, I(4), KV_MAP_LOOKUP));
    // Toggling returns the element both when it adds and when it removes, so used is what tells
    // the two apart.
    EXPECT_EQ(I(4), kv_set_lookup(&set, I(4), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND));
    EXPECT_EQ(1u, set.used);
    EXPECT_EQ(2u, set.alloc);
    EXPECT_EQ(I(4), kv_set_lookup(&set, I(4), KV_MAP_LOOKUP));
    EXPECT_EQ(I(4), kv_set_lookup(&set, I(4), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND));
    EXPECT_EQ(0u, set.used);
    EXPECT_EQ(KV_OBJ_NULL, kv_set_lookup(&set, I(4), KV_MAP_LOOKUP));

    for (kv_int_t k = 0; k < 9; ++k) {
        kv_set_lookup(&set, I(k), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        kv_set_lookup(&set, I(k), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND);  // no duplicate
    }
    EXPECT_EQ(9u, set.used);
    EXPECT_EQ(10u, set.alloc);
    std::vector<kv_obj_t> seen;
    // Nine keys in ten slots each sit at their own number, so taking the first used slot again and
    // again gives 0 to 8 in order.
    for (kv_obj_t k; (k = kv_set_remove_first(&set)) != KV_OBJ_NULL;) {
        seen.push_back(k);
    }
    ASSERT_EQ(9u, seen.size());
    for (kv_int_t k = 0; k < 9; ++k) {
        EXPECT_EQ(I(k), seen[k]);  // slot order
    }
    EXPECT_EQ(0u, set.used);
    kv_set_clear(&set);
    EXPECT_EQ(0u, set.alloc);
}

TEST_F(MapTest, UnhashableKeyRaisesBeforeTouchingTheMap) {
    kv_map_t map;
    kv_map_init(&map, 0);
    store(&map, I(1), I(1));
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    // Interned-only maps can turn down a plain lookup without hashing, but an insertion needs the
    // hash, so a list raises here. Neither the count nor the table size may have changed by then.
    EXPECT_EQ(&kv_type_TypeError, kv_test::raised_type([&] { store(&map, list, I(2)); }));
    EXPECT_EQ(1u, map.used);
    EXPECT_EQ(2u, map.alloc);
}

TEST_F(MapTest, SurvivesCollectionAndManyKeys) {
    kv_map_t *map = kv_map_new(0);
    for (kv_int_t k = 0; k < 500; ++k) {
        store(map, I(k * 31), I(k));
        // Collects at 0, 100, 200, 300 and 400 keys, while the table is still growing. The map is
        // held just by a local pointer, so the collector has to find it from there.
        if (k % 100 == 0) {
            gc_collect();
        }
    }
    EXPECT_EQ(500u, map->used);
    EXPECT_EQ(521u, map->alloc);
    for (kv_int_t k = 0; k < 500; ++k) {
        ASSERT_EQ(I(k), load(map, I(k * 31)));
    }
    for (kv_int_t k = 0; k < 500; k += 2) {
        kv_map_lookup(map, I(k * 31), KV_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
    for (kv_int_t k = 0; k < 500; ++k) {
        // Even keys were removed and odd ones must still be reachable across the gaps left in
        // their probe paths.
        ASSERT_EQ(k % 2 ? I(k) : KV_OBJ_NULL, load(map, I(k * 31)));
    }
}

TEST_F(MapTest, ManyHeapStringKeysWithEightBitHashes) {
    // 600 keys share 255 hash values: long probe runs through keys of
    // other hashes and of the same hash must still find exactly the key.
    kv_map_t map;
    kv_map_init(&map, 0);
    char buf[16];
    for (kv_int_t i = 0; i < 600; ++i) {
        int n = snprintf(buf, sizeof(buf), "key%d", (int)i);
        store(&map, kv_obj_new_str(buf, n), I(i));
    }
    EXPECT_EQ(600u, map.used);
    for (kv_int_t i = 0; i < 600; ++i) {
        int n = snprintf(buf, sizeof(buf), "key%d", (int)i);
        kv_obj_t fresh = kv_obj_new_str(buf, n);  // equal bytes, another object
        ASSERT_EQ(I(i), load(&map, fresh)) << buf;
    }
    EXPECT_EQ(KV_OBJ_NULL, load(&map, kv_obj_new_str("key600", 6)));
    // Removes every third key, 200 in all, which leaves many gaps in the probe runs the other keys
    // depend on.
    for (kv_int_t i = 0; i < 600; i += 3) {
        int n = snprintf(buf, sizeof(buf), "key%d", (int)i);
        ASSERT_NE(nullptr, kv_map_lookup(&map, kv_obj_new_str(buf, n), KV_MAP_LOOKUP_REMOVE_IF_FOUND));
    }
    for (kv_int_t i = 0; i < 600; ++i) {
        int n = snprintf(buf, sizeof(buf), "key%d", (int)i);
        ASSERT_EQ(i % 3 ? I(i) : KV_OBJ_NULL, load(&map, kv_obj_new_str(buf, n))) << buf;
    }
    // Keys of other types whose hash equals a string's hash are not equal.
    kv_obj_t s = kv_obj_new_str("key1", 4);
    // An integer with the same value as the string's hash hashes alike, so the two keys differ by
    // type alone. key1 survived the removal above because 1 is not a multiple of three, and both
    // entries must live side by side.
    kv_int_t h = (kv_int_t)qstr_compute_hash(reinterpret_cast<const byte *>("key1"), 4);
    EXPECT_EQ(KV_OBJ_NULL, load(&map, I(h)));
    store(&map, I(h), I(-1));
    EXPECT_EQ(I(1), load(&map, s));
    EXPECT_EQ(I(-1), load(&map, I(h)));
}

}  // namespace
