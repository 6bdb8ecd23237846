// Reset and fault handling for the emulated Cortex-M0: copy .data, zero
// .bss, run static constructors, call the entry; any fault ends the run with
// a non-zero exit status through semihosting.
#include <cstdint>
#include <cstring>

#include "semihost.h"

extern "C" {
extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _stack_top;
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int kv_m0_main();
void kv_reset_handler();
void kv_fault_handler();
}

void kv_reset_handler() {
    memcpy(&_sdata, &_sidata, (size_t)((char *)&_edata - (char *)&_sdata));
    memset(&_sbss, 0, (size_t)((char *)&_ebss - (char *)&_sbss));
    for (void (**f)() = __init_array_start; f < __init_array_end; ++f) {
        (*f)();
    }
    semihost_exit(kv_m0_main());
}

void kv_fault_handler() {
    semihost_write0("fatal: processor fault\n");
    semihost_exit(3);
}

using vector_t = void (*)();
__attribute__((section(".vectors"), used)) const vector_t kv_vector_table[16] = {
    reinterpret_cast<vector_t>(&_stack_top),
    kv_reset_handler,
    kv_fault_handler,  // NMI
    kv_fault_handler,  // HardFault
    kv_fault_handler,
    kv_fault_handler,
    kv_fault_handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    kv_fault_handler,  // SVCall
    nullptr,
    nullptr,
    kv_fault_handler,  // PendSV
    kv_fault_handler,  // SysTick
};

// The firmware allocates only from its own heaps; the C library gets none.
extern "C" void *_sbrk(intptr_t) {
    return reinterpret_cast<void *>(-1);
}
