// The simulated board's life: power-on, resets, faults and power-off.
//
// A reset restarts the firmware image: the host program executes itself
// again in the same process, which gives every static of the firmware its
// initial value exactly as a processor reset does. What a reset keeps is
// handed over in the environment: the no-init word, the power-on time, the
// console's descriptors, the control socket, the event log and the reason.
#include "ports/zephyr-ot/platform/host/board_host.h"

#include "ports/zephyr-ot/platform/devices/i2c_target.h"
#include "ports/zephyr-ot/platform/devices/panel.h"
#include "ports/zephyr-ot/platform/devices/sd_card.h"
#include "ports/zephyr-ot/platform/devices/spi_target.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ports/zephyr-ot/platform/board_trace.h"
#include "ports/zephyr-ot/platform/fatal.h"
#include "ports/zephyr-ot/platform/host/console_end.h"
#include "ports/zephyr-ot/platform/host/control_socket.h"
#include "ports/zephyr-ot/platform/host/panel_png.h"
#include "ports/zephyr-ot/platform/host/serial_ends.h"
#include "ports/zephyr-ot/platform/hwinfo.h"
#include "ports/zephyr-ot/platform/platform.h"
#include "ports/zephyr-ot/platform/reboot.h"
#if OSTREL_HAVE_DRIVE
#include "ports/zephyr-ot/platform/devices/spi_nor_flash.h"
#include "ports/zephyr-ot/platform/host/nbd_server.h"
#endif

