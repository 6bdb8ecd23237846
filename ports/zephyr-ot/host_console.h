// The host program's console on stdin and stdout.
#pragma once

// Writes out console output still held back; the host program calls it
// before it exits.
void host_console_flush();
