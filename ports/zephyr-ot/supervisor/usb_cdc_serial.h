// The USB console's serial object (the same layout as a UART object).
#pragma once

#include "ports/zephyr-ot/platform/device.h"
#include "ports/zephyr-ot/platform/kernel.h"
#include "py/obj.h"

struct usb_cdc_serial_obj_t {
    kv_obj_base_t base;
    const device *uart_device;
    k_msgq msgq;
    char *msgq_buffer;
    k_timeout_t timeout;
    k_timeout_t write_timeout;
    volatile bool rx_paused;
};

void usb_cdc_serial_rx_callback(const device *dev, void *user_data);