namespace {

// Holds five fields separated by spaces: power-on time in hex nanoseconds, no-init word in hex,
// event-log descriptor, restart count, reason. For example, "3b9aca00 2a 5 1 cold" means power-on
// at 1 s on the monotonic clock, word 42, descriptor 5, first restart. board_restart() writes it
// and take_handover() reads it, so the two formats must change together.
constexpr const char HANDOVER_VAR[] = "OSTREL_BOARD_RESET";

// State shared by the whole board process. An exec wipes it, so a field that must outlive a reset
// has to be passed on by board_restart() and taken back in board_run().
struct board_state_t {
    int argc;
    char **argv;
    // Monotonic clock reading at power-on; 0 means not powered on yet, and board_time() then
    // reports 0.
    int64_t power_on_ns;
    uint32_t noinit_word;
    int events_fd;
    int control_fd;
    // Opened close-on-exec and not handed over: each new image opens the log again in append mode.
    int log_fd;
    int restarts;
    // Sized to match the %31s in take_handover(): 31 characters and the terminator.
    char reset_reason[32];
    uint8_t device_id[32];
    pthread_t main_thread;
    bool running;
};
board_state_t board = {0, nullptr, 0, 0, -1, -1, -1, 0, "power_on", {}, {}, false};

// The monotonic clock ignores changes to the host's wall clock and runs on through an exec, so a
// value handed over by the previous image can still be subtracted from a new reading.
int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Clears close-on-exec so that the descriptor keeps its number in the next image. A negative
// descriptor is skipped, which lets callers pass -1 for an end that is not in use.
void keep_across_exec(int fd) {
    if (fd >= 0) {
        fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
    }
}

// FNV-1a over the flash image's identity, stretched to 32 bytes.
void make_device_id(const char *flash) {
    char real[PATH_MAX];
    // The resolved path makes different spellings of the same file, such as a relative path or a
    // symbolic link, hash alike. If it cannot be resolved, the name is hashed as given.
    const char *name = realpath(flash, real) != nullptr ? real : flash;
    uint64_t h = 1469598103934665603ull;
    for (const char *p = name; *p != '\0'; p++) {
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    }
    // Each round mixes in its index and takes the top byte, because the high bits of the product
    // depend on the bits below them. The index makes the rounds differ from one another.
    for (int i = 0; i < 32; i++) {
        h = (h ^ uint8_t(i)) * 1099511628211ull;
        board.device_id[i] = uint8_t(h >> 56);
    }
}

// Returns true when this image continues a board after a reset, false for a power-on. The variable
// is removed once read, so processes started later do not inherit it and take themselves for a
// reset board.
bool take_handover() {
    const char *v = getenv(HANDOVER_VAR);
    if (v == nullptr) {
        return false;
    }
    long long t0 = 0;
    unsigned word = 0;
    int restarts = 0;
    char reason[32] = "software";
    // Four converted fields are enough; a missing reason leaves the default "software". With fewer
    // than four the start counts as a power-on.
    if (sscanf(v, "%llx %x %d %d %31s", &t0, &word, &board.events_fd, &restarts, reason) < 4) {
        unsetenv(HANDOVER_VAR);
        return false;
    }
    board.power_on_ns = t0;
    board.noinit_word = word;
    board.restarts = restarts;
    snprintf(board.reset_reason, sizeof(board.reset_reason), "%s", reason);
    unsetenv(HANDOVER_VAR);
    return true;
}

// Reads a descriptor number left by board_restart(). A missing variable gives -1 in *fd; the
// returned text lets the caller tell a missing variable from one that holds "-1".
const char *env_fd(const char *name, int *fd) {
    const char *v = getenv(name);
    *fd = v != nullptr ? atoi(v) : -1;
    return v;
}

// The firmware runs on the main thread, so a fault there goes to its fatal-error handler as a
// processor fault would. SIGUSR2 is reported as a kernel panic, the other signals as a CPU
// exception.
void fault_signal(int sig) {
    if (!pthread_equal(pthread_self(), board.main_thread)) {
        // A fault of the platform itself: nothing the firmware could handle.
        signal(sig, SIG_DFL);
        // SA_NODEFER leaves the signal unblocked inside the handler, so with the default action
        // restored this ends the process at once.
        raise(sig);
        return;
    }
    k_sys_fatal_error_handler(sig == SIGUSR2 ? K_ERR_KERNEL_PANIC : K_ERR_CPU_EXCEPTION);
    // The handler resets the board; should it return, stop here.
    board_restart("fatal_error");
}

void install_fault_handlers() {
    // Faults run on their own stack so that a machine-stack overflow still
    // reaches the handler.
    static char alt_stack[64 * 1024];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof(alt_stack);
    // An alternate stack belongs to the thread that sets it, so this must run on the firmware's
    // thread. Without it, an overflow would leave the kernel no stack on which to start the
    // handler.
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = fault_signal;
    // SA_ONSTACK selects the stack above. SA_NODEFER keeps the signal deliverable while the
    // handler runs, so a second fault inside it enters the handler again instead of killing the
    // process.
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGUSR2}) {
        sigaction(sig, &sa, nullptr);
    }
    // The console carries Ctrl-C as a byte; the host's signals must not end
    // the board. A broken pipe on the console is handled where it is written.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

// Keep in step with board_parse_options(). The build switch selects only what is printed here: the
// parser recognises --root, --disk and --power-cut-after in either build.
const char board_options_help[] =
    "board options:\n"
    "  --flash FILE       the flash chip image (default ostrel-flash.bin); its identity is the device id\n"
#if OSTREL_HAVE_DRIVE
    "                     (created erased; holds the drive, formatted with the default files on first use)\n"
    "  --disk PATH        the USB mass-storage disk as an NBD export on this Unix socket\n"
    "                     (default ostrel-disk.sock beside the flash)\n"
    "  --power-cut-after N  power off just before the N-th flash erase or program (exit status 3)\n"
#else
    "  --root DIR         host folder mounted as the drive \"/\" (default: ostrel-drive beside the flash)\n"
