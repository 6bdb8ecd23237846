// The TLSF allocator and the port heap over it: a random workload checked
// against a shadow model, the structure checker after every step, and the
// splitting, coalescing, in-place resizing and largest-block answers.
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tlsf/tlsf.h"
#include "py/nlr.h"
#include "supervisor/port.h"
#include "tests/unit/test_support.h"

namespace {

// Runs the allocator inside a private 64 KB region and compares what it hands out with tlsf_check,
// which walks the structure and fills in block counts and byte totals. SetUp records the totals of
// the empty pool; tests that free everything expect a single free block again, so a lost block or
// a missed merge shows up at the end. The random tests use fixed seeds, which makes a reported
// step repeatable. PortHeapTest repeats the idea one layer up, swapping a region of its own in for
// the board's heap and putting the board's heap back afterwards.
class TlsfTest : public ::testing::Test {
   protected:
    static constexpr size_t REGION = 64 * 1024;
    // Backs every block and the allocator's own bookkeeping, so there is nothing to destroy in a
    // TearDown; the storage goes with the fixture.
    std::vector<unsigned char> region = std::vector<unsigned char>(REGION);
    tlsf_t t = nullptr;

    void SetUp() override {
        t = tlsf_create_with_pool(region.data(), region.size());
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(tlsf_check(t, &initial));
    }
    // Totals of the untouched pool, the baseline that free_bytes must return to once all blocks
    // are freed.
    tlsf_stats_t initial{};

    // Reads the totals and validates the structure in the same call. It uses EXPECT because the
    // fatal ASSERT form cannot be used in a function that returns a value.
    tlsf_stats_t stats() {
        tlsf_stats_t s{};
        EXPECT_TRUE(tlsf_check(t, &s));
        return s;
    }
};

TEST_F(TlsfTest, FreshPoolIsOneFreeBlock) {
    EXPECT_EQ(initial.free_blocks, 1u);
    EXPECT_EQ(initial.used_blocks, 0u);
    EXPECT_GT(initial.free_bytes, REGION - 2048) << "control structure and headers stay small";
    EXPECT_EQ(tlsf_largest_free(t), initial.free_bytes);
}

TEST_F(TlsfTest, SizesAlignmentAndMinimum) {
    const size_t sizes[] = {0, 1, 7, 8, 9, 127, 128, 129, 1000, 4096, 12345};
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        void *p = tlsf_malloc(t, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u);
        EXPECT_GE(tlsf_block_size(p), n);
        // For n = 9 the block may hold 9 to 24 bytes. A request of 0 still yields a real block,
        // which has to be freed like the others.
        EXPECT_LT(tlsf_block_size(p), n + 16) << "split leaves no large slack";
        EXPECT_TRUE(tlsf_owns(t, p));
        // Writes every requested byte, so a payload that reached into the next header would fail
        // the check below.
        memset(p, 0xee, n);
        ASSERT_TRUE(tlsf_check(t, nullptr));
        tlsf_free(t, p);
    }
    tlsf_stats_t s = stats();
    EXPECT_EQ(s.free_blocks, 1u) << "everything coalesced";
    EXPECT_EQ(s.free_bytes, initial.free_bytes);
}

TEST_F(TlsfTest, FreeCoalescesWithBothNeighbours) {
    void *a = tlsf_malloc(t, 100);
    void *b = tlsf_malloc(t, 200);
    void *c = tlsf_malloc(t, 300);
    void *d = tlsf_malloc(t, 400);  // keeps c away from the pool's free tail
    ASSERT_TRUE(a && b && c && d);
    // The block b still separates a from c, so neither has a free neighbour to join.
    tlsf_free(t, a);
    tlsf_free(t, c);
    EXPECT_EQ(stats().free_blocks, 3u);  // a, c, tail
    tlsf_free(t, b);                     // joins a and c
    tlsf_stats_t s = stats();
    EXPECT_EQ(s.free_blocks, 2u);
    // 600 is the sum of the three requests, so it fits at a only if all three became one block;
    // the tail could also hold it, but must not be chosen.
    void *big = tlsf_malloc(t, 600);
    EXPECT_EQ(big, a) << "the merged block is reused first";
    tlsf_free(t, big);
    tlsf_free(t, d);
    EXPECT_EQ(stats().free_blocks, 1u);
}

