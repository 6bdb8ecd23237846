// The FAT library against independent tools: images made by mkfs.fat and
// mtools (the shared test data) read exactly as their manifest says; images
// our f_mkfs makes and our writes produce pass `fsck.fat -n` and read back
// exactly through mtools; mtools' writes read back through us. Then the
// path rules, the full volume, fast seeking, write protection, the cost of
// streaming, and damaged images (which must fail cleanly, never crash).
//
// Runs as its own program: it provides the disk callbacks over RAM disks.
#include <mbedtls/sha256.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/fat/fat.h"

// --- The RAM disk behind the callbacks -------------------------------------------

namespace {

// The medium behind the four disk callbacks: FATFS::drv points at one of these and disk_read,
// disk_write and disk_ioctl cast it back. Both countdowns are off at -1. They fail differently:
// once fail_after reaches 0, reads and writes fail alike, while writes_left at 0 refuses writes
// but leaves reads working, as a disk does after the power came back.
struct ramdisk {
    std::vector<uint8_t> data;
    bool protect = false;
    bool noinit = false;
    long fail_after = -1;   // operations (reads and writes) before every one fails
    long writes_left = -1;  // writes that still reach the disk (a power cut after them)
    unsigned reads = 0, writes = 0;
    // Holds one entry per sector, not per call, so a read of four sectors adds four entries while
    // the reads counter goes up by one. It grows until a test clears it.
    std::vector<LBA_t> read_log;
    // Rounds down, so a trailing part of a sector cannot be addressed. An image cut to 5000 bytes
    // has 9 sectors, and one cut to 100 bytes has none.
    LBA_t sectors() const { return static_cast<LBA_t>(data.size() / 512); }
    // Uses up one step of the countdown per call. With fail_after = 2 two operations pass, the
    // third finds 0 and fails, and the counter stays at 0 so that later ones fail too.
    bool fault() {
        if (fail_after < 0) {
            return false;
        }
        if (fail_after == 0) {
            return true;
        }
        fail_after--;
        return false;
    }
};

// The clock that get_fattime hands to the library, held constant so that timestamps repeat from
// run to run. It is shared by the whole program: a test that changes it has to put this value back
// for the tests after it.
uint32_t g_fattime = 0x49218571;

}  // namespace

// Copies whole sectors out of the vector. The read is logged and counted after the copy, so
// refused reads leave no trace in read_log or reads.
DRESULT disk_read(void *drv, uint8_t *buff, LBA_t sector, unsigned count) {
    auto *d = static_cast<ramdisk *>(drv);
    if (!d) {
        return RES_PARERR;
    }
    // The sum is formed in 64 bits so that a 32-bit sector number near its top, which a damaged
    // image can produce, does not wrap round to a small value and pass. An out-of-range request is
    // refused before fault() runs and so uses up no step of fail_after.
    if (static_cast<uint64_t>(sector) + count > d->sectors() || d->fault()) {
        return RES_ERROR;
    }
    memcpy(buff, d->data.data() + static_cast<size_t>(sector) * 512, count * 512u);
    d->reads++;
    for (unsigned i = 0; i < count; i++) {
        d->read_log.push_back(sector + i);
    }
    return RES_OK;
}

// The checks run in a fixed order: write protection first, so that a protected disk reports
// RES_WRPRT whatever the countdowns say, then the power cut, then range and faults. A call that
// passes lands completely, whatever its count, so a simulated cut falls between calls and does not
// tear one.
DRESULT disk_write(void *drv, const uint8_t *buff, LBA_t sector, unsigned count) {
    auto *d = static_cast<ramdisk *>(drv);
    if (!d) {
        return RES_PARERR;
    }
    if (d->protect) {
        return RES_WRPRT;
    }
    // Zero means the power is gone. A positive value is used up by this call, and -1 matches
    // neither test and leaves writing unlimited. With writes_left = 3 the fourth call is the first
    // to fail.
    if (d->writes_left == 0) {
        return RES_ERROR;
    }
    if (d->writes_left > 0) {
        d->writes_left--;
    }
    if (static_cast<uint64_t>(sector) + count > d->sectors() || d->fault()) {
        return RES_ERROR;
    }
    memcpy(d->data.data() + static_cast<size_t>(sector) * 512, buff, count * 512u);
    d->writes++;
    return RES_OK;
}

// The width written through buff differs by command (LBA_t, 16 bits, 32 bits, DSTATUS), and the
// caller's variable must match it, since the void pointer hides a mismatch from the compiler.
DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    auto *d = static_cast<ramdisk *>(drv);
    if (!d) {
        return RES_PARERR;
    }
    switch (cmd) {
        // Nothing to flush, because disk_write already stored the data in the vector.
        case CTRL_SYNC:
            return RES_OK;
        // Computed from the current size of the data, so f_mkfs lays out a volume for exactly the
        // vector that the test allocated.
        case GET_SECTOR_COUNT:
            *static_cast<LBA_t *>(buff) = d->sectors();
            return RES_OK;
        case GET_SECTOR_SIZE:
            *static_cast<uint16_t *>(buff) = 512;
            return RES_OK;
        case GET_BLOCK_SIZE:
            *static_cast<uint32_t *>(buff) = 1;
            return RES_OK;
        // Both commands answer from the live flags, which lets a test switch protect or noinit on
        // a volume that is already in use.
        case IOCTL_INIT:
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = (d->noinit ? STA_NOINIT : 0) | (d->protect ? STA_PROTECT : 0);
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

uint32_t get_fattime() {
    return g_fattime;
}
// A constant serial number, the same value that check_image_against_manifest expects in the images
// the tools made.
uint32_t make_volid() {
    return 0x1234ABCD;
}

namespace {

// --- Helpers ------------------------------------------------------------------------

std::string testdata_dir() {
    // The environment variable wins over the path compiled in. The directory counts as present
    // only if its manifest can be found, and an empty result is the signal on which
    // REQUIRE_TESTDATA skips.
    std::string base;
    if (const char *e = getenv("OSTREL_TESTDATA")) {
        base = e;
    } else {
        base = OSTREL_TESTDATA_DIR;
    }
    struct stat st;
    if (stat((base + "/fat/manifest.json").c_str(), &st) != 0) {
        return "";
    }
    return base + "/fat";
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body:
// inside a helper it would leave the helper and the test would run on. The do-while makes it one
// statement that takes a semicolon.
#define REQUIRE_TESTDATA()                                                                               \
    do {                                                                                                 \
        if (testdata_dir().empty()) {                                                                    \
            GTEST_SKIP() << "*** FAT test data not found: set OSTREL_TESTDATA or place shared/testdata " \
                            "beside the repository ***";                                                 \
        }                                                                                                \
    } while (0)

// Asks the shell to look the program up on the PATH without running it. The name goes into the
// command unquoted, so pass plain command names.
bool have_tool(const char *name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Three programs stand for the two packages. The tests also run mtype, mmd, mdel and mlabel, which
// belong to mtools along with mdir and mcopy.
#define REQUIRE_TOOLS()                                                                                     \
    do {                                                                                                    \
        if (!have_tool("fsck.fat") || !have_tool("mdir") || !have_tool("mcopy")) {                          \
            GTEST_SKIP() << "*** dosfstools and mtools are needed (apt-get install dosfstools mtools) ***"; \
        }                                                                                                   \
    } while (0)

// Runs a shell command; returns its exit status and its standard output.
int run(const std::string &cmd, std::string *out = nullptr) {
    // The assignments in front apply to the first simple command of cmd. The UTF-8 locale is there
    // because the tests pass and compare names in several scripts.
    std::string full = "MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 " + cmd;
    // The pipe carries standard output alone, so a caller that wants the error messages as well
    // appends 2>&1 to its command.
    FILE *p = popen(full.c_str(), "r");
    if (!p) {
        return -1;
    }
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        s.append(buf, n);
    }
    const int st = pclose(p);
    // The text replaces what out held before, so callers can reuse one string from command to
    // command. It may contain null bytes, as the images and files read this way do.
    if (out) {
        *out = s;
    }
    // A child that a signal ended has no exit status and gives -1, the same as a pipe that could
    // not be opened. Neither can be taken for success.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Inside single quotes the shell leaves everything alone except the quote itself, so a quote
// closes the string, is added escaped, and opens it again: a'b becomes 'a'\''b'.
std::string shell_quote(const std::string &s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') {
            r += "'\\''";
        } else {
            r += c;
        }
    }
    return r + "'";
}

// Lets the shell's cat or gzip deliver the bytes, choosing by the .gz ending. If the command
// yields nothing the image comes back empty, which check_image_against_manifest tests for before
// it mounts.
std::vector<uint8_t> load_image(const std::string &file) {
    std::string path = testdata_dir() + "/" + file;
    std::string out;
    if (file.size() > 3 && file.substr(file.size() - 3) == ".gz") {
        run("gzip -dc " + shell_quote(path), &out);
    } else {
        run("cat " + shell_quote(path), &out);
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Makes a name but no file. The process id separates test programs running at once, and the
// counter separates calls within one program, so asking twice for cut.img gives two paths. Whoever
// creates the file removes it.
std::string temp_path(const std::string &name) {
    static int counter = 0;
    return ::testing::TempDir() + "fat_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + name;
}

// The offset skips leading bytes, so that a volume behind a partition table can be handed to the
// tools as a bare image: an offset of 512 drops sector 0. It must not exceed the size of the data,
// as the length is an unsigned difference. The caller unlinks the returned path.
std::string save(const std::vector<uint8_t> &data, const std::string &name, size_t offset = 0) {
    std::string p = temp_path(name);
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(data.data() + offset, 1, data.size() - offset, f);
    fclose(f);
    return p;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_file_bytes(const std::string &p) {
    std::vector<uint8_t> v;
    FILE *f = fopen(p.c_str(), "rb");
    if (!f) {
        return v;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        v.insert(v.end(), buf, buf + n);
    }
    fclose(f);
    return v;
}

// The final 0 selects SHA-256 rather than SHA-224. Each snprintf writes two digits and a
// terminator that the next one overwrites, so 32 bytes need 64 characters plus the last
// terminator.
std::string sha256_hex(const std::vector<uint8_t> &v) {
    unsigned char h[32];
    mbedtls_sha256_ret(v.data(), v.size(), h, 0);
    char s[65];
    for (int i = 0; i < 32; i++) {
        snprintf(s + 2 * i, 3, "%02x", h[i]);
    }
    return s;
}

// The period of 251 is prime and does not divide a sector, so neighbouring sectors differ and a
// misplaced one shows up: with seed 0, byte 0 is 0 but byte 512 is 512 % 251 = 10. The formula is
// tied to the test data, since the stored /pattern.bin is compared with pattern(3000000).
std::vector<uint8_t> pattern(size_t n, unsigned seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        v[i] = static_cast<uint8_t>((i + seed) % 251);
    }
    return v;
}

// A volume record over a RAM disk.
struct volume {
    // The disk and the record that points at it live together. fs.drv holds the address of this
    // very disk member, so a copied or moved volume would still point at the old one; tests build
    // a new volume from v.disk.data instead.
    ramdisk disk;
    FATFS fs{};
    // Sets up the record without mounting. Many tests go straight to an operation, which mounts
    // the volume on first use. Part 0 leaves finding the volume to the library, even behind a
    // partition table, while part 1 names the first partition.
    explicit volume(std::vector<uint8_t> data, uint8_t part = 0) {
        disk.data = std::move(data);
        fs.drv = &disk;
        fs.part = part;
    }
    // A blank, zero-filled disk, ready for f_mkfs.
    explicit volume(size_t bytes, uint8_t part = 0) : volume(std::vector<uint8_t>(bytes, 0), part) {}
};

// Opens, reads and closes in one go. If the open fails, out keeps its old content; if a later read
// fails, out holds what came before the failure. Compare the content only after checking for
// FR_OK.
FRESULT read_all(FATFS *fs, const std::string &path, std::vector<uint8_t> *out) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), FA_READ);
    if (r != FR_OK) {
        return r;
    }
    out->clear();
    uint8_t buf[3000];  // not a sector multiple: both the buffered and the direct paths run
    for (;;) {
        unsigned br;
        r = f_read(&f, buf, sizeof buf, &br);
        if (r != FR_OK) {
            f_close(&f);
            return r;
        }
        out->insert(out->end(), buf, buf + br);
        // A short count marks the end of the file. A file whose size is a multiple of 3000 takes
        // one further round that returns 0 bytes.
        if (br < sizeof buf) {
            break;
        }
    }
    return f_close(&f);
}

// Creates or replaces the file by default; pass FA_WRITE | FA_OPEN_APPEND to add to it. Empty data
// skips the loop and still creates the file. The chunk size decides which write paths run, since
// chunks that are no multiple of 512 leave partly filled sectors behind.
FRESULT write_all(FATFS *fs, const std::string &path, const std::vector<uint8_t> &data, size_t chunk = 4096,
                  uint8_t mode = FA_WRITE | FA_CREATE_ALWAYS) {
    FIL f;
    FRESULT r = f_open(fs, &f, path.c_str(), mode);
    if (r != FR_OK) {
        return r;
    }
    for (size_t pos = 0; pos < data.size(); pos += chunk) {
        const unsigned n = static_cast<unsigned>(std::min(chunk, data.size() - pos));
        unsigned bw;
        r = f_write(&f, data.data() + pos, n, &bw);
        if (r != FR_OK) {
            f_close(&f);
            return r;
        }
        // A full volume shows as FR_OK with a short count, so the helper turns that into an error
        // of its own. Otherwise callers would take a truncated file for a complete one.
        if (bw != n) {
            f_close(&f);
            return FR_DENIED;
        }
    }
    // The result of the close counts as much as the writes, because closing still has data and the
    // directory entry to record and can fail doing so.
    return f_close(&f);
}

// Every entry below dir as "path" -> FILINFO, depth first.
FRESULT walk(FATFS *fs, const std::string &dir, std::map<std::string, FILINFO> *out, int depth = 0) {
    // A damaged image can link a directory back to one of its parents. The depth limit ends such a
    // descent with an error instead of exhausting the stack.
    if (depth > 64) {
        return FR_INT_ERR;
    }
    FF_DIR d;
    FRESULT r = f_opendir(fs, &d, dir.c_str());
    if (r != FR_OK) {
        return r;
    }
    std::vector<std::string> subdirs;
    // Bounds the entries taken from one directory, so that a looping cluster chain cannot keep the
    // walk going. Reaching the bound is not an error: r is still FR_OK and the entries found so
    // far stay.
    for (unsigned guard = 0; guard < 100000; guard++) {
        FILINFO fi;
        r = f_readdir(&d, &fi);
        // An empty name is how f_readdir reports the end of the directory.
        if (r != FR_OK || fi.fname[0] == 0) {
            break;
        }
        // The root is special because it already ends in a slash: "/" and a give "/a", while "/a"
        // and b give "/a/b".
        std::string p = (dir == "/" ? "" : dir) + "/" + fi.fname;
        (*out)[p] = fi;
        if (fi.fattrib & AM_DIR) {
            subdirs.push_back(p);
        }
    }
    f_closedir(&d);
    if (r != FR_OK) {
        return r;
    }
    // Subdirectories wait until this directory is closed, so no directory stays open during the
    // recursion. Paths are the map's keys, and the first failure below ends the whole walk.
    for (auto &s : subdirs) {
        r = walk(fs, s, out, depth + 1);
        if (r != FR_OK) {
            return r;
        }
    }
    return FR_OK;
}

// Unpacks the two 16-bit fields of a directory entry: seven bits of years since 1980, four of
// month, five of day, then five of hour, six of minute and five of seconds in steps of two. For
// 12:34:56 the time is 12 << 11 | 34 << 5 | 28, and the final 28 doubles back to 56.
std::string fat_time_text(uint16_t date, uint16_t time) {
    char s[32];
    snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11,
             (time >> 5) & 63, (time & 31) * 2);
    return s;
}

