// The console transport: the USB console's serial object (cdc_acm_0 as a
// UART with a 128-byte receive queue filled by the interrupt callback),
// made by the USB set-up.
//
// The host program (`ostrel run`) has no board around it: there the console
// is the process's stdin and stdout (see host_console.h).
#include "ports/zephyr-ot/host_console.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "ports/zephyr-ot/platform/reboot.h"
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"
#include "ports/zephyr-ot/supervisor/usb_cdc_serial.h"
#include "py/runtime.h"
#include "supervisor/port.h"

namespace {
usb_cdc_serial_obj_t *usb_console;
}  // namespace

void port_serial_init() {
    if (host_console_active()) {
        return;
    }
    usb_cdc_serials_init();
    usb_console = usb_cdc_serial_get_console();
}

bool port_serial_connected() {
    if (host_console_active()) {
        return true;
    }
    return usb_console != nullptr && common_hal_busio_uart_ready(usb_console);
}

size_t port_serial_bytes_available() {
    if (host_console_active()) {
        return host_console_bytes_available();
    }
    return usb_console != nullptr ? common_hal_busio_uart_rx_characters_available(usb_console) : 0;
}

char port_serial_read() {
    if (host_console_active()) {
        return char(host_console_read());
    }
    uint8_t c;
    if (usb_console == nullptr || common_hal_busio_uart_read(usb_console, &c, 1) != 1) {
        return char(0xff);
    }
    return char(c);
}

void port_serial_write_substring(const char *text, size_t length) {
    if (host_console_active()) {
        host_console_write(text, length);
        return;
    }
    if (usb_console != nullptr) {
        common_hal_busio_uart_write(usb_console, reinterpret_cast<const uint8_t *>(text), length);
    }
}

// The host program's stdin ends with Ctrl-D instead (host_console).
bool port_serial_input_finished() {
    return !host_console_active() && cdc_acm_host_input_ended();
}

void port_power_off() {
    sys_poweroff();
}
