// `ostrel drive [--disk SOCKET] ls|cat|cp|rm|mkdir ...`: a running board's
// drive from a shell. The command is an NBD client of the board's USB disk
// export and reads and writes the FAT volume on it with the firmware's own
// FAT library, as a computer's USB host would; its writes reach the board
// as host writes (and reload it).
#include "host/cmd_drive.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"

namespace {

// The first two values open the server's greeting, and IHAVEOPT also heads each option the client
// sends. REPLY_MAGIC heads option replies; the last two head requests and replies once
// transmission has begun.
constexpr uint64_t NBDMAGIC = 0x4e42444d41474943ull;
constexpr uint64_t IHAVEOPT = 0x49484156454F5054ull;
constexpr uint64_t REPLY_MAGIC = 0x3e889045565a9ull;
constexpr uint32_t REQUEST_MAGIC = 0x25609513;
constexpr uint32_t SIMPLE_REPLY_MAGIC = 0x67446698;

// State of the single connection that the functions below share. size stays 0 until the server
// describes its export, which nbd_connect uses to tell whether it did. cookie numbers the requests
// so that a reply can be matched to its request.
struct nbd_t {
    int fd = -1;
    uint64_t size = 0;
    bool read_only = false;
    uint64_t cookie = 1;
};
nbd_t nbd;

// Fills buf completely or fails. A stream socket may hand over fewer bytes than asked for, hence
// the loop; end of stream before len bytes counts as failure.
bool read_all(void *buf, size_t len) {
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = read(nbd.fd, p, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

bool write_all(const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        // With MSG_NOSIGNAL a closed connection comes back as an error here instead of ending the
        // process with SIGPIPE.
        ssize_t n = send(nbd.fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        len -= (size_t)n;
    }
    return true;
}

// Appends the low bytes of x, most significant first, as NBD expects: put(v, 3, 4) adds 00 00 00
// 03.
void put(std::vector<uint8_t> &v, uint64_t x, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) {
        v.push_back((uint8_t)(x >> (8 * i)));
    }
}

// Reads a big-endian number, the reverse of put: the bytes 02 00 give 512. More than 8 bytes would
// push the leading ones out of x.
uint64_t get(const uint8_t *p, int bytes) {
    uint64_t x = 0;
    for (int i = 0; i < bytes; i++) {
        x = x << 8 | p[i];
    }
    return x;
}

// Opens the socket and runs the NBD handshake: greeting, client flags with one option, then option
// replies until the server accepts or refuses. On success nbd.size and nbd.read_only describe the
// export, and the socket is ready for nbd_command.
bool nbd_connect(const char *path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Equal length is refused too, because strcpy also needs room for the terminating zero.
    if (strlen(path) >= sizeof(addr.sun_path)) {
        return false;
    }
    strcpy(addr.sun_path, path);
    nbd.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nbd.fd < 0 || connect(nbd.fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        fprintf(stderr, "ostrel drive: no board serves its disk on %s: %s\n", path, strerror(errno));
        return false;
    }
    // Two 8-byte magics and 2 bytes of server flags. All 18 must be taken off the stream so that
    // the next read starts at an option reply.
    uint8_t hello[18];
    if (!read_all(hello, sizeof(hello)) || get(hello, 8) != NBDMAGIC || get(hello + 8, 8) != IHAVEOPT) {
        fprintf(stderr, "ostrel drive: %s is not an NBD server\n", path);
        return false;
    }
    std::vector<uint8_t> v;
    put(v, 3, 4);  // fixed newstyle, no zeroes
    // NBD_OPT_GO with the default export name and no information requests.
    put(v, IHAVEOPT, 8);
    put(v, 7, 4);
    // The option's data is 6 bytes long: a 4-byte name length and a 2-byte request count, both
    // zero.
    put(v, 6, 4);
    put(v, 0, 4);
    put(v, 0, 2);
    if (!write_all(v.data(), v.size())) {
        return false;
    }
    // Several replies may answer the one option. Each reply's data is read in full, even when its
    // type is of no interest, or the next header would be read from the wrong place.
    for (;;) {
        // Header layout: magic in bytes 0 to 7, the option echoed in 8 to 11, the reply type in 12
        // to 15 and the data length in 16 to 19.
        uint8_t rep[20];
        if (!read_all(rep, sizeof(rep)) || get(rep, 8) != REPLY_MAGIC) {
            return false;
        }
        uint32_t type = (uint32_t)get(rep + 12, 4);
        uint32_t len = (uint32_t)get(rep + 16, 4);
        std::vector<uint8_t> data(len);
        if (len > 0 && !read_all(data.data(), len)) {
            return false;
        }
        if (type == 1) {  // ACK: transmission begins
            // An acknowledgement alone is not enough: without an earlier export description, or
            // with an empty export, the size is still 0 and the connection counts as failed.
            return nbd.size > 0;
        }
        // Reply types with the top bit set are errors.
        if (type & 0x80000000u) {
            fprintf(stderr, "ostrel drive: the board refused the disk (%08x)\n", type);
            return false;
        }
        // The data holds a 2-byte information type (0 for the export), the 8-byte size and 2 bytes
        // of transmission flags, 12 bytes in all. Bit 1 of the flags marks a read-only export.
        if (type == 3 && len >= 12 && get(data.data(), 2) == 0) {  // INFO_EXPORT
            nbd.size = get(data.data() + 2, 8);
            nbd.read_only = (get(data.data() + 10, 2) & 2) != 0;
        }
    }
}

// One command; for a read the data lands in buf. 0 or the server's errno.
int nbd_command(uint16_t type, uint64_t offset, uint32_t len, const void *wdata, void *rdata) {
    // A request is 28 bytes: magic, command flags, type, cookie, offset and length. The types used
    // here are 0 for read, 1 for write, 2 for disconnect and 3 for flush.
    std::vector<uint8_t> v;
    put(v, REQUEST_MAGIC, 4);
    put(v, 0, 2);
    put(v, type, 2);
    uint64_t cookie = nbd.cookie++;
    put(v, cookie, 8);
    put(v, offset, 8);
    put(v, len, 4);
    // A write's data follows its header directly; the other commands pass no wdata and send the
    // header alone.
    if (!write_all(v.data(), v.size()) || (wdata != nullptr && !write_all(wdata, len))) {
        return EIO;
    }
    if (type == 2) {
        return 0;  // disconnect: no reply
    }
    uint8_t rep[16];
    // Only one request is outstanding at a time, so the next reply must carry this cookie.
    // Anything else means the two sides are out of step and is reported as EIO.
    if (!read_all(rep, sizeof(rep)) || get(rep, 4) != SIMPLE_REPLY_MAGIC || get(rep + 8, 8) != cookie) {
        return EIO;
    }
    uint32_t err = (uint32_t)get(rep + 4, 4);
    // Read data follows the reply only when its error field is 0, so after an error there is
    // nothing more to take off the stream.
    if (err == 0 && rdata != nullptr && !read_all(rdata, len)) {
        return EIO;
    }
    return (int)err;
}

int disk_read_blocks(void *dev, uint8_t *buf, uint32_t block, uint32_t count) {
    (void)dev;
    // The offset is widened before multiplying, because block 8388608 already lies at byte
    // 4294967296, past 32 bits. The length stays 32 bits wide, so count must be below 8388608.
    return nbd_command(0, (uint64_t)block * 512, count * 512, nullptr, buf) == 0 ? 0 : 1;
}

int disk_write_blocks(void *dev, const uint8_t *buf, uint32_t block, uint32_t count) {
    (void)dev;
    return nbd_command(1, (uint64_t)block * 512, count * 512, buf, nullptr) == 0 ? 0 : 1;
}

// Control requests from the FAT layer. Init and deinit have nothing to do because nbd_connect and
// drive_command open and close the socket.
bool disk_ioctl_native(void *dev, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)dev;
    (void)arg;
    *out = 0;
    switch (cmd) {
        case KV_BLOCKDEV_IOCTL_INIT:
        case KV_BLOCKDEV_IOCTL_DEINIT:
            return true;
        case KV_BLOCKDEV_IOCTL_SYNC:
            nbd_command(3, 0, 0, nullptr, nullptr);
            return true;
        // A trailing part of a block is not counted: 1300 bytes give 2 blocks.
        case KV_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = (uint32_t)(nbd.size / 512);
            return true;
        case KV_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = 512;
            return true;
        default:
            return false;
    }
}

fs_user_mount_t volume;

// Needs a completed nbd_connect: the mount reads blocks through the socket, and the block count
// and read-only state come from the handshake.
bool mount_volume() {
    memset(&volume, 0, sizeof(volume));
    volume.base.type = &kv_type_vfs_fat;
    volume.blockdev.flags = KV_BLOCKDEV_FLAG_NATIVE | KV_BLOCKDEV_FLAG_HAVE_IOCTL;
    volume.blockdev.block_size = 512;
    volume.blockdev.native_read = disk_read_blocks;
    // A read-only export gets no write callback, so no write request can go out through this
    // volume.
    volume.blockdev.native_write = nbd.read_only ? nullptr : disk_write_blocks;
    volume.blockdev.native_ioctl = disk_ioctl_native;
    volume.fatfs.drv = &volume;
    volume.fatfs.part = 0;
    FRESULT res = f_mount(&volume.fatfs);
    if (res != FR_OK) {
        fprintf(stderr, "ostrel drive: no FAT volume on the board's disk (%d)\n", (int)res);
        return false;
    }
    return true;
}

const char *fresult_text(FRESULT res) {
    switch (res) {
        case FR_NO_FILE:
        case FR_NO_PATH:
            return "no such file or directory";
        case FR_EXIST:
            return "already exists";
        case FR_DENIED:
            return "not allowed (not empty, or the drive is full)";
        case FR_WRITE_PROTECTED:
            return "the drive is read-only to the host (the board's code remounted it for itself)";
        case FR_INVALID_NAME:
            return "invalid name";
        default:
            return "drive error";
    }
}

// Returns the failure exit status, so that callers can report and return in one statement.
int fail(const char *what, FRESULT res) {
    fprintf(stderr, "ostrel drive: %s: %s\n", what, fresult_text(res));
    return 1;
}

// Drops one leading colon, so "ls :/lib" and "ls /lib" mean the same.
const char *drive_path(const char *p) {
    return p[0] == ':' ? p + 1 : p;
}

int cmd_ls(const char *path) {
    FF_DIR dir;
    // Opening fails for a plain file as well as for a missing path. f_stat tells them apart, and
    // if it fails too, the error from opening is the one shown.
    FRESULT res = f_opendir(&volume.fatfs, &dir, path);
    if (res != FR_OK) {
        // A file: list it alone.
        FILINFO fno;
        if (f_stat(&volume.fatfs, path, &fno) == FR_OK) {
            printf("%10u  %s\n", (unsigned)fno.fsize, fno.fname);
            return 0;
        }
        return fail(path, res);
    }
    static FILINFO fno;
    // The end of the directory is reported as success with an empty name.
    while (f_readdir(&dir, &fno) == FR_OK && fno.fname[0] != '\0') {
        if (fno.fattrib & AM_DIR) {
            printf("%10s  %s/\n", "", fno.fname);
        } else {
            printf("%10u  %s\n", (unsigned)fno.fsize, fno.fname);
        }
    }
    f_closedir(&dir);
    return 0;
}

// Copies a drive file to an open host stream and leaves that stream open: cat passes stdout, while
// cp closes its own file.
int copy_out(const char *src, FILE *out) {
    static FIL fp;
    FRESULT res = f_open(&volume.fatfs, &fp, src, FA_READ);
    if (res != FR_OK) {
        return fail(src, res);
    }
    uint8_t buf[4096];
    for (;;) {
        unsigned br = 0;
        res = f_read(&fp, buf, sizeof(buf), &br);
        if (res != FR_OK) {
            f_close(&fp);
            return fail(src, res);
        }
        // A successful read of zero bytes is the end of the file.
        if (br == 0) {
            break;
        }
        if (fwrite(buf, 1, br, out) != br) {
            f_close(&fp);
            fprintf(stderr, "ostrel drive: cannot write the copy\n");
            return 1;
        }
    }
    f_close(&fp);
    return 0;
}

int copy_in(const char *host, const char *dst) {
    FILE *in = fopen(host, "rb");
    if (in == nullptr) {
        fprintf(stderr, "ostrel drive: cannot open %s: %s\n", host, strerror(errno));
        return 1;
    }
    // A directory as the target: keep the file's name.
    std::string target = dst;
    FILINFO fno;
    if (f_stat(&volume.fatfs, dst, &fno) == FR_OK && (fno.fattrib & AM_DIR)) {
        const char *base = strrchr(host, '/');
        // Copying "src/code.py" to the folder "/lib" gives "/lib/code.py".
        target += (target.back() == '/' ? "" : "/") + std::string(base != nullptr ? base + 1 : host);
    }
    static FIL fp;
    FRESULT res = f_open(&volume.fatfs, &fp, target.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        fclose(in);
        return fail(target.c_str(), res);
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), in)) > 0) {
        unsigned bw = 0;
        res = f_write(&fp, buf, (unsigned)n, &bw);
        // A full volume shows as success with fewer bytes written than asked for. It is turned
        // into FR_DENIED, whose text mentions a full drive.
        if (res != FR_OK || bw != n) {
            fclose(in);
            f_close(&fp);
            return fail(target.c_str(), res != FR_OK ? res : FR_DENIED);
        }
    }
    fclose(in);
    // Closing writes out cached data and the directory entry, so the copy has succeeded only if
    // this does.
    res = f_close(&fp);
    return res == FR_OK ? 0 : fail(target.c_str(), res);
}

