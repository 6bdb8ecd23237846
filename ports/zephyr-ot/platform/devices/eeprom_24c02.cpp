// A 24C02 serial EEPROM (2 Kbit: 256 bytes in 32 pages of 8), as its data
// sheet describes it on the wire:
// - Byte/page write: address(W), word address, then data bytes. Within a
//   write the low three address bits advance and wrap inside the page, so
//   more than 8 bytes overwrite the page's first ones. The bytes are
//   programmed at the stop; a transfer that ends in a repeated start
//   instead (the random read's dummy write) programs nothing.
// - Write cycle: for tWR = 5 ms after a programming stop the chip does not
//   acknowledge its address (acknowledge polling).
// - Reads: current-address read continues from the internal address
//   counter (last byte accessed + 1, wrapping from 255 to 0 across pages);
//   a random read sets it with a dummy write first; sequential reads go on
//   while the controller acknowledges.
// With a file the contents persist: read at start, written after each
// programming cycle.
#include "ports/zephyr-ot/platform/devices/eeprom_24c02.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int SIZE = 256;
constexpr int PAGE = 8;
constexpr auto WRITE_CYCLE = std::chrono::milliseconds(5);

struct eeprom_t {
    uint8_t mem[SIZE];
    uint8_t counter;  // the internal data word address
    bool writing;     // in a write transfer
    bool have_word_address;
    uint8_t page_buf[PAGE];
    bool page_dirty[PAGE];
    int pending;  // data bytes received in this write
    clock_type::time_point busy_until;
    int fd;
};

bool ee_address(void *ctx, bool read) {
    auto *e = static_cast<eeprom_t *>(ctx);
    if (clock_type::now() < e->busy_until) {
        return false;
    }
    e->writing = !read;
    e->have_word_address = false;
    e->pending = 0;
    memset(e->page_dirty, 0, sizeof(e->page_dirty));
    return true;
}

bool ee_write(void *ctx, uint8_t byte) {
    auto *e = static_cast<eeprom_t *>(ctx);
    if (!e->have_word_address) {
        e->counter = byte;
        e->have_word_address = true;
        return true;
    }
    int slot = e->counter % PAGE;
    e->page_buf[slot] = byte;
    e->page_dirty[slot] = true;
    e->pending++;
    e->counter = uint8_t((e->counter & ~(PAGE - 1)) | ((e->counter + 1) % PAGE));
    return true;
}

uint8_t ee_read(void *ctx, bool) {
    auto *e = static_cast<eeprom_t *>(ctx);
    uint8_t b = e->mem[e->counter];
    e->counter = uint8_t(e->counter + 1);
    return b;
}

void ee_stop(void *ctx) {
    auto *e = static_cast<eeprom_t *>(ctx);
    if (e->writing && e->pending > 0) {
        int page = e->counter & ~(PAGE - 1);
        for (int i = 0; i < PAGE; i++) {
            if (e->page_dirty[i]) {
                e->mem[page + i] = e->page_buf[i];
            }
        }
        if (e->fd >= 0 && pwrite(e->fd, e->mem, SIZE, 0) == SIZE) {
            fdatasync(e->fd);
        }
        e->busy_until = clock_type::now() + WRITE_CYCLE;
    }
    e->writing = false;
    e->pending = 0;
}

const i2c_target_ops_t eeprom_ops = {ee_address, ee_write, ee_read, ee_stop};

}  // namespace

bool eeprom_24c02_attach(uint16_t addr, const char *file, const char **error) {
    auto *e = new eeprom_t{};
    memset(e->mem, 0xff, SIZE);  // erased cells read as ones
    e->fd = -1;
    if (file != nullptr) {
        e->fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (e->fd < 0) {
            *error = "cannot open the EEPROM's file";
            delete e;
            return false;
        }
        ssize_t n = pread(e->fd, e->mem, SIZE, 0);
        if (n < SIZE && pwrite(e->fd, e->mem, SIZE, 0) != SIZE) {
            *error = "cannot write the EEPROM's file";
            close(e->fd);
            delete e;
            return false;
        }
    }
    if (!i2c_bus_attach(addr, &eeprom_ops, e)) {
        *error = "address taken or not 7-bit";
        if (e->fd >= 0) {
            close(e->fd);
        }
        delete e;
        return false;
    }
    return true;
}
