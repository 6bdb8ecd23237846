// ARMv6-M has no exclusive loads and stores: the compiler's atomic helpers
// are provided here by masking interrupts around the access, which is atomic
// on this single-core board.
#include <cstdint>

namespace {

inline uint32_t irq_save() {
    uint32_t primask;
    asm volatile("mrs %0, primask\n cpsid i" : "=r"(primask)::"memory");
    return primask;
}

inline void irq_restore(uint32_t primask) {
    asm volatile("msr primask, %0" ::"r"(primask) : "memory");
}

}  // namespace

extern "C" {

unsigned int __atomic_exchange_4(volatile void *ptr, unsigned int val, int) {
    unsigned int s = irq_save();
    unsigned int old = *static_cast<volatile unsigned int *>(ptr);
    *static_cast<volatile unsigned int *>(ptr) = val;
    irq_restore(s);
    return old;
}

bool __atomic_compare_exchange_4(volatile void *ptr, void *expected, unsigned int desired, bool, int, int) {
    unsigned int s = irq_save();
    volatile unsigned int *p = static_cast<volatile unsigned int *>(ptr);
    unsigned int *e = static_cast<unsigned int *>(expected);
    bool ok = *p == *e;
    if (ok) {
        *p = desired;
    } else {
        *e = *p;
    }
    irq_restore(s);
    return ok;
}

unsigned int __atomic_fetch_add_4(volatile void *ptr, unsigned int val, int) {
    unsigned int s = irq_save();
    unsigned int old = *static_cast<volatile unsigned int *>(ptr);
    *static_cast<volatile unsigned int *>(ptr) = old + val;
    irq_restore(s);
    return old;
}
}
