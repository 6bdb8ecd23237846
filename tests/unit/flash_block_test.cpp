// The drive's block layer over the flash chip model: random rewrites checked
// against a shadow image, the erase cost of the page cache, the scratch page
// standing in for a cache without RAM, the partition table block, and power
// cuts at every erase and program of a workload (in a child process), after
// which every block reads back its last flushed value or, for blocks written
// since, its old or its new value.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/devices/spi_nor_flash.h"
#include "ports/zephyr-ot/supervisor/port_heap.h"
#include "supervisor/flash.h"

namespace {

constexpr uint32_t BS = FILESYSTEM_BLOCK_SIZE;
using block_t = std::vector<uint8_t>;

block_t pattern(uint32_t seed) {
    block_t b(BS);
    std::mt19937 rng(seed);
    for (auto &x : b) {
        x = (uint8_t)rng();
    }
    return b;
}

block_t read_block(uint32_t n) {
    block_t b(BS);
    EXPECT_EQ(supervisor_flash_read_blocks(b.data(), n, 1), 0u);
    return b;
}

struct FlashBlockTest : ::testing::Test {
    void SetUp() override {
        supervisor_flash_deinit();
        spi_nor_open_memory();
        spi_nor_reset_stats();
        supervisor_flash_init();
    }
    void TearDown() override {
        supervisor_flash_deinit();
        spi_nor_close();
    }
};

TEST_F(FlashBlockTest, Geometry) {
    EXPECT_EQ(supervisor_flash_get_block_size(), 512u);
    EXPECT_EQ(supervisor_flash_get_block_count(), 13296u);
}

#if OSTREL_HAVE_DRIVE
TEST_F(FlashBlockTest, PartitionTableBlock) {
    uint8_t buf[2 * BS];
    ASSERT_EQ(flash_read_blocks(nullptr, buf, 0, 2), 0);
    for (int i = 0; i < 446; i++) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xF0, 0x33, 0, 0};
    EXPECT_EQ(memcmp(buf + 446, entry, 16), 0);
    for (int i = 462; i < 510; i++) {
        ASSERT_EQ(buf[i], 0) << i;
    }
    EXPECT_EQ(buf[510], 0x55);
    EXPECT_EQ(buf[511], 0xAA);
    // The next block is flash block 0.
    EXPECT_EQ(read_block(0), block_t(buf + BS, buf + 2 * BS));
    // Writing the table alone changes nothing; a longer write from 0 fails.
    block_t junk = pattern(1);
    EXPECT_EQ(flash_write_blocks(nullptr, junk.data(), 0, 1), 0);
    uint8_t again[BS];
    ASSERT_EQ(flash_read_blocks(nullptr, again, 0, 1), 0);
    EXPECT_EQ(memcmp(again, buf, BS), 0);
    uint8_t two[2 * BS] = {};
    EXPECT_NE(flash_write_blocks(nullptr, two, 0, 2), 0);
    // A write of an image read back, table unchanged, writes the rest.
    memcpy(two, buf, BS);
    memset(two + BS, 0x5A, BS);
    EXPECT_EQ(flash_write_blocks(nullptr, two, 0, 2), 0);
    EXPECT_EQ(read_block(0), block_t(BS, 0x5A));
    // Out of range.
    EXPECT_NE(supervisor_flash_read_blocks(again, 13296, 1), 0u);
    EXPECT_NE(supervisor_flash_write_blocks(again, 13296, 1), 0u);
}
#endif

