// The host program.
//
//   ostrel run [--ram BYTES] FILE.py [ARGS...]
//       Starts a fresh interpreter the way the supervisor starts one for
//       code.py and runs the file with the board's file runner. The folder
//       holding the file is the program's file system. Exit status 0 after a
//       normal end, 1 after an uncaught exception, the SystemExit status, or
//       2 for a usage error.
//       sys.stderr and uncaught tracebacks go to the host's standard error,
//       program output to standard output.
//   ostrel dis FILE.py
//       Prints the compiled bytecode of the file.
//   ostrel [board] [OPTIONS]
//       Boots the simulated board (see board_options_help).
//   ostrel --help (or -h)
//       Lists the commands and their options.
//
// Commands are rows of the command table; adding one is one row.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if OSTREL_HAVE_DRIVE
#include "ports/zephyr-ot/host/run_drive.h"
#else
static bool run_drive_parse_option(int *, int, char **) {
    return false;
}
static bool run_drive_start(const char *) {
    return true;
}
static void run_drive_finish() {}
#endif
#include "ports/zephyr-ot/host/cmd_compile.h"
#if OSTREL_HAVE_DRIVE
#include "ports/zephyr-ot/host/cmd_drive.h"
#endif
#include "ports/zephyr-ot/host_console.h"
#include "ports/zephyr-ot/platform/host/board_host.h"
#include "ports/zephyr-ot/platform/host/serial_ends.h"
#include "ports/zephyr-ot/supervisor/usb_cdc_serial.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"
#include "supervisor/shared/subsystems.h"

namespace {

void usage();

// Errors go to the host's standard error, after what the program printed.
void host_stderr_write(const char *str, size_t len) {
    host_console_flush();
    fwrite(str, 1, len, stderr);
}

// A program file must be a readable regular file; otherwise says why.
bool check_source_file(const char *shown, const char *path) {
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "ostrel: cannot open %s: %s\n", shown, strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    close(fd);
    if (S_ISDIR(st.st_mode)) {
        fprintf(stderr, "ostrel: cannot open %s: %s\n", shown, strerror(EISDIR));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "ostrel: cannot open %s: not a regular file\n", shown);
        return false;
    }
    return true;
}

// Splits path into the folder (made the working directory) and the file
// name the interpreter sees.
const char *enter_folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        return path;
    }
    size_t n = slash - path;
    char *dir = static_cast<char *>(alloca(n + 2));
    if (n == 0) {
        dir[0] = '/';
        dir[1] = '\0';
    } else {
        memcpy(dir, path, n);
        dir[n] = '\0';
    }
    if (chdir(dir) != 0) {
        return nullptr;
    }
    return slash + 1;
}

// A fresh interpreter as the supervisor makes one, with sys.argv.
bool start(interpreter_t *interp, int argc, char **argv) {
    interpreter_config_t config;
    config.argc = argc;
    config.argv = argv;
    if (!interpreter_start(interp, config)) {
        fprintf(stderr, "ostrel: port heap too small for the interpreter\n");
        return false;
    }
    return true;
}

bool parse_ram_option(int *argi, int argc, char **argv) {
    if (*argi < argc && strcmp(argv[*argi], "--ram") == 0) {
        if (*argi + 1 >= argc) {
            return false;
        }
        char *end;
        unsigned long bytes = strtoul(argv[*argi + 1], &end, 0);
        if (*end != '\0' || bytes < 16384) {
            return false;
        }
        // The simulated RAM comes from the host: the board has no larger one.
        void *ram = malloc(bytes);
        if (ram == nullptr) {
            return false;
        }
        port_heap_init(ram, bytes);
        *argi += 2;
    }
    return true;
}

int cmd_run(int argc, char **argv) {
    host_console_set_active(true);
    int argi = 2;
    if (!parse_ram_option(&argi, argc, argv)) {
        usage();
        return 2;
    }
    bool data_port = false;
    while (argi < argc && strncmp(argv[argi], "--", 2) == 0) {
        bool ok;
        if (strcmp(argv[argi], "--ram") == 0) {
            ok = parse_ram_option(&argi, argc, argv);
        } else if (strcmp(argv[argi], "--i2c") == 0) {
            ok = argi + 1 < argc && board_attach_i2c_option(argv[argi + 1]);
            argi += 2;
        } else if (strcmp(argv[argi], "--spi") == 0) {
            ok = argi + 1 < argc && board_attach_spi_option(argv[argi + 1]);
            argi += 2;
        } else if (strcmp(argv[argi], "--panel") == 0) {
            ok = argi + 1 < argc && board_attach_panel_option(argv[argi + 1]);
            argi += 2;
        } else if (strcmp(argv[argi], "--screenshots") == 0) {
            ok = argi + 1 < argc && board_screenshots_option(argv[argi + 1]);
            argi += 2;
        } else if (strcmp(argv[argi], "--sd") == 0) {
            ok = argi + 1 < argc && board_attach_sd_option(argv[argi + 1]);
            argi += 2;
        } else if (strcmp(argv[argi], "--uart") == 0) {
            ok = board_serial_option(argv[argi], argi + 1 < argc ? argv[argi + 1] : nullptr) &&
                 serial_end_uart_start(-1, true);
            argi += 2;
        } else if (strcmp(argv[argi], "--data") == 0) {
            // The program runs as if boot.py had enabled the data port; the
            // console stays the host's.
            ok = board_serial_option(argv[argi], argi + 1 < argc ? argv[argi + 1] : nullptr) &&
                 serial_end_data_start(-1, true);
            data_port = true;
            argi += 2;
        } else {
            ok = run_drive_parse_option(&argi, argc, argv);
        }
        if (!ok) {
            usage();
            return 2;
        }
    }
    if (argi >= argc) {
        usage();
        return 2;
    }
    const char *file = enter_folder_of(argv[argi]);
    if (file == nullptr) {
        fprintf(stderr, "ostrel: cannot enter the folder of %s\n", argv[argi]);
        return 2;
    }
    if (!check_source_file(argv[argi], file)) {
        return 2;
    }
    interpreter_t interp;
    // sys.argv[0] is the name the program was started with.
    if (!start(&interp, argc - argi, argv + argi)) {
        return 1;
    }
    // The USB set-up: the console is the host's, not a USB port; the data
    // port only when --data asked for it.
    common_hal_usb_cdc_enable(false, data_port);
    usb_cdc_serials_init();
    if (!run_drive_start(file)) {
        return 2;
    }
    kv_stderr_sink = host_stderr_write;
    int ret = pyexec_file(file, nullptr);
    kv_stderr_sink = nullptr;
    // A display the program set up lets go of the heap first, as after a
    // run on the board. Files left open are closed by the collector's
    // finalisers, then the drive is written back.
    reset_displays();
    interpreter_stop(&interp);
    run_drive_finish();
    host_console_flush();
    board_screenshots_flush();
    if (ret & PYEXEC_RESULT_EXIT) {
        return ret & 0xff;
    }
    return ret == 0 ? 0 : 1;
}

