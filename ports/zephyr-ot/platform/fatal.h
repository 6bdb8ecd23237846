// Fatal errors: processor faults and kernel panics end here.
#pragma once

enum : unsigned int {
    K_ERR_CPU_EXCEPTION = 0,
    K_ERR_SPURIOUS_IRQ = 1,
    K_ERR_STACK_CHK_FAIL = 2,
    K_ERR_KERNEL_OOPS = 3,
    K_ERR_KERNEL_PANIC = 4,
};

// Provided by the firmware; must not return (it resets the board).
void k_sys_fatal_error_handler(unsigned int reason);
