// Safe mode: why the board started without running the user's code.
#pragma once

#include <cstdint>

// The reasons (safe_mode_t) and reset_into_safe_mode are declared with what
// the interpreter core takes from the system: the core raises some of them.
#include "py/kvport.h"

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);
// The safe-mode window after a reset: a reset during it starts in safe mode.
safe_mode_t wait_for_safe_mode_reset();
void safe_mode_on_next_reset(safe_mode_t reason);
void print_safe_mode_message(safe_mode_t reason);