TEST_F(TlsfTest, ReallocInPlaceAndMoving) {
    unsigned char *a = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    unsigned char *b = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    unsigned char *guard = static_cast<unsigned char *>(tlsf_malloc(t, 64));
    for (int i = 0; i < 64; i++) {
        a[i] = static_cast<unsigned char>(i);
    }
    // Neighbour in use: growing moves and keeps the contents.
    unsigned char *moved = static_cast<unsigned char *>(tlsf_realloc(t, a, 200));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(moved[i], i);
    }
    // Neighbour free: growing stays in place.
    tlsf_free(t, guard);
    // The space of guard directly follows b, and 64 + 64 bytes plus the reclaimed header cover the
    // 120 asked for.
    unsigned char *grown = static_cast<unsigned char *>(tlsf_realloc(t, b, 120));
    EXPECT_EQ(grown, b);
    EXPECT_GE(tlsf_block_size(grown), 120u);
    // Shrinking stays in place and frees the tail.
    size_t free_before = stats().free_bytes;
    unsigned char *shrunk = static_cast<unsigned char *>(tlsf_realloc(t, moved, 16));
    EXPECT_EQ(shrunk, moved);
    EXPECT_GT(stats().free_bytes, free_before);
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(shrunk[i], i);
    }
    // Failure leaves the block as it was.
    EXPECT_EQ(tlsf_realloc(t, shrunk, REGION * 2), nullptr);
    // This size is below that of the region, but grown alone occupies at least 120 bytes, so no
    // free block can be that large.
    EXPECT_EQ(tlsf_realloc(t, shrunk, REGION - 64), nullptr);
    for (int i = 0; i < 16; i++) {
        ASSERT_EQ(shrunk[i], i);
    }
    EXPECT_TRUE(tlsf_check(t, nullptr));
    // Null allocates, zero frees.
    void *fresh = tlsf_realloc(t, nullptr, 24);
    EXPECT_NE(fresh, nullptr);
    // A null result here means the block was freed, not that the call failed. The final count of
    // one free block confirms it.
    EXPECT_EQ(tlsf_realloc(t, fresh, 0), nullptr);
    tlsf_free(t, shrunk);
    tlsf_free(t, grown);
    EXPECT_EQ(stats().free_blocks, 1u);
}

// The largest-free answer is exact: that many bytes can be had, one more
// granule cannot, in every state of a fragmenting workload.
TEST_F(TlsfTest, LargestFreeIsWhatMallocCanGive) {
    std::mt19937 rng(7);
    std::vector<void *> live;
    for (int step = 0; step < 300; step++) {
        // Two steps in three allocate, so the pool tends to fill up; a refused request is simply
        // dropped, since a full pool is one of the states to probe.
        if (live.empty() || rng() % 3 != 0) {
            void *p = tlsf_malloc(t, 16 + rng() % 2000);
            if (p != nullptr) {
                live.push_back(p);
            }
        } else {
            size_t i = rng() % live.size();
            tlsf_free(t, live[i]);
            live.erase(live.begin() + static_cast<long>(i));
        }
        size_t largest = tlsf_largest_free(t);
        if (largest == 0) {
            continue;
        }
        // One granule more must fail before the exact size is tried; together the two calls pin
        // the answer from both sides.
        EXPECT_EQ(tlsf_malloc(t, largest + TLSF_ALIGN), nullptr) << "step " << step;
        void *p = tlsf_malloc(t, largest);
        ASSERT_NE(p, nullptr) << "step " << step << " largest " << largest;
        // The probe is returned at once, so that it does not take space from the workload.
        tlsf_free(t, p);
    }
    for (void *p : live) {
        tlsf_free(t, p);
    }
    EXPECT_EQ(stats().free_blocks, 1u);
}

