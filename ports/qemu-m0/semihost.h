// ARM semihosting: console and files of the host running the emulator.
#pragma once

#include <cstddef>
#include <cstdint>

[[noreturn]] void semihost_exit(int status);
void semihost_write0(const char *s);
void semihost_write(int fd, const void *buf, size_t len);
int semihost_open(const char *path, int mode);  // mode 0 = "r" binary
int semihost_close(int fd);
long semihost_flen(int fd);
long semihost_read(int fd, void *buf, size_t len);  // bytes read
int semihost_cmdline(char *buf, size_t size);
uint32_t semihost_clock_cs();  // centiseconds since start
