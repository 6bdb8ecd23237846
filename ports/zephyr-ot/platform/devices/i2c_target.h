// A device model on a simulated I2C bus, seen from the wire: the start with
// its address byte, each byte written or read, and the stop.
#pragma once

#include <cstdint>

struct i2c_target_ops_t {
    bool (*address)(void *ctx, bool read);   // acknowledges its address?
    bool (*write)(void *ctx, uint8_t byte);  // acknowledges the byte?
    uint8_t (*read)(void *ctx, bool last);   // last: the controller NACKs it
    void (*stop)(void *ctx);
};

// Attaches a model at a 7-bit address of bus i2c1; false when the address
// is taken or out of range. Models live until the program ends.
bool i2c_bus_attach(uint16_t addr, const i2c_target_ops_t *ops, void *ctx);

// Model makers, by name (see devices/*.cpp): "24c02" (an EEPROM; file, if
// given, keeps its bytes) and "tmp102" (a temperature sensor). Null on an
// unknown name or a file that cannot be opened; *error says why.
void *i2c_model_create(const char *name, uint16_t addr, const char *file, const char **error);
// Sets a model's outside quantity (the sensor's temperature in °C).
bool i2c_model_set(uint16_t addr, const char *quantity, double value);
