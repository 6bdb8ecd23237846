// Safe mode: deciding it at start, carrying a reason across a reset, and
// telling the user why.
#include "supervisor/shared/safe_mode.h"

#include "py/kvprint.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/subsystems.h"
#include "supervisor/shared/tick.h"

namespace {
// Keeps the current safe mode reason and passes one across a reset in the port's saved word.
// Before a reset the reason is packed into that word between guard bytes; at the next start
// wait_for_safe_mode_reset() unpacks it, or opens a one-second window in which a reset by the user
// selects safe mode. It returns the reason without storing it, so set_safe_mode() has to be called
// for the other functions to see it.
safe_mode_t _safe_mode;
constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xad0000af;
// Checks the top and bottom bytes only; the reason sits in bits 8 to 15, and bits 16 to 23 are
// ignored.
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xff0000ff;
}  // namespace

safe_mode_t get_safe_mode() {
    return _safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    _safe_mode = reason;
    if (reason != SAFE_MODE_NONE) {
        board_note_safe_mode(reason);
    }
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    // A reason of 5 gives 0xad0005af.
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (uint32_t(reason) << 8));
}

safe_mode_t wait_for_safe_mode_reset() {
    uint32_t reset_state = port_get_saved_word();
    safe_mode_t safe_mode = SAFE_MODE_NONE;
    // A word without the guard, such as leftover memory contents, counts as no reason.
    if ((reset_state & SAFE_MODE_DATA_GUARD_MASK) == SAFE_MODE_DATA_GUARD) {
        safe_mode = safe_mode_t((reset_state >> 8) & 0xff);
    }
    if (safe_mode != SAFE_MODE_NONE) {
        // Clears the reason but keeps the guard, 0xad0005af becoming 0xad0000af, so the next reset
        // does not enter safe mode for the same reason again.
        port_set_saved_word(reset_state & ~0xff00u);
        return safe_mode;
    }
    // A reset during the window starts in safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    uint64_t start = supervisor_ticks_ms64();
    uint64_t diff = 0;
    bool led_on = false;
    while (diff < 1000) {
        // Lit for the first 125 ms of each 250, which makes four blinks in the window. The LED is
        // written only when the state changes.
        bool want = (diff % 250) <= 124;
        if (want != led_on) {
            new_status_color(want ? SAFE_MODE : BLACK);
            led_on = want;
        }
        diff = supervisor_ticks_ms64() - start;
    }
    new_status_color(BLACK);
    status_led_deinit();
    // Closes the window: without putting the old word back, any later reset would be taken for the
    // user's.
    port_set_saved_word(reset_state);
    return SAFE_MODE_NONE;
}

void reset_into_safe_mode(safe_mode_t reason) {
    // Relies on the order of the enum's values. When a reason above SAFE_MODE_BROWNOUT is already
    // in force and another such comes up, resetting could repeat forever, so the board reports
    // both and stops here. In the other cases it resets.
    if (_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        port_print_diagnostic("Already in safe mode\n");
        port_print_diagnostic("Reason: %d\n", reason);
        port_print_diagnostic("Current safe mode: %d\n", _safe_mode);
        for (;;) {
            // Sleeps between interrupts; the loop never ends, so only a reset from outside leads
            // on.
            port_interrupt_after_ticks(0xffffffff);
            port_idle_until_interrupt();
        }
    }
    // Must come before the reset, since the saved word is what carries the reason over it.
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(KV_ERROR_TEXT("\nYou are in safe mode because:\n"));
    // Stays as it is for reasons without a case below; the length test after the switch then picks
    // the way of reporting.
    kv_rom_error_text_t message = KV_ERROR_TEXT("");
    switch (reason) {
        case SAFE_MODE_BROWNOUT:
            message = KV_ERROR_TEXT("The power dipped. Make sure you are providing enough power.");
            break;
        case SAFE_MODE_NO_OSTREL:
            message = KV_ERROR_TEXT("The OSTREL drive could not be found or created.");
            break;
        case SAFE_MODE_PROGRAMMATIC:
            message = KV_ERROR_TEXT("The program asked for safe mode with microcontroller.on_next_reset().");
            break;
        case SAFE_MODE_STACK_OVERFLOW:
            message = KV_ERROR_TEXT("Stack overflow. Increase the stack size.");
            break;
        case SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO:
            message = KV_ERROR_TEXT("The USB boot device must be interface zero.");
            break;
        case SAFE_MODE_USB_TOO_MANY_ENDPOINTS:
            message = KV_ERROR_TEXT("USB devices need more endpoints than are available.");
            break;
        case SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES:
            message = KV_ERROR_TEXT("USB devices specify too many interface names.");
            break;
        case SAFE_MODE_USER:
            message = KV_ERROR_TEXT("You pressed the reset button during boot.");
            break;
        case SAFE_MODE_WATCHDOG:
            message = KV_ERROR_TEXT("The watchdog timer expired.");
            break;
        default:
            break;
    }
    if (decompress_length(message) > 1) {
        serial_write_compressed(message);
    } else {
        serial_write_compressed(KV_ERROR_TEXT("Ostrel core code crashed hard. Whoops!\n"));
        // Indexed by reason minus 2, so the entries must stay in the order of the enum's values,
        // and the unused slots must remain to keep later ones in place.
        static const kv_rom_error_text_t crash_messages[] = {
            KV_ERROR_TEXT("Internal flash write failed."),                          // 2
            KV_ERROR_TEXT("Heap allocated when the VM was not running."),           // 3
            KV_ERROR_TEXT("Hard fault: memory access or instruction error."),       // 4
            KV_ERROR_TEXT("Interrupts were re-enabled more often than disabled."),  // 5
            KV_ERROR_TEXT("Safe mode was entered manually."),                       // 6
            KV_ERROR_TEXT("An exception escaped every handler."),                   // 7
            KV_ERROR_TEXT("Heap allocation failed."),                               // 8 (unused slot)
            KV_ERROR_TEXT("There was not enough memory for the heap."),             // 9
            KV_ERROR_TEXT("Safe mode was requested by safemode.py."),               // 10 (unused slot)
            KV_ERROR_TEXT("safemode.py raised an error."),                          // 11
            KV_ERROR_TEXT("The operating system reported a fatal error."),          // 12
        };
        // Reason 4 gives index 2, the hard fault text. A reason below 2 wraps to a huge index and
        // 13 gives 11, one past the end; the bounds check sends both to the unknown text.
        size_t index = size_t(reason) - 2;
        if (index < sizeof(crash_messages) / sizeof(crash_messages[0])) {
            serial_write_compressed(crash_messages[index]);
        } else {
            serial_write_compressed(KV_ERROR_TEXT("Unknown reason."));
        }
        serial_write_compressed(KV_ERROR_TEXT("\nPlease file an issue with your program."));
    }
    serial_write_compressed(KV_ERROR_TEXT("\nPress reset to exit safe mode.\n"));
}
