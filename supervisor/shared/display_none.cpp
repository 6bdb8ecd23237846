// No display terminal: the console goes to the serial port only. The
// terminal replaces this file.
#include "supervisor/shared/subsystems.h"

bool supervisor_terminal_started() {
    return false;
}
size_t supervisor_terminal_write(const char *, size_t length) {
    return length;
}
void supervisor_terminal_clear_status_line() {}
