// A mutated image as the whole device: mount it, walk the tree, read every
// file, seek through a link map, then write, rename, remove and label, and
// mount again. Error codes are fine; a crash, a hang or a sanitizer report
// is a finding. Runs without the firmware: it provides the disk callbacks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lib/fat/fat.h"

namespace {

// Runs the FAT library on an input held in memory as a disk. The disk callbacks copy 512-byte
// sectors to and from the image; the entry point mounts it, and walk goes down the tree, handing
// each file to read_file. The walker carries the entry count and the first file and directory
// found, which the write phase then changes before a second mount and walk. Most error codes are
// ignored, since a damaged image is expected to cause them.
struct device {
    uint8_t *data;
    size_t sectors;
    bool protect;
};

}  // namespace

DRESULT disk_read(void *drv, uint8_t *buff, LBA_t sector, unsigned count) {
    auto *d = static_cast<device *>(drv);
    if (!d) {
        return RES_PARERR;
    }
    // The sum is made in 64 bits, so a 32-bit sector number near its maximum cannot wrap round to
    // a small one and pass the test.
    if (static_cast<uint64_t>(sector) + count > d->sectors) {
        return RES_ERROR;
    }
    memcpy(buff, d->data + static_cast<size_t>(sector) * 512, count * 512u);
    return RES_OK;
}

