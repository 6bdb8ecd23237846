// UART objects over the platform's UART devices. Received bytes reach the
// object's message queue through the device's interrupt callback (interrupt
// context for uart0, the system work-queue thread for the USB ports); the
// program thread takes them out with the object's timeout.
#include "ports/zephyr-ot/common-hal/busio/UART.h"

#include <cmath>

#include "ports/zephyr-ot/platform/uart.h"
#include "py/runtime.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

extern volatile int kv_interrupt_char;

namespace {

// A wait for one byte is cut into slices so that the program stays
// interruptible and background work keeps running meanwhile.
constexpr k_ticks_t WAIT_SLICE_TICKS = 50;  // 5 ms

k_timeout_t ticks_from_seconds(kv_float_t seconds) {
    if (seconds < 0) {
        return K_FOREVER;
    }
    // Ticks of 100 us, rounded up so that a short timeout never becomes
    // no wait at all.
    kv_float_t t = ceilf(seconds * kv_float_t(CONFIG_SYS_CLOCK_TICKS_PER_SEC));
    return K_TICKS(t > kv_float_t(1e12) ? k_ticks_t(1e12) : k_ticks_t(t));
}

kv_float_t seconds_from_ticks(k_timeout_t t) {
    if (K_TIMEOUT_EQ(t, K_FOREVER)) {
        return -1;
    }
    return kv_float_t(t.ticks) / kv_float_t(CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}

bool pending_exception() {
    return KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL;
}

// One byte within the timeout; false when none arrived or an exception is
// pending.
bool get_byte(busio_uart_obj_t *self, uint8_t *c) {
    if (k_msgq_get(&self->msgq, c, K_NO_WAIT) == 0) {
        return true;
    }
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    k_ticks_t deadline = k_uptime_ticks() + (forever ? 0 : self->timeout.ticks);
    for (;;) {
        if (pending_exception()) {
            return false;
        }
        background_callback_run_all();
        k_ticks_t slice = WAIT_SLICE_TICKS;
        if (!forever) {
            k_ticks_t left = deadline - k_uptime_ticks();
            if (left <= 0) {
                return false;
            }
            slice = left < slice ? left : slice;
        }
        if (k_msgq_get(&self->msgq, c, K_TICKS(slice)) == 0) {
            return true;
        }
    }
}

}  // namespace

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const kv_obj_type_t *type, const device *dev,
                                                 char *rx_buffer, uint32_t rx_size, bool interrupt_char) {
    self->base.type = type;
    self->uart_device = dev;
    self->msgq_buffer = rx_buffer;
    k_msgq_init(&self->msgq, rx_buffer, 1, rx_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    self->interrupt_char = interrupt_char;
    int err = uart_irq_callback_user_data_set(dev, common_hal_busio_uart_rx_callback, self);
    if (err != 0) {
        port_print_diagnostic("Failed to set UART IRQ callback: %d", err);
    }
    uart_irq_rx_enable(dev);
}

void common_hal_busio_uart_rx_callback(const device *dev, void *user_data) {
    busio_uart_obj_t *self = static_cast<busio_uart_obj_t *>(user_data);
    bool got = false;
    while (uart_irq_update(dev) && uart_irq_rx_ready(dev)) {
        uint8_t c;
        if (uart_fifo_read(dev, &c, 1) != 1) {
            break;
        }
        got = true;
        if (self->interrupt_char && int(c) == kv_interrupt_char) {
            k_msgq_purge(&self->msgq);
            kv_sched_keyboard_interrupt();
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        // A full queue drops this byte and every later one until a read
        // makes room: the program sees a clean cut, not a byte missing here
        // and there.
        if (k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;
        }
    }
    if (got && self->interrupt_char) {
        port_console_notify_input();
    }
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return self->uart_device == nullptr || !device_is_ready(self->uart_device);
}

void common_hal_busio_uart_deinit(busio_uart_obj_t *self) {
    if (self->uart_device == nullptr) {
        return;
    }
    uart_irq_rx_disable(self->uart_device);
    uart_irq_callback_user_data_set(self->uart_device, nullptr, nullptr);
    k_msgq_purge(&self->msgq);
    self->uart_device = nullptr;
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t n = 0;
    while (n < len && get_byte(self, &data[n])) {
        n++;
    }
    if (n > 0) {
        self->rx_paused = false;
    }
    return n;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
}

kv_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return seconds_from_ticks(self->timeout);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, kv_float_t seconds) {
    self->timeout = ticks_from_seconds(seconds);
}

kv_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return seconds_from_ticks(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, kv_float_t seconds) {
    self->write_timeout = ticks_from_seconds(seconds);
}

uint32_t common_hal_busio_uart_get_baudrate(busio_uart_obj_t *self) {
    uart_config cfg;
    return uart_config_get(self->uart_device, &cfg) == 0 ? cfg.baudrate : 0;
}

bool common_hal_busio_uart_set_baudrate(busio_uart_obj_t *self, uint32_t baudrate) {
    uart_config cfg;
    if (uart_config_get(self->uart_device, &cfg) != 0) {
        return false;
    }
    cfg.baudrate = baudrate;
    return uart_configure(self->uart_device, &cfg) == 0;
}

bool common_hal_busio_uart_ready(busio_uart_obj_t *self) {
    return !common_hal_busio_uart_deinited(self);
}