#endif
    "  --console MODE     tty (default when stdin is a terminal), pty (prints the pseudo-terminal's\n"
    "                     path, for terminal programs) or stdio (default otherwise)\n"
    "  --events FILE      device events as JSON lines with the time since power-on\n"
    "  --control PATH     the control socket (JSON a line: status, reset, power_off, fault, set_pin, wire,\n"
    "                     i2c_attach, encoder_step, sd_fault, ...; see README)\n"
    "  --log FILE         the platform's diagnostic log\n"
    "  --i2c MODEL@ADDR[:FILE]  a device model on the I2C bus (board.I2C()): 24c02 (EEPROM; FILE keeps\n"
    "                     its bytes) or tmp102 (temperature sensor); ADDR like 0x50; repeatable\n"
    "  --spi MODEL@PIN[:FILE]  a device model on the SPI bus (board.SPI()) selected by GPIO PIN (low):\n"
    "                     25lc010a (EEPROM; FILE keeps its bytes); repeatable\n"
    "  --panel MODEL[,KEY=VALUE...]  a display panel; repeatable (panels 0, 1, ...):\n"
    "                     st7789: SPI colour TFT (cs=D9, dc=D10, rst=none, size=240x240|240x135|320x240,\n"
    "                       ips=1, bgr=0; dc=none: 3-wire 9-bit words; cs=none: chip select tied active)\n"
    "                     ssd1306: I2C OLED (addr=0x3C, rst=none, size=128x64|128x32); ssd1306-spi: the\n"
    "                       same on SPI (cs=D9, dc=D10, rst=none; dc=none: 3-wire)\n"
    "                     ssd1681: SPI e-paper 200x200 (cs=D4, dc=D10, rst=D11, busy=D12, colors=bw|bwr,\n"
    "                       update_ms=1500, partial_ms=300, color_update_ms=12000); ssd1680: the same\n"
    "                       controller with 296 gates (size=128x296|122x250)\n"
    "                     ls013b7dh03, ls027b7dh01: Sharp memory LCDs 128x128, 400x240 (cs=D5, active high)\n"
    "                     lpm013m126a: JDI colour memory LCD 176x176 (cs=D5, active high)\n"
    "                     every panel: rotate=0|90|180|270 (its screenshots), quiet_ms=30; pins are GPIO\n"
    "                     numbers or board names (D9, A0)\n"
    "  --screenshots DIR  a PNG of each panel after every refresh: DIR/panel<N>-<seq>.png\n"
    "  --uart pty         board.UART()'s TX/RX wires on a pseudo-terminal (\"ostrel: UART0 on PATH\")\n"
    "  --data pty         the USB data port (usb_cdc.data, once boot.py enables it) on a pseudo-terminal\n"
    "                     (\"ostrel: data port on PATH\")\n"
    "  --sd FILE[,sdsc][,cs=PIN]  an SD card in the slot on board.SPI(), chip select GPIO PIN (default\n"
    "                     10, board.D10), backed by the image FILE (whole 512-byte blocks): a high-capacity\n"
    "                     card (block addressed, 512 KiB steps) unless sdsc (a version 1 card, byte addressed)\n"
    "The board powers off (exit 0) on Ctrl-] typed at the console, or when a stdio console's input\n"
    "ends and the board waits for more.\n";

bool board_attach_panel_option(const char *option) {
    std::string error;
    if (!panel_attach_option(option, &error)) {
        fprintf(stderr, "ostrel: --panel %s: %s\n", option, error.c_str());
        return false;
    }
    return true;
}

bool board_screenshots_option(const char *dir) {
    std::string error;
    if (!panel_screenshots_start(dir, &error)) {
        fprintf(stderr, "ostrel: --screenshots: %s\n", error.c_str());
        return false;
    }
    return true;
}

void board_screenshots_flush() {
    panel_screenshots_flush();
}

