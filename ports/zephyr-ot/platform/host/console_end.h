// The host end of the USB console: bytes between the console interface
// (cdc_acm_0) and the terminal, a pseudo-terminal or stdin/stdout.
#pragma once

#include "ports/zephyr-ot/platform/host/board_host.h"

// Sets the console end up. fd_in/fd_out are descriptors handed over from
// before a reset, or -1 to open them afresh. Returns false on failure.
bool console_end_start(board_console_mode_t mode, int fd_in, int fd_out);
int console_end_fd_in();
int console_end_fd_out();
// Puts the terminal back as it was (at power-off).
void console_end_restore();
// Waits (at most a second) until the writer has passed on what the board
// printed: before a reset as before power-off, so that the last lines
// printed before either reach the host.
void console_end_drain();

// The host key that powers the board off from the console: Ctrl-].
constexpr unsigned char CONSOLE_POWER_OFF_KEY = 0x1d;