// The order of the letters matters, because the result is compared as text with the manifest's
// attribute string. A read-only file with the archive bit gives RA, not AR.
std::string attr_text(uint8_t a) {
    std::string s;
    if (a & AM_RDO) {
        s += 'R';
    }
    if (a & AM_HID) {
        s += 'H';
    }
    if (a & AM_SYS) {
        s += 'S';
    }
    if (a & AM_DIR) {
        s += 'D';
    }
    if (a & AM_ARC) {
        s += 'A';
    }
    return s;
}

// The strings stand before the number because load_manifest fills the record by position, with
// size last although it comes third in the line. A size of -1 means that the manifest gives none.
struct manifest_entry {
    std::string path, type, sha256, mtime, attrs, short_name;
    long size;
};
// The entries follow in the manifest's order. An image marked partitioned is read twice, through
// part 0 and through part 1.
struct manifest_image {
    std::string name, file, label;
    bool partitioned;
    std::vector<manifest_entry> entries;
};

// An empty field in the middle survives, so an image without a label still splits into five. A
// trailing empty field would be lost, since getline yields nothing after a final tab.
std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, '\t')) {
        f.push_back(x);
    }
    return f;
}

std::vector<manifest_image> load_manifest() {
    // The manifest is JSON; Python flattens it into tab-separated lines.
    static const char *script =
        "import json,sys\n"
        "m=json.load(open(sys.argv[1]))\n"
        "for im in m['images']:\n"
        "  print('I\\t%s\\t%s\\t%s\\t%d'%(im['image'],im['file'],im.get('volume_label',''),"
        "'MBR' in im.get('partition_table','') or 'first LBA' in im.get('partition_table','')))\n"
        "  for e in im['entries']:\n"
        "    print('\\t'.join(['E',e['path'],e['type'],str(e.get('size',-1)),e.get('sha256',''),"
        "e['mtime_utc'],e['attributes_7z'],e['short_name']]))\n";
    // The script goes into a file of its own, which saves quoting its many quotes for the shell,
    // and is removed as soon as it has run.
    std::string sp = temp_path("manifest.py");
    FILE *f = fopen(sp.c_str(), "w");
    fputs(script, f);
    fclose(f);
    std::string out;
    run("python3 " + sp + " " + shell_quote(testdata_dir() + "/manifest.json"), &out);
    unlink(sp.c_str());
    std::vector<manifest_image> imgs;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) {
        auto fl = split_tabs(line);
        // The first field tells the two kinds of line apart, and the field count drops malformed
        // ones. An entry belongs to the last image line before it, so the order in which the
        // script prints matters. Should Python fail, the list is empty.
        if (fl.size() == 5 && fl[0] == "I") {
            imgs.push_back({fl[1], fl[2], fl[3], fl[4] == "1", {}});
        } else if (fl.size() == 8 && fl[0] == "E" && !imgs.empty()) {
            imgs.back().entries.push_back({fl[1], fl[2], fl[4], fl[5], fl[6], fl[7], std::stol(fl[3])});
        }
    }
    return imgs;
}

// --- Reading images made by other tools -----------------------------------------

void check_image_against_manifest(const manifest_image &im, uint8_t part) {
    // Checks the volume as a whole first and then entry by entry. An ASSERT here ends this helper,
    // not the test, so the caller goes on with its next image.
    SCOPED_TRACE(im.name + " part " + std::to_string(part));
    volume v(load_image(im.file), part);
    ASSERT_FALSE(v.disk.data.empty());
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    char label[FAT_LABEL_SIZE];
    uint32_t vsn = 0;
    ASSERT_EQ(f_getlabel(&v.fs, label, &vsn), FR_OK);
    EXPECT_EQ(std::string(label), im.label);
    EXPECT_EQ(vsn, 0x1234ABCDu);

    std::map<std::string, FILINFO> tree;
    ASSERT_EQ(walk(&v.fs, "/", &tree), FR_OK);
    // Comparing sets of paths finds entries that should not be there as well as entries that were
    // not listed, which looking up the manifest's paths alone would not.
    std::set<std::string> want, got;
    for (auto &e : im.entries) {
        want.insert(e.path);
    }
    for (auto &t : tree) {
        got.insert(t.first);
    }
    EXPECT_EQ(got, want);

    for (auto &e : im.entries) {
        SCOPED_TRACE(e.path);
        FILINFO fi;
        // Looks the path up from the root again instead of using the record from the walk, so
        // resolving each path is tested along with listing it.
        ASSERT_EQ(f_stat(&v.fs, e.path.c_str(), &fi), FR_OK);
        EXPECT_EQ(fat_time_text(fi.fdate, fi.ftime), e.mtime);
        EXPECT_EQ(attr_text(fi.fattrib), e.attrs);
        EXPECT_EQ(std::string(fi.altname), e.short_name);
        EXPECT_EQ((fi.fattrib & AM_DIR) != 0, e.type == "dir");
        // Directories have neither a size nor a hash to compare.
        if (e.type == "file") {
            EXPECT_EQ(static_cast<long>(fi.fsize), e.size);
            std::vector<uint8_t> content;
            ASSERT_EQ(read_all(&v.fs, e.path, &content), FR_OK);
            EXPECT_EQ(sha256_hex(content), e.sha256);
        }
    }
}

TEST(FatImages, EveryManifestImageReadsAsTheToolsWroteIt) {
    REQUIRE_TESTDATA();
    auto imgs = load_manifest();
    // Guards against an empty pass: if the manifest could not be read, the loop below would have
    // nothing to check and the test would succeed.
    ASSERT_GE(imgs.size(), 5u);
    for (auto &im : imgs) {
        check_image_against_manifest(im, 0);
        // The pass above left the library to find the volume; this one names the partition. Both
        // must show the same tree.
        if (im.partitioned) {
            check_image_against_manifest(im, 1);
        }
    }
}

TEST(FatImages, TypesAndGeometryFollowTheBootSector) {
    REQUIRE_TESTDATA();
    // The cluster count alone decides the type: below 4085 is FAT12, below 65525 is FAT16, and
    // from there on FAT32. So 2847 clusters must come out as FAT12, 6618 as FAT16 and 68528 as
    // FAT32.
    struct {
        const char *file;
        uint8_t type;
        unsigned csize;
        uint32_t clusters;
    } cases[] = {
        {"fat12_tiny.img", FS_FAT12, 1, 124},
        {"fat12_floppy.img.gz", FS_FAT12, 1, 2847},
        {"fat16_drive_fresh.img.gz", FS_FAT16, 2, 6618},
        {"fat32.img.gz", FS_FAT32, 1, 68528},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        volume v(load_image(c.file));
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        EXPECT_EQ(v.fs.fs_type, c.type);
        EXPECT_EQ(v.fs.csize, c.csize);
        // Cluster numbers start at 2, so the table has two more entries than there are clusters:
        // 124 clusters give n_fatent = 126.
        EXPECT_EQ(v.fs.n_fatent - 2, c.clusters);
    }
    // The drive's partition view: the volume at sector 0 of the flash
    // partition, plus the scratch page past its end.
    volume p(load_image("fat16_flash_partition_filled.img.gz"));
    ASSERT_EQ(f_mount(&p.fs), FR_OK);
    std::vector<uint8_t> content;
    ASSERT_EQ(read_all(&p.fs, "/pattern.bin", &content), FR_OK);
    EXPECT_EQ(content, pattern(3000000));
}

TEST(FatImages, FreeCountMatchesTheToolsCount) {
    REQUIRE_TESTDATA();
    // fsck.fat's summaries in the manifest: used/total clusters.
    struct {
        const char *file;
        uint32_t used, total;
    } cases[] = {{"fat12_tiny.img", 6, 124}, {"fat12_floppy.img.gz", 2167, 2847}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        volume v(load_image(c.file));
        uint32_t nfree = 0;
        ASSERT_EQ(f_getfree(&v.fs, &nfree), FR_OK);
        // For the tiny image 124 - 6 = 118 clusters must be free, for the floppy 2847 - 2167 =
        // 680.
        EXPECT_EQ(nfree, c.total - c.used);
    }
}

// --- Our volumes through the tools ------------------------------------------------

struct expected_tree {
    // The model of what a volume should hold. Paths are absolute and spelled in the case in which
    // they are stored, as walk returns them, so a change of case only is visible here.
    std::map<std::string, std::vector<uint8_t>> files;
    std::set<std::string> dirs;
};