// MODEL@ADDR[:FILE]
bool board_attach_i2c_option(const char *option) {
    std::string s(option);
    // Traced with "24c02@0x50:ee.bin": the @ is at 5, so the model is "24c02" and the rest
    // "0x50:ee.bin". The colon at 4 splits that into address text "0x50", which is 80, and file
    // "ee.bin".
    size_t at = s.find('@');
    if (at == std::string::npos) {
        fprintf(stderr, "ostrel: --i2c wants MODEL@ADDR[:FILE], not %s\n", option);
        return false;
    }
    std::string model = s.substr(0, at);
    std::string rest = s.substr(at + 1);
    size_t colon = rest.find(':');
    std::string file = colon == std::string::npos ? "" : rest.substr(colon + 1);
    // Without a colon the position is npos, and substr() then takes the whole rest as the address.
    std::string addr_text = rest.substr(0, colon);
    char *end = nullptr;
    // Base 0 accepts hex with 0x as well as decimal, so 0x50 and 80 are the same address. A
    // leading 0 means octal: 050 is 40.
    unsigned long addr = strtoul(addr_text.c_str(), &end, 0);
    // Empty text has to be tested by itself, since it also leaves the end pointer on the
    // terminator. The range leaves out the addresses that I2C reserves at both ends of the 7-bit
    // space.
    if (addr_text.empty() || *end != '\0' || addr < 0x08 || addr > 0x77) {
        fprintf(stderr, "ostrel: --i2c address %s is not 0x08..0x77\n", addr_text.c_str());
        return false;
    }
    const char *error = "";
    if (i2c_model_create(model.c_str(), uint16_t(addr), file.empty() ? nullptr : file.c_str(), &error) == nullptr) {
        fprintf(stderr, "ostrel: --i2c %s: %s\n", option, error);
        return false;
    }
    return true;
}

// MODEL@PIN[:FILE]
bool board_attach_spi_option(const char *option) {
    std::string s(option);
    size_t at = s.find('@');
    if (at == std::string::npos) {
        fprintf(stderr, "ostrel: --spi wants MODEL@PIN[:FILE], not %s\n", option);
        return false;
    }
    std::string rest = s.substr(at + 1);
    size_t colon = rest.find(':');
    std::string file = colon == std::string::npos ? "" : rest.substr(colon + 1);
    std::string pin_text = rest.substr(0, colon);
    char *end = nullptr;
    // Base 10, unlike the I2C address: "010" is pin 10, and "0x5" stops at the x and is refused.
    // "-1" wraps to a huge unsigned value and fails the range check, whose limit of 29 follows
    // from the bank's 30 pins.
    unsigned long pin = strtoul(pin_text.c_str(), &end, 10);
    if (pin_text.empty() || *end != '\0' || pin > 29) {
        fprintf(stderr, "ostrel: --spi chip-select pin %s is not 0..29\n", pin_text.c_str());
        return false;
    }
    const char *error = "";
    if (!spi_model_create(s.substr(0, at).c_str(), int(pin), file.empty() ? nullptr : file.c_str(), &error)) {
        fprintf(stderr, "ostrel: --spi %s: %s\n", option, error);
        return false;
    }
    return true;
}

// FILE[,sdsc][,cs=PIN]
bool board_attach_sd_option(const char *option) {
    std::string s(option);
    // The file name ends at the first comma, so a name containing one cannot be given. With no
    // comma the whole option is the name.
    std::string file = s.substr(0, s.find(','));
    sd_card_kind_t kind = SD_CARD_HIGH_CAPACITY;
    long cs = 10;
    size_t pos = s.find(',');
    // Here pos is the comma before the current item. For "card.img,sdsc,cs=5" it is 8, then 13,
    // giving the items "sdsc" and "cs=5"; then no comma is left and the loop ends. A repeated item
    // overrides the earlier one.
    while (pos != std::string::npos) {
        size_t next = s.find(',', pos + 1);
        std::string item = s.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        char *end = nullptr;
        // The branch for cs= is empty because its condition does the work: the comma expression
        // stores the number in cs, then tests that nothing follows it, before the range is
        // checked.
        if (item == "sdsc") {
            kind = SD_CARD_STANDARD;
        } else if (item.compare(0, 3, "cs=") == 0 && (cs = strtol(item.c_str() + 3, &end, 10), *end == '\0') &&
                   cs >= 0 && cs <= 29) {
        } else {
            fprintf(stderr, "ostrel: --sd wants FILE[,sdsc][,cs=PIN] (PIN 0..29), not %s\n", option);
            return false;
        }
        pos = next;
    }
    const char *error = "";
    // An empty name stops here before the attach is tried, and the message below then supplies its
    // own text instead of the attach error.
    if (file.empty() || !sd_card_attach(file.c_str(), kind, int(cs), &error)) {
        fprintf(stderr, "ostrel: --sd %s: %s\n", option, file.empty() ? "no image file" : error);
        return false;
    }
    return true;
}

