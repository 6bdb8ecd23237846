/*
 * Gives a program run on the host a FAT file system at "/", backed either by a FAT image file or
 * by a simulated flash chip. Option parsing only records paths and settings; the start function
 * then opens the chosen backing, mounts it and registers the script's name so that the script
 * itself still comes from the host folder. With flash, the drive can also be served over an NBD
 * socket while the program runs. The finish function must come after the interpreter has stopped,
 * since files closed by finalisers still write to the drive.
 */
#include "host/run_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "platform/devices/spi_nor_flash.h"
#include "platform/host/nbd_server.h"
#include "platform/usb_msc.h"
#include "ports/zephyr-ot/supervisor/usb_disk.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"
#include "supervisor/flash.h"

// Defined in host_mount.cpp, which compares names with this one to decide what is read from the
// host folder.
void host_folder_set_script(qstr name);

namespace {
std::string fat_path;
// -1 while no image is open, which run_drive_finish relies on to know whether there is one to sync
// and close.
int fat_fd = -1;
fs_user_mount_t fat_volume;
// Static because the interpreter's mount table points straight at it for the whole run.
kv_vfs_mount_t fat_mount;

// A FAT image in a host file as a native block device. Blocks beyond the
// image's end (a damaged volume may ask for any) are errors.
uint64_t image_bytes;

// Turns a block range into a byte range and refuses one that leaves the image. Comparing n with
// the remaining bytes avoids adding two large numbers. In a 1024-byte image, block 1 with count 2
// starts at 512 and needs 1024 bytes where 512 remain, so it fails.
bool image_range(uint32_t block, uint32_t count, off_t *off, size_t *len) {
    uint64_t start = (uint64_t)block * 512, n = (uint64_t)count * 512;
    if (start > image_bytes || n > image_bytes - start) {
        return false;
    }
    *off = (off_t)start;
    *len = (size_t)n;
    return true;
}

int image_read(void *dev, uint8_t *buf, uint32_t block, uint32_t count) {
    (void)dev;
    off_t off;
    size_t len;
    // A short transfer is an error as well, so the FAT layer never takes a partly filled buffer
    // for a full one.
    return image_range(block, count, &off, &len) && pread(fat_fd, buf, len, off) == (ssize_t)len ? 0 : 1;
}

int image_write(void *dev, const uint8_t *buf, uint32_t block, uint32_t count) {
    (void)dev;
    off_t off;
    size_t len;
    return image_range(block, count, &off, &len) && pwrite(fat_fd, buf, len, off) == (ssize_t)len ? 0 : 1;
}

bool image_ioctl(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)dev;
    (void)arg;
    *out = 0;
    switch (cmd) {
        case KV_BLOCKDEV_IOCTL_INIT:
        case KV_BLOCKDEV_IOCTL_DEINIT:
            return true;
        case KV_BLOCKDEV_IOCTL_SYNC:
            fsync(fat_fd);
            return true;
        case KV_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = (uint32_t)(image_bytes / 512);
            return true;
        case KV_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = 512;
            return true;
        default:
            return false;
    }
}

bool mount_image() {
    // Opened for writing too, so an image the user may not write is refused here. The program's
    // changes go into this very file.
    fat_fd = open(fat_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fat_fd < 0) {
        fprintf(stderr, "ostrel: cannot open FAT image %s: %s\n", fat_path.c_str(), strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fat_fd, &st) != 0) {
        return false;
    }
    image_bytes = (uint64_t)st.st_size;
    fs_user_mount_t *vfs = &fat_volume;
    memset(vfs, 0, sizeof(*vfs));
    vfs->base.type = &kv_type_vfs_fat;
    vfs->blockdev.flags = KV_BLOCKDEV_FLAG_NATIVE | KV_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = 512;
    vfs->blockdev.native_read = image_read;
    vfs->blockdev.native_write = image_write;
    vfs->blockdev.native_ioctl = image_ioctl;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    if (res != FR_OK) {
        fprintf(stderr, "ostrel: no FAT volume in %s (%d)\n", fat_path.c_str(), (int)res);
        return false;
    }
    fat_mount.str = "/";
    fat_mount.len = 1;
    fat_mount.obj = KV_OBJ_FROM_PTR(vfs);
    fat_mount.next = nullptr;
    // The image becomes the only entry of the mount table and also the current directory, so
    // relative paths resolve on it.
    KV_STATE_VM(vfs_mount_table) = &fat_mount;
    KV_STATE_VM(vfs_cur) = &fat_mount;
    return true;
}

std::string flash_path;
std::string disk_path;
bool print_stats = false;
unsigned long long power_cut_after = 0;
}  // namespace

// On success *argi has moved past the option and its value. An unknown option returns false just
// like a malformed one, with *argi unchanged.
bool run_drive_parse_option(int *argi, int argc, char **argv) {
    const char *a = argv[*argi];
    if (strcmp(a, "--flash") == 0) {
        if (*argi + 1 >= argc) {
            return false;
        }
        // The program runs in its own folder: keep the image's path valid.
        const char *f = argv[*argi + 1];
        // realpath fails for a file that does not exist yet, which is allowed here. The absolute
        // path is then built by hand: "flash.bin" given in /work becomes "/work/flash.bin".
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
    if (strcmp(a, "--fat") == 0) {
        if (*argi + 1 >= argc) {
            return false;
        }
        // Unlike the flash image, a FAT image must already exist, so a failing realpath rejects
        // the option.
        char *abs = realpath(argv[*argi + 1], nullptr);
        if (abs == nullptr) {
            return false;
        }
        fat_path = abs;
        free(abs);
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
        // Base 0 accepts decimal, 0x and octal forms. Trailing characters, as in "12x", are
        // refused, and so is 0, the value that stands for no power cut.
        if (*end != '\0' || power_cut_after == 0) {
            return false;
        }
        *argi += 2;
        return true;
    }
    return false;
}

bool run_drive_start(const char *script) {
    if (!fat_path.empty()) {
        // An image and a flash file cannot be combined, since both would be mounted at "/".
        if (!flash_path.empty() || !mount_image()) {
            return false;
        }
        host_folder_set_script(qstr_from_str(script));
        return true;
    }
    if (flash_path.empty()) {
        return true;
    }
    if (!spi_nor_open(flash_path.c_str())) {
        return false;
    }
    // Set before the flash and file system start up, so that erases and programs done while
    // formatting count as well.
    spi_nor_set_power_cut_after(power_cut_after);
    supervisor_flash_init();
    if (!filesystem_init(true, false)) {
        fprintf(stderr, "ostrel: no usable drive on %s\n", flash_path.c_str());
        return false;
    }
    host_folder_set_script(qstr_from_str(script));
    if (!disk_path.empty()) {
        // The order matters: the socket is opened only once the disk is registered and attached.
        if (usb_disk_register() != 0 || !usb_msc_attach("OSTREL") || !nbd_server_start(disk_path.c_str())) {
            return false;
        }
    }
    kv_vfs_reset_cwd();
    return true;
}

void run_drive_finish() {
    if (fat_fd >= 0) {
        fsync(fat_fd);
        close(fat_fd);
        fat_fd = -1;
    }
    if (flash_path.empty()) {
        return;
    }
    // The server stops first so that no host write can arrive after the flush. The counts are read
    // after the flush to include its writes, and the flash is closed last.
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