// A workload over the path operations; records what the volume must hold.
void write_sample_tree(FATFS *fs, expected_tree *t, size_t big) {
    // Writes the file and then records it, so the model never claims a file whose write failed.
    // ASSERT_EQ inside a lambda returns from the lambda alone; the rest of the workload runs on,
    // and the calling test has to ask HasFailure.
    auto put = [&](const std::string &p, const std::vector<uint8_t> &d, size_t chunk = 4096) {
        ASSERT_EQ(write_all(fs, p, d, chunk), FR_OK) << p;
        t->files[p] = d;
    };
    auto mk = [&](const std::string &p) {
        ASSERT_EQ(f_mkdir(fs, p.c_str()), FR_OK) << p;
        t->dirs.insert(p);
    };
    auto text = [](const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // The names climb through the ways a name can be stored: plain 8.3, one case per part, mixed
    // case that needs a long name, spaces and several dots, Latin, CJK, and a character that takes
    // a surrogate pair.
    put("/HELLO.TXT", text("Hello, FAT!\n"));
    put("/code.py", text("print(\"Hello World!\")\n"));
    put("/file.TXT", text("mixed parts\n"));
    put("/Mixed.txt", text("mixed case needs a long name\n"));
    put("/A long file name with spaces.txt", text("long\n"));
    put("/name.with.many.dots.tar.gz", text("dots\n"));
    put("/ünïcödé ñame.txt", text("latin\n"));
    put("/日本語のファイル.txt", text("cjk\n"));
    put("/emoji 😀 astral.txt", text("surrogates\n"));
    put("/empty", {});
    // The longest name allowed. A long-name entry holds 13 units, so 255 of them need 20 entries
    // besides the short one.
    put("/" + std::string(255, 'L'), text("the longest name\n"));
    mk("/dir1");
    mk("/dir1/dir2");
    mk("/dir1/dir2/Dir Three");
    put("/dir1/dir2/Dir Three/deep.txt", text("deep\n"));
    mk("/many");
    // Makes the directory grow. A name of 36 characters takes 3 long-name entries and a short one,
    // so 40 files take 160 entries of 32 bytes, about 5 KiB, which does not fit into one small
    // cluster.
    for (int i = 0; i < 40; i++) {
        char n[64];
        snprintf(n, sizeof n, "/many/file with a long name number %03d.txt", i);
        put(n, pattern(10 + i, i));
    }
    put("/big.bin", pattern(big), 4096);
    // Interleaved growth fragments both files; removing one leaves holes
    // that the next file fills.
    {
        FIL a, b;
        ASSERT_EQ(f_open(fs, &a, "/frag_a.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        ASSERT_EQ(f_open(fs, &b, "/frag_b.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
        std::vector<uint8_t> da, db;
        // csize counts sectors, so this is the cluster size in bytes. Writing exactly one cluster
        // in turn to each file makes them compete for neighbouring clusters.
        const unsigned cl = fs->csize * 512;
        for (int i = 0; i < 12; i++) {
            auto ca = pattern(cl, i), cb = pattern(cl, 100 + i);
            unsigned bw;
            ASSERT_EQ(f_write(&a, ca.data(), cl, &bw), FR_OK);
            ASSERT_EQ(f_write(&b, cb.data(), cl, &bw), FR_OK);
            da.insert(da.end(), ca.begin(), ca.end());
            db.insert(db.end(), cb.begin(), cb.end());
        }
        ASSERT_EQ(f_close(&a), FR_OK);
        ASSERT_EQ(f_close(&b), FR_OK);
        t->files["/frag_a.bin"] = da;
        ASSERT_EQ(f_unlink(fs, "/frag_b.bin"), FR_OK);
        // Needs 11 clusters, one fewer than the 12 that removing frag_b.bin gave back. The chunks
        // of 1000 bytes never line up with whole clusters, so writes also cross from one run into
        // the next.
        put("/fragmented.bin", pattern(fs->csize * 512 * 10 + 77, 7), 1000);
    }
    // Renames: within a directory, across directories, a directory with its
    // contents (its ".." must follow), and a change of case only.
    ASSERT_EQ(f_rename(fs, "/HELLO.TXT", "/dir1/moved hello.txt"), FR_OK);
    t->files["/dir1/moved hello.txt"] = t->files["/HELLO.TXT"];
    t->files.erase("/HELLO.TXT");
    // Moving a directory changes the path of everything below it, so the model has to move the
    // inner directory and the file in it as well as the directory itself.
    ASSERT_EQ(f_rename(fs, "/dir1/dir2", "/many/dir2 moved"), FR_OK);
    t->dirs.erase("/dir1/dir2");
    t->dirs.erase("/dir1/dir2/Dir Three");
    t->dirs.insert("/many/dir2 moved");
    t->dirs.insert("/many/dir2 moved/Dir Three");
    t->files["/many/dir2 moved/Dir Three/deep.txt"] = t->files["/dir1/dir2/Dir Three/deep.txt"];
    t->files.erase("/dir1/dir2/Dir Three/deep.txt");
    // The target exists already, as the file itself under another case. The rename must not take
    // it for a clash, and the new spelling must be what the listing shows afterwards.
    ASSERT_EQ(f_rename(fs, "/Mixed.txt", "/MIXED.txt"), FR_OK);
    t->files["/MIXED.txt"] = t->files["/Mixed.txt"];
    t->files.erase("/Mixed.txt");
    // Removals leave deleted entries between live ones.
    for (int i = 0; i < 40; i += 3) {
        char n[64];
        snprintf(n, sizeof n, "/many/file with a long name number %03d.txt", i);
        ASSERT_EQ(f_unlink(fs, n), FR_OK);
        t->files.erase(n);
    }
    put("/many/after removals.txt", text("reuses the holes\n"));
    // Overwrite in place, and append.
    {
        FIL f;
        // Append mode starts at the old end, so the model adds the seven bytes behind what the
        // file held.
        ASSERT_EQ(f_open(fs, &f, "/code.py", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        unsigned bw;
        ASSERT_EQ(f_write(&f, "# more\n", 7, &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        auto &c = t->files["/code.py"];
        c.insert(c.end(), {'#', ' ', 'm', 'o', 'r', 'e', '\n'});
    }
}

// Compares the set of paths first and then the content of each file. As the sets must be equal, a
// removed file that came back fails as surely as a lost one.
void check_tree_through_us(FATFS *fs, const expected_tree &t) {
    std::map<std::string, FILINFO> tree;
    ASSERT_EQ(walk(fs, "/", &tree), FR_OK);
    std::set<std::string> got, want;
    for (auto &e : tree) {
        got.insert(e.first);
    }
    for (auto &f : t.files) {
        want.insert(f.first);
    }
    for (auto &d : t.dirs) {
        want.insert(d);
    }
    EXPECT_EQ(got, want);
    for (auto &f : t.files) {
        std::vector<uint8_t> c;
        ASSERT_EQ(read_all(fs, f.first, &c), FR_OK) << f.first;
        EXPECT_EQ(c, f.second) << f.first;
    }
}

// mtools (4.0) turns each half of a surrogate pair into '_': names with
// characters beyond the BMP are left to our own reading.
bool beyond_bmp(const std::string &p) {
    // In UTF-8 a byte from 0xF0 up opens a four-byte sequence, that is, a character from U+10000
    // on. Continuation bytes stay below 0xC0 and cannot be mistaken for one.
    for (unsigned char c : p) {
        if (c >= 0xF0) {
            return true;
        }
    }
    return false;
}

// fsck.fat -n must find nothing; mtools must list and read the same tree.
void check_tree_through_tools(const std::string &img, const expected_tree &t) {
    // Takes the path of a bare volume, without a partition table in front. The path goes into the
    // commands unquoted, while the names inside the image, which hold spaces, are quoted.
    std::string out;
    int rc = run("fsck.fat -n " + img + " 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    // The report is searched as well as the status, so that copies which differ fail the test even
    // if the program exits with 0.
    EXPECT_EQ(out.find("differ"), std::string::npos) << out;
    rc = run("mdir -/ -b -i " + img + " ::", &out);
    ASSERT_EQ(rc, 0) << out;
    std::set<std::string> listed, want;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.rfind("::", 0) == 0) {
            line = line.substr(2);
            if (line.size() > 1 && line.back() == '/') {
                line.pop_back();
            }
            // A surrogate pair is listed as two underscores, which is how such names are
            // recognised and left out; beyond_bmp leaves them out of the other set. Names in the
            // model must therefore not contain two underscores in a row.
            if (line.find("__") == std::string::npos) {
                listed.insert(line);
            }
        }
    }
    for (auto &f : t.files) {
        if (!beyond_bmp(f.first)) {
            want.insert(f.first);
        }
    }
    for (auto &d : t.dirs) {
        want.insert(d);
    }
    EXPECT_EQ(listed, want);
    for (auto &f : t.files) {
        if (beyond_bmp(f.first)) {
            continue;
        }
        rc = run("mtype -i " + img + " " + shell_quote("::" + f.first), &out);
        EXPECT_EQ(rc, 0) << f.first;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), f.second) << "mtype " << f.first;
    }
}

// One row of a parameterised suite: what names the test and the image file, opt goes to f_mkfs,
// and type is what a mount must then report. FatFormat alone uses big, the size of /big.bin; the
// other suites pass 0.
struct format_case {
    const char *what;
    size_t bytes;
    uint8_t opt;
    uint8_t type;
    size_t big;
};

class FatFormat : public ::testing::TestWithParam<format_case> {};

// Runs the sample tree over a fresh volume and checks it three times: through the mounted record,
// through a second record over a copy of the disk, and through the tools.
TEST_P(FatFormat, OurVolumesPassFsckAndReadBackThroughMtools) {
    REQUIRE_TOOLS();
    const format_case &c = GetParam();
    volume v(c.bytes);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, c.opt, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    EXPECT_EQ(v.fs.fs_type, c.type);
    ASSERT_EQ(f_setlabel(&v.fs, "Ostrel Test"), FR_OK);
    expected_tree t;
    write_sample_tree(&v.fs, &t, c.big);
    // An ASSERT in the helper ended the helper only. Without this check a half-written tree would
    // go on to the comparisons and bury the first error under later ones.
    if (HasFailure()) {
        return;
    }
    check_tree_through_us(&v.fs, t);
    // A fresh mount sees the same (nothing lived only in memory).
    volume again(v.disk.data);
    // This volume works on a copy of the bytes with an empty record, so a sector or a directory
    // entry still held in v.fs would now be absent.
    ASSERT_EQ(f_mount(&again.fs), FR_OK);
    check_tree_through_us(&again.fs, t);
    char label[FAT_LABEL_SIZE];
    ASSERT_EQ(f_getlabel(&again.fs, label, nullptr), FR_OK);
    // The label was set in mixed case and comes back in capitals, as FAT stores labels.
    EXPECT_STREQ(label, "OSTREL TEST");

    std::string img = save(v.disk.data, std::string(c.what) + ".img");
    check_tree_through_tools(img, t);
    std::string out;
    run("mlabel -s -i " + img + " ::", &out);
    EXPECT_NE(out.find("OSTREL TEST"), std::string::npos) << out;
    // The free count agrees with fsck's.
    uint32_t nfree;
    ASSERT_EQ(f_getfree(&again.fs, &nfree), FR_OK);
    run("fsck.fat -n " + img + " 2>&1", &out);
    char want[64];
    // The tool prints used and total clusters, while f_getfree gives the free ones. With the total
    // at n_fatent - 2, the used count is the total less the free count.
    snprintf(want, sizeof want, "%u/%u clusters", again.fs.n_fatent - 2 - nfree, again.fs.n_fatent - 2);
    EXPECT_NE(out.find(want), std::string::npos) << out << " want " << want;
    unlink(img.c_str());
}

// In sectors of 512 bytes the sizes are 4096, 16384 and 81920. The last leaves room for the 65525
// clusters that FAT32 needs when a cluster is one sector. FM_SFD puts the volume at sector 0, so
// the saved image can go to the tools as it is.
INSTANTIATE_TEST_SUITE_P(Types, FatFormat,
                         ::testing::Values(format_case{"fat12", 2 << 20, FM_FAT | FM_SFD, FS_FAT12, 300000},
                                           format_case{"fat16", 8 << 20, FM_FAT | FM_SFD, FS_FAT16, 1 << 20},
                                           format_case{"fat32", 40 << 20, FM_FAT32 | FM_SFD, FS_FAT32, 1 << 20}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(FatFormat, DriveFormatInsideItsPartitionMatchesTheReferenceLayout) {
    REQUIRE_TESTDATA();
    REQUIRE_TOOLS();
    // The drive: a one-entry partition table in sector 0, the volume from
    // sector 1 on, formatted with code 7 through partition 1.
    volume ref(load_image("fat16_drive_fresh.img.gz"));
    ASSERT_EQ(ref.disk.data.size(), 13297u * 512);
    // As large as the reference and addressed as partition 1, which does not exist until the next
    // line copies the table in.
    volume v(ref.disk.data.size(), 1);
    memcpy(v.disk.data.data(), ref.disk.data.data(), 512);  // the partition table only
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_OK);
    // Sector 0 is not ours to write.
    EXPECT_EQ(memcmp(v.disk.data.data(), ref.disk.data.data(), 512), 0);
    // BPB geometry (bytes 11..35) equal to the reference made by mkfs.fat.
    EXPECT_EQ(memcmp(v.disk.data.data() + 512 + 11, ref.disk.data.data() + 512 + 11, 36 - 11), 0);
    // Usable straight away (mounted on first use), then seen by the tools.
    ASSERT_EQ(f_setlabel(&v.fs, "OSTREL"), FR_OK);
    ASSERT_EQ(f_mkdir(&v.fs, "/.fseventsd"), FR_OK);
    ASSERT_EQ(write_all(&v.fs, "/code.py", {'p', '\n'}), FR_OK);
    EXPECT_EQ(v.fs.fs_type, FS_FAT16);
    // Drops sector 0, because the tools expect the boot sector at the start of the image.
    std::string img = save(v.disk.data, "drive.img", 512);
    std::string out;
    EXPECT_EQ(run("fsck.fat -n " + img + " 2>&1", &out), 0) << out;
    run("mdir -i " + img + " -a ::", &out);
    EXPECT_NE(out.find("OSTREL"), std::string::npos) << out;
    EXPECT_NE(out.find(".fseventsd"), std::string::npos) << out;
    unlink(img.c_str());
}

TEST(FatFormat, PartitionTableWhenAskedAndTypeLimits) {
    REQUIRE_TOOLS();
    uint8_t work[512];
    {
        // Code 2 (FAT32 with a partition table) on a whole device.
        volume v(64 << 20);
        ASSERT_EQ(f_mkfs(&v.fs, FM_FAT32, 0, work, sizeof work), FR_OK);
        EXPECT_EQ(v.disk.data[510], 0x55);
        // The first partition entry starts at byte 446, and its type is at offset 4. 0x0C marks
        // FAT32 addressed by sector number.
        EXPECT_EQ(v.disk.data[446 + 4], 0x0C);
        // The start sector is a little-endian number at offset 8 of the entry. The two low bytes
        // are enough for a start below 65536.
        const uint32_t start = v.disk.data[446 + 8] | v.disk.data[446 + 9] << 8;
        ASSERT_EQ(write_all(&v.fs, "/in partition.txt", pattern(5000)), FR_OK);
        // The write above mounted the volume, so volbase shows where the library found it. That
        // must be the sector the table names.
        EXPECT_EQ(v.fs.volbase, start);
        EXPECT_EQ(v.fs.fs_type, FS_FAT32);
        std::string img = save(v.disk.data, "part.img", static_cast<size_t>(start) * 512);
        std::string out;
        EXPECT_EQ(run("fsck.fat -n " + img + " 2>&1", &out), 0) << out;
        EXPECT_EQ(run("mtype -i " + img + " '::/in partition.txt'", &out), 0);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), pattern(5000));
        unlink(img.c_str());
    }
    {
        // FAT32 needs 65525 clusters: too few sectors abort, as the
        // volume layer's fallback expects.
        volume v(16 << 20);
        // 16 MiB are 32768 sectors, so even clusters of one sector stay far below 65525.
        EXPECT_EQ(f_mkfs(&v.fs, FM_FAT32 | FM_SFD, 0, work, sizeof work), FR_MKFS_ABORTED);
        // The work area has to hold at least a sector, and 100 bytes do not.
        EXPECT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 0, work, 100), FR_NOT_ENOUGH_CORE);
        // A cluster is a power of two times the sector size, which 3000 is not.
        EXPECT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 3000, work, sizeof work), FR_INVALID_PARAMETER);
        // A given cluster size is used.
        ASSERT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 2048, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        // 2048 bytes are four sectors. The volume then has a little under 8192 clusters, well
        // inside the FAT16 range.
        EXPECT_EQ(v.fs.csize, 4);
        // 4 KiB clusters would give about 4090 clusters, where FAT12 and
        // FAT16 readers disagree: refused rather than made ambiguous.
        EXPECT_EQ(v.fs.fs_type, FS_FAT16);
        EXPECT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 4096, work, sizeof work), FR_MKFS_ABORTED);
    }
}

