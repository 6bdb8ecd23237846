// The SPI NOR flash chip model (see spi_nor_flash.h).
#include "platform/devices/spi_nor_flash.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct chip_t {
    std::mutex lock;           // the chip serves one command at a time
    uint8_t *array = nullptr;  // the file mapped shared, or anonymous memory
    bool open = false;
    uint64_t ops = 0;
    uint64_t cut_at = 0;
    spi_nor_stats_t stats = {};
};

chip_t &chip() {
    static chip_t c;
    return c;
}

// Counts one erase or program; ends the process at the power-cut point, before
// the operation changes anything. What the program printed before the cut
// had left a real board already; the host process's own buffer goes out too.
void count_op(chip_t &c) {
    c.ops++;
    if (c.cut_at != 0 && c.ops >= c.cut_at) {
        fflush(stdout);
        fprintf(stderr, "ostrel: power cut before flash operation %llu\n", (unsigned long long)c.ops);
        fflush(stderr);
        _exit(SPI_NOR_POWER_CUT_EXIT);
    }
}

void unmap(chip_t &c) {
    if (c.array != nullptr) {
        munmap(c.array, SPI_NOR_SIZE);
        c.array = nullptr;
    }
    c.open = false;
}

}  // namespace

// The file is mapped shared: every change is in the file the moment it is
// made, so the image is exact whenever the process stops.
bool spi_nor_open(const char *path) {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    unmap(c);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "ostrel: cannot open flash image %s: %s\n", path, strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_size != 0 && st.st_size != (off_t)SPI_NOR_SIZE)) {
        fprintf(stderr, "ostrel: flash image %s is not %u bytes\n", path, (unsigned)SPI_NOR_SIZE);
        close(fd);
        return false;
    }
    bool fresh = st.st_size == 0;
    if (fresh && ftruncate(fd, SPI_NOR_SIZE) != 0) {
        close(fd);
        return false;
    }
    void *p = mmap(nullptr, SPI_NOR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        fprintf(stderr, "ostrel: cannot map flash image %s: %s\n", path, strerror(errno));
        return false;
    }
    c.array = static_cast<uint8_t *>(p);
    if (fresh) {
        memset(c.array, 0xFF, SPI_NOR_SIZE);  // a new chip comes erased
    }
    c.open = true;
    return true;
}

void spi_nor_open_memory() {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    unmap(c);
    void *p = mmap(nullptr, SPI_NOR_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return;
    }
    c.array = static_cast<uint8_t *>(p);
    memset(c.array, 0xFF, SPI_NOR_SIZE);
    c.open = true;
}

void spi_nor_close() {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    unmap(c);
}

bool spi_nor_is_open() {
    return chip().open;
}

int spi_nor_read(uint32_t addr, void *buf, size_t len) {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.open) {
        return -ENODEV;
    }
    if (addr > SPI_NOR_SIZE || len > SPI_NOR_SIZE - addr) {
        return -EINVAL;
    }
    memcpy(buf, c.array + addr, len);
    c.stats.bytes_read += len;
    return 0;
}

int spi_nor_program_page(uint32_t addr, const void *buf, size_t len) {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.open) {
        return -ENODEV;
    }
    if (addr >= SPI_NOR_SIZE || len == 0 || len > SPI_NOR_PROGRAM_PAGE_SIZE) {
        return -EINVAL;
    }
    count_op(c);
    const uint8_t *src = static_cast<const uint8_t *>(buf);
    uint32_t page = addr & ~(SPI_NOR_PROGRAM_PAGE_SIZE - 1);
    uint32_t off = addr - page;
    for (size_t i = 0; i < len; i++) {
        c.array[page + ((off + i) % SPI_NOR_PROGRAM_PAGE_SIZE)] &= src[i];
    }
    c.stats.programs++;
    c.stats.bytes_programmed += len;
    return 0;
}

int spi_nor_erase_sector(uint32_t addr) {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.open) {
        return -ENODEV;
    }
    if (addr >= SPI_NOR_SIZE || addr % SPI_NOR_SECTOR_SIZE != 0) {
        return -EINVAL;
    }
    count_op(c);
    memset(c.array + addr, 0xFF, SPI_NOR_SECTOR_SIZE);
    c.stats.erases++;
    return 0;
}

void spi_nor_set_power_cut_after(uint64_t n) {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    c.cut_at = n == 0 ? 0 : c.ops + n;
}

spi_nor_stats_t spi_nor_get_stats() {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    return c.stats;
}

void spi_nor_reset_stats() {
    chip_t &c = chip();
    std::lock_guard<std::mutex> g(c.lock);
    c.stats = {};
}
