#include "host/run_drive.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extmod/vfs.h"
#include "platform/devices/spi_nor_flash.h"
#include "platform/host/nbd_server.h"
#include "platform/usb_msc.h"
#include "ports/zephyr-ot/supervisor/usb_disk.h"
#include "py/qstr.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"

void host_folder_set_script(qstr name);

namespace {
std::string flash_path;
std::string disk_path;
bool print_stats = false;
unsigned long long power_cut_after = 0;
}  // namespace

bool run_drive_parse_option(int *argi, int argc, char **argv) {
    const char *a = argv[*argi];
    if (strcmp(a, "--flash") == 0) {
        if (*argi + 1 >= argc) {
            return false;
        }
        // The program runs in its own folder: keep the image's path valid.
        const char *f = argv[*argi + 1];
        char *abs = realpath(f, nullptr);
        if (abs == nullptr) {
            char cwd[4096];
            if (f[0] != '/' && getcwd(cwd, sizeof(cwd)) != nullptr) {
                flash_path = std::string(cwd) + "/" + f;
            } else {
                flash_path = f;
            }
        } else {
            flash_path = abs;
            free(abs);
        }
        *argi += 2;
        return true;
    }
    if (strcmp(a, "--disk") == 0) {
        if (*argi + 1 >= argc) {
            return false;
        }
        disk_path = argv[*argi + 1];
        *argi += 2;
        return true;
    }
    if (strcmp(a, "--flash-stats") == 0) {
        print_stats = true;
        *argi += 1;
        return true;
    }
    if (strcmp(a, "--power-cut-after") == 0) {
        if (*argi + 1 >= argc) {
            return false;
        }
        char *end;
        power_cut_after = strtoull(argv[*argi + 1], &end, 0);
        if (*end != '\0' || power_cut_after == 0) {
            return false;
        }
        *argi += 2;
        return true;
    }
    return false;
}

bool run_drive_start(const char *script) {
    if (flash_path.empty()) {
        return true;
    }
    if (!spi_nor_open(flash_path.c_str())) {
        return false;
    }
    spi_nor_set_power_cut_after(power_cut_after);
    supervisor_flash_init();
    if (!filesystem_init(true, false)) {
        fprintf(stderr, "ostrel: no usable drive on %s\n", flash_path.c_str());
        return false;
    }
    host_folder_set_script(qstr_from_str(script));
    if (!disk_path.empty()) {
        if (usb_disk_register() != 0 || !usb_msc_attach("OSTREL") || !nbd_server_start(disk_path.c_str())) {
            return false;
        }
    }
    kv_vfs_reset_cwd();
    return true;
}

void run_drive_finish() {
    if (flash_path.empty()) {
        return;
    }
    nbd_server_stop();
    filesystem_flush();
    if (print_stats) {
        spi_nor_stats_t s = spi_nor_get_stats();
        fprintf(stderr, "flash: %llu erases, %llu programs, %llu bytes programmed, %llu bytes read\n",
                (unsigned long long)s.erases, (unsigned long long)s.programs, (unsigned long long)s.bytes_programmed,
                (unsigned long long)s.bytes_read);
    }
    spi_nor_close();
}