TEST(FatTools, MtoolsWritesReadBackThroughUs) {
    REQUIRE_TOOLS();
    volume v(4 << 20);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(write_all(&v.fs, "/ours first.txt", pattern(700)), FR_OK);
    std::string img = save(v.disk.data, "mtools.img");
    std::string host = temp_path("host.bin");
    {
        auto d = pattern(200000, 3);
        FILE *f = fopen(host.c_str(), "wb");
        fwrite(d.data(), 1, d.size(), f);
        fclose(f);
    }
    std::string out;
    // From here to the mdel call the tools change the image file on disk. v still holds the state
    // before, which is why the result is loaded into a new volume below.
    ASSERT_EQ(run("mmd -i " + img + " '::/Their Dir' 2>&1", &out), 0) << out;
    ASSERT_EQ(run("mcopy -i " + img + " " + host + " '::/Their Dir/a file from mtools.bin' 2>&1", &out), 0) << out;
    ASSERT_EQ(run("mcopy -i " + img + " " + host + " '::/Ærøskøbing.bin' 2>&1", &out), 0) << out;
    ASSERT_EQ(run("mdel -i " + img + " '::/ours first.txt' 2>&1", &out), 0) << out;
    volume back(read_file_bytes(img));
    std::vector<uint8_t> c;
    // Both parts of the path differ in case from what mcopy wrote, so directory and file name are
    // each matched without regard to case.
    ASSERT_EQ(read_all(&back.fs, "/their dir/A FILE FROM MTOOLS.BIN", &c), FR_OK);  // case-insensitive
    EXPECT_EQ(c, pattern(200000, 3));
    ASSERT_EQ(read_all(&back.fs, "/ærøskøbing.bin", &c), FR_OK);
    EXPECT_EQ(c, pattern(200000, 3));
    FILINFO fi;
    EXPECT_EQ(f_stat(&back.fs, "/ours first.txt", &fi), FR_NO_FILE);
    // We write into what mtools left, and both tools still agree.
    ASSERT_EQ(write_all(&back.fs, "/Their Dir/ours after.txt", pattern(3000, 9)), FR_OK);
    // The image goes back to the tools after both sides have written to it: the deleted entry, the
    // tool's directory and our new file must form one consistent volume.
    std::string img2 = save(back.disk.data, "mtools2.img");
    EXPECT_EQ(run("fsck.fat -n " + img2 + " 2>&1", &out), 0) << out;
    ASSERT_EQ(run("mtype -i " + img2 + " '::/Their Dir/ours after.txt'", &out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), pattern(3000, 9));
    unlink(img.c_str());
    unlink(img2.c_str());
    unlink(host.c_str());
}

// --- Paths, names and the operations' rules -------------------------------------------

// The operations' rules on each FAT type (FAT32's root is a cluster
// chain, FAT12's entries straddle bytes).
class FatOps : public ::testing::TestWithParam<format_case> {
   protected:
    // Built anew for each test, so no test sees another's files. GetParam is usable here because
    // the framework sets the parameter before it constructs the fixture.
    volume v{GetParam().bytes};
    void SetUp() override {
        // A fixture that cannot be formatted fails here with a fatal error, and the test body then
        // does not run. The check of the type keeps a changed cluster choice from quietly testing
        // FAT16 twice.
        uint8_t work[512];
        ASSERT_EQ(f_mkfs(&v.fs, GetParam().opt, 0, work, sizeof work), FR_OK);
        ASSERT_EQ(f_mount(&v.fs), FR_OK);
        ASSERT_EQ(v.fs.fs_type, GetParam().type);
    }
    // Uses EXPECT because ASSERT needs a function that returns void. The buffer has room for the
    // short paths used in these tests.
    std::string cwd() {
        char b[300];
        EXPECT_EQ(f_getcwd(&v.fs, b, sizeof b), FR_OK);
        return b;
    }
};

TEST_P(FatOps, RelativePathsAndTheCurrentDirectory) {
    FATFS *fs = &v.fs;
    ASSERT_EQ(f_mkdir(fs, "lib"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "lib/Sub Dir"), FR_OK);
    EXPECT_EQ(cwd(), "/");
    ASSERT_EQ(f_chdir(fs, "lib"), FR_OK);
    EXPECT_EQ(cwd(), "/lib");
    ASSERT_EQ(write_all(fs, "here.txt", {'x'}), FR_OK);
    // Entered in lower case, but the path reported next has the case stored on the disk.
    ASSERT_EQ(f_chdir(fs, "sub dir"), FR_OK);
    EXPECT_EQ(cwd(), "/lib/Sub Dir");
    std::vector<uint8_t> c;
    // The current directory is /lib/Sub Dir, so the file written one level up is reached through
    // "..", with or without a "." in front, and by its full path, but not by its bare name.
    EXPECT_EQ(read_all(fs, "../here.txt", &c), FR_OK);
    EXPECT_EQ(read_all(fs, "./../HERE.TXT", &c), FR_OK);
    EXPECT_EQ(read_all(fs, "/lib/here.txt", &c), FR_OK);
    EXPECT_EQ(read_all(fs, "here.txt", &c), FR_NO_FILE);
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    EXPECT_EQ(cwd(), "/lib");
    // ".." beyond the root stays at the root.
    ASSERT_EQ(f_chdir(fs, "../../../.."), FR_OK);
    EXPECT_EQ(cwd(), "/");
    EXPECT_EQ(read_all(fs, "../../lib/here.txt", &c), FR_OK);
    // Changing into a file gives the same error as changing into a name that does not exist:
    // FR_NO_PATH, not FR_NO_FILE.
    EXPECT_EQ(f_chdir(fs, "lib/here.txt"), FR_NO_PATH);
    EXPECT_EQ(f_chdir(fs, "nowhere"), FR_NO_PATH);
    // Four bytes cannot hold the path /lib/Sub Dir, so the call must report that instead of
    // returning part of it.
    char small[4];
    ASSERT_EQ(f_chdir(fs, "/lib/Sub Dir"), FR_OK);
    EXPECT_EQ(f_getcwd(fs, small, sizeof small), FR_NOT_ENOUGH_CORE);
    // The current directory cannot be removed; a non-empty one neither.
    EXPECT_EQ(f_unlink(fs, "/lib/Sub Dir"), FR_DENIED);
    EXPECT_EQ(f_unlink(fs, "/lib"), FR_DENIED);
    // Without leaving the directory first, the removal that follows would be refused again. The
    // order then runs from the inside out, since /lib goes only once it is empty.
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/lib/sub dir"), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/lib/here.txt"), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/lib"), FR_OK);
    EXPECT_EQ(f_unlink(fs, "/lib"), FR_NO_FILE);
}

