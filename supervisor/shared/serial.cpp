// The console: where output goes (the boot.py capture, the display
// terminal, the USB console) and where input comes from.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/kvprint.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/subsystems.h"

// Console output fans out in serial_write_substring to the display terminal and the USB console,
// each with its own disable flag. Interpreter output enters through kv_hal_stdout_tx_strn, which
// first copies it to boot_output while that pointer is set. Input is polled from the port alone,
// and kv_hal_stdin_rx_chr runs background work and pending exceptions between polls.
vstr_t *boot_output;
volatile int kv_interrupt_char = -1;

namespace {
bool _serial_console_early_inited;
bool _serial_console_write_disabled;
bool _serial_display_write_disabled;
}  // namespace

void serial_early_init() {
    if (_serial_console_early_inited) {
        return;
    }
    _serial_console_early_inited = true;
}

void serial_init() {
    port_serial_init();
}

bool serial_connected() {
    return supervisor_terminal_started() || port_serial_connected();
}

size_t serial_bytes_available() {
    return port_serial_bytes_available();
}

char serial_read() {
    return port_serial_read();
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    // The result is the display terminal's count when it takes the text and the full length
    // otherwise; the port write never changes it.
    size_t count = length;
    if (!_serial_display_write_disabled && supervisor_terminal_started()) {
        count = supervisor_terminal_write(text, length);
    }
    if (!_serial_console_write_disabled) {
        port_serial_write_substring(text, length);
    }
    return count;
}

void serial_write(const char *text) {
    serial_write_substring(text, strlen(text));
}

void serial_write_compressed(kv_rom_error_text_t message) {
    kv_printf(&kv_sys_stdout_print, "%S", message);
}

bool serial_console_write_disable(bool disabled) {
    // The old state is returned so a caller can restore it afterwards, as
    // supervisor_status_bar_update does, instead of switching output back on blindly.
    bool was = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return was;
}

bool serial_display_write_disable(bool disabled) {
    bool was = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return was;
}

// --- The interpreter's console hooks -----------------------------------------

void kv_hal_stdout_tx_strn(const char *str, size_t len) {
    if (boot_output != nullptr) {
        kv_rom_error_text_t note = KV_ERROR_TEXT("[truncated due to length]");
        size_t m = decompress_length(note);
        // Room for the note is held back from the 512 bytes. If m were 26, the limit would be 486:
        // with 480 bytes held and 10 arriving, 6 are kept and the note follows.
        if (boot_output->len + len > 512 - m) {
            size_t room = 512 - m > boot_output->len ? 512 - m - boot_output->len : 0;
            vstr_add_strn(boot_output, str, room < len ? room : len);
            kv_print_t capture = {boot_output, kv_vstr_print_strn};
            kv_printf(&capture, "%S\n", note);
            // Dropping the pointer ends the capture, so the note is added once. The console below
            // still gets the whole string.
            boot_output = nullptr;
        } else {
            vstr_add_strn(boot_output, str, len);
        }
    }
    serial_write_substring(str, len);
}

int kv_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        kv_handle_pending(true);
        if (serial_bytes_available() != 0) {
            // The cast keeps bytes from 0x80 up positive; with a signed char, 0xE9 would come back
            // as -23 instead of 233.
            return (unsigned char)serial_read();
        }
        // Tested only once no byte is waiting, so buffered input is used up before the power goes
        // off.
        if (port_serial_input_finished()) {
            port_power_off();
        }
        // Nothing waiting: sleep until input arrives or the main thread is
        // woken (background work, a reload request). The bound keeps a lost
        // wake-up from stalling the console.
        port_console_wait(1000);
    }
}

uintptr_t kv_hal_stdio_poll(uintptr_t poll_flags) {
    if ((poll_flags & 1) && serial_bytes_available() != 0) {
        return 1;
    }
    return 0;
}

void kv_hal_set_interrupt_char(int c) {
    kv_interrupt_char = c;
}

bool kv_hal_is_interrupted() {
    // Whatever exception is pending counts as an interrupt, not just one caused by the interrupt
    // character.
    return KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL;
}