TEST_F(TlsfTest, ExhaustionAndRecovery) {
    std::vector<void *> live;
    for (;;) {
        void *p = tlsf_malloc(t, 1000);
        if (p == nullptr) {
            break;
        }
        live.push_back(p);
    }
    // The bound is 61440 bytes, which means at least 62 blocks of 1000 must have fitted.
    EXPECT_GE(live.size() * 1000, REGION - 4096);
    // Sizes at the top of the range must not wrap into small ones: SIZE_MAX rounded up to 8
    // becomes 0, and SIZE_MAX - 7 becomes 0 as soon as 8 is added.
    EXPECT_EQ(tlsf_malloc(t, SIZE_MAX), nullptr);
    EXPECT_EQ(tlsf_malloc(t, SIZE_MAX - 7), nullptr);
    for (void *p : live) {
        tlsf_free(t, p);
    }
    EXPECT_EQ(tlsf_largest_free(t), initial.free_bytes);
}

TEST_F(TlsfTest, SecondPool) {
    // The allocator keeps using this memory after tlsf_add_pool, so t must not be touched once the
    // test body has returned.
    std::vector<unsigned char> extra(8192);
    ASSERT_TRUE(tlsf_add_pool(t, extra.data(), extra.size()));
    EXPECT_TRUE(tlsf_owns(t, extra.data() + 100));
    EXPECT_FALSE(tlsf_owns(t, extra.data() + extra.size() + 64));
    void *big = tlsf_malloc(t, REGION - 4096);  // only the first pool can hold it
    ASSERT_NE(big, nullptr);
    void *small = tlsf_malloc(t, 4000);  // only the second one is left for it
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(static_cast<unsigned char *>(small) >= extra.data() &&
                static_cast<unsigned char *>(small) < extra.data() + extra.size());
    EXPECT_TRUE(tlsf_check(t, nullptr));
    tlsf_free(t, big);
    tlsf_free(t, small);
    // One block per pool: merging stops at a pool's edge.
    EXPECT_EQ(stats().free_blocks, 2u);
}

TEST_F(TlsfTest, TooSmallRegionsAreRefused) {
    unsigned char tiny[64];
    EXPECT_EQ(tlsf_create_with_pool(tiny, sizeof(tiny)), nullptr);
    EXPECT_FALSE(tlsf_add_pool(t, tiny, 8));
}

// The checker must see damage, or its passing means nothing.
TEST_F(TlsfTest, CheckerDetectsCorruption) {
    void *a = tlsf_malloc(t, 64);
    void *b = tlsf_malloc(t, 64);
    ASSERT_TRUE(tlsf_check(t, nullptr));
    // The size word sits 4 bytes before the payload, with flags in its low bits. It is damaged in
    // two ways and then restored, because the frees below rely on it.
    uint32_t *header = reinterpret_cast<uint32_t *>(static_cast<unsigned char *>(b) - 4);
    uint32_t saved = *header;
    *header = saved + 8;  // size grows over the neighbour
    EXPECT_FALSE(tlsf_check(t, nullptr));
    *header = saved | 1;  // claims to be free but is in no list
    EXPECT_FALSE(tlsf_check(t, nullptr));
    *header = saved;
    EXPECT_TRUE(tlsf_check(t, nullptr));
    tlsf_free(t, a);
    tlsf_free(t, b);
}