TEST_P(FatOps, NamesFatRejects) {
    FATFS *fs = &v.fs;
    FIL f;
    // Several kinds of refusal: characters that FAT forbids, a control character, paths without a
    // file name, names that are empty once trailing dots and spaces are dropped, a byte that
    // cannot occur in UTF-8, and an overlong encoding.
    const char *bad[] = {"a*b",
                         "a?b",
                         "a:b",
                         "a<b",
                         "a>b",
                         "a|b",
                         "a\"b",
                         "tab\tname",
                         "",
                         "/",
                         ".",
                         "..",
                         "   ",
                         "...",
                         "bad\xff"
                         "utf8",
                         "over\xc0\x80long",
                         "x/../"};
    for (const char *b : bad) {
        // The exact code varies with the reason, so the loop asks only for failure. The two lines
        // after it pin down the code for a forbidden character and for the root.
        EXPECT_NE(f_open(fs, &f, b, FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << b;
    }
    EXPECT_EQ(f_open(fs, &f, "a*b", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    EXPECT_EQ(f_open(fs, &f, "/", FA_READ), FR_INVALID_NAME);
    EXPECT_EQ(f_mkdir(fs, "/"), FR_EXIST);
    std::string n255(255, 'n'), n256(256, 'n');
    EXPECT_EQ(write_all(fs, n255, {'1'}), FR_OK);
    EXPECT_EQ(f_open(fs, &f, n256.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    // The limit counts UTF-16 units: 255 three-byte characters fit (and
    // list back whole), an astral character takes two units.
    std::string e255, a127;
    // 255 of these take 765 bytes in UTF-8 but 255 units in UTF-16, so a limit counted in bytes
    // would wrongly refuse the name.
    for (int i = 0; i < 255; i++) {
        e255 += "€";
    }
    // Each takes two units, so 127 make 254 and fit, while one more makes 256 and is refused.
    for (int i = 0; i < 127; i++) {
        a127 += "😀";
    }
    EXPECT_EQ(write_all(fs, e255, {'2'}), FR_OK);
    EXPECT_EQ(f_open(fs, &f, (e255 + "€").c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    EXPECT_EQ(write_all(fs, a127, {'4'}), FR_OK);
    EXPECT_EQ(f_open(fs, &f, (a127 + "😀").c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    // Trailing dots and spaces are dropped, as every FAT system does.
    ASSERT_EQ(write_all(fs, "trail. . ", {'3'}), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "trail", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "trail");
    std::map<std::string, FILINFO> tree;
    ASSERT_EQ(walk(fs, "/", &tree), FR_OK);
    // The names of 255 letters, of 255 euro signs and of 127 emoji, and "trail". A fifth entry
    // would mean that a refused name had left something behind.
    EXPECT_EQ(tree.size(), 4u);
    EXPECT_TRUE(tree.count("/" + e255));
    EXPECT_TRUE(tree.count("/" + a127));
}

TEST_P(FatOps, CaseInsensitiveMatchingKeepsTheWrittenCase) {
    FATFS *fs = &v.fs;
    ASSERT_EQ(write_all(fs, "Ünïcödé Straße.TXT", {'u'}), FR_OK);
    ASSERT_EQ(write_all(fs, "Ελληνικά.txt", {'g'}), FR_OK);
    ASSERT_EQ(write_all(fs, "кириллица.txt", {'c'}), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "üNÏCÖDÉ STRASSE.txt", &fi), FR_NO_FILE);  // ß does not fold to SS
    ASSERT_EQ(f_stat(fs, "üNÏCÖDÉ straße.txt", &fi), FR_OK);
    // The lookup used another case, yet the stored spelling comes back.
    EXPECT_STREQ(fi.fname, "Ünïcödé Straße.TXT");
    ASSERT_EQ(f_stat(fs, "ΕΛΛΗΝΙΚΆ.TXT", &fi), FR_NO_FILE);  // accented capitals are not folded
    ASSERT_EQ(f_stat(fs, "ελληνικά.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "Ελληνικά.txt");
    ASSERT_EQ(f_stat(fs, "КИРИЛЛИЦА.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "кириллица.txt");
    // The same name in another case is the same file.
    FIL f;
    EXPECT_EQ(f_open(fs, &f, "КИРИЛЛИЦА.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    // A short name reaches its file too.
    ASSERT_EQ(write_all(fs, "a rather long name.text", {'l'}), FR_OK);
    ASSERT_EQ(f_stat(fs, "a rather long name.text", &fi), FR_OK);
    // The short form drops the spaces, takes capitals, keeps six characters plus ~1, and cuts the
    // extension to three: ARATHE~1.TEX.
    EXPECT_STREQ(fi.altname, "ARATHE~1.TEX");
    ASSERT_EQ(f_stat(fs, "arathe~1.tex", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "a rather long name.text");
    // 8.3 names in one case per part keep it without a long name.
    ASSERT_EQ(write_all(fs, "lower.txt", {'1'}), FR_OK);
    ASSERT_EQ(f_stat(fs, "LOWER.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "lower.txt");
    EXPECT_STREQ(fi.altname, "lower.txt");
}

TEST_P(FatOps, RenameRules) {
    FATFS *fs = &v.fs;
    ASSERT_EQ(write_all(fs, "a.txt", {'a'}), FR_OK);
    ASSERT_EQ(write_all(fs, "b.txt", {'b'}), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "d"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "d/e"), FR_OK);
    // A rename does not replace an existing file, so both files stay as they were.
    EXPECT_EQ(f_rename(fs, "a.txt", "b.txt"), FR_EXIST);
    EXPECT_EQ(f_rename(fs, "nope.txt", "c.txt"), FR_NO_FILE);
    EXPECT_EQ(f_rename(fs, "a.txt", "nodir/c.txt"), FR_NO_PATH);
    // Moving a directory to a place below itself would cut it off from the root, whether directly
    // inside or deeper down. Both are refused as an invalid name.
    EXPECT_EQ(f_rename(fs, "d", "d/e/inside"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename(fs, "d", "d/inside"), FR_INVALID_NAME);
    ASSERT_EQ(f_rename(fs, "a.txt", "A.TXT"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "a.txt", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "A.TXT");
    ASSERT_EQ(f_rename(fs, "d/e", "e moved"), FR_OK);
    ASSERT_EQ(f_chdir(fs, "e moved"), FR_OK);
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);  // its ".." now names the root
    EXPECT_EQ(cwd(), "/");
    std::map<std::string, FILINFO> tree;
    ASSERT_EQ(walk(fs, "/", &tree), FR_OK);
    std::set<std::string> names;
    for (auto &t : tree) {
        names.insert(t.first);
    }
    // Shows the outcome of the whole sequence: the refused renames left nothing behind, and "e"
    // stands in the root instead of inside "d".
    EXPECT_EQ(names, (std::set<std::string>{"/A.TXT", "/b.txt", "/d", "/e moved"}));
}

TEST_P(FatOps, OpenModes) {
    FATFS *fs = &v.fs;
    FIL f;
    unsigned n;
    EXPECT_EQ(f_open(fs, &f, "x.txt", FA_READ), FR_NO_FILE);
    ASSERT_EQ(f_open(fs, &f, "x.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_write(&f, "hello", 5, &n), FR_OK);
    uint8_t b[8];
    // The file was opened for writing alone, and the record enforces that. It stays usable after
    // the refusal, as the close shows.
    EXPECT_EQ(f_read(&f, b, 1, &n), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Closing invalidates the record, so its further use is recognised instead of reading through
    // stale clusters.
    EXPECT_EQ(f_read(&f, b, 1, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_open(fs, &f, "x.txt", FA_WRITE | FA_CREATE_NEW), FR_EXIST);
    ASSERT_EQ(f_open(fs, &f, "x.txt", FA_READ | FA_WRITE | FA_OPEN_APPEND), FR_OK);
    EXPECT_EQ(f_tell(&f), 5u);
    ASSERT_EQ(f_write(&f, "!", 1, &n), FR_OK);
    // The position is 6 after the append, so reading the file back needs a seek to the start. The
    // read asks for 8 bytes and gets the 6 that exist.
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    ASSERT_EQ(f_read(&f, b, 8, &n), FR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), n), "hello!");
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(fs, &f, "x.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_size(&f), 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    // FA_OPEN_ALWAYS creates the file if it does not exist, even when it is opened for reading
    // only.
    ASSERT_EQ(f_open(fs, &f, "y.txt", FA_READ | FA_OPEN_ALWAYS), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "dir"), FR_OK);
    // The error depends on the mode: for reading, a directory is simply no file; for creating, its
    // name is taken and the request is denied.
    EXPECT_EQ(f_open(fs, &f, "dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(fs, &f, "dir", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_mkdir(fs, "dir"), FR_EXIST);
    EXPECT_EQ(f_mkdir(fs, "x.txt"), FR_EXIST);
    EXPECT_EQ(f_open(fs, &f, "x.txt/inner", FA_READ), FR_NO_PATH);
    FF_DIR d;
    EXPECT_EQ(f_opendir(fs, &d, "x.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(fs, &d, "missing"), FR_NO_PATH);
    // A remount makes old records invalid.
    ASSERT_EQ(f_open(fs, &f, "x.txt", FA_READ), FR_OK);
    // The record is still marked as open when the volume is mounted again. The read must notice
    // that it belongs to the earlier mount.
    ASSERT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(f_read(&f, b, 1, &n), FR_INVALID_OBJECT);
    // Times: utime sets, stat reads.
    FILINFO fi{};
    // Packed as in a directory entry, with the year counted from 1980 and the seconds halved. An
    // even number of seconds is chosen because an odd one could not come back unchanged.
    fi.fdate = (2020 - 1980) << 9 | 2 << 5 | 29;
    fi.ftime = 12 << 11 | 34 << 5 | 56 / 2;
    ASSERT_EQ(f_utime(fs, "x.txt", &fi), FR_OK);
    FILINFO got;
    ASSERT_EQ(f_stat(fs, "x.txt", &got), FR_OK);
    EXPECT_EQ(fat_time_text(got.fdate, got.ftime), "2020-02-29 12:34:56");
}

TEST_P(FatOps, FilesRemovedOrRenamedWhileOpenFailInsteadOfCorrupting) {
    FATFS *fs = &v.fs;
    FIL f;
    unsigned bw;
    auto d = pattern(5000);
    ASSERT_EQ(f_open(fs, &f, "victim.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&f, d.data(), 5000, &bw), FR_OK);
    // Removed before its entry recorded any cluster: the chain is the open
    // file's alone, and closing frees it.
    ASSERT_EQ(f_unlink(fs, "victim.bin"), FR_OK);
    // Takes clusters and a directory slot while f is still open. If the removal had freed the
    // clusters of f, this file could receive them and the next write to f would damage it; its
    // content is compared at the end.
    ASSERT_EQ(write_all(fs, "other.bin", pattern(20000, 1)), FR_OK);
    f_write(&f, d.data(), 100, &bw);
    // Syncing would store size and first cluster in the entry, but that slot no longer belongs to
    // this file, so the library refuses.
    EXPECT_EQ(f_sync(&f), FR_INT_ERR);
    EXPECT_EQ(f_close(&f), FR_OK);
    // Removed after a sync: the removal freed the chain, so writing on
    // stops at once.
    ASSERT_EQ(f_open(fs, &f, "victim2.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&f, d.data(), 5000, &bw), FR_OK);
    ASSERT_EQ(f_sync(&f), FR_OK);
    ASSERT_EQ(f_unlink(fs, "victim2.bin"), FR_OK);
    ASSERT_EQ(write_all(fs, "other2.bin", pattern(20000, 3)), FR_OK);
    // Here the entry already named the chain, so the removal gave the clusters back and other2.bin
    // may own them by now. The write has to stop before it touches any of them.
    EXPECT_EQ(f_write(&f, d.data(), 100, &bw), FR_INT_ERR);
    EXPECT_EQ(f_close(&f), FR_OK);
    // Renamed while open: the old slot now names another file.
    ASSERT_EQ(f_open(fs, &f, "r1", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&f, d.data(), 100, &bw), FR_OK);
    ASSERT_EQ(f_sync(&f), FR_OK);
    ASSERT_EQ(f_rename(fs, "r1", "r2"), FR_OK);
    ASSERT_EQ(write_all(fs, "r3", pattern(10, 2)), FR_OK);
    ASSERT_EQ(f_write(&f, d.data(), 10, &bw), FR_OK);
    // The new file r3 may have taken the slot that f remembers. Had the sync trusted it, r3 would
    // have got the size and the clusters of f.
    EXPECT_EQ(f_sync(&f), FR_INT_ERR);
    f_close(&f);
    std::vector<uint8_t> c;
    ASSERT_EQ(read_all(fs, "other.bin", &c), FR_OK);
    EXPECT_EQ(c, pattern(20000, 1));
    ASSERT_EQ(read_all(fs, "other2.bin", &c), FR_OK);
    EXPECT_EQ(c, pattern(20000, 3));
    ASSERT_EQ(read_all(fs, "r3", &c), FR_OK);
    EXPECT_EQ(c, pattern(10, 2));
    ASSERT_EQ(read_all(fs, "r2", &c), FR_OK);
    // The first 100 bytes were synced before the rename. The 10 written later never reached an
    // entry, so r2 ends at 100.
    EXPECT_EQ(c, std::vector<uint8_t>(d.begin(), d.begin() + 100));
    // Optional here, so that the rest of the test also runs on a machine without the tools.
    if (have_tool("fsck.fat")) {
        std::string img = save(v.disk.data, "open.img"), out;
        EXPECT_EQ(run("fsck.fat -n " + img + " 2>&1", &out), 0) << out;
        unlink(img.c_str());
    }
}

TEST_P(FatOps, SeekingLinkMapTruncation) {
    FATFS *fs = &v.fs;
    auto data = pattern(100000);
    // Fragment the file so that the link map has several runs.
    ASSERT_EQ(write_all(fs, "gap1", pattern(3000)), FR_OK);
    // Stands between the two gap files: gap2 blocks it from growing in place, and removing gap1
    // opens a hole in front. The 80000 bytes appended below therefore start a new run.
    ASSERT_EQ(write_all(fs, "f", std::vector<uint8_t>(data.begin(), data.begin() + 20000)), FR_OK);
    ASSERT_EQ(write_all(fs, "gap2", pattern(3000)), FR_OK);
    ASSERT_EQ(f_unlink(fs, "gap1"), FR_OK);
    {
        FIL f;
        ASSERT_EQ(f_open(fs, &f, "f", FA_WRITE | FA_OPEN_APPEND), FR_OK);
        unsigned bw;
        ASSERT_EQ(f_write(&f, data.data() + 20000, 80000, &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
    }
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "f", FA_READ), FR_OK);
    uint32_t probe[1] = {1};
    // A table of one word asks for the size needed: the call fails, puts the required number of
    // words into word 0, and detaches the table from the file.
    f.cltbl = probe;
    EXPECT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f.cltbl, nullptr);
    const uint32_t need = probe[0];
    // The table holds a size word, two words for each run and a terminator, so two runs need 1 + 4
    // + 1 = 6 words.
    EXPECT_GE(need, 1u + 2 * 2 + 1);  // at least two runs
    std::vector<uint32_t> tbl(need);
    // Word 0 tells the library how many words it may fill. The vector has to outlive the use of f,
    // because the record keeps only a pointer to it.
    tbl[0] = need;
    f.cltbl = tbl.data();
    ASSERT_EQ(f_lseek(&f, CREATE_LINKMAP), FR_OK);
    std::mt19937 rng(5);
    for (int i = 0; i < 300; i++) {
        const uint32_t pos = rng() % 100000, len = 1 + rng() % 3000;
        ASSERT_EQ(f_lseek(&f, pos), FR_OK);
        uint8_t b[3000];
        unsigned br;
        ASSERT_EQ(f_read(&f, b, len, &br), FR_OK);
        // Near the end the read comes up short: from position 99000 a request for 3000 bytes
        // returns 1000.
        ASSERT_EQ(br, std::min<uint32_t>(len, 100000 - pos));
        ASSERT_EQ(memcmp(b, data.data() + pos, br), 0) << pos;
    }
    // Read-only: a seek beyond the end stops at the end.
    ASSERT_EQ(f_lseek(&f, 200000), FR_OK);
    EXPECT_EQ(f_tell(&f), 100000u);
    ASSERT_EQ(f_close(&f), FR_OK);
    // Writable: a seek beyond the end fills with zeros.
    ASSERT_EQ(f_open(fs, &f, "f", FA_READ | FA_WRITE), FR_OK);
    ASSERT_EQ(f_lseek(&f, 130000), FR_OK);
    EXPECT_EQ(f_size(&f), 130000u);
    unsigned bw;
    ASSERT_EQ(f_write(&f, "end", 3, &bw), FR_OK);
    // Truncation cuts at the current position, so the file keeps its first 50000 bytes, and both
    // the zeros and the "end" behind them go.
    ASSERT_EQ(f_lseek(&f, 50000), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    std::vector<uint8_t> c;
    ASSERT_EQ(read_all(fs, "f", &c), FR_OK);
    EXPECT_EQ(c, std::vector<uint8_t>(data.begin(), data.begin() + 50000));
    ASSERT_EQ(f_open(fs, &f, "f", FA_WRITE), FR_OK);
    // Reopens a gap from 50000 to 60000 over clusters that may still hold the old pattern. They
    // must read as zeros, so stale data showing through would fail the comparison below.
    ASSERT_EQ(f_lseek(&f, 60000), FR_OK);
    ASSERT_EQ(f_write(&f, "z", 1, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(read_all(fs, "f", &c), FR_OK);
    ASSERT_EQ(c.size(), 60001u);
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 50000, c.begin() + 60000), std::vector<uint8_t>(10000, 0));
    uint32_t nfree_before, nfree_after;
    ASSERT_EQ(f_getfree(fs, &nfree_before), FR_OK);
    ASSERT_EQ(f_unlink(fs, "f"), FR_OK);
    ASSERT_EQ(f_getfree(fs, &nfree_after), FR_OK);
    const unsigned cl = fs->csize * 512;
    // Rounds up to whole clusters. With clusters of 512 bytes, 60001 bytes occupy 118, and
    // removing the file must return exactly that many, with none left over from the earlier
    // truncation.
    EXPECT_EQ(nfree_after - nfree_before, (60001u + cl - 1) / cl);
}

TEST_P(FatOps, LabelsAndTimestamps) {
    FATFS *fs = &v.fs;
    char label[FAT_LABEL_SIZE];
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // In order: a dot, twelve characters where eleven fit, a forbidden character, a control
    // character, and characters that the label cannot store.
    for (const char *bad : {"a.b", "TWELVE CHARS", "x*y", "tab\t", "日本"}) {
        EXPECT_EQ(f_setlabel(fs, bad), FR_INVALID_NAME) << bad;
    }
    ASSERT_EQ(f_setlabel(fs, "Café 2"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "CAFÉ 2");
    ASSERT_EQ(f_setlabel(fs, "ELEVEN CHRS"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "ELEVEN CHRS");
    // The label is not a file.
    std::map<std::string, FILINFO> tree;
    ASSERT_EQ(walk(fs, "/", &tree), FR_OK);
    // The label is kept as an entry in the root directory, so the listing has to leave it out.
    EXPECT_TRUE(tree.empty());
    ASSERT_EQ(f_setlabel(fs, ""), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // New entries carry the clock's time, writes update it.
    g_fattime = (2024u - 1980) << 25 | 6u << 21 | 15u << 16 | 10u << 11 | 20u << 5 | 30u / 2;
    ASSERT_EQ(write_all(fs, "stamped.txt", {'t'}), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "stamped dir"), FR_OK);
    FILINFO fi;
    ASSERT_EQ(f_stat(fs, "stamped.txt", &fi), FR_OK);
    EXPECT_EQ(fat_time_text(fi.fdate, fi.ftime), "2024-06-15 10:20:30");
    ASSERT_EQ(f_stat(fs, "stamped dir", &fi), FR_OK);
    EXPECT_EQ(fat_time_text(fi.fdate, fi.ftime), "2024-06-15 10:20:30");
    EXPECT_EQ(fi.fattrib, AM_DIR);
    g_fattime = 0x49218571;
}

INSTANTIATE_TEST_SUITE_P(Types, FatOps,
                         ::testing::Values(format_case{"fat12", 2 << 20, FM_FAT | FM_SFD, FS_FAT12, 0},
                                           format_case{"fat16", 8 << 20, FM_FAT | FM_SFD, FS_FAT16, 0},
                                           format_case{"fat32", 40 << 20, FM_FAT32 | FM_SFD, FS_FAT32, 0}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(FatVolume, FullVolumeIsAShortWriteThatKeepsWhatWasWritten) {
    REQUIRE_TOOLS();
    // 128 sectors make 64 KiB, so the 200000 bytes of data cannot fit.
    volume v(128 * 512);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    FATFS *fs = &v.fs;
    uint32_t nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    auto data = pattern(200000);
    FIL f;
    ASSERT_EQ(f_open(fs, &f, "fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    unsigned bw;
    // Stops in the middle of a sector, so that the large write below has to complete a started
    // sector before it runs into the end of the space.
    ASSERT_EQ(f_write(&f, data.data(), 1000, &bw), FR_OK);
    ASSERT_EQ(bw, 1000u);
    ASSERT_EQ(f_write(&f, data.data() + 1000, 199000, &bw), FR_OK);
    const unsigned total = 1000 + bw;
    // Multiplying by 512 works because a cluster is one sector here. The equality says that each
    // free cluster was used up to its last byte.
    EXPECT_EQ(total, nfree * 512);
    ASSERT_EQ(f_write(&f, data.data(), 10, &bw), FR_OK);
    // A volume without room is not an error of the write: the call succeeds and reports 0 bytes,
    // and the file stays usable.
    EXPECT_EQ(bw, 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "nospace"), FR_DENIED);
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    EXPECT_EQ(nfree, 0u);
    std::vector<uint8_t> c;
    ASSERT_EQ(read_all(fs, "fill.bin", &c), FR_OK);
    EXPECT_EQ(c, std::vector<uint8_t>(data.begin(), data.begin() + total));
    std::string img = save(v.disk.data, "full.img");
    std::string out;
    EXPECT_EQ(run("fsck.fat -n " + img + " 2>&1", &out), 0) << out;
    unlink(img.c_str());
    // The fixed root directory fills up too.
    ASSERT_EQ(f_unlink(fs, "fill.bin"), FR_OK);
    int made = 0;
    FRESULT r = FR_OK;
    // The files stay empty and take no clusters, and each short name needs one entry, so it is the
    // root directory that runs out and not the space. The bound of 100 only ends the loop if that
    // never happens.
    for (int i = 0; i < 100 && r == FR_OK; i++) {
        r = f_open(fs, &f, ("e" + std::to_string(i)).c_str(), FA_WRITE | FA_CREATE_NEW);
        if (r == FR_OK) {
            made++;
            f_close(&f);
        }
    }
    EXPECT_EQ(r, FR_DENIED);
    // The count equals the number of entries in the root of this volume, with no label taking one
    // of them.
    EXPECT_EQ(made, 64);
}

TEST(FatVolume, WriteProtectionAndDeviceFaults) {
    volume v(1 << 20);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(write_all(&v.fs, "keep.txt", pattern(5000)), FR_OK);
    // Set on a volume that is already mounted. The operations below must refuse before they change
    // anything, while the read further down still works.
    v.disk.protect = true;
    FIL f;
    EXPECT_EQ(f_open(&v.fs, &f, "keep.txt", FA_WRITE), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_open(&v.fs, &f, "new.txt", FA_WRITE | FA_CREATE_NEW), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(&v.fs, "d"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(&v.fs, "keep.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(&v.fs, "keep.txt", "k"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(&v.fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkfs(&v.fs, FM_ANY, 0, work, sizeof work), FR_WRITE_PROTECTED);
    std::vector<uint8_t> c;
    EXPECT_EQ(read_all(&v.fs, "keep.txt", &c), FR_OK);
    v.disk.protect = false;
    v.disk.noinit = true;
    EXPECT_EQ(f_mount(&v.fs), FR_NOT_READY);
    v.disk.noinit = false;
    // Failing reads and writes: every operation count in turn.
    for (long n = 0; n < 40; n++) {
        volume w(v.disk.data);
        w.disk.fail_after = n;
        FRESULT r = f_mount(&w.fs);
        if (r == FR_OK) {
            r = read_all(&w.fs, "keep.txt", &c);
        }
        if (r == FR_OK) {
            r = write_all(&w.fs, "more.txt", pattern(3000));
        }
        EXPECT_TRUE(r == FR_OK || r == FR_DISK_ERR) << n << " " << r;
    }
    FATFS none{};
    EXPECT_EQ(f_mount(nullptr), FR_INVALID_DRIVE);
    EXPECT_EQ(f_mount(&none), FR_NOT_READY);  // null drive: the device says bad parameter
}

// Power cut after every disk write of a workload in turn: what was closed
// before the cut reads back intact, nothing reachable is damaged, and
// fsck.fat finds at most clusters that an unfinished write had taken,
// unreferenced or beyond a file's recorded size (FAT's write order, table
// before entry, can leave no other trace).
TEST(FatVolume, CutAfterEveryWriteLeavesCommittedFilesIntact) {
    REQUIRE_TOOLS();
    volume base(8 << 20);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&base.fs, FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(write_all(&base.fs, "/keep.txt", pattern(5000, 1)), FR_OK);
    ASSERT_EQ(write_all(&base.fs, "/old.bin", pattern(8000, 2)), FR_OK);
    // Returns how many of its five steps were completed: new file, append, directory with a file,
    // removal, move. A step counts once its last call succeeded, so the checks below can tell what
    // must be on the disk from what was under way.
    auto workload = [](FATFS *fs) {
        int done = 0;
        if (write_all(fs, "/new file.bin", pattern(30000, 3), 4096) != FR_OK) {
            return done;
        }
        done++;
        FIL f;
        unsigned bw;
        auto more = pattern(2000, 4);
        if (f_open(fs, &f, "/keep.txt", FA_WRITE | FA_OPEN_APPEND) != FR_OK ||
            f_write(&f, more.data(), 2000, &bw) != FR_OK || f_close(&f) != FR_OK) {
            return done;
        }
        done++;
        if (f_mkdir(fs, "/d") != FR_OK || write_all(fs, "/d/x.txt", pattern(3000, 5)) != FR_OK) {
            return done;
        }
        done++;
        if (f_unlink(fs, "/old.bin") != FR_OK) {
            return done;
        }
        done++;
        if (f_rename(fs, "/d/x.txt", "/y moved.txt") != FR_OK) {
            return done;
        }
        done++;
        return done;
    };
    long total;
    {
        volume v(base.disk.data);
        v.disk.writes = 0;
        // A first run without a cut proves that the workload passes as a whole and counts its disk
        // writes, which sets the range of the loop below.
        ASSERT_EQ(workload(&v.fs), 5);
        total = v.disk.writes;
    }
    auto keep = pattern(5000, 1), more = pattern(2000, 4);
    auto kept_more = keep;
    kept_more.insert(kept_more.end(), more.begin(), more.end());
    // Starts before the first write and ends with n == total, where nothing is cut and the
    // finished state is checked by the same rules.
    for (long n = 0; n <= total; n++) {
        SCOPED_TRACE("cut after write " + std::to_string(n));
        volume v(base.disk.data);
        v.disk.writes_left = n;
        const int done = workload(&v.fs);
        volume after(v.disk.data);  // the RAM state is gone
        ASSERT_EQ(f_mount(&after.fs), FR_OK);
        std::map<std::string, FILINFO> tree;
        ASSERT_EQ(walk(&after.fs, "/", &tree), FR_OK);
        std::vector<uint8_t> c;
        for (auto &t : tree) {
            // Every file that can be listed must also be readable, including one left half
            // written: its recorded size may not reach beyond its chain.
            if (!(t.second.fattrib & AM_DIR)) {
                ASSERT_EQ(read_all(&after.fs, t.first, &c), FR_OK) << t.first;
            }
        }
        ASSERT_EQ(read_all(&after.fs, "/keep.txt", &c), FR_OK);
        if (done >= 2) {
            EXPECT_EQ(c, kept_more);
        } else {
            // The append may have been interrupted at any point, so the file may be old, new or in
            // between, but its first 5000 bytes must not have changed.
            EXPECT_TRUE(c == keep || c == kept_more ||
                        (c.size() >= keep.size() && std::equal(keep.begin(), keep.end(), c.begin())));
        }
        if (done >= 1) {
            ASSERT_EQ(read_all(&after.fs, "/new file.bin", &c), FR_OK);
            EXPECT_EQ(c, pattern(30000, 3));
        }
        if (done >= 3 && done < 5) {
            ASSERT_EQ(read_all(&after.fs, "/d/x.txt", &c), FR_OK);
            EXPECT_EQ(c, pattern(3000, 5));
        }
        // The removal is the fourth step. With done at 3 it may have been cut halfway, so the old
        // file is required only before that.
        if (done < 3) {
            ASSERT_EQ(read_all(&after.fs, "/old.bin", &c), FR_OK);
            EXPECT_EQ(c, pattern(8000, 2));
        }
        if (done >= 5) {
            ASSERT_EQ(read_all(&after.fs, "/y moved.txt", &c), FR_OK);
            EXPECT_EQ(c, pattern(3000, 5));
        }
        // A move between directories writes the new name before it removes
        // the old one: cut in between, both names share the file (fsck
        // calls it a cross-link), and neither loses it.
        const bool moving = done == 4;
        if (moving) {
            const bool at_new = read_all(&after.fs, "/y moved.txt", &c) == FR_OK && c == pattern(3000, 5);
            const bool at_old = read_all(&after.fs, "/d/x.txt", &c) == FR_OK && c == pattern(3000, 5);
            EXPECT_TRUE(at_new || at_old);
        }
        std::string img = save(v.disk.data, "cut.img"), out;
        const int rc = run("fsck.fat -n " + img + " 2>&1", &out);
        unlink(img.c_str());
        if (rc != 0 && !moving) {
            std::stringstream ss(out);
            std::string line;
            while (std::getline(ss, line)) {
                // Each line of the report has to match something that an interrupted write
                // explains. A single unknown line fails the cut and shows the full report once,
                // because the loop then stops.
                const bool benign = line.empty() || line.rfind("fsck.fat", 0) == 0 ||
                                    line.find("unused cluster") != std::string::npos ||
                                    line.find("cluster chain length is >") != std::string::npos ||
                                    line.find("Truncating file to") != std::string::npos || line[0] == '/' ||
                                    line.rfind("Leaving filesystem unchanged", 0) == 0 ||
                                    line.find(" files, ") != std::string::npos;
                EXPECT_TRUE(benign) << out;
                if (!benign) {
                    break;
                }
            }
        }
    }
    printf("[ info ] power cut after each of %ld writes: committed files intact\n", total);
}

TEST(FatVolume, StreamingDoesNotRereadTheFatForEveryCluster) {
    volume v(8 << 20);
    uint8_t work[512];
    // Asks for clusters of 1024 bytes, which gives the 1024 clusters on which the limits below are
    // based.
    ASSERT_EQ(f_mkfs(&v.fs, FM_FAT | FM_SFD, 1024, work, sizeof work), FR_OK);
    ASSERT_EQ(f_mount(&v.fs), FR_OK);
    // The range covers the first copy of the table, from fatbase for fsize sectors.
    const LBA_t fat_lo = v.fs.fatbase, fat_hi = v.fs.fatbase + v.fs.fsize;
    auto count_fat_reads = [&] {
        unsigned n = 0;
        for (LBA_t s : v.disk.read_log) {
            n += s >= fat_lo && s < fat_hi;
        }
        return n;
    };
    auto data = pattern(1 << 20);
    v.disk.read_log.clear();
    // The write counter is not reset, so the difference to this value is what counts. The read log
    // is cleared instead.
    const unsigned w0 = v.disk.writes;
    ASSERT_EQ(write_all(&v.fs, "big.bin", data, 4096), FR_OK);
    const unsigned fat_reads_w = count_fat_reads(), writes = v.disk.writes - w0;
    v.disk.read_log.clear();
    std::vector<uint8_t> c;
    ASSERT_EQ(read_all(&v.fs, "big.bin", &c), FR_OK);
    const unsigned fat_reads_r = count_fat_reads();
    EXPECT_EQ(c, data);
    // 1024 clusters whose entries span 4 FAT sectors (each crossing costs
    // a few window swaps while the old last cluster is linked).
    EXPECT_LE(fat_reads_w, 16u);
    EXPECT_LE(fat_reads_r, 8u);
    // Data goes out in whole clusters: about 1024 writes, plus the FAT.
    EXPECT_LE(writes, 1024u + 16);
    printf("[ info ] 1 MiB in 4 KiB chunks: %u FAT-sector reads writing, %u reading, %u disk writes\n", fat_reads_w,
           fat_reads_r, writes);
}

// --- Random operations against a model ------------------------------------------------

// A random mix of creating, overwriting, appending, patching, truncating,
// renaming, removing and making and removing directories, checked against
// an in-memory model through our reads as it goes and through fsck.fat and
// mtools at the end.
class FatRandom : public ::testing::TestWithParam<format_case> {};

TEST_P(FatRandom, OperationsMatchAModel) {
    const format_case &fc = GetParam();
    volume v(fc.bytes);
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(&v.fs, fc.opt, 0, work, sizeof work), FR_OK);
    FATFS *fs = &v.fs;
    // The fixed seed gives the same sequence on each run, so a step number in a failure message
    // leads back to the same state.
    std::mt19937 rng(77);
    // Folds ASCII letters only. That is enough to match the library here, because the accented
    // letters in the name forms occur in one case throughout.
    auto lower = [](std::string p) {
        for (char &c : p) {
            if (c >= 'A' && c <= 'Z') {
                c += 32;
            }
        }
        return p;
    };
    // The key is the folded path, which makes the model as blind to case as the volume, while the
    // value keeps the spelling of the first creation, which a listing must show.
    std::map<std::string, std::pair<std::string, std::vector<uint8_t>>> files;  // key -> (path, content)
    std::map<std::string, std::string> dirs;                                    // key -> path
    // Eight forms and six numbers give 48 names, few enough that overwriting, name clashes and
    // removal followed by reuse happen often.
    const char *forms[] = {"a%d.txt",     "Long File Name %d.dat", "ünïcödé %d.txt", "x%d",
                           "UPPER%d.TXT", "Mixed%d.Txt",           "a.b.c.%d",       "%d"};
    auto random_name = [&] {
        char n[64];
        snprintf(n, sizeof n, forms[rng() % 8], static_cast<int>(rng() % 6));
        return std::string(n);
    };
    // An empty string stands for the root, so that adding "/" and a name gives a valid path. The
    // root is also drawn in one case out of three when directories exist.
    auto random_dir = [&]() -> std::string {
        if (dirs.empty() || rng() % 3 == 0) {
            return "";
        }
        auto it = dirs.begin();
        std::advance(it, rng() % dirs.size());
        return it->second;
    };
    auto random_file = [&]() -> std::string {
        if (files.empty()) {
            return "";
        }
        auto it = files.begin();
        std::advance(it, rng() % files.size());
        return it->second.first;
    };
    auto random_bytes = [&](size_t n) {
        std::vector<uint8_t> d(n);
        for (auto &b : d) {
            b = static_cast<uint8_t>(rng());
        }
        return d;
    };
    // ASSERT inside this lambda leaves only the lambda, which is why the loop asks HasFatalFailure
    // after calling it.
    auto check_all = [&] {
        std::map<std::string, FILINFO> tree;
        ASSERT_EQ(walk(fs, "/", &tree), FR_OK);
        std::set<std::string> got, want;
        for (auto &t : tree) {
            got.insert(t.first);
        }
        for (auto &f : files) {
            want.insert(f.second.first);
        }
        for (auto &d : dirs) {
            want.insert(d.second);
        }
        ASSERT_EQ(got, want);
        for (auto &f : files) {
            std::vector<uint8_t> c;
            ASSERT_EQ(read_all(fs, f.second.first, &c), FR_OK) << f.second.first;
            ASSERT_EQ(c, f.second.second) << f.second.first;
        }
    };
    for (int step = 0; step < 600; step++) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned op = rng() % 10;
        if (op <= 2) {  // create or overwrite
            const std::string path = random_dir() + "/" + random_name();
            const std::string key = lower(path);
            if (dirs.count(key)) {
                continue;
            }
            auto d = random_bytes(rng() % 20000);
            ASSERT_EQ(write_all(fs, path, d, 1 + rng() % 5000), FR_OK) << path;
            auto it = files.find(key);
            // Overwriting replaces the content but keeps the stored spelling: writing /X1 over /x1
            // leaves a file listed as /x1.
            files[key] = {it == files.end() ? path : it->second.first, d};
        } else if (op == 3) {  // append
            const std::string path = random_file();
            if (path.empty()) {
                continue;
            }
            auto d = random_bytes(rng() % 3000);
            ASSERT_EQ(write_all(fs, path, d, 700, FA_WRITE | FA_OPEN_APPEND), FR_OK);
            auto &c = files[lower(path)].second;
            c.insert(c.end(), d.begin(), d.end());
        } else if (op == 4) {  // patch in the middle, or truncate
            const std::string path = random_file();
            if (path.empty()) {
                continue;
            }
            auto &c = files[lower(path)].second;
            FIL f;
            ASSERT_EQ(f_open(fs, &f, path.c_str(), FA_READ | FA_WRITE), FR_OK);
            // The position may be the size itself, so patching can turn into appending, and
            // truncating there leaves the file as it is.
            const uint32_t pos = c.empty() ? 0 : rng() % (c.size() + 1);
            ASSERT_EQ(f_lseek(&f, pos), FR_OK);
            if (rng() % 2) {
                ASSERT_EQ(f_truncate(&f), FR_OK);
                c.resize(pos);
            } else {
                auto d = random_bytes(rng() % 2000);
                unsigned bw;
                ASSERT_EQ(f_write(&f, d.data(), static_cast<unsigned>(d.size()), &bw), FR_OK);
                // A patch that runs over the old end makes the file longer: 100 bytes at position
                // 950 of a 1000-byte file make 1050.
                if (c.size() < pos + d.size()) {
                    c.resize(pos + d.size());
                }
                std::copy(d.begin(), d.end(), c.begin() + pos);
            }
            ASSERT_EQ(f_close(&f), FR_OK);
        } else if (op == 5) {  // remove a file
            const std::string path = random_file();
            if (path.empty()) {
                continue;
            }
            ASSERT_EQ(f_unlink(fs, path.c_str()), FR_OK);
            files.erase(lower(path));
        } else if (op == 6) {  // rename or move a file
            const std::string from = random_file();
            const std::string to = random_dir() + "/" + random_name();
            // A name that differs only in case is left out, because it would be the same key in
            // the model; RenameRules covers that case.
            if (from.empty() || lower(from) == lower(to)) {
                continue;
            }
            const FRESULT r = f_rename(fs, from.c_str(), to.c_str());
            // The name is taken, so the rename must fail, and neither the volume nor the model may
            // change.
            if (files.count(lower(to)) || dirs.count(lower(to))) {
                ASSERT_EQ(r, FR_EXIST);
                continue;
            }
            ASSERT_EQ(r, FR_OK) << from << " -> " << to;
            auto content = files[lower(from)].second;
            files.erase(lower(from));
            files[lower(to)] = {to, content};
        } else if (op == 7) {  // make a directory (two levels at most)
            std::string parent = random_dir();
            // The number of slashes gives the depth. A parent such as /Dir a/Dir b has two and is
            // replaced by the root, which keeps the tree at two levels of directories.
            if (std::count(parent.begin(), parent.end(), '/') >= 2) {
                parent = "";
            }
            const std::string path = parent + "/" + "Dir " + random_name();
            const std::string key = lower(path);
            const FRESULT r = f_mkdir(fs, path.c_str());
            if (files.count(key) || dirs.count(key)) {
                ASSERT_EQ(r, FR_EXIST);
                continue;
            }
            ASSERT_EQ(r, FR_OK) << path;
            dirs[key] = path;
        } else if (op == 8) {  // remove a directory (only an empty one goes)
            const std::string path = random_dir();
            if (path.empty()) {
                continue;
            }
            // The slash at the end restricts the match to things inside the directory. Without it
            // the directory itself, or a neighbour whose name starts the same way, would count as
            // content.
            const std::string key = lower(path) + "/";
            bool empty = true;
            for (auto &f : files) {
                empty &= f.first.rfind(key, 0) != 0;
            }
            for (auto &d : dirs) {
                empty &= d.first.rfind(key, 0) != 0;
            }
            const FRESULT r = f_unlink(fs, path.c_str());
            // The model predicts the answer: an empty directory goes, and one with anything in it
            // is refused and stays.
            ASSERT_EQ(r, empty ? FR_OK : FR_DENIED) << path;
            if (empty) {
                dirs.erase(lower(path));
            }
        } else if (step % 50 == 0) {
            // Comparing everything is slow, so it happens only when this operation falls on a
            // multiple of 50. The call after the loop covers the final state in any case.
            check_all();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    check_all();
    printf("[ info ] %s: %zu files and %zu directories after 600 random operations\n", fc.what, files.size(),
           dirs.size());
    // The comparison with the tools is an extra at the end. Without them the check against the
    // model still stands.
    if (HasFatalFailure() || !have_tool("fsck.fat") || !have_tool("mdir")) {
        return;
    }
    expected_tree t;
    for (auto &f : files) {
        t.files[f.second.first] = f.second.second;
    }
    for (auto &d : dirs) {
        t.dirs.insert(d.second);
    }
    std::string img = save(v.disk.data, std::string("random_") + fc.what + ".img");
    check_tree_through_tools(img, t);
    unlink(img.c_str());
}

INSTANTIATE_TEST_SUITE_P(Types, FatRandom,
                         ::testing::Values(format_case{"fat12", 3 << 20, FM_FAT | FM_SFD, FS_FAT12, 0},
                                           format_case{"fat16", 16 << 20, FM_FAT | FM_SFD, FS_FAT16, 0},
                                           format_case{"fat32", 40 << 20, FM_FAT32 | FM_SFD, FS_FAT32, 0}),
                         [](const auto &info) { return std::string(info.param.what); });

// --- Damaged images ------------------------------------------------------------------

// Mounts, walks, reads everything and writes a little; only the absence of
// crashes, hangs and sanitizer reports is checked, and that results are
// codes the library defines.
void exercise(std::vector<uint8_t> img, uint8_t part = 0) {
    // Works on its own copy of the image. A failed mount is an acceptable end, as long as the code
    // lies in the library's range.
    volume v(std::move(img), part);
    FRESULT r = f_mount(&v.fs);
    ASSERT_TRUE(r >= FR_OK && r <= FR_INVALID_PARAMETER);
    if (r != FR_OK) {
        return;
    }
    std::map<std::string, FILINFO> tree;
    // The results from here on are dropped on purpose, since a damaged volume may answer with an
    // error or with odd content. The walk may also stop early and leave part of the tree.
    walk(&v.fs, "/", &tree);
    std::vector<uint8_t> c;
    for (auto &t : tree) {
        if (!(t.second.fattrib & AM_DIR)) {
            read_all(&v.fs, t.first, &c);
        }
    }
    char label[FAT_LABEL_SIZE];
    f_getlabel(&v.fs, label, nullptr);
    uint32_t nfree;
    f_getfree(&v.fs, &nfree);
    write_all(&v.fs, "/new file.txt", pattern(2000));
    f_mkdir(&v.fs, "/new dir");
    // Removes one entry, the first in path order, and stops.
    for (auto &t : tree) {
        f_unlink(&v.fs, t.first.c_str());
        break;
    }
    char cwd[256];
    // The entry may just have been removed, so entering it may fail. Either way the code that
    // follows parent entries runs on damaged data.
    if (!tree.empty() && (tree.begin()->second.fattrib & AM_DIR)) {
        f_chdir(&v.fs, tree.begin()->first.c_str());
        f_getcwd(&v.fs, cwd, sizeof cwd);
    }
}

TEST(FatDamage, BadBootSectorsAreNoFilesystem) {
    REQUIRE_TESTDATA();
    const auto good = load_image("fat12_tiny.img");
    // Each row overwrites a few bytes at an offset in the boot sector, with numbers in
    // little-endian order: 0x00, 0x10 at offset 11 is a sector size of 0x1000 = 4096.
    struct {
        const char *what;
        unsigned ofs;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"zeroed", 0, std::vector<uint8_t>(512, 0)},
        {"sector size 4096", 11, {0x00, 0x10}},
        {"sector size 0", 11, {0x00, 0x00}},
        {"3 sectors per cluster", 13, {3}},
        {"0 sectors per cluster", 13, {0}},
        {"no reserved sectors", 14, {0, 0}},
        {"no FATs", 16, {0}},
        {"FAT size 0", 22, {0, 0}},
        {"no root entries", 17, {0, 0}},
        {"no sectors", 19, {0, 0}},
        {"FAT larger than the volume", 22, {0xFF, 0x00}},
        {"total beyond 32 bits", 32, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto img = good;
        memcpy(img.data() + c.ofs, c.bytes.data(), c.bytes.size());
        // The 32-bit total at offset 32 counts only when the 16-bit one at offset 19 is zero, so
        // that one has to be cleared or the row would test nothing.
        if (std::string(c.what) == "total beyond 32 bits") {
            img[19] = img[20] = 0;
        }
        volume v(img);
        EXPECT_EQ(f_mount(&v.fs), FR_NO_FILESYSTEM);
    }
    volume none(std::vector<uint8_t>(64 * 1024, 0));
    EXPECT_EQ(f_mount(&none.fs), FR_NO_FILESYSTEM);
    volume nopart(good, 1);  // no partition table: partition 1 is absent
    EXPECT_EQ(f_mount(&nopart.fs), FR_NO_FILESYSTEM);
}

TEST(FatDamage, ChainLoopsAndOutOfRangeClustersFailCleanly) {
    REQUIRE_TESTDATA();
    const auto good = load_image("fat12_floppy.img.gz");
    // Mounted only for its geometry. The damage is done to copies, so these values hold for each
    // of them.
    volume probe(good);
    ASSERT_EQ(f_mount(&probe.fs), FR_OK);
    const size_t fat = probe.fs.fatbase * 512;
    // Writes a 12-bit entry into both copies of the table. Entry c starts at byte c + c / 2 and
    // shares a byte with its neighbour, whose four bits must survive. Entry 300 starts at byte
    // 450: the value 215 = 0xD7 fills that byte and clears the low half of the next. Entry 301
    // starts at byte 451 and uses its high half and the whole byte after it.
    auto set12 = [&](std::vector<uint8_t> &img, uint32_t c, uint32_t val) {
        for (unsigned copy = 0; copy < 2; copy++) {
            uint8_t *p = img.data() + fat + copy * probe.fs.fsize * 512 + c + c / 2;
            if (c & 1) {
                p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (val << 4));
                p[1] = static_cast<uint8_t>(val >> 4);
            } else {
                p[0] = static_cast<uint8_t>(val);
                p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (val >> 8));
            }
        }
    };
    // pattern.bin occupies clusters 215..2168 (the manifest's chain).
    struct {
        const char *what;
        uint32_t clust, val;
        FRESULT read_result;
    } cases[] = {
        {"loop back to its start", 300, 215, FR_OK},  // size bounds the read; content differs
        {"link to a free cluster", 300, 0, FR_INT_ERR},
        {"link out of range", 300, 0xFF0, FR_INT_ERR},
        {"bad-cluster mark", 300, 0xFF7, FR_INT_ERR},
        {"early end", 300, 0xFFF, FR_INT_ERR},
        {"self loop", 300, 300, FR_OK},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto img = good;
        set12(img, c.clust, c.val);
        volume v(img);
        std::vector<uint8_t> content;
        // In the two loops the read ends normally because the recorded size limits it. In the
        // other rows the chain breaks off before the size is reached, which must be reported.
        EXPECT_EQ(read_all(&v.fs, "/pattern.bin", &content), c.read_result);
        FIL f;
        ASSERT_EQ(f_open(&v.fs, &f, "/pattern.bin", FA_READ), FR_OK);
        // Building a link map follows the whole chain, so a loop would never end without a limit.
        // The 64 words bound the table; which of the three results comes out depends on the
        // damage.
        uint32_t tbl[64] = {64};
        f.cltbl = tbl;
        const FRESULT m = f_lseek(&f, CREATE_LINKMAP);
        EXPECT_TRUE(m == FR_INT_ERR || m == FR_OK || m == FR_NOT_ENOUGH_CORE) << m;
        f_close(&f);
        // Freeing follows the chain as well. On a loop it comes back to a cluster that it has
        // already freed and must stop there.
        const FRESULT u = f_unlink(&v.fs, "/pattern.bin");
        EXPECT_TRUE(u == FR_OK || u == FR_INT_ERR) << u;
        // Takes the damaged image as it was before the removal, since v worked on a copy.
        exercise(img);
    }
    // A directory whose chain loops on itself is bounded by the format's
    // directory size limit.
    {
        auto img = good;
        FILINFO fi;
        volume v(img);
        FF_DIR d;
        ASSERT_EQ(f_opendir(&v.fs, &d, "/"), FR_OK);
        uint32_t dir_cl = 0;
        // Finds the first directory in the root. Reaching the end of the listing would mean that
        // the image holds none, and the test fails there.
        for (;;) {
            ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
            ASSERT_NE(fi.fname[0], 0);
            if (fi.fattrib & AM_DIR) {
                break;
            }
        }
        FF_DIR sub;
        ASSERT_EQ(f_opendir(&v.fs, &sub, (std::string("/") + fi.fname).c_str()), FR_OK);
        dir_cl = sub.obj.sclust;
        // v keeps its undamaged copy, so its geometry can still be used below. From here on the
        // changes go into img alone.
        set12(img, dir_cl, dir_cl);
        // Fill the directory's one cluster with live entries so that the
        // walk has to follow the loop.
        const size_t at = (v.fs.database + (dir_cl - 2) * v.fs.csize) * 512;
        // A cluster of this image is one sector of 16 entries. The first two are "." and "..", and
        // filling the rest leaves no free entry, which would otherwise end the listing before the
        // link is followed.
        for (unsigned i = 2; i < 16; i++) {
            memcpy(img.data() + at + i * 32, "LOOPFILETXT", 11);
            // The archive attribute makes the entry an ordinary file instead of a label or a piece
            // of a long name.
            img[at + i * 32 + 11] = 0x20;
        }
        exercise(img);
    }
    // Entries pointing outside the volume.
    {
        auto img = good;
        volume v(img);
        const size_t root = v.fs.dirbase * 512;
        for (unsigned i = 0; i < 224; i++) {
            uint8_t *e = img.data() + root + i * 32;
            if (e[0] != 0 && e[0] != 0xE5 && e[11] != 0x0F) {
                e[26] = 0xF0, e[27] = 0x0F;
            }
        }
        volume w(img);
        std::vector<uint8_t> content;
        EXPECT_EQ(read_all(&w.fs, "/pattern.bin", &content), FR_INT_ERR);
        exercise(img);
    }
}

TEST(FatDamage, GarbageDirectoriesAndTruncatedImages) {
    REQUIRE_TESTDATA();
    const auto good = load_image("fat12_floppy.img.gz");
    volume probe(good);
    ASSERT_EQ(f_mount(&probe.fs), FR_OK);
    std::mt19937 rng(1234);
    // Random bytes over the whole root directory.
    for (int round = 0; round < 20; round++) {
        auto img = good;
        // 14 sectors hold 224 entries of 32 bytes, the full root directory of this image. The boot
        // sector and the table stay intact, so the mount succeeds and the garbage is really read.
        for (unsigned i = 0; i < 14 * 512; i++) {
            img[probe.fs.dirbase * 512 + i] = static_cast<uint8_t>(rng());
        }
        exercise(img);
    }
    // Long-name pieces with wrong orders, checksums and lengths.
    for (int round = 0; round < 20; round++) {
        auto img = good;
        for (unsigned i = 0; i < 224; i++) {
            uint8_t *e = img.data() + probe.fs.dirbase * 512 + i * 32;
            // The attribute 0x0F marks a piece of a long name. Byte 0 of such a piece is its place
            // in the sequence, and byte 13 is the checksum that ties it to its short entry.
            if (e[11] == 0x0F) {
                e[rng() % 2 ? 0 : 13] = static_cast<uint8_t>(rng());
            }
        }
        exercise(img);
    }
    // Truncated anywhere: FR_DISK_ERR for what lies beyond, never more.
    for (size_t len : {0ul, 100ul, 512ul, 1024ul, 5000ul, 10240ul, 20000ul, 100000ul, 700000ul}) {
        SCOPED_TRACE(len);
        // The boot sector still claims the full size, so requests run past the end of the shorter
        // disk and disk_read refuses them.
        std::vector<uint8_t> img(good.begin(), good.begin() + len);
        exercise(img);
        volume v(img);
        std::vector<uint8_t> c;
        const FRESULT r = read_all(&v.fs, "/pattern.bin", &c);
        // The file's 1954 clusters take about a million bytes, more than the longest image here
        // keeps, so reading it can never succeed. The shortest images fail earlier, at the mount.
        EXPECT_TRUE(r == FR_DISK_ERR || r == FR_NO_FILESYSTEM) << r;
    }
    // Random mutations anywhere in a small image.
    const auto tiny = load_image("fat12_tiny.img");
    for (int round = 0; round < 300; round++) {
        auto img = tiny;
        // Changes 1 to 20 bytes at random places. The generator is seeded, so a round that fails
        // can be repeated.
        const int flips = 1 + rng() % 20;
        for (int i = 0; i < flips; i++) {
            img[rng() % img.size()] = static_cast<uint8_t>(rng());
        }
        exercise(img);
    }
}

}  // namespace
