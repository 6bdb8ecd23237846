// The UART API: every call goes to the device's driver.
#include "ports/zephyr-ot/platform/uart.h"

#include <cerrno>

namespace {

// Yields null both for a null device and for one without a driver table, so callers need one test
// for either. The cast is unchecked: the device must be a UART.
const uart_driver_api *api_of(const device *dev) {
    return dev != nullptr ? static_cast<const uart_driver_api *>(dev->api) : nullptr;
}

}  // namespace

int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr ? api->irq_callback_set(dev, cb, user_data) : -ENOSYS;
}

// Set the callback first: uart0 raises its receive interrupt from here when bytes already wait,
// and skips it while no callback is set.
void uart_irq_rx_enable(const device *dev) {
    if (const uart_driver_api *api = api_of(dev)) {
        api->irq_rx_enable(dev);
    }
}

void uart_irq_rx_disable(const device *dev) {
    if (const uart_driver_api *api = api_of(dev)) {
        api->irq_rx_disable(dev);
    }
}

// Constant, so a loop must end on uart_irq_rx_ready instead.
int uart_irq_update(const device *) {
    return 1;
}

int uart_irq_rx_ready(const device *dev) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr ? api->irq_rx_ready(dev) : 0;
}

// A result of 0 means either an empty FIFO or no driver.
int uart_fifo_read(const device *dev, uint8_t *rx_data, int size) {
    const uart_driver_api *api = api_of(dev);
    return api != nullptr ? api->fifo_read(dev, rx_data, size) : 0;
}

void uart_poll_out(const device *dev, unsigned char out_char) {
    if (const uart_driver_api *api = api_of(dev)) {
        api->poll_out(dev, out_char);
    }
}

int uart_configure(const device *dev, const uart_config *cfg) {
    const uart_driver_api *api = api_of(dev);
    // The table is tested first, since its configure entry may itself be null.
    if (api == nullptr || api->configure == nullptr) {
        return -ENOSYS;
    }
    return api->configure(dev, cfg);
}

int uart_config_get(const device *dev, uart_config *cfg) {
    const uart_driver_api *api = api_of(dev);
    // On -ENOSYS cfg is left unwritten.
    if (api == nullptr || api->config_get == nullptr) {
        return -ENOSYS;
    }
    return api->config_get(dev, cfg);
}
