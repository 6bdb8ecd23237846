// I2C over the platform's i2c_transfer. The last message of a transaction
// always carries the stop.
#include "ports/zephyr-ot/common-hal/busio/I2C.h"

#include <cerrno>

#include "ports/zephyr-ot/platform/i2c.h"
#include "py/objmodule.h"

extern const kv_obj_module_t kv_module_busio;
KV_REGISTER_MODULE(KV_QSTR_busio, kv_module_busio);

namespace {

// The errors Python sees: busy passes through, "not supported" is
// EOPNOTSUPP, everything else an I/O error.
uint8_t result(int r) {
    if (r == 0) {
        return 0;
    }
    if (r == -EBUSY) {
        return EBUSY;
    }
    if (r == -134) {  // the platform's ENOTSUP
        return 95;
    }
    return EIO;
}

}  // namespace

void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *dev) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = dev;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *) {
    return false;
}
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    // The mutex lets its owner in again, and every user of the bus (the
    // program, a display refreshing in the background) runs on the main
    // thread: a lock already held is refused here.
    if (self->has_lock) {
        return false;
    }
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    if (self->has_lock) {
        self->has_lock = false;
        k_mutex_unlock(&self->mutex);
    }
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, addr) == 0;
}

uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    i2c_msg msg = {const_cast<uint8_t *>(data), uint32_t(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return result(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    if (len == 0) {
        return 0;
    }
    i2c_msg msg = {data, uint32_t(len), I2C_MSG_READ | I2C_MSG_STOP};
    return result(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out, size_t out_len,
                                        uint8_t *in, size_t in_len) {
    i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out), uint32_t(out_len), I2C_MSG_WRITE},
        {in, uint32_t(in_len), I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP},
    };
    return result(i2c_transfer(self->i2c_device, msgs, 2, addr));
}

static_assert(sizeof(busio_i2c_obj_t) <= BUSIO_I2C_OBJ_ROOM, "a display bus slot holds a whole I2C object");

busio_i2c_obj_t *common_hal_busio_i2c_move(busio_i2c_obj_t *from, void *room) {
    auto *to = static_cast<busio_i2c_obj_t *>(room);
    common_hal_busio_i2c_construct_from_device(to, from->i2c_device);
    common_hal_busio_i2c_deinit(from);
    return to;
}
