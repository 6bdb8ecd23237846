/*
 * Puts modelled temperature sensors on the I2C bus and sets their readings.
 */
#pragma once

#include "ports/zephyr-ot/platform/devices/i2c_target.h"

bool tmp102_attach(uint16_t addr, const char **error);
bool tmp102_set_temperature(uint16_t addr, double celsius);
