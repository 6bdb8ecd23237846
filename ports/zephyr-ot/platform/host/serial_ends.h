// The host ends of the board's other serial lines: the hardware UART's
// wires (--uart pty) and the USB data port (--data pty), each on a
// pseudo-terminal whose path is announced ("ostrel: UART0 on PATH",
// "ostrel: data port on PATH") and logged as a "serial_port" event.
#pragma once

// fd: a pseudo-terminal handed over from before a reset, or -1 to open one.
// announce_to_stderr: the host program's stdout belongs to the program.
bool serial_end_uart_start(int fd, bool announce_to_stderr);
bool serial_end_data_start(int fd, bool announce_to_stderr);
// The master descriptors (for the hand-over at a reset), or -1.
int serial_end_uart_fd();
int serial_end_data_fd();
// The pseudo-terminals' paths, or "" when the line has none.
const char *serial_end_uart_path();
const char *serial_end_data_path();
