// The supervisor's own display content: the splash group that a display
// shows when no program shows a group of its own, and the console terminal
// laid out on it (a one-line status bar above a scrolling text area).
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/Group.h"

// Read-only; holds the terminal's two tile grids while the terminal runs.
// Displays take it as their root group when nothing else is shown.
extern displayio_group_t ostrel_splash;

// Lays the terminal out for a display of the given size (in pixels, as the
// display is rotated) and starts it. Called when a display is set up or
// rotated; a terminal already running is stopped first. Leaves the terminal
// stopped when its tile storage cannot be allocated.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px);
// Frees the tile storage and detaches both grids; the terminal then takes
// no more text. Called when the display is released.
void supervisor_stop_terminal();

// Also declared in supervisor/shared/subsystems.h, for the console.
bool supervisor_terminal_started();
size_t supervisor_terminal_write(const char *text, size_t length);
void supervisor_terminal_clear_status_line();
