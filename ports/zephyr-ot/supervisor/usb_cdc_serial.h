// The USB serial ports' objects: UART objects (same layout) over the
// CDC-ACM interfaces cdc_acm_0 (console) and cdc_acm_1 (data), made once at
// the USB set-up from the interfaces boot.py left enabled.
#pragma once

#include "ports/zephyr-ot/common-hal/busio/UART.h"

using usb_cdc_serial_obj_t = busio_uart_obj_t;

// Back to console on, data off (at each boot, before boot.py).
void usb_cdc_set_defaults();
// Registers the enabled interfaces and makes their objects (once; later
// calls do nothing).
void usb_cdc_serials_init();
// The objects, or null when the interface is off or had no buffer.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console();
usb_cdc_serial_obj_t *usb_cdc_serial_get_data();
