// The terminal title: an escape sequence naming what runs, written to the
// console whenever that changes.
#include "supervisor/shared/status_bar.h"

#include "py/kvconfig.h"
#include "py/kvprint.h"
#include "supervisor/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/subsystems.h"

// What the title shows; the lifecycle provides it.
void supervisor_execution_status();

namespace {
// The two enabled flags choose where the title goes. updated records that a title was written
// since init, so the setters clear only what may be showing. An update asked for during a
// suspension sets _forced_dirty, which survives until the background callback can act on it after
// the resume.
bool console_enabled = true;
bool display_enabled = true;
bool updated;
bool _suspended;
bool _forced_dirty;
background_callback_t status_bar_background_cb;

void status_bar_background(void *) {
    if (_suspended) {
        return;
    }
    if (_forced_dirty) {
        supervisor_status_bar_update();
    }
}
}  // namespace

void supervisor_status_bar_init() {
    console_enabled = true;
    display_enabled = true;
    updated = false;
    _suspended = false;
    _forced_dirty = false;
}

void supervisor_status_bar_update() {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    updated = true;
    // Output is narrowed to the wanted destinations for the length of the title only. The earlier
    // states are put back at the end, so a disable made by the caller stays in force.
    bool console_was = serial_console_write_disable(!(console_enabled && serial_connected()));
    bool display_was = serial_display_write_disable(!display_enabled);
    serial_write("\x1b]0;");
    serial_write("\xf0\x9f\x90\x8d");
    supervisor_execution_status();
    serial_write(" | ");
    serial_write(KV_OSTREL_VERSION_STRING);
    serial_write("\x1b\\");
    serial_console_write_disable(console_was);
    serial_display_write_disable(display_was);
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_suspend() {
    _suspended = true;
}

void supervisor_status_bar_resume() {
    _suspended = false;
    // Passing false leaves the dirty flag alone, so the queued callback writes only if an update
    // was missed.
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_clear() {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}

bool supervisor_status_bar_get_console() {
    return console_enabled;
}

void supervisor_status_bar_set_console(bool enabled) {
    if (enabled == console_enabled) {
        return;
    }
    // The clearing must come before the flag changes: the next update leaves out a console that is
    // switched off, and its old title would stay.
    if (updated) {
        supervisor_status_bar_clear();
    }
    console_enabled = enabled;
    supervisor_status_bar_update();
}

bool supervisor_status_bar_get_display() {
    return display_enabled;
}

void supervisor_status_bar_set_display(bool enabled) {
    if (enabled == display_enabled) {
        return;
    }
    if (updated) {
        supervisor_terminal_clear_status_line();
    }
    display_enabled = enabled;
    supervisor_status_bar_update();
}
