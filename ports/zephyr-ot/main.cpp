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
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-ot/host_console.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/interpreter.h"

namespace {

void usage() {
    fprintf(stderr,
            "usage: ostrel run [--ram BYTES] FILE.py [ARGS...]\n"
            "       ostrel dis FILE.py\n");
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

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "run") == 0) {
        return cmd_run(argc, argv);
    }
    if (argc >= 2 && strcmp(argv[1], "dis") == 0) {
        return cmd_dis(argc, argv);
    }
    usage();
    return 2;
}
