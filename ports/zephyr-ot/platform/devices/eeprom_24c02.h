/*
 * Lets other code attach a 24C02 EEPROM model to the bus.
 */
#pragma once

#include "ports/zephyr-ot/platform/devices/i2c_target.h"

bool eeprom_24c02_attach(uint16_t addr, const char *file, const char **error);
