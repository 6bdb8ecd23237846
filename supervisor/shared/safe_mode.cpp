// The safe-mode reason of this start and the fatal reset into safe mode.
#include "supervisor/shared/safe_mode.h"

#include "supervisor/port.h"

namespace {
safe_mode_t current_safe_mode = SAFE_MODE_NONE;

bool is_mild(safe_mode_t reason) {
    return reason == SAFE_MODE_NONE || reason == SAFE_MODE_BROWNOUT;
}
}  // namespace

safe_mode_t get_safe_mode() {
    return current_safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    current_safe_mode = reason;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_SAVED_WORD_MARK | (static_cast<uint32_t>(reason) << 8));
}

// Already in a serious safe mode, another reset would only repeat the fault:
// the board stays where it is.
void reset_into_safe_mode(safe_mode_t reason) {
    if (is_mild(current_safe_mode) || is_mild(reason)) {
        safe_mode_on_next_reset(reason);
        reset_cpu();
    }
    for (;;) {
        port_idle_until_interrupt();
    }
}
