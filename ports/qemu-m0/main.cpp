// Entry of the emulated board: runs one program the way `ostrel run` does
// (a fresh interpreter as the supervisor starts one, the board's file
// runner), with the program name taken from the emulator's command line.
// The exit status is 0 after a normal end, 1 after an uncaught exception.
#include "py/runtime.h"
#include "semihost.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"

void m0_console_flush();

namespace {

// The second word of the command line (the first is the image path).
__attribute__((noinline)) const char *program_name(char *cmdline, size_t size) {
    if (semihost_cmdline(cmdline, size) != 0) {
        return nullptr;
    }
    char *p = cmdline;
    while (*p != '\0' && *p != ' ') {
        p++;
    }
    while (*p == ' ') {
        p++;
    }
    char *end = p;
    while (*end != '\0' && *end != ' ') {
        end++;
    }
    *end = '\0';
    return *p != '\0' ? p : nullptr;
}

void print_num(const char *label, size_t n) {
    char text[16];
    int i = sizeof(text) - 1;
    text[i] = '\0';
    do {
        text[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0 && i > 0);
    semihost_write0(label);
    semihost_write0(&text[i]);
    semihost_write0("\n");
}

}  // namespace

extern "C" int kv_m0_main() {
    char cmdline[256];
    const char *file = program_name(cmdline, sizeof(cmdline));
    if (file == nullptr) {
        semihost_write0("usage: qemu ... -kernel ostrel-m0.elf -append FILE.py\n");
        return 2;
    }
    port_heap_init();
    interpreter_config_t config;
    // Every frame that can hold an object lies below this one: the
    // collector's stack scan ends here rather than at the stack's top.
    config.stack_top = __builtin_frame_address(0);
    config.argc = 1;
    config.argv = &file;
    interpreter_t interp;
    if (!interpreter_start(&interp, config)) {
        semihost_write0("fatal: no heap\n");
        return 3;
    }
    int ret = pyexec_file(file, nullptr);
    interpreter_stop(&interp);
    m0_console_flush();
    print_num("m0: peak port heap bytes: ", port_heap_peak());
    if (ret & PYEXEC_RESULT_EXIT) {
        return ret & 0xff;
    }
    return ret == 0 ? 0 : 1;
}
