// Safe mode: the reason the board started without running user code. The
// reasons (safe_mode_t) and reset_into_safe_mode are in py/kvport.h, since
// the interpreter core raises some of them.
#pragma once

#include "py/kvport.h"

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);
// Makes the next start (after a warm reset) start in safe mode with reason.
void safe_mode_on_next_reset(safe_mode_t reason);

// The saved word carries a reason in bits 8..15 between these markers.
constexpr uint32_t SAFE_MODE_SAVED_WORD_MARK = 0xAD0000AF;
constexpr uint32_t SAFE_MODE_SAVED_WORD_MASK = 0xFF0000FF;
