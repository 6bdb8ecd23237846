// What the lifecycle, the tick and the console call in the subsystems around
// them: the drive, USB, the display terminal, and the board's event notes.
// Each function is defined exactly once. Until a subsystem is part of the
// build, its definitions are the inert ones of supervisor/shared/*_none.cpp
// (a drive that is always present and never dirty, no display); the
// subsystem's own sources replace that file.
#pragma once

#include <cstddef>

#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"

// The flash drive (mounted at "/" by filesystem_init).
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present();
void filesystem_flush();
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_ignore_write_protection(bool ignore);
// From the 1 ms tick (interrupt context): counts down to the next flush.
void filesystem_tick();
// From background work on the main thread: flushes when the count is up.
void filesystem_background();

// USB: the console, the optional data port and the mass-storage unit.
void usb_init();
void usb_set_defaults();

// The display slots (shared-module/displayio): background refresh, the
// reset after each run, the start-up pick-up of a display, and the e-paper
// refresh during the wait after a run.
void displayio_background();
void reset_displays();
void common_hal_displayio_auto_primary_display();
uint32_t maybe_refresh_epaperdisplay();
// The display terminal (supervisor/shared/display.h).
bool supervisor_terminal_started();
size_t supervisor_terminal_write(const char *text, size_t length);
void supervisor_terminal_clear_status_line();

// Notes for whoever watches the board (the simulated board's event log).
void board_note_safe_mode(safe_mode_t reason);
void board_note_reload(supervisor_run_reason_t reason);