// A long random workload against a shadow of every live block: contents
// survive, blocks never overlap, the structure stays sound.
TEST_F(TlsfTest, RandomWorkloadMatchesShadow) {
    // What the test believes about a live block: the size it asked for, not the possibly larger
    // size it got, and the byte that fills it.
    struct shadow_t {
        size_t size;
        unsigned char fill;
    };
    // Ordered by address, which lets no_overlap find a block's neighbours directly.
    std::map<unsigned char *, shadow_t> live;
    std::mt19937 rng(12345);
    // Half of the requests stay below 128 bytes, while one in ten may reach 16383, a quarter of
    // the region, which is what drives the pool into exhaustion. Each range includes 0.
    auto pick_size = [&]() -> size_t {
        switch (rng() % 10) {
            case 0:
                return rng() % 8;
            case 1:
            case 2:
            case 3:
            case 4:
                return rng() % 128;
            case 5:
            case 6:
            case 7:
                return rng() % 1024;
            case 8:
                return rng() % 4096;
            default:
                return rng() % 16384;
        }
    };
    // Compares only the bytes that both sizes share: after a resize from 100 to 300, or from 300
    // to 100, the first 100 must have survived.
    auto verify = [&](unsigned char *p, const shadow_t &s, size_t upto) {
        for (size_t i = 0; i < upto && i < s.size; i++) {
            if (p[i] != s.fill) {
                return false;
            }
        }
        return true;
    };
    // Testing the nearest block on each side is enough, because the blocks already recorded are
    // disjoint. Touching ends are allowed. The block itself must not be in the map yet, or it
    // would be found as its own predecessor.
    auto no_overlap = [&](unsigned char *p, size_t size) {
        auto next = live.upper_bound(p);
        if (next != live.end() && p + size > next->first) {
            return false;
        }
        if (next != live.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second.size > p) {
                return false;
            }
        }
        return true;
    };
    unsigned char fill = 1;
    size_t failures = 0;
    for (int step = 0; step < 20000; step++) {
        // With blocks alive, 0 to 3 allocates, 4 to 6 frees and 7 to 9 resizes; with none alive
        // the step allocates whatever was drawn.
        unsigned op = rng() % 10;
        if (live.empty() || op < 4) {
            size_t n = pick_size();
            unsigned char *p = static_cast<unsigned char *>(tlsf_malloc(t, n));
            if (p == nullptr) {
                failures++;
                // A refusal is justified only if no free block was large enough.
                EXPECT_LT(tlsf_largest_free(t), n) << "step " << step;
                continue;
            }
            ASSERT_TRUE(no_overlap(p, n)) << "step " << step;
            memset(p, fill, n);
            live[p] = {n, fill++};
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(rng() % live.size()));
            unsigned char *p = it->first;
            // A copy, since the map entry is erased before its size and fill are needed again.
            shadow_t s = it->second;
            ASSERT_TRUE(verify(p, s, s.size)) << "step " << step;
            if (op < 7) {
                live.erase(it);
                tlsf_free(t, p);
            } else {
                size_t n = pick_size();
                unsigned char *q = static_cast<unsigned char *>(tlsf_realloc(t, p, n));
                // Tested before the null result: with size 0 null means freed, and reading p as if
                // the resize had failed would touch a released block.
                if (n == 0) {
                    EXPECT_EQ(q, nullptr);
                    live.erase(it);
                } else if (q == nullptr) {
                    failures++;
                    ASSERT_TRUE(verify(p, s, s.size)) << "failed realloc kept the block, step " << step;
                } else {
                    // The old entry goes first, because a block resized in place would otherwise
                    // overlap its own record.
                    live.erase(it);
                    ASSERT_TRUE(verify(q, s, n)) << "realloc kept the contents, step " << step;
                    ASSERT_TRUE(no_overlap(q, n)) << "step " << step;
                    // Refills the whole block, so the bytes gained by growing are covered by later
                    // checks too.
                    memset(q, fill, n);
                    live[q] = {n, fill++};
                }
            }
        }
        if (step % 50 == 0) {
            tlsf_stats_t st{};
            ASSERT_TRUE(tlsf_check(t, &st)) << "step " << step;
            // Blocks of size 0 are in the map and count as used, so the two numbers must agree
            // exactly.
            ASSERT_EQ(st.used_blocks, live.size()) << "step " << step;
        }
        // The fill wraps from 255 to 0, and 0 is skipped because the region starts out zeroed: a
        // block filled with it would look right even if it had never been written.
        if (fill == 0) {
            fill = 1;
        }
    }
    // Without a refusal the two failure branches above would have gone untested.
    EXPECT_GT(failures, 0u) << "the workload should reach exhaustion now and then";
    for (auto &e : live) {
        ASSERT_TRUE(verify(e.first, e.second, e.second.size));
        tlsf_free(t, e.first);
    }
    tlsf_stats_t s = stats();
    EXPECT_EQ(s.free_blocks, 1u);
    EXPECT_EQ(s.free_bytes, initial.free_bytes);
}

