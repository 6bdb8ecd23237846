// A TMP102 temperature sensor as its data sheet gives the registers:
// a pointer register (written as the first byte of a write) selects
// temperature (0, read only), configuration (1), T_LOW (2) or T_HIGH (3);
// each is 16 bits, sent most significant byte first, and reads repeat the
// selected register. The temperature is 12 bits, 0.0625 °C a count, left
// justified (13 bits with bit 0 set in extended mode, EM = configuration
// bit 4). Power-on values: configuration 0x60A0, T_LOW 75 °C, T_HIGH 80 °C.
// The measured temperature is set from outside.
#include "ports/zephyr-ot/platform/devices/tmp102.h"

#include <cmath>

namespace {

struct tmp102_t {
    uint16_t addr;
    double celsius;
    uint8_t pointer;
    uint16_t reg[4];
    bool first_write;  // the next written byte is the pointer
    int byte_index;    // within the 16-bit register being moved
    uint16_t incoming;
};

tmp102_t *sensors[128];

uint16_t temperature_word(const tmp102_t *t) {
    bool extended = (t->reg[1] & 0x0010) != 0;
    double counts = std::round(t->celsius / 0.0625);
    long lim = extended ? 4095 : 2047;
    long c = std::lround(counts);
    c = c > lim ? lim : c < -lim - 1 ? -lim - 1 : c;
    return extended ? uint16_t((uint32_t(c) << 3) | 1u) : uint16_t(uint32_t(c) << 4);
}

bool t_address(void *ctx, bool read) {
    auto *t = static_cast<tmp102_t *>(ctx);
    t->first_write = !read;
    t->byte_index = 0;
    if (read) {
        t->reg[0] = temperature_word(t);
    }
    return true;
}

bool t_write(void *ctx, uint8_t byte) {
    auto *t = static_cast<tmp102_t *>(ctx);
    if (t->first_write) {
        t->pointer = byte & 3;
        t->first_write = false;
        return true;
    }
    if (t->byte_index == 0) {
        t->incoming = uint16_t(byte << 8);
        t->byte_index = 1;
    } else {
        t->incoming |= byte;
        t->byte_index = 0;
        if (t->pointer == 1) {
            // The read-only bits (the converter resolution and the alert)
            // keep their values.
            t->reg[1] = uint16_t((t->incoming & ~0x6020u) | (t->reg[1] & 0x6020u));
        } else if (t->pointer >= 2) {
            t->reg[t->pointer] = t->incoming;
        }
    }
    return true;
}

uint8_t t_read(void *ctx, bool) {
    auto *t = static_cast<tmp102_t *>(ctx);
    uint16_t v = t->reg[t->pointer];
    uint8_t b = t->byte_index == 0 ? uint8_t(v >> 8) : uint8_t(v);
    t->byte_index ^= 1;
    return b;
}

void t_stop(void *) {}

const i2c_target_ops_t tmp102_ops = {t_address, t_write, t_read, t_stop};

}  // namespace

bool tmp102_attach(uint16_t addr, const char **error) {
    auto *t = new tmp102_t{};
    t->addr = addr;
    t->celsius = 25.0;
    t->reg[1] = 0x60A0;
    t->reg[2] = 75 << 8;
    t->reg[3] = 80 << 8;
    if (addr >= 128 || !i2c_bus_attach(addr, &tmp102_ops, t)) {
        *error = "address taken or not 7-bit";
        delete t;
        return false;
    }
    sensors[addr] = t;
    return true;
}

bool tmp102_set_temperature(uint16_t addr, double celsius) {
    if (addr >= 128 || sensors[addr] == nullptr || !std::isfinite(celsius)) {
        return false;
    }
    sensors[addr]->celsius = celsius;
    return true;
}
