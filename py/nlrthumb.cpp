// Non-local return for the Cortex-M0+ (Thumb-1 instruction set). The buffer
// holds lr, r4-r11 and sp. Thumb-1 loads and stores reach only r0-r7, so the
// high registers r8-r11 and sp travel through r1.
#include "py/nlr.h"

#if defined(__thumb__)

#if KV_ASAN
extern "C" void __asan_handle_no_return(void);
#endif

static_assert(KV_NLR_REG_COUNT == 10);

// Offsets: regs[0] (lr) at 8, r4-r7 at 12-24, r8-r11 at 28-40, sp at 44.
// nlr_push keeps r0 (the buffer) and lr intact and tail-jumps to
// nlr_push_tail; the literal holds its address with the Thumb bit set.
asm(".syntax unified\n"
    ".text\n"
    ".thumb\n"
    ".align 2\n"
    ".globl nlr_push\n"
    ".type nlr_push, %function\n"
    ".thumb_func\n"
    "nlr_push:\n"
    "    mov r1, lr\n"
    "    str r1, [r0, #8]\n"
    "    str r4, [r0, #12]\n"
    "    str r5, [r0, #16]\n"
    "    str r6, [r0, #20]\n"
    "    str r7, [r0, #24]\n"
    "    mov r1, r8\n"
    "    str r1, [r0, #28]\n"
    "    mov r1, r9\n"
    "    str r1, [r0, #32]\n"
    "    mov r1, r10\n"
    "    str r1, [r0, #36]\n"
    "    mov r1, r11\n"
    "    str r1, [r0, #40]\n"
    "    mov r1, sp\n"
    "    str r1, [r0, #44]\n"
    "    ldr r1, 1f\n"
    "    bx r1\n"
    "    .align 2\n"
    "1:  .word nlr_push_tail\n"
    ".size nlr_push, .-nlr_push\n");

extern "C" void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_unwind(val);
#if KV_ASAN
    __asan_handle_no_return();
#endif
    asm volatile(
        "mov r0, %0\n"
        "ldr r1, [r0, #28]\n"
        "mov r8, r1\n"
        "ldr r1, [r0, #32]\n"
        "mov r9, r1\n"
        "ldr r1, [r0, #36]\n"
        "mov r10, r1\n"
        "ldr r1, [r0, #40]\n"
        "mov r11, r1\n"
        "ldr r1, [r0, #44]\n"
        "mov sp, r1\n"
        "ldr r4, [r0, #12]\n"
        "ldr r5, [r0, #16]\n"
        "ldr r6, [r0, #20]\n"
        "ldr r7, [r0, #24]\n"
        "ldr r1, [r0, #8]\n"
        "mov lr, r1\n"
        "movs r0, #1\n"
        "bx lr\n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#endif
