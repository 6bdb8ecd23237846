// usb_cdc: the USB serial ports (console and data) as stream objects.
#pragma once

#include "py/obj.h"

extern const kv_obj_type_t usb_cdc_serial_type;
extern const kv_obj_module_t kv_module_usb_cdc;

// The published port objects, or None.
kv_obj_t common_hal_usb_cdc_console();
kv_obj_t common_hal_usb_cdc_data();
// Sets the interfaces for the next USB set-up; false once USB has started.
bool common_hal_usb_cdc_enable(bool console, bool data);
