// A device model on the simulated SPI bus: selected by its chip-select pin
// (active low), it exchanges one byte for each byte clocked.
#pragma once

#include <cstdint>

struct spi_target_ops_t {
    void (*select)(void *ctx, bool selected);
    uint8_t (*exchange)(void *ctx, uint8_t mosi);
};

// Attaches a model whose chip select is GPIO pin cs_pin; false when the pin
// already has one.
bool spi_bus_attach(int cs_pin, const spi_target_ops_t *ops, void *ctx);
// The same with the chip select's polarity: active_high for a model
// selected while its pin is high.
bool spi_bus_attach_select(int cs_pin, bool active_high, const spi_target_ops_t *ops, void *ctx);
// A model whose chip select is tied active on its module: it takes every
// byte clocked on the bus (select is never called). False when too many.
bool spi_bus_attach_unselected(const spi_target_ops_t *ops, void *ctx);
// "25lc010a" at a chip-select pin (an SPI EEPROM; file keeps its bytes), or
// "recorder" (writes what it sees to file "PATH[,dc=PIN]", for tests).
bool spi_model_create(const char *name, int cs_pin, const char *file, const char **error);
// The bus clock of the last transfer, for tests.
uint32_t spi_bus_last_frequency();
// Bits clocked on the bus since power-on and the bus time they took at
// their transfers' clock rates (simulated time, not the host's).
struct spi_bus_stats_t {
    uint64_t bits;
    double seconds;
};
spi_bus_stats_t spi_bus_get_stats();
