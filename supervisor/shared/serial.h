// The console: routing of output, input from the USB console.
#pragma once

#include <cstddef>

#include "py/kvprint.h"
#include "py/misc.h"

void serial_early_init();
void serial_init();
bool serial_connected();
size_t serial_bytes_available();
char serial_read();
size_t serial_write_substring(const char *text, size_t length);
void serial_write(const char *text);
void serial_write_compressed(kv_rom_error_text_t message);
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// Captures console output while boot.py runs (null otherwise).
extern vstr_t *boot_output;
