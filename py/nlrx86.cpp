// Non-local return for 32-bit x86 (cdecl). The buffer holds the return
// address, the callee-saved registers ebx, esi, edi, ebp and the caller's
// stack pointer after the return; everything else is dead across a call.
#include "py/nlr.h"

#if defined(__i386__)

#if KV_ASAN
extern "C" void __asan_handle_no_return(void);
#endif

static_assert(KV_NLR_REG_COUNT == 6);

// nlr_push leaves the stack untouched and tail-jumps to nlr_push_tail with
// the same argument, so no frame of its own ever exists to be abandoned.
asm(".text\n"
    ".globl nlr_push\n"
    ".type nlr_push, @function\n"
    "nlr_push:\n"
    "    movl 4(%esp), %edx\n"
    "    movl (%esp), %eax\n"
    "    movl %eax, 8(%edx)\n"   // regs[0] = return address
    "    movl %ebx, 12(%edx)\n"  // regs[1]
    "    movl %esi, 16(%edx)\n"  // regs[2]
    "    movl %edi, 20(%edx)\n"  // regs[3]
    "    movl %ebp, 24(%edx)\n"  // regs[4]
    "    leal 4(%esp), %eax\n"
    "    movl %eax, 28(%edx)\n"  // regs[5] = sp as seen after the return
    "    jmp nlr_push_tail\n"
    ".size nlr_push, .-nlr_push\n");

extern "C" void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_unwind(val);
#if KV_ASAN
    // The frames between here and the landing site are abandoned; their
    // shadow must not stay poisoned.
    __asan_handle_no_return();
#endif
    asm volatile(
        "movl %0, %%edx\n"
        "movl 12(%%edx), %%ebx\n"
        "movl 16(%%edx), %%esi\n"
        "movl 20(%%edx), %%edi\n"
        "movl 24(%%edx), %%ebp\n"
        "movl 28(%%edx), %%esp\n"
        "movl $1, %%eax\n"
        "jmp *8(%%edx)\n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#endif
