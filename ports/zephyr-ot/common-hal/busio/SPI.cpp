// SPI over the platform's asynchronous transceive: the main thread polls the
// completion signal and keeps the background work going meanwhile.
#include "ports/zephyr-ot/common-hal/busio/SPI.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

// Both configuration slots start out valid at 100 kHz with 8-bit words, so a transfer made before
// any configure call has settings to use.
void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const device *dev) {
    self->base.type = &busio_spi_type;
    self->spi_device = dev;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    for (spi_config &c : self->config) {
        c = spi_config{100000, SPI_WORD_SET(8), 0, {nullptr, 0}};
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
}

// The device stays set up and the object keeps its pointer; only a move clears that pointer.
void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    // The mutex lets its owner in again, and every user of the bus (the
    // program, a display refreshing in the background) runs on the main
    // thread: a lock already held is refused here.
    if (self->has_lock) {
        return false;
    }
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}

// The flag is cleared while the mutex is still held, so it never claims a lock that was already
// given up. Without a lock the call does nothing.
void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    if (self->has_lock) {
        self->has_lock = false;
        k_mutex_unlock(&self->mutex);
    }
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    spi_operation_t op = SPI_WORD_SET(bits);
    if (polarity) {
        op |= SPI_MODE_CPOL;
    }
    if (phase) {
        op |= SPI_MODE_CPHA;
    }
    spi_config &active = self->config[self->active_config];
    // Unchanged settings stay in the same slot, so the driver sees an address it already knows.
    if (active.frequency == baudrate && active.operation == op) {
        return true;
    }
    // The driver knows a configuration by its address: a new one goes into
    // the slot not in use.
    self->active_config ^= 1;
    // For example, with slot 0 active at 100000, asking for 1000000 flips the index to 1 and fills
    // slot 1; the next change goes back to slot 0.
    spi_config &next = self->config[self->active_config];
    next.frequency = baudrate;
    next.operation = op;
    return true;
}

// This is the rate that was asked for, as configure stores it unchanged, not a measured one.
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}

namespace {

// Sends and receives len bytes at once; a null out or in leaves that direction without a buffer.
bool transceive(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    spi_buf tx_buf = {const_cast<uint8_t *>(out), len};
    spi_buf rx_buf = {in, len};
    spi_buf_set tx = {&tx_buf, 1};
    spi_buf_set rx = {&rx_buf, 1};
    // A completion left over from the previous transfer would otherwise end the wait below at
    // once.
    k_poll_signal_reset(&self->signal);
    if (spi_transceive_signal(self->spi_device, &self->config[self->active_config], out != nullptr ? &tx : nullptr,
                              in != nullptr ? &rx : nullptr, &self->signal) != 0) {
        // The transfer did not start, so no completion signal can be counted on and waiting for
        // one could hang.
        return false;
    }
    unsigned int signaled = 0;
    int result = 0;
    // Checking once before the loop lets a transfer that is already complete skip the background
    // work.
    k_poll_signal_check(&self->signal, &signaled, &result);
    while (!signaled) {
        if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL) {
            return false;
        }
        background_callback_run_all();
        k_poll_signal_check(&self->signal, &signaled, &result);
    }
    return result == 0;
}

}  // namespace

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    return len == 0 || transceive(self, data, nullptr, len);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    // Zeros need no transmit buffer, which saves an allocation as long as the read itself.
    if (write_value == 0) {
        return transceive(self, nullptr, data, len);
    }
    // The transmitted bytes: on the interpreter's heap while it runs, else
    // on the port heap.
    bool on_gc = gc_alloc_possible();
    // The choice of heap is remembered in on_gc because the buffer must go back to the allocator
    // it came from.
    uint8_t *tx = static_cast<uint8_t *>(on_gc ? m_malloc_maybe(len) : port_malloc(len));
    if (tx == nullptr) {
        return false;
    }
    memset(tx, write_value, len);
    bool ok = transceive(self, tx, data, len);
    if (on_gc) {
        m_free(tx);
    } else {
        port_free(tx);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    return len == 0 || transceive(self, out, in, len);
}

// On success the caller owns the lock and must release it. The lock is tried before the clock is
// checked, so a timeout of 0 still makes one attempt. Background work runs between attempts.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    while (!common_hal_busio_spi_try_lock(self)) {
        if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL || supervisor_ticks_ms64() >= deadline) {
            return false;
        }
        background_callback_run_all();
    }
    return true;
}

static_assert(sizeof(busio_spi_obj_t) <= BUSIO_SPI_OBJ_ROOM, "a display bus slot holds a whole SPI object");

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) {
    return self->spi_device == nullptr;
}

// The mutex and signal are kernel objects tied to their address, so they are initialised anew in
// room instead of copied. The new object therefore starts unlocked, even if the old one was
// locked.
busio_spi_obj_t *common_hal_busio_spi_move(busio_spi_obj_t *from, void *room) {
    auto *to = static_cast<busio_spi_obj_t *>(room);
    common_hal_busio_spi_construct_from_device(to, from->spi_device);
    // Both slots keep their positions, so the copied index still selects the same settings.
    to->config[0] = from->config[0];
    to->config[1] = from->config[1];
    to->active_config = from->active_config;
    common_hal_busio_spi_deinit(from);
    // From here on the old object reports itself as deinitialised.
    from->spi_device = nullptr;
    return to;
}
