// A 25LC010A SPI EEPROM (1 Kbit: 128 bytes in 8 pages of 16), after its
// data sheet. Each instruction starts when chip select falls:
//   READ 0x03, address: bytes from there, wrapping from 0x7F to 0x00;
//   WRITE 0x02, address, data: up to a page, the address wrapping inside the
//     page; programmed when chip select rises, if the write latch was set;
//   WREN 0x06 / WRDI 0x04: set / reset the write-enable latch;
//   RDSR 0x05: the status register (bit 0 write in progress, bit 1 the
//     latch, bits 2-3 block protection), repeated while clocked;
//   WRSR 0x01: writes the protection bits (latch needed).
// A write cycle (5 ms) resets the latch; during it only RDSR is obeyed.
// Block protection 01 guards 0x60-0x7F, 10 guards 0x40-0x7F, 11 all.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ports/zephyr-ot/platform/devices/spi_target.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int SIZE = 128;
constexpr int PAGE = 16;

struct ee_t {
    uint8_t mem[SIZE];
    uint8_t status;  // BP1:BP0 in bits 3:2, WEL bit 1
    clock_type::time_point busy_until;
    int phase;  // bytes of this instruction so far
    uint8_t instruction;
    uint8_t address;
    uint8_t page_buf[PAGE];
    bool dirty[PAGE];
    int data_bytes;
    int fd;
};

bool busy(const ee_t *e) {
    return clock_type::now() < e->busy_until;
}

bool is_protected(const ee_t *e, int addr) {
    switch ((e->status >> 2) & 3) {
        case 1:
            return addr >= 0x60;
        case 2:
            return addr >= 0x40;
        case 3:
            return true;
        default:
            return false;
    }
}

void finish(ee_t *e) {
    if (e->instruction == 0x02 && e->data_bytes > 0 && (e->status & 2)) {
        int page = e->address & ~(PAGE - 1);
        for (int i = 0; i < PAGE; i++) {
            if (e->dirty[i] && !is_protected(e, page + i)) {
                e->mem[page + i] = e->page_buf[i];
            }
        }
        if (e->fd >= 0 && pwrite(e->fd, e->mem, SIZE, 0) == SIZE) {
            fdatasync(e->fd);
        }
        e->status &= uint8_t(~2);
        e->busy_until = clock_type::now() + std::chrono::milliseconds(5);
    }
}

void ee_select(void *ctx, bool selected) {
    auto *e = static_cast<ee_t *>(ctx);
    if (!selected) {
        finish(e);
    }
    e->phase = 0;
    e->instruction = 0;
    e->data_bytes = 0;
    memset(e->dirty, 0, sizeof(e->dirty));
}

uint8_t ee_exchange(void *ctx, uint8_t in) {
    auto *e = static_cast<ee_t *>(ctx);
    int phase = e->phase++;
    if (phase == 0) {
        e->instruction = in;
        if (busy(e) && in != 0x05) {
            e->instruction = 0;  // ignored during a write cycle
        } else if (in == 0x06) {
            e->status |= 2;
        } else if (in == 0x04) {
            e->status &= uint8_t(~2);
        }
        return 0xff;
    }
    uint8_t status = uint8_t(e->status | (busy(e) ? 1 : 0));
    switch (e->instruction) {
        case 0x05:
            return status;
        case 0x01:
            if (phase == 1 && (e->status & 2)) {
                e->status = uint8_t((in & 0x0c) | (e->status & ~0x0c & ~2));
                e->busy_until = clock_type::now() + std::chrono::milliseconds(5);
            }
            return 0xff;
        case 0x03:
            if (phase == 1) {
                e->address = in & (SIZE - 1);
                return 0xff;
            } else {
                uint8_t b = e->mem[e->address];
                e->address = (e->address + 1) & (SIZE - 1);
                return b;
            }
        case 0x02:
            if (phase == 1) {
                e->address = in & (SIZE - 1);
            } else {
                int slot = e->address % PAGE;
                e->page_buf[slot] = in;
                e->dirty[slot] = true;
                e->data_bytes++;
                e->address = uint8_t((e->address & ~(PAGE - 1)) | ((e->address + 1) % PAGE));
            }
            return 0xff;
        default:
            return 0xff;
    }
}

const spi_target_ops_t ops = {ee_select, ee_exchange};

}  // namespace

bool spi_recorder_create(int cs_pin, const char *file, const char **error);

bool spi_model_create(const char *name, int cs_pin, const char *file, const char **error) {
    if (strcmp(name, "recorder") == 0) {
        return spi_recorder_create(cs_pin, file, error);
    }
    if (strcmp(name, "25lc010a") != 0) {
        *error = "unknown model (25lc010a, recorder)";
        return false;
    }
    auto *e = new ee_t{};
    memset(e->mem, 0xff, SIZE);
    e->fd = -1;
    if (file != nullptr) {
        e->fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (e->fd < 0 || (pread(e->fd, e->mem, SIZE, 0) < SIZE && pwrite(e->fd, e->mem, SIZE, 0) != SIZE)) {
            *error = "cannot use the EEPROM's file";
            if (e->fd >= 0) {
                close(e->fd);
            }
            delete e;
            return false;
        }
    }
    if (!spi_bus_attach(cs_pin, &ops, e)) {
        *error = "chip-select pin taken or not 0..29";
        if (e->fd >= 0) {
            close(e->fd);
        }
        delete e;
        return false;
    }
    return true;
}
