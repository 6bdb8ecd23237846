// The CDC-ACM class's side facing the USB host (used by the serial ports'
// host ends): data the host sends, and where the board's output goes.
// Interface 0 is the console (cdc_acm_0), interface 1 the data port
// (cdc_acm_1).
#pragma once

#include <cstddef>
#include <cstdint>

enum cdc_acm_iface_t : int {
    CDC_ACM_CONSOLE = 0,
    CDC_ACM_DATA = 1,
};

// The USB start-up registers an interface's class; until then the host
// does not see the port (its data stays on the host's side, and the
// board's output to it is lost).
void cdc_acm_class_register(cdc_acm_iface_t iface);
bool cdc_acm_class_registered(cdc_acm_iface_t iface);

// Room in the class's receive buffer.
size_t cdc_acm_rx_room(cdc_acm_iface_t iface = CDC_ACM_CONSOLE);
// Data from the host: stored in the class's receive buffer (as much as fits;
// returns the count) and announced to the interrupt callback from the system
// work queue.
size_t cdc_acm_host_send(const uint8_t *data, size_t len, cdc_acm_iface_t iface = CDC_ACM_CONSOLE);
// Sets the function that takes the board's output bytes.
void cdc_acm_set_tx_sink(void (*sink)(const uint8_t *data, size_t len), cdc_acm_iface_t iface = CDC_ACM_CONSOLE);
// The host's side of the console closed for good (end of a script's input).
void cdc_acm_host_input_end();
// True once the console host's input ended and the class's buffer is empty.
bool cdc_acm_host_input_ended();
