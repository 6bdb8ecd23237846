// SPI controllers: asynchronous full-duplex transfers with a completion
// signal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-ot/platform/device.h"
#include "ports/zephyr-ot/platform/kernel.h"

typedef uint16_t spi_operation_t;
enum : spi_operation_t {
    SPI_MODE_CPOL = 1u << 1,
    SPI_MODE_CPHA = 1u << 2,
};
constexpr spi_operation_t SPI_WORD_SET(unsigned bits) {
    return spi_operation_t(bits << 5);
}
constexpr unsigned SPI_WORD_SIZE_GET(spi_operation_t op) {
    return (op >> 5) & 0x3f;
}

struct spi_cs_control {
    const device *gpio_port;  // null: chip select is the caller's business
    uint8_t pin;
};

struct spi_config {
    uint32_t frequency;
    spi_operation_t operation;
    uint16_t slave;
    spi_cs_control cs;
};

struct spi_buf {
    void *buf;  // null: send zeros / discard what arrives
    size_t len;
};
struct spi_buf_set {
    const spi_buf *buffers;
    size_t count;
};

extern const device spi0_device;

// Starts the transfer; the signal is raised with 0 (or a negative errno)
// when it completes. The buffers must stay valid until then. Returns 0 or a
// negative errno when the transfer cannot start.
int spi_transceive_signal(const device *dev, const spi_config *config, const spi_buf_set *tx, const spi_buf_set *rx,
                          k_poll_signal *sig);