DRESULT disk_write(void *drv, const uint8_t *buff, LBA_t sector, unsigned count) {
    auto *d = static_cast<device *>(drv);
    if (!d) {
        return RES_PARERR;
    }
    if (static_cast<uint64_t>(sector) + count > d->sectors) {
        return RES_ERROR;
    }
    memcpy(d->data + static_cast<size_t>(sector) * 512, buff, count * 512u);
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    auto *d = static_cast<device *>(drv);
    if (!d) {
        return RES_PARERR;
    }
    switch (cmd) {
        case CTRL_SYNC:
            return RES_OK;
        case GET_SECTOR_COUNT:
            *static_cast<LBA_t *>(buff) = static_cast<LBA_t>(d->sectors);
            return RES_OK;
        case GET_SECTOR_SIZE:
            *static_cast<uint16_t *>(buff) = 512;
            return RES_OK;
        case GET_BLOCK_SIZE:
            *static_cast<uint32_t *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = d->protect ? STA_PROTECT : 0;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

uint32_t get_fattime() {
    // A fixed time, like the fixed volume id below, makes the same input give the same writes on
    // each run.
    return 0x49218571;
}
uint32_t make_volid() {
    return 0x1234ABCD;
}

namespace {

// A damaged image can hold directories that lead back to themselves. The entry limit covers the
// whole walk, not one directory, and the depth limit bounds the recursion.
constexpr unsigned MAX_ENTRIES = 300;
constexpr unsigned MAX_DEPTH = 6;

struct walker {
    FATFS *fs;
    unsigned seen = 0;
    // An empty string means none found yet. Both buffers have the size of path in walk, so the
    // copies there fit.
    char first_file[FAT_FNAME_SIZE + 64] = "";
    char first_dir[FAT_FNAME_SIZE + 64] = "";
};

void read_file(FATFS *fs, const char *path) {
    FIL f;
    if (f_open(fs, &f, path, FA_READ) != FR_OK) {
        return;
    }
    uint8_t buf[1500];
    unsigned br;
    // At most 64 reads of 1500 bytes, so a huge claimed size cannot hold up the run.
    for (int i = 0; i < 64; i++) {
        if (f_read(&f, buf, sizeof buf, &br) != FR_OK || br < sizeof buf) {
            break;
        }
    }
    // A table of one entry is too small on purpose: the library answers FR_NOT_ENOUGH_CORE and
    // puts the length it needs in that entry. The real table is then built if 64 entries are
    // enough.
    uint32_t probe[1] = {1};
    f.cltbl = probe;
    if (f_lseek(&f, CREATE_LINKMAP) == FR_NOT_ENOUGH_CORE && probe[0] <= 64) {
        uint32_t tbl[64];
        tbl[0] = probe[0];
        f.cltbl = tbl;
        if (f_lseek(&f, CREATE_LINKMAP) == FR_OK) {
            // With the map in place, these seeks go forward to the middle and back to byte 1
            // through the table instead of the FAT chain.
            f_lseek(&f, f_size(&f) / 2);
            f_read(&f, buf, sizeof buf, &br);
            f_lseek(&f, 1);
            f_read(&f, buf, 10, &br);
        }
        // tbl ends with this block, so the file must stop pointing at it before f_close.
        f.cltbl = nullptr;
    }
    f.cltbl = nullptr;
    f_close(&f);
}

void walk(walker *w, const char *dir, unsigned depth) {
    FF_DIR d;
    if (depth > MAX_DEPTH || f_opendir(w->fs, &d, dir) != FR_OK) {
        return;
    }
    // The recursive call overwrites this shared record, so a loop pass must not read fi after it;
    // the next f_readdir fills it again. f_stat gets its own record for the same reason.
    static FILINFO fi;  // large; one walk at a time
    while (w->seen < MAX_ENTRIES && f_readdir(&d, &fi) == FR_OK && fi.fname[0]) {
        w->seen++;
        char path[FAT_FNAME_SIZE + 64];
        const size_t dl = strlen(dir);
        // Counts the slash and the terminator. A path that does not fit is skipped but still uses
        // up one entry of the limit.
        if (dl + 1 + strlen(fi.fname) + 1 > sizeof path) {
            continue;
        }
        memcpy(path, dir, dl);
        path[dl] = '/';
        strcpy(path + dl + 1, fi.fname);
        FILINFO st;
        f_stat(w->fs, path, &st);
        if (fi.fattrib & AM_DIR) {
            if (!w->first_dir[0]) {
                strcpy(w->first_dir, path);
            }
            walk(w, path, depth + 1);
        } else {
            if (!w->first_file[0]) {
                strcpy(w->first_file, path);
            }
            read_file(w->fs, path);
        }
    }
    f_closedir(&d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 256 * 1024) {
        return 0;
    }
    static uint8_t image[256 * 1024];
    memcpy(image, data, size);
    // Only whole sectors of this input are visible, so bytes left in the static buffer by a longer
    // earlier input are out of reach.
    device dev{image, size / 512, false};
    FATFS fs{};
    fs.drv = &dev;
    fs.part = 0;
    if (f_mount(&fs) != FR_OK) {
        fs.part = 1;
        if (f_mount(&fs) != FR_OK) {
            return 0;
        }
    }
    walker w;
    w.fs = &fs;
    walk(&w, "", 0);
    char label[FAT_LABEL_SIZE];
    uint32_t vsn, nfree;
    f_getlabel(&fs, label, &vsn);
    f_getfree(&fs, &nfree);
    char cwd[100];
    if (w.first_dir[0] && f_chdir(&fs, w.first_dir) == FR_OK) {
        f_getcwd(&fs, cwd, sizeof cwd);
        f_chdir(&fs, "..");
        f_chdir(&fs, "/");
    }

    // Writes.
    FIL f;
    static const uint8_t text[3000] = {1, 2, 3};
    unsigned bw;
    if (f_open(&fs, &f, "/fuzz written file.txt", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_write(&f, text, sizeof text, &bw);
        // The file grows to 3000 bytes, the seek past its end and the write take it to 5100, and
        // the truncation cuts it back to 700.
        f_lseek(&f, 5000);
        f_write(&f, text, 100, &bw);
        f_lseek(&f, 700);
        f_truncate(&f);
        f_close(&f);
    }
    f_mkdir(&fs, "/fuzz dir");
    f_rename(&fs, "/fuzz written file.txt", "/fuzz dir/moved.txt");
    if (w.first_file[0]) {
        if (f_open(&fs, &f, w.first_file, FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
            // 600 bytes is more than one sector, so the append crosses a sector boundary wherever
            // the file ends.
            f_write(&f, text, 600, &bw);
            f_close(&f);
        }
        f_rename(&fs, w.first_file, "/renamed by fuzz");
        f_unlink(&fs, "/renamed by fuzz");
    }
    if (w.first_dir[0]) {
        // The directory may still have entries, in which case the library refuses and the result
        // is ignored.
        f_unlink(&fs, w.first_dir);
    }
    f_setlabel(&fs, "FUZZ");
    FILINFO t{};
    t.fdate = 0x5000;
    f_utime(&fs, "/fuzz dir", &t);

    // What was written must mount and walk again.
    if (f_mount(&fs) == FR_OK) {
        walker w2;
        w2.fs = &fs;
        // Starting from "/" instead of "" gives paths such as //name, so this walk also covers
        // doubled separators.
        walk(&w2, "/", 0);
    }
    return 0;
}
