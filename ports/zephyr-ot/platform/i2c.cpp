// The I2C controller i2c1 with the device models attached to its bus.
#include "ports/zephyr-ot/platform/i2c.h"

#include <cerrno>
#include <mutex>

#include "ports/zephyr-ot/platform/devices/i2c_target.h"

namespace {

// Plays the master's side of each transfer against a table of device models indexed by 7-bit
// address. Attaching fills a free slot; a transfer looks its slot up and drives the model's
// address, read, write and stop calls, turning a refusal into -EIO. Both hold one mutex
// throughout, so transactions from different threads never interleave.
struct target_t {
    const i2c_target_ops_t *ops;
    void *ctx;
};
target_t targets[128];
std::mutex bus_mutex;  // models are attached and driven from other threads too

}  // namespace

const device i2c1_device = {"i2c1", nullptr, targets};

bool i2c_bus_attach(uint16_t addr, const i2c_target_ops_t *ops, void *ctx) {
    std::lock_guard<std::mutex> g(bus_mutex);
    if (addr >= 128 || targets[addr].ops != nullptr) {
        return false;
    }
    targets[addr] = {ops, ctx};
    return true;
}

int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (dev != &i2c1_device || addr >= 128 || (num_msgs > 0 && msgs == nullptr)) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> g(bus_mutex);
    const target_t &t = targets[addr];
    bool started = false;
    bool reading = false;
    for (uint8_t i = 0; i < num_msgs; i++) {
        const i2c_msg &m = msgs[i];
        bool read = (m.flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        // A message that goes on in the same direction without a restart joins the running data
        // phase. Writing 1 byte, then reading 2, calls address (write), write, address (read),
        // read, read, stop.
        if (!started || (m.flags & I2C_MSG_RESTART) || read != reading) {
            if (t.ops == nullptr || !t.ops->address(t.ctx, read)) {
                // A refused first address leaves nothing to stop.
                if (started && t.ops != nullptr) {
                    t.ops->stop(t.ctx);
                }
                return -EIO;
            }
            started = true;
            reading = read;
        }
        for (uint32_t j = 0; j < m.len; j++) {
            if (read) {
                m.buf[j] = t.ops->read(t.ctx, j + 1 == m.len);
            } else if (!t.ops->write(t.ctx, m.buf[j])) {
                t.ops->stop(t.ctx);
                return -EIO;
            }
        }
        if (m.flags & I2C_MSG_STOP) {
            t.ops->stop(t.ctx);
            started = false;
        }
    }
    if (started) {
        t.ops->stop(t.ctx);
    }
    return 0;
}
