// The far end of the hardware UART's wires (for the host end and tests).
#pragma once

#include <cstdint>

// Connects TX/RX to a descriptor (a pseudo-terminal's master side): what
// the board sends is written there at the line's pace, what arrives there
// is received at the line's pace. Without one the board's output leaves on
// unconnected wires.
void uart0_attach_line(int fd);

struct uart0_stats_t {
    uint64_t tx_bytes;
    uint64_t rx_bytes;
    uint64_t rx_overruns;  // bytes lost because the receive FIFO was full
    uint32_t baudrate;
};
uart0_stats_t uart0_get_stats();
