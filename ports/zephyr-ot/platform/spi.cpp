// The SPI controller spi0. Device models are selected by their chip-select
// pins: the GPIO model reports each level change, and a transfer's bytes go
// to every model whose pin is low. With nothing selected MISO floats high.
#include "ports/zephyr-ot/platform/spi.h"

#include <cerrno>
#include <mutex>

#include "ports/zephyr-ot/platform/devices/gpio_model.h"
#include "ports/zephyr-ot/platform/devices/spi_target.h"
#include "ports/zephyr-ot/platform/gpio.h"

namespace {

struct target_t {
    const spi_target_ops_t *ops;
    void *ctx;
    bool selected;
    bool active_high;  // selected while the pin is high (memory LCDs)
};
target_t targets[GPIO_PIN_COUNT];
// Models without a chip-select line: they take every byte on the bus.
constexpr int MAX_UNSELECTED = 4;
target_t unselected[MAX_UNSELECTED];
int unselected_count;
std::recursive_mutex bus_mutex;
uint32_t last_frequency;
spi_bus_stats_t stats;

void cs_changed(int pin, bool level, void *) {
    std::lock_guard<std::recursive_mutex> g(bus_mutex);
    target_t &t = targets[pin];
    bool selected = t.active_high ? level : !level;
    if (t.ops != nullptr && t.selected != selected) {
        t.selected = selected;
        t.ops->select(t.ctx, t.selected);
    }
}

uint8_t exchange(uint8_t out) {
    uint8_t in = 0xff;
    for (target_t &t : targets) {
        if (t.ops != nullptr && t.selected) {
            in &= t.ops->exchange(t.ctx, out);
        }
    }
    for (int i = 0; i < unselected_count; i++) {
        in &= unselected[i].ops->exchange(unselected[i].ctx, out);
    }
    return in;
}

// The byte at offset i of a buffer set, or null past its end.
uint8_t *byte_at(const spi_buf_set *set, size_t i, bool *present) {
    *present = false;
    if (set == nullptr) {
        return nullptr;
    }
    for (size_t k = 0; k < set->count; k++) {
        if (i < set->buffers[k].len) {
            *present = true;
            return set->buffers[k].buf == nullptr ? nullptr : static_cast<uint8_t *>(set->buffers[k].buf) + i;
        }
        i -= set->buffers[k].len;
    }
    return nullptr;
}

size_t total(const spi_buf_set *set) {
    size_t n = 0;
    for (size_t k = 0; set != nullptr && k < set->count; k++) {
        n += set->buffers[k].len;
    }
    return n;
}

}  // namespace

const device spi0_device = {"spi0", nullptr, targets};

bool spi_bus_attach(int cs_pin, const spi_target_ops_t *ops, void *ctx) {
    return spi_bus_attach_select(cs_pin, false, ops, ctx);
}

bool spi_bus_attach_select(int cs_pin, bool active_high, const spi_target_ops_t *ops, void *ctx) {
    std::lock_guard<std::recursive_mutex> g(bus_mutex);
    if (cs_pin < 0 || cs_pin >= GPIO_PIN_COUNT || targets[cs_pin].ops != nullptr) {
        return false;
    }
    targets[cs_pin] = {ops, ctx, false, active_high};
    gpio_model_set_edge_handler(cs_pin, cs_changed, nullptr);
    cs_changed(cs_pin, gpio_model_get(cs_pin).level, nullptr);
    return true;
}

bool spi_bus_attach_unselected(const spi_target_ops_t *ops, void *ctx) {
    std::lock_guard<std::recursive_mutex> g(bus_mutex);
    if (unselected_count >= MAX_UNSELECTED) {
        return false;
    }
    unselected[unselected_count++] = {ops, ctx, true, false};
    return true;
}

uint32_t spi_bus_last_frequency() {
    return last_frequency;
}

spi_bus_stats_t spi_bus_get_stats() {
    std::lock_guard<std::recursive_mutex> g(bus_mutex);
    return stats;
}

int spi_transceive_signal(const device *dev, const spi_config *config, const spi_buf_set *tx, const spi_buf_set *rx,
                          k_poll_signal *sig) {
    if (dev != &spi0_device || config == nullptr || sig == nullptr) {
        return -EINVAL;
    }
    unsigned bits = SPI_WORD_SIZE_GET(config->operation);
    if (bits != 8 && bits != 9) {
        return -ENOTSUP;
    }
    std::lock_guard<std::recursive_mutex> g(bus_mutex);
    last_frequency = config->frequency;
    size_t n = total(tx) > total(rx) ? total(tx) : total(rx);
    stats.bits += uint64_t(n) * bits;
    if (config->frequency > 0) {
        stats.seconds += double(n) * bits / config->frequency;
    }
    for (size_t i = 0; i < n; i++) {
        bool present;
        uint8_t *out = byte_at(tx, i, &present);
        uint8_t in = exchange(out != nullptr ? *out : 0);
        uint8_t *dst = byte_at(rx, i, &present);
        if (dst != nullptr) {
            *dst = in;
        }
    }
    // The controller finishes at once here; the caller still waits on the
    // signal as it would for the hardware's interrupt.
    k_poll_signal_raise(sig, 0);
    return 0;
}