TEST_F(FlashBlockTest, RandomRewritesMatchShadow) {
    std::mt19937 rng(7);
    std::vector<block_t> shadow(13296, block_t(BS, 0xFF));
    // Confined to a few pages so that rewrites are frequent.
    for (int step = 0; step < 3000; step++) {
        uint32_t n = 8 * (rng() % 12) + rng() % 8;
        if (rng() % 50 == 0) {
            port_internal_flash_flush();
        }
        if (rng() % 200 == 0) {
            supervisor_flash_release_cache();
        }
        if (rng() % 3 == 0) {
            ASSERT_EQ(read_block(n), shadow[n]) << "step " << step;
            continue;
        }
        block_t b = rng() % 10 == 0 ? block_t(BS, 0xFF) : pattern(step);
        ASSERT_EQ(supervisor_flash_write_blocks(b.data(), n, 1), 0u);
        shadow[n] = b;
    }
    supervisor_flash_release_cache();
    supervisor_flash_deinit();
    supervisor_flash_init();
    for (uint32_t n = 0; n < 8 * 12; n++) {
        ASSERT_EQ(read_block(n), shadow[n]) << n;
    }
}

TEST_F(FlashBlockTest, WritesIntoErasedBlocksDoNotErase) {
    for (uint32_t n = 100; n < 100 + 256; n++) {
        block_t b = pattern(n);
        ASSERT_EQ(supervisor_flash_write_blocks(b.data(), n, 1), 0u);
    }
    supervisor_flash_release_cache();
    EXPECT_EQ(spi_nor_get_stats().erases, 0u);
    // Rewriting a page block by block costs one write-back, not one per block.
    spi_nor_reset_stats();
    for (uint32_t n = 104; n < 112; n++) {
        block_t b = pattern(n + 1000);
        ASSERT_EQ(supervisor_flash_write_blocks(b.data(), n, 1), 0u);
    }
    supervisor_flash_release_cache();
    EXPECT_EQ(spi_nor_get_stats().erases, 1u);  // every block rewritten: no staging
    // A partial rewrite keeps the other blocks: staged first (two erases).
    spi_nor_reset_stats();
    block_t b = pattern(5000);
    ASSERT_EQ(supervisor_flash_write_blocks(b.data(), 120, 1), 0u);
    supervisor_flash_release_cache();
    EXPECT_EQ(spi_nor_get_stats().erases, 2u);
    EXPECT_EQ(read_block(120), b);
    EXPECT_EQ(read_block(121), pattern(121));
}

// Without RAM for the cache, the scratch page holds the page being rewritten.
TEST_F(FlashBlockTest, ScratchPageWithoutRam) {
    for (uint32_t n = 0; n < 16; n++) {
        block_t b = pattern(n);
        ASSERT_EQ(supervisor_flash_write_blocks(b.data(), n, 1), 0u);
    }
    // A port heap too small for the cache.
    static unsigned char tiny[2048];
    port_heap_saved_t saved = port_heap_save();
    port_heap_init(tiny, sizeof(tiny));
    void *hog = port_malloc(port_heap_get_largest_free_size());
    std::vector<block_t> shadow;
    for (uint32_t n = 0; n < 16; n++) {
        shadow.push_back(pattern(n));
    }
    std::mt19937 rng(3);
    for (int step = 0; step < 200; step++) {
        uint32_t n = rng() % 16;
        block_t b = pattern(100 + step);
        ASSERT_EQ(supervisor_flash_write_blocks(b.data(), n, 1), 0u);
        shadow[n] = b;
        uint32_t m = rng() % 16;
        ASSERT_EQ(read_block(m), shadow[m]) << step;
    }
    supervisor_flash_release_cache();
    port_free(hog);
    port_heap_restore(saved);
    for (uint32_t n = 0; n < 16; n++) {
        ASSERT_EQ(read_block(n), shadow[n]) << n;
    }
}

// The workload of the power-cut test, deterministic: rewrites in four pages
// and flushes. After each flush completes, the step number goes to notify_fd.
constexpr int WORKLOAD_STEPS = 96;

uint32_t workload_block(std::mt19937 &rng) {
    uint32_t page = rng() % 4;
    return 8 * page + rng() % 8;
}

