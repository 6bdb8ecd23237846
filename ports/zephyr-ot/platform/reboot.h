// Rebooting the processor.
#pragma once

#include <cstdint>

enum : int {
    SYS_REBOOT_WARM = 0,
    SYS_REBOOT_COLD = 1,
};

// Restarts the firmware from its entry point; RAM outside the kept no-init
// area is lost. Does not return.
[[noreturn]] void sys_reboot(int type);

// Turns the board off (the simulated board's host program ends).
[[noreturn]] void sys_poweroff();

// The no-init word: one word of RAM that a warm reboot keeps (a power cut
// clears it). The supervisor keeps a safe-mode reason in it.
uint32_t platform_noinit_word_get();
void platform_noinit_word_set(uint32_t word);
