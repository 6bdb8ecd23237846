// The CDC-ACM class's side facing the USB host (used by the console's host
// end): data the host sends, and where the board's output goes.
#pragma once

#include <cstddef>
#include <cstdint>

// Room in the class's receive buffer.
size_t cdc_acm_rx_room();
// Data from the host: stored in the class's receive buffer (as much as fits;
// returns the count) and announced to the interrupt callback from the system
// work queue.
size_t cdc_acm_host_send(const uint8_t *data, size_t len);
// Sets the function that takes the board's output bytes.
void cdc_acm_set_tx_sink(void (*sink)(const uint8_t *data, size_t len));
// The host's side closed for good (end of a script's input).
void cdc_acm_host_input_end();
// True once the host's input ended and the class's buffer is empty.
bool cdc_acm_host_input_ended();
