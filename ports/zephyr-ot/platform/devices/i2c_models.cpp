// The I2C device models by name, for the board's options and the control
// socket.
#include <cstring>

#include "ports/zephyr-ot/platform/devices/eeprom_24c02.h"
#include "ports/zephyr-ot/platform/devices/tmp102.h"

void *i2c_model_create(const char *name, uint16_t addr, const char *file, const char **error) {
    // Its address only stands for success, so callers may test the result against null but get no
    // handle to the device.
    static int made;
    if (strcmp(name, "24c02") == 0) {
        return eeprom_24c02_attach(addr, file, error) ? &made : nullptr;
    }
    if (strcmp(name, "tmp102") == 0) {
        if (file != nullptr) {
            *error = "tmp102 takes no file";
            return nullptr;
        }
        return tmp102_attach(addr, error) ? &made : nullptr;
    }
    *error = "unknown model (24c02, tmp102)";
    return nullptr;
}

// Only the quantity name is checked here; whether a sensor sits at the address is left to
// tmp102_set_temperature, whose answer is passed on.
bool i2c_model_set(uint16_t addr, const char *quantity, double value) {
    if (strcmp(quantity, "temperature") == 0) {
        return tmp102_set_temperature(addr, value);
    }
    return false;
}