// ---------------------------------------------------------------------------
// The port heap.

class PortHeapTest : public ::testing::Test {
   protected:
    std::vector<unsigned char> region = std::vector<unsigned char>(32 * 1024);
    port_heap_saved_t board{};
    void SetUp() override {
        // Saved before port_heap_init replaces the active heap, and restored in TearDown while
        // region still exists.
        board = port_heap_save();
        port_heap_init(region.data(), region.size());
    }
    void TearDown() override { port_heap_restore(board); }
};

TEST_F(PortHeapTest, AllocFreeReallocAndAccounting) {
    EXPECT_EQ(port_heap_used(), 0u);
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_GT(largest, region.size() - 2048);
    void *a = port_malloc(100);
    void *b = port_malloc(1000, true);
    ASSERT_TRUE(a && b);
    // Usage counts at least the requested bytes: 100 + 1000 here, then 1000 + 3000 once a has been
    // resized.
    EXPECT_GE(port_heap_used(), 1100u);
    void *c = port_realloc(a, 3000);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(port_heap_used(), 4000u);
    port_free(b);
    port_free(c);
    EXPECT_EQ(port_heap_used(), 0u);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);

    void *d = port_realloc(nullptr, 64);  // null allocates
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(port_realloc(d, region.size() * 2), nullptr);  // fails, keeps d
    // The refused resize left d allocated, so it still has to be freed for usage to return to 0.
    port_free(d);
    EXPECT_EQ(port_heap_used(), 0u);
}

TEST_F(PortHeapTest, ForeignAndNullPointersAreIgnored) {
    int outside = 0;
    port_free(nullptr);
    // The address of a local variable lies outside the heap's region; freeing it must change
    // nothing, and resizing it gives null.
    port_free(&outside);
    EXPECT_EQ(port_realloc(&outside, 16), nullptr);
    EXPECT_EQ(port_heap_used(), 0u);
    EXPECT_EQ(port_malloc(region.size() + 1), nullptr);
    EXPECT_NE(port_malloc(port_heap_get_largest_free_size()), nullptr);
}

TEST(PortHeapBoard, RegionHasTheBoardSize) {
    kv_test::interp_start();
    // Free space outside the largest block is not in this sum, so it can fall short of the
    // region's size; hence a range is checked, not equality.
    size_t seen = port_heap_get_largest_free_size() + port_heap_used();
    kv_test::interp_stop();
    EXPECT_LE(seen, static_cast<size_t>(KV_PORT_HEAP_SIZE));
    EXPECT_GT(seen, static_cast<size_t>(KV_PORT_HEAP_SIZE) / 2);
}

// Freed payloads are poisoned for the sanitizer (all but the list links).
#if KV_ASAN
TEST_F(TlsfTest, UseOfFreedBlockIsReported) {
    // This style runs the death statement in a freshly started copy of the test program, not in a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Offset 32 lies past the list links at the start of a freed payload, which stay readable. The
    // volatile pointer keeps the compiler from dropping the unused read.
    EXPECT_DEATH(
        {
            volatile unsigned char *p = static_cast<unsigned char *>(tlsf_malloc(t, 64));
            tlsf_free(t, const_cast<unsigned char *>(p));
            (void)p[32];
        },
        "use-after-poison");
}
#endif

}  // namespace