// Checks the value only; board_parse_options() sets the matching flag, and board_run() opens the
// pseudo-terminal later.
bool board_serial_option(const char *option, const char *value) {
    if (value == nullptr || strcmp(value, "pty") != 0) {
        fprintf(stderr, "ostrel: %s takes pty\n", option);
        return false;
    }
    return true;
}

// Plain settings are stored in opts as pointers into argv, which must therefore outlive them.
// Device options (--i2c, --spi, --panel, --sd) and --screenshots take effect while parsing, so one
// that precedes a later usage error has already been carried out. A reset runs the same argv
// again, which repeats these steps.
bool board_parse_options(int argc, char **argv, int first, board_options_t *opts) {
    opts->flash = "ostrel-flash.bin";
    opts->root = nullptr;
    opts->console = isatty(0) ? BOARD_CONSOLE_TTY : BOARD_CONSOLE_STDIO;
    opts->events = nullptr;
    opts->control = nullptr;
    opts->log = nullptr;
    opts->disk = nullptr;
    opts->power_cut_after = 0;
    opts->uart_pty = false;
    opts->data_pty = false;
    for (int i = first; i < argc; i++) {
        const char *a = argv[i];
        const char *val = i + 1 < argc ? argv[i + 1] : nullptr;
        // Checks that a value follows and steps over it, so the loop does not read the value as
        // the next option. val was taken before the step and still points at the value afterwards.
        auto need = [&]() {
            if (val == nullptr) {
                fprintf(stderr, "ostrel: %s needs a value\n", a);
                return false;
            }
            i++;
            return true;
        };
        if (strcmp(a, "--flash") == 0) {
            if (!need())
                return false;
            opts->flash = val;
        } else if (strcmp(a, "--root") == 0) {
            if (!need())
                return false;
            opts->root = val;
        } else if (strcmp(a, "--disk") == 0) {
            if (!need())
                return false;
            opts->disk = val;
        } else if (strcmp(a, "--power-cut-after") == 0) {
            if (!need())
                return false;
            char *end;
            opts->power_cut_after = strtoull(val, &end, 0);
            // 0 is refused because it stands for "no power cut" in the options. Empty text
            // converts to 0 and is refused too.
            if (*end != '\0' || opts->power_cut_after == 0) {
                fprintf(stderr, "ostrel: --power-cut-after needs a positive count\n");
                return false;
            }
        } else if (strcmp(a, "--events") == 0) {
            if (!need())
                return false;
            opts->events = val;
        } else if (strcmp(a, "--control") == 0) {
            if (!need())
                return false;
            opts->control = val;
        } else if (strcmp(a, "--i2c") == 0) {
            if (!need())
                return false;
            if (!board_attach_i2c_option(val))
                return false;
        } else if (strcmp(a, "--spi") == 0) {
            if (!need())
                return false;
            if (!board_attach_spi_option(val))
                return false;
        } else if (strcmp(a, "--panel") == 0) {
            if (!need())
                return false;
            if (!board_attach_panel_option(val))
                return false;
        } else if (strcmp(a, "--screenshots") == 0) {
            if (!need())
                return false;
            if (!board_screenshots_option(val))
                return false;
        } else if (strcmp(a, "--uart") == 0 || strcmp(a, "--data") == 0) {
            if (!need())
                return false;
            // Both options share this branch. The third character of the name, u in --uart and d
            // in --data, then selects which flag is set.
            if (!board_serial_option(a, val))
                return false;
            (a[2] == 'u' ? opts->uart_pty : opts->data_pty) = true;
        } else if (strcmp(a, "--sd") == 0) {
            if (!need())
                return false;
            if (!board_attach_sd_option(val))
                return false;
        } else if (strcmp(a, "--log") == 0) {
            if (!need())
                return false;
            opts->log = val;
        } else if (strcmp(a, "--console") == 0) {
            if (!need())
                return false;
            if (strcmp(val, "tty") == 0) {
                opts->console = BOARD_CONSOLE_TTY;
            } else if (strcmp(val, "pty") == 0) {
                opts->console = BOARD_CONSOLE_PTY;
            } else if (strcmp(val, "stdio") == 0) {
                opts->console = BOARD_CONSOLE_STDIO;
            } else {
                fprintf(stderr, "ostrel: --console is tty, pty or stdio\n");
                return false;
            }
        } else {
            fprintf(stderr, "ostrel: unknown board option %s\n", a);
            return false;
        }
    }
    // The default is tty only when standard input is a terminal, so this catches an explicit
    // --console tty.
    if (opts->console == BOARD_CONSOLE_TTY && !isatty(0)) {
        fprintf(stderr, "ostrel: --console tty needs a terminal on standard input\n");
        return false;
    }
    return true;
}

