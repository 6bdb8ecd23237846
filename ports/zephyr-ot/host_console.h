// The host program's console (`ostrel run`): stdin and stdout of the
// process, plain line feeds on output, SIGINT as the interrupt character.
// The simulated board's console is the USB console instead.
#pragma once

#include <cstddef>

void host_console_set_active(bool active);
bool host_console_active();
size_t host_console_bytes_available();
// The next byte; end of input reads as Ctrl-D.
int host_console_read();
// Waits up to ms milliseconds for input.
void host_console_wait(unsigned ms);
void host_console_write(const char *str, size_t len);
// Writes out console output still held back; the host program calls it
// before it exits.
void host_console_flush();
