// Entry of the emulated board: runs one program the way `ostrel run` does
// (a fresh interpreter as the supervisor starts one, the board's file
// runner), with the program name taken from the emulator's command line.
// The exit status is 0 after a normal end, 1 after an uncaught exception.
#include "ports/zephyr-ot/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "semihost.h"
#include "shared/runtime/pyexec.h"

void m0_console_flush();
size_t port_heap_peak();

namespace {

// The board's main-thread stack, less the room kept for the collector and
// interrupts.
constexpr size_t kStackLimit = 24 * 1024 - 2048;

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
    kv_stack_ctrl_init();
    kv_stack_set_limit(kStackLimit);
    port_heap_init();
    void *pystack = port_malloc(KV_DEFAULT_PYSTACK_SIZE);
    void *heap = port_malloc(KV_DEFAULT_HEAP_START_SIZE);
    if (pystack == nullptr || heap == nullptr) {
        semihost_write0("fatal: no heap\n");
        return 3;
    }
    kv_pystack_init(pystack, static_cast<byte *>(pystack) + KV_DEFAULT_PYSTACK_SIZE);
    gc_init(heap, static_cast<byte *>(heap) + KV_DEFAULT_HEAP_START_SIZE);
    kv_init();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        kv_obj_t path_items[3] = {KV_OBJ_NEW_QSTR(KV_QSTR_), KV_OBJ_NEW_QSTR(KV_QSTR__slash_),
            KV_OBJ_NEW_QSTR(qstr_from_str("/lib"))};
        KV_STATE_VM(sys_mutable)[0] = kv_obj_new_list(3, path_items);
        kv_obj_list_append(KV_OBJ_FROM_PTR(&KV_STATE_VM(kv_sys_argv_obj)), kv_obj_new_str(file, strlen(file)));
        nlr_pop();
    } else {
        semihost_write0("fatal: cannot set up sys\n");
        return 3;
    }
    int ret = pyexec_file(file, nullptr);
    gc_deinit();
    qstr_reset();
    port_free(heap);
    port_free(pystack);
    m0_console_flush();
    print_num("m0: peak port heap bytes: ", port_heap_peak());
    if (ret & PYEXEC_RESULT_EXIT) {
        return ret & 0xff;
    }
    return ret == 0 ? 0 : 1;
}
