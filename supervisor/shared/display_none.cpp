// No display: the console goes to the serial port only and nothing is
// refreshed in the background. The display subsystem replaces this file.
#include "supervisor/shared/subsystems.h"

void displayio_background() {}
bool supervisor_terminal_started() {
    return false;
}
size_t supervisor_terminal_write(const char *, size_t length) {
    return length;
}
void supervisor_terminal_clear_status_line() {}
