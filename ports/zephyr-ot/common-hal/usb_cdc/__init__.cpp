// The USB serial ports: which interfaces the next USB set-up registers, and
// the port objects it made.
#include "shared-bindings/usb_cdc/__init__.h"
#include "ports/zephyr-ot/platform/uart.h"
#include "ports/zephyr-ot/platform/usb_cdc_acm.h"
#include "ports/zephyr-ot/supervisor/usb_cdc_serial.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/port.h"

// Holds which of the two serial ports are wanted and builds them once. The two enable flags can
// change until usb_cdc_serials_init runs; it registers each wanted interface and makes its port
// object, after which common_hal_usb_cdc_enable refuses. A null console or data pointer means the
// port does not exist, and scripts see it as None.
KV_REGISTER_MODULE(KV_QSTR_usb_cdc, kv_module_usb_cdc);

namespace {

constexpr uint32_t RX_QUEUE_SIZE = 128;

bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;
bool serials_made;
usb_cdc_serial_obj_t usb_cdc_console_obj;
usb_cdc_serial_obj_t usb_cdc_data_obj;
usb_cdc_serial_obj_t *console;
usb_cdc_serial_obj_t *data;

// The buffer is not freed here, since the port's receive queue uses it from now on. Without memory
// for it the result is null and the port reads as absent.
usb_cdc_serial_obj_t *make(usb_cdc_serial_obj_t *self, const device *dev, bool is_console) {
    char *buffer = static_cast<char *>(port_malloc(RX_QUEUE_SIZE, false));
    if (buffer == nullptr) {
        return nullptr;
    }
    common_hal_busio_uart_construct_from_device(self, &usb_cdc_serial_type, dev, buffer, RX_QUEUE_SIZE, is_console);
    return self;
}

}  // namespace

void usb_cdc_set_defaults() {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

void usb_cdc_serials_init() {
    if (serials_made) {
        return;
    }
    // Set before any work, so a later call cannot register an interface twice or replace a port in
    // use.
    serials_made = true;
    if (usb_cdc_console_is_enabled) {
        cdc_acm_class_register(CDC_ACM_CONSOLE);
        console = make(&usb_cdc_console_obj, &cdc_acm_0_device, true);
    }
    if (usb_cdc_data_is_enabled) {
        cdc_acm_class_register(CDC_ACM_DATA);
        data = make(&usb_cdc_data_obj, &cdc_acm_1_device, false);
    }
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console() {
    return console;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_data() {
    return data;
}

kv_obj_t common_hal_usb_cdc_console() {
    return console != nullptr ? KV_OBJ_FROM_PTR(console) : kv_const_none;
}

kv_obj_t common_hal_usb_cdc_data() {
    return data != nullptr ? KV_OBJ_FROM_PTR(data) : kv_const_none;
}

bool common_hal_usb_cdc_enable(bool console_on, bool data_on) {
    // Too late once the ports are made: the flags stay as they were and false tells the caller so.
    if (serials_made) {
        return false;
    }
    usb_cdc_console_is_enabled = console_on;
    usb_cdc_data_is_enabled = data_on;
    return true;
}
