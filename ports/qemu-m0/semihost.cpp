/*
 * Asks the emulator's host for console, file, clock and exit services through ARM semihosting.
 * Most wrappers pack their arguments into an array of 32-bit words on the stack and pass its
 * address to call(), which traps to the host and hands back one result word. No state is kept
 * between calls.
 */
#include "semihost.h"

#include <cstring>

namespace {

enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_FLEN = 0x0c,
    SYS_CLOCK = 0x10,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
};

// The memory clobber makes the compiler store the argument words before the trap and reload
// buffers the host filled.
uint32_t call(uint32_t op, const void *arg) {
    register uint32_t r0 asm("r0") = op;
    register const void *r1 asm("r1") = arg;
    asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

}  // namespace

void semihost_exit(int status) {
    // ADP_Stopped_ApplicationExit with the status code.
    uint32_t args[2] = {0x20026, (uint32_t)status};
    call(SYS_EXIT_EXTENDED, args);
    // Reached only if the call above returned; it tells the host just success or failure.
    call(SYS_EXIT, reinterpret_cast<const void *>(status == 0 ? 0x20026 : 0x20023));
    for (;;) {
    }
}

void semihost_write0(const char *s) {
    call(SYS_WRITE0, s);
}

void semihost_write(int fd, const void *buf, size_t len) {
    uint32_t args[3] = {(uint32_t)fd, (uint32_t)buf, (uint32_t)len};
    call(SYS_WRITE, args);
}

int semihost_open(const char *path, int mode) {
    uint32_t args[3] = {(uint32_t)path, (uint32_t)mode, (uint32_t)strlen(path)};
    return (int)call(SYS_OPEN, args);
}

int semihost_close(int fd) {
    uint32_t args[1] = {(uint32_t)fd};
    return (int)call(SYS_CLOSE, args);
}

long semihost_flen(int fd) {
    uint32_t args[1] = {(uint32_t)fd};
    return (long)call(SYS_FLEN, args);
}

long semihost_read(int fd, void *buf, size_t len) {
    uint32_t args[3] = {(uint32_t)fd, (uint32_t)buf, (uint32_t)len};
    uint32_t not_read = call(SYS_READ, args);
    // The host returns the bytes left over: 128 asked with 28 left gives 100.
    return (long)(len - not_read);
}

int semihost_cmdline(char *buf, size_t size) {
    uint32_t args[2] = {(uint32_t)buf, (uint32_t)size};
    return (int)call(SYS_GET_CMDLINE, args);
}

uint32_t semihost_clock_cs() {
    return call(SYS_CLOCK, nullptr);
}