// Comes back to its caller only when setup fails, with 1. Once the firmware has started, the
// process ends through board_power_off() or is replaced by board_restart().
int board_run(int argc, char **argv, const board_options_t &opts) {
    board.argc = argc;
    // Kept for board_restart(), which passes the same arguments to the next image.
    board.argv = argv;
    // fault_signal() compares against this thread, so it has to be set before the handlers are
    // installed, and by the thread that goes on to run the firmware.
    board.main_thread = pthread_self();
    bool warm = take_handover();
    if (!warm) {
        // Set at power-on only. After a reset the handed-over time stays, so event times keep
        // counting from the original power-on.
        board.power_on_ns = monotonic_ns();
        if (opts.events != nullptr) {
            // Opened at power-on only; a reset image goes on writing to the inherited descriptor.
            // Close-on-exec is set here, and board_restart() clears it just before the exec.
            board.events_fd = open(opts.events, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (board.events_fd < 0) {
                fprintf(stderr, "ostrel: cannot open %s: %s\n", opts.events, strerror(errno));
                return 1;
            }
        }
    }
    if (opts.log != nullptr) {
        // Unlike the event file, a log that cannot be opened does not stop the board: the
        // descriptor is then -1.
        board.log_fd = open(opts.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    make_device_id(opts.flash);

#if OSTREL_HAVE_DRIVE
    // The flash chip, and the USB disk's host end beside it.
    if (!spi_nor_open(opts.flash)) {
        return 1;
    }
    spi_nor_set_power_cut_after(opts.power_cut_after);
    std::string disk;
    if (opts.disk != nullptr) {
        disk = opts.disk;
    } else {
        std::string flash = opts.flash;
        size_t slash = flash.rfind('/');
        // The socket goes beside the flash image: "/tmp/a/flash.bin" gives
        // "/tmp/a/ostrel-disk.sock", and a bare file name gives "ostrel-disk.sock" in the current
        // folder. Adding 1 to the slash position keeps the slash.
        disk = (slash == std::string::npos ? std::string() : flash.substr(0, slash + 1)) + "ostrel-disk.sock";
    }
    if (!nbd_server_start(disk.c_str())) {
        return 1;
    }
#else
    // The drive's stand-in: a host folder.
    std::string root;
    if (opts.root != nullptr) {
        root = opts.root;
    } else {
        std::string flash = opts.flash;
        size_t slash = flash.rfind('/');
        root = (slash == std::string::npos ? std::string() : flash.substr(0, slash + 1)) + "ostrel-drive";
    }
    // The result is not checked because the folder usually exists already; the chdir() below
    // reports a folder that cannot be used.
    mkdir(root.c_str(), 0755);
    if (chdir(root.c_str()) != 0) {
        fprintf(stderr, "ostrel: cannot use %s as the drive: %s\n", root.c_str(), strerror(errno));
        return 1;
    }
#endif

    int in_fd, out_fd, ctl_fd, uart_fd, data_fd, panels_fd;
    // The panels were made again from the options; a reset does not reset
    // them, so they take back what they held.
    if (env_fd("OSTREL_BOARD_PANELS", &panels_fd) != nullptr) {
        // Removed because board_restart() sets it only when there is something to hand over. Left
        // in place, it would give a later image a stale descriptor number.
        unsetenv("OSTREL_BOARD_PANELS");
        if (warm) {
            panel_handover_restore(panels_fd);
        } else if (panels_fd >= 0) {
            close(panels_fd);
        }
    }
    // These five need no removal: board_restart() writes all of them before each exec.
    env_fd("OSTREL_BOARD_CONSOLE_IN", &in_fd);
    env_fd("OSTREL_BOARD_CONSOLE_OUT", &out_fd);
    env_fd("OSTREL_BOARD_CONTROL", &ctl_fd);
    env_fd("OSTREL_BOARD_UART", &uart_fd);
    env_fd("OSTREL_BOARD_DATA", &data_fd);
    if (!warm) {
        // Without a valid handover the numbers in the environment do not belong to this board, so
        // they are dropped and each end starts with nothing inherited.
        in_fd = out_fd = ctl_fd = uart_fd = data_fd = -1;
    }
    if (!console_end_start(opts.console, in_fd, out_fd)) {
        return 1;
    }
    if (opts.uart_pty && !serial_end_uart_start(uart_fd, false)) {
        return 1;
    }
    if (opts.data_pty && !serial_end_data_start(data_fd, false)) {
        return 1;
    }
    if (opts.control != nullptr) {
        // Stored so that board_restart() can pass the descriptor to the next image.
        board.control_fd = control_socket_start(opts.control, ctl_fd);
        if (board.control_fd < 0) {
            return 1;
        }
    }
    // Installed last before the firmware starts: a fault during the setup above is the host
    // program's own and keeps the default action.
    install_fault_handlers();
    char fields[96];
    // The longest result fits: 20 fixed characters, 31 for the reason and 11 for the count make
    // 62.
    snprintf(fields, sizeof(fields), "\"reason\":\"%s\",\"count\":%d", board.reset_reason, board.restarts);
    board_event(warm ? "reset" : "power_on", warm ? fields : "");
    board.running = true;
    ostrel_main();
    // Reached when the firmware's main function returns, which counts as a normal power-off with
    // status 0. This call does not return.
    board_power_off(0);
}

// --- Services for the rest of the platform ---------------------------------

void platform_thread_create(pthread_t *thread, void *(*fn)(void *), void *arg) {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGUSR2, SIGINT}) {
        sigaddset(&block, sig);
    }
    // A new thread inherits its creator's mask, so the signals are blocked before the thread is
    // created and the creator's own mask is put back afterwards. Blocking them inside the new
    // thread would leave a moment in which it could receive one.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(thread, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int platform_log_fd() {
    return board.log_fd;
}

// Seconds since power-on. Resets do not restart the count.
double board_time() {
    if (board.power_on_ns == 0) {
        return 0;
    }
    return double(monotonic_ns() - board.power_on_ns) / 1e9;
}

// Appends one JSON line to the event file, or does nothing when there is none. fields holds
// ready-made members without braces, such as "reason":"cold","count":1, or is empty but not null.
// It is inserted as it stands, so the caller must quote and escape.
void board_event(const char *type, const char *fields) {
    if (board.events_fd < 0) {
        return;
    }
    char line[512];
    int n = snprintf(line, sizeof(line), "{\"t\":%.4f,\"event\":\"%s\"%s%s}\n", board_time(), type,
                     fields[0] != '\0' ? "," : "", fields);
    // An event too long for the buffer is dropped whole, because a cut line would not be valid
    // JSON.
    if (n > 0 && size_t(n) < sizeof(line)) {
        // The line goes out in a single write to a file opened for appending, so it is not pieced
        // together from several calls. A failed write is ignored: logging must not disturb the
        // board.
        ssize_t w = write(board.events_fd, line, n);
        (void)w;
    }
}

// Does not return: either the next image replaces this one or the process exits with 1. Anything
// new that must survive a reset needs its value put in the environment here and read back in
// board_run(); a descriptor also needs keep_across_exec().
void board_restart(const char *reason) {
    panel_screenshots_flush();
    char v[128];
    // The reason must be one word of at most 31 characters, since the reader stops at a space. The
    // count is raised here, so the first reset arrives with 1.
    snprintf(v, sizeof(v), "%llx %x %d %d %s", (long long)board.power_on_ns, board.noinit_word, board.events_fd,
             board.restarts + 1, reason);
    setenv(HANDOVER_VAR, v, 1);
    char num[16];
    // setenv() copies the text, so one small buffer serves for each number in turn.
    snprintf(num, sizeof(num), "%d", console_end_fd_in());
    setenv("OSTREL_BOARD_CONSOLE_IN", num, 1);
    snprintf(num, sizeof(num), "%d", console_end_fd_out());
    setenv("OSTREL_BOARD_CONSOLE_OUT", num, 1);
    snprintf(num, sizeof(num), "%d", board.control_fd);
    setenv("OSTREL_BOARD_CONTROL", num, 1);
    int panels_fd = panel_handover_save();
    // With a negative descriptor the variable stays unset, and the next image then restores
    // nothing to its panels.
    if (panels_fd >= 0) {
        keep_across_exec(panels_fd);
        snprintf(num, sizeof(num), "%d", panels_fd);
        setenv("OSTREL_BOARD_PANELS", num, 1);
    }
    snprintf(num, sizeof(num), "%d", serial_end_uart_fd());
    setenv("OSTREL_BOARD_UART", num, 1);
    snprintf(num, sizeof(num), "%d", serial_end_data_fd());
    setenv("OSTREL_BOARD_DATA", num, 1);
    keep_across_exec(serial_end_uart_fd());
    keep_across_exec(serial_end_data_fd());
    keep_across_exec(board.events_fd);
    keep_across_exec(board.control_fd);
    keep_across_exec(console_end_fd_in());
    keep_across_exec(console_end_fd_out());
    // Must come before the exec, which discards whatever is still held in this process's memory.
    console_end_drain();
    // Signals blocked or handled now must start out as at power-on.
    sigset_t none;
    sigemptyset(&none);
    // An exec resets handlers to their defaults but keeps the calling thread's signal mask. A
    // thread from platform_thread_create() would otherwise pass its blocked fault signals on to
    // the next image's main thread.
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // This path names the running program itself, whatever argv[0] says and wherever the current
    // folder is. The exec ends all other threads, and the process id stays the same.
    execv("/proc/self/exe", board.argv);
    fprintf(stderr, "ostrel: reset failed: %s\n", strerror(errno));
    _exit(1);
}

void board_power_off(int status) {
    // Logged first, so the recorded time does not include the clean-up below.
    board_event("power_off", "");
    panel_screenshots_flush();
#if OSTREL_HAVE_DRIVE
    nbd_server_stop();  // the USB disk's socket goes with the board
#endif
    console_end_restore();
    // _exit() skips the C library's own clean-up, so buffered output has to be written out here.
    fflush(stdout);
    _exit(status);
}

// --- Platform API -------------------------------------------------------------

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    // Copies at most 32 bytes and returns how many. A 16-byte buffer gets the first 16; a 64-byte
    // one gets 32 and the rest is left untouched.
    size_t n = length < sizeof(board.device_id) ? length : sizeof(board.device_id);
    memcpy(buffer, board.device_id, n);
    return ssize_t(n);
}

void sys_poweroff() {
    board_power_off(0);
}

void sys_reboot(int type) {
    // Both kinds take the same path and keep the same state, the no-init word included; they
    // differ only in the reason the next image sees. Any type other than cold counts as software.
    board_restart(type == SYS_REBOOT_COLD ? "cold" : "software");
}

uint32_t platform_noinit_word_get() {
    return board.noinit_word;
}
void platform_noinit_word_set(uint32_t word) {
    // Changes only this process's copy. The word reaches the next image through board_restart()
    // and is lost at power-off, so a power-on starts with 0.
    board.noinit_word = word;
}

// The reset button: a warm reset with the reset pin as its reason.
void board_press_reset() {
    board_restart("reset_pin");
}

void board_trace_safe_mode(int reason) {
    char f[32];
    // Even the longest int fits: 9 fixed characters and 11 for the number.
    snprintf(f, sizeof(f), "\"reason\":%d", reason);
    board_event("safe_mode", f);
}

void board_trace_reload(int run_reason) {
    char f[32];
    snprintf(f, sizeof(f), "\"run_reason\":%d", run_reason);
    board_event("reload", f);
}
