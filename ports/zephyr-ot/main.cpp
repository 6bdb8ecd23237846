// The host program.
//
//   ostrel run [--ram BYTES] FILE.py [ARGS...]
//       Starts a fresh interpreter the way the supervisor starts one for
//       code.py and runs the file with the board's file runner. The folder
//       holding the file is the program's file system. Exit status 0 after a
//       normal end, 1 after an uncaught exception, the SystemExit status, or
//       2 for a usage error.
//   ostrel dis FILE.py
//       Prints the compiled bytecode of the file.
//   ostrel [board] [OPTIONS]
//       Boots the simulated board (see board_options_help).
//
// Commands are rows of the command table; adding one is one row.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-ot/host_console.h"
#include "ports/zephyr-ot/platform/host/board_host.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"

namespace {

void usage();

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
    if (!parse_ram_option(&argi, argc, argv) || argi >= argc) {
        usage();
        return 2;
    }
    const char *file = enter_folder_of(argv[argi]);
    if (file == nullptr) {
        fprintf(stderr, "ostrel: cannot enter the folder of %s\n", argv[argi]);
        return 2;
    }
    if (access(file, R_OK) != 0) {
        fprintf(stderr, "ostrel: cannot open %s\n", argv[argi]);
        return 2;
    }
    interpreter_t interp;
    // sys.argv[0] is the name the program was started with.
    if (!start(&interp, argc - argi, argv + argi)) {
        return 1;
    }
    int ret = pyexec_file(file, nullptr);
    interpreter_stop(&interp);
    host_console_flush();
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

// argv[first...] are the board's options.
int boot_board(int argc, char **argv, int first) {
    board_options_t opts;
    if (!board_parse_options(argc, argv, first, &opts)) {
        return 2;
    }
    return board_run(argc, argv, opts);
}

int cmd_board(int argc, char **argv) { return boot_board(argc, argv, 2); }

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
    {"run", "ostrel run [--ram BYTES] FILE.py [ARGS...]", "run a file in a fresh interpreter", cmd_run},
    {"dis", "ostrel dis FILE.py", "print the compiled bytecode of a file", cmd_dis},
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