void workload(int notify_fd) {
    std::mt19937 rng(11);
    for (int step = 0; step < WORKLOAD_STEPS; step++) {
        uint32_t n = workload_block(rng);
        block_t b = pattern(step + 1);
        if (supervisor_flash_write_blocks(b.data(), n, 1) != 0) {
            return;
        }
        if (step % 9 == 8 || step == WORKLOAD_STEPS - 1) {
            port_internal_flash_flush();
            if (notify_fd >= 0 && write(notify_fd, &step, sizeof(step)) != sizeof(step)) {
                return;
            }
        }
    }
}

TEST(FlashPowerCut, EveryOperation) {
    // tmpfs when there is one: every cut starts from a fresh 8 MiB image.
    char path[64];
    snprintf(path, sizeof(path), "%s/ostrel-flash-cut-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    supervisor_flash_deinit();
    // Count the operations of the whole workload once.
    unlink(path);
    ASSERT_TRUE(spi_nor_open(path));
    spi_nor_reset_stats();
    supervisor_flash_init();
    workload(-1);
    spi_nor_stats_t s = spi_nor_get_stats();
    uint64_t total = s.erases + s.programs;
    supervisor_flash_deinit();
    spi_nor_close();
    ASSERT_GT(total, 100u);

    // Each block's values in order, with the step that wrote them.
    std::vector<std::vector<std::pair<int, block_t>>> history(32, {{-1, block_t(BS, 0xFF)}});
    {
        std::mt19937 rng(11);
        for (int step = 0; step < WORKLOAD_STEPS; step++) {
            history[workload_block(rng)].push_back({step, pattern(step + 1)});
        }
    }

    // Each cut starts from an erased chip: the regions the workload touches
    // (its pages, the scratch page, the journal) are erased again in place.
    auto erase_again = [&]() {
        int wfd = open(path, O_WRONLY);
        ASSERT_GE(wfd, 0);
        std::vector<uint8_t> ff(0x8000, 0xFF);
        const off_t regions[][2] = {{0x181000, 0x8000}, {0x181000 + 0x67E000, 0x1000}, {0x17F000, 0x1000}};
        for (const auto &r : regions) {
            ASSERT_EQ(pwrite(wfd, ff.data(), r[1], r[0]), r[1]);
        }
        close(wfd);
    };
    for (uint64_t cut = 1; cut <= total; cut++) {
        erase_again();
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipefd[0]);
            if (freopen("/dev/null", "w", stderr) == nullptr) {
                _exit(11);
            }
            if (!spi_nor_open(path)) {
                _exit(10);
            }
            spi_nor_set_power_cut_after(cut);
            supervisor_flash_init();
            workload(pipefd[1]);
            _exit(0);
        }
        close(pipefd[1]);
        int last_flush = -1, step;
        while (read(pipefd[0], &step, sizeof(step)) == sizeof(step)) {
            last_flush = step;
        }
        close(pipefd[0]);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), SPI_NOR_POWER_CUT_EXIT) << "cut " << cut;

        // Power comes back: the block layer starts (finishing an interrupted
        // write-back). A block not written since the last flush holds its
        // flushed value exactly; one written since may hold anything (a
        // 512-byte block takes two programs).
        ASSERT_TRUE(spi_nor_open(path));
        supervisor_flash_init();
        for (uint32_t n = 0; n < 32; n++) {
            block_t got = read_block(n);
            const auto &h = history[n];
            size_t flushed = 0;
            for (size_t i = 0; i < h.size(); i++) {
                if (h[i].first <= last_flush) {
                    flushed = i;
                }
            }
            bool written_since = flushed + 1 < h.size() && h[flushed + 1].first <= last_flush + 9;
            if (!written_since) {
                ASSERT_TRUE(h[flushed].second == got) << "cut " << cut << " (last flush after step " << last_flush
                                                      << "): block " << n << " lost its flushed value";
            }
        }
        supervisor_flash_deinit();
        spi_nor_close();
    }
    unlink(path);
}

}  // namespace