int usage() {
    fprintf(stderr,
            "usage: ostrel drive [--disk SOCKET] ls [PATH] | cat PATH | cp SRC DST | rm PATH | mkdir PATH\n"
            "  drive paths are absolute on the drive (\"/code.py\"); in cp, a drive path starts with ':'\n"
            "  (\"ostrel drive cp code.py :/code.py\", \"ostrel drive cp :/boot_out.txt .\")\n");
    return 2;
}

}  // namespace

// argv[1] is the command name "drive", so parsing starts at index 2. Commands and argument counts
// are checked before the board is contacted.
int drive_command(int argc, char **argv) {
    int i = 2;
    const char *sock = "ostrel-disk.sock";
    // A "--disk" without a value is not taken here; it is then read as the command and ends in the
    // usage text.
    if (i + 1 < argc && strcmp(argv[i], "--disk") == 0) {
        sock = argv[i + 1];
        i += 2;
    }
    if (i >= argc) {
        return usage();
    }
    const char *cmd = argv[i++];
    int n = argc - i;
    bool ok_args = (strcmp(cmd, "ls") == 0 && n <= 1) || (strcmp(cmd, "cp") == 0 && n == 2) ||
                   ((strcmp(cmd, "cat") == 0 || strcmp(cmd, "rm") == 0 || strcmp(cmd, "mkdir") == 0) && n == 1);
    if (!ok_args) {
        return usage();
    }
    if (!nbd_connect(sock) || !mount_volume()) {
        return 1;
    }
    int ret;
    if (strcmp(cmd, "ls") == 0) {
        ret = cmd_ls(n == 1 ? drive_path(argv[i]) : "/");
    } else if (strcmp(cmd, "cat") == 0) {
        ret = copy_out(drive_path(argv[i]), stdout);
    } else if (strcmp(cmd, "rm") == 0) {
        FRESULT res = f_unlink(&volume.fatfs, drive_path(argv[i]));
        ret = res == FR_OK ? 0 : fail(argv[i], res);
    } else if (strcmp(cmd, "mkdir") == 0) {
        FRESULT res = f_mkdir(&volume.fatfs, drive_path(argv[i]));
        ret = res == FR_OK ? 0 : fail(argv[i], res);
    } else {
        const char *src = argv[i], *dst = argv[i + 1];
        // The colon picks the direction: exactly one of the two paths must have it, otherwise the
        // usage text is shown.
        if (src[0] == ':' && dst[0] != ':') {
            std::string host = dst;
            struct stat st;
            if (stat(dst, &st) == 0 && S_ISDIR(st.st_mode)) {
                const char *base = strrchr(src, '/');
                // Copying ":/boot_out.txt" to "." writes "./boot_out.txt". Without a slash in src,
                // the name starts just after the colon.
                host += "/" + std::string(base != nullptr ? base + 1 : src + 1);
            }
            FILE *out = fopen(host.c_str(), "wb");
            if (out == nullptr) {
                fprintf(stderr, "ostrel drive: cannot write %s: %s\n", host.c_str(), strerror(errno));
                ret = 1;
            } else {
                ret = copy_out(src + 1, out);
                // Buffered bytes may reach the host file only at fclose, so a failure there also
                // makes the exit status 1.
                ret |= fclose(out) != 0;
            }
        } else if (src[0] != ':' && dst[0] == ':') {
            ret = copy_in(src, dst + 1);
        } else {
            ret = usage();
        }
    }
    // Written blocks reach the board's flash; the flush ends the host's
    // write as a USB host's sync does.
    nbd_command(3, 0, 0, nullptr, nullptr);
    nbd_command(2, 0, 0, nullptr, nullptr);
    close(nbd.fd);
    fflush(stdout);
    return ret;
}
