// I2C controllers: message transfers to a target address.
#pragma once

#include <cstdint>

#include "ports/zephyr-ot/platform/device.h"

enum : uint8_t {
    I2C_MSG_WRITE = 0,
    I2C_MSG_READ = 1u << 0,
    I2C_MSG_RW_MASK = 1u << 0,
    I2C_MSG_STOP = 1u << 1,
    I2C_MSG_RESTART = 1u << 2,
};

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

extern const device i2c1_device;

// Runs the messages in order as one transaction to addr. A message starts
// with a (repeated) start when it is the first, carries I2C_MSG_RESTART or
// changes direction. 0 on success; -EIO when the address or a written byte
// is not acknowledged (the bus is then stopped); -EINVAL for a bad device.
int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