int cmd_dis(int argc, char **argv) {
    if (argc != 3) {
        usage();
        return 2;
    }
    host_console_set_active(true);
    const char *file = enter_folder_of(argv[2]);
    if (file == nullptr) {
        fprintf(stderr, "ostrel: cannot enter the folder of %s\n", argv[2]);
        return 2;
    }
    if (!check_source_file(argv[2], file)) {
        return 2;
    }
    interpreter_t interp;
    if (!start(&interp, 1, argv + 2)) {
        return 1;
    }
    int ret = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ret = kv_disassemble_file(file) == 0 ? 0 : 1;
        nlr_pop();
    } else {
        kv_obj_print_exception(&kv_plat_print, KV_OBJ_FROM_PTR(nlr.ret_val));
        ret = 1;
    }
    interpreter_stop(&interp);
    host_console_flush();
    return ret;
}

int cmd_compile(int argc, char **argv) {
    interpreter_t interp;
    if (!start(&interp, 0, argv)) {
        return 1;
    }
    int ret = compile_command(argc, argv);
    interpreter_stop(&interp);
    host_console_flush();
    return ret;
}

int cmd_drive(int argc, char **argv) {
#if OSTREL_HAVE_DRIVE
    return drive_command(argc, argv);
#else
    (void)argc;
    (void)argv;
    fprintf(stderr, "ostrel: no drive in this build\n");
    return 2;
#endif
}

// argv[first...] are the board's options.
int boot_board(int argc, char **argv, int first) {
    board_options_t opts;
    if (!board_parse_options(argc, argv, first, &opts)) {
        return 2;
    }
    return board_run(argc, argv, opts);
}

int cmd_board(int argc, char **argv) {
    return boot_board(argc, argv, 2);
}

int cmd_help(int, char **);

struct command_t {
    const char *name;
    const char *synopsis;
    const char *summary;
    int (*run)(int argc, char **argv);
};

// The host program's commands: one row each.
constexpr command_t commands[] = {
    {"board", "ostrel [board] [BOARD OPTIONS]", "boot the simulated board (the default)", cmd_board},
    {"run",
     "ostrel run [--ram BYTES] [--i2c MODEL@ADDR[:FILE]] [--spi MODEL@PIN[:FILE]] [--panel MODEL,...]\n"
     "           [--screenshots DIR] [--uart pty] [--data pty] [--sd FILE[,sdsc][,cs=PIN]] [DRIVE OPTIONS]\n"
     "           FILE.py [ARGS...]",
     "run a file in a fresh interpreter", cmd_run},
    {"dis", "ostrel dis FILE.py", "print the compiled bytecode of a file", cmd_dis},
    {"compile", "ostrel compile FILE.py [-o FILE.kvy]", "write the compiled module the board imports", cmd_compile},
    {"drive", "ostrel drive [--disk SOCKET] ls|cat|cp|rm|mkdir ...", "a running board's drive over its USB disk",
     cmd_drive},
    {"help", "ostrel --help", "this text", cmd_help},
};

void usage() {
    fprintf(stderr, "usage:\n");
    for (const command_t &c : commands) {
        fprintf(stderr, "  %s\n", c.synopsis);
    }
}

int cmd_help(int, char **) {
    printf("Ostrel: the firmware with its simulated board.\n\ncommands:\n");
    for (const command_t &c : commands) {
        printf("  %-46s %s\n", c.synopsis, c.summary);
    }
    printf("\n%s", board_options_help);
#if OSTREL_HAVE_DRIVE
    printf(
        "\nrun's drive options (the file itself is still read from the host):\n"
        "  --flash FILE         the board's drive from this flash image at \"/\" (formatted on first use)\n"
        "  --fat IMAGE          a FAT image file at \"/\" instead\n"
        "  --flash-stats        print the flash's erase and program counts at the end\n"
        "  --power-cut-after N  stop (exit status 3) just before the N-th flash erase or program\n"
        "  --disk SOCKET        serve the drive as the USB disk (NBD) while the program runs\n");
#endif
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        return cmd_help(argc, argv);
    }
    // No command, or options first: the board.
    if (argc < 2 || argv[1][0] == '-') {
        return boot_board(argc, argv, 1);
    }
    for (const command_t &c : commands) {
        if (strcmp(argv[1], c.name) == 0) {
            return c.run(argc, argv);
        }
    }
    fprintf(stderr, "ostrel: unknown command %s\n", argv[1]);
    usage();
    return 2;
}
