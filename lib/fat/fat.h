// A FAT12/FAT16/FAT32 file-system library with long file names (UTF-8 at the
// interface, UTF-16 on disk), relative paths and volume labels.
//
// Embedded style: no heap, no exceptions, no global volume table. The caller
// owns every record (FATFS, FIL, FF_DIR, FILINFO) and names the volume in each
// call. Paths are relative to the volume's own current directory unless they
// start with '/' (or '\'); "." and ".." are understood, ".." at the root
// stays at the root.
//
// The library reaches storage only through the callbacks declared at the end
// (disk_read, disk_write, disk_ioctl, get_fattime, make_volid), which the
// user provides; `FATFS::drv` is handed to the disk callbacks unchanged.
//
// Sector size is fixed at 512 bytes. Not thread-safe: one volume record must
// not be used by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

// --- Configuration ------------------------------------------------------------

constexpr unsigned FAT_SECTOR_SIZE = 512;
// Longest long file name, in UTF-16 code units (the format's own limit).
constexpr unsigned FAT_MAX_LFN = 255;
// FILINFO::fname: the longest name in UTF-8 (3 bytes per UTF-16 unit at most)
// plus the terminating NUL, so no name is ever cut short.
constexpr unsigned FAT_FNAME_SIZE = FAT_MAX_LFN * 3 + 1;
// FILINFO::altname: the 8.3 name in UTF-8 (code page 850 characters are at
// most 3 bytes each), "NAME.EXT" plus NUL.
constexpr unsigned FAT_ALTNAME_SIZE = 12 * 3 + 1;
// f_getlabel's buffer: 11 code-page characters in UTF-8 plus NUL.
constexpr unsigned FAT_LABEL_SIZE = 11 * 3 + 1;

// Long-name working buffer in FATFS: 20 entries of 13 units, plus a NUL.
constexpr unsigned FAT_LFN_WORK = 20 * 13 + 1;

using FSIZE_t = uint32_t;  // file sizes and offsets
using LBA_t = uint32_t;    // sector numbers

// --- Result codes -----------------------------------------------------------------

enum FRESULT : int {
    FR_OK = 0,
    FR_DISK_ERR,             // 1: a disk callback failed
    FR_INT_ERR,              // 2: inconsistent volume (bad cluster chain, broken entry)
    FR_NOT_READY,            // 3: the device did not initialise
    FR_NO_FILE,              // 4: no such file (or a directory where a file was asked)
    FR_NO_PATH,              // 5: a directory on the way does not exist
    FR_INVALID_NAME,         // 6: the path or name is malformed
    FR_DENIED,               // 7: not allowed (read-only, directory full/not empty, volume full)
    FR_EXIST,                // 8: the name already exists
    FR_INVALID_OBJECT,       // 9: the file/directory record is not open or its volume was remounted
    FR_WRITE_PROTECTED,      // 10: the device reports write protection
    FR_INVALID_DRIVE,        // 11: no volume record given
    FR_NOT_ENABLED,          // 12: the volume record was unmounted
    FR_NO_FILESYSTEM,        // 13: no valid FAT volume found
    FR_MKFS_ABORTED,         // 14: f_mkfs cannot make the asked volume on this device
    FR_TIMEOUT,              // 15: (not produced)
    FR_LOCKED,               // 16: (not produced)
    FR_NOT_ENOUGH_CORE,      // 17: a caller buffer is too small (work buffer, link map)
    FR_TOO_MANY_OPEN_FILES,  // 18: (not produced)
    FR_INVALID_PARAMETER,    // 19: a parameter is out of range
};

// --- Disk callback types -----------------------------------------------------------

enum DRESULT : int {
    RES_OK = 0,
    RES_ERROR = 1,   // read/write error
    RES_WRPRT = 2,   // write protected
    RES_NOTRDY = 3,  // not ready
    RES_PARERR = 4,  // bad parameter (unknown control, null drive)
};

// Device status bits (answered by the IOCTL_INIT and IOCTL_STATUS controls).
using DSTATUS = uint8_t;
constexpr DSTATUS STA_NOINIT = 0x01;   // not initialised: mounting fails with FR_NOT_READY
constexpr DSTATUS STA_NODISK = 0x02;   // no medium: FR_NOT_READY
constexpr DSTATUS STA_PROTECT = 0x04;  // write protected: writes fail with FR_WRITE_PROTECTED

// disk_ioctl controls and what `buff` points to.
constexpr uint8_t CTRL_SYNC = 0;         // buff unused: finish pending writes
constexpr uint8_t GET_SECTOR_COUNT = 1;  // buff: LBA_t, number of 512-byte sectors of the device
constexpr uint8_t GET_SECTOR_SIZE = 2;   // buff: uint16_t, must answer 512
constexpr uint8_t GET_BLOCK_SIZE = 3;    // buff: uint32_t, erase-block size in sectors (1 if unknown)
constexpr uint8_t IOCTL_INIT = 5;        // buff: DSTATUS, initialise the device, answer its status
constexpr uint8_t IOCTL_STATUS = 6;      // buff: DSTATUS, the device's status (write protection)

// --- Objects ------------------------------------------------------------------------

// File-system types (FATFS::fs_type).
constexpr uint8_t FS_FAT12 = 1;
constexpr uint8_t FS_FAT16 = 2;
constexpr uint8_t FS_FAT32 = 3;

// A volume. The caller sets `drv` and `part` and keeps the record alive while
// any file or directory of it is open. All other fields belong to the
// library; those marked "read" may be read by the caller.
struct FATFS {
    void *drv;           // user: handed to the disk callbacks
    uint8_t part;        // user: 0 = whole device (a volume at sector 0, else the
                         // first FAT partition of its partition table); 1..4 = that
                         // entry of the partition table in sector 0
    uint8_t fs_type;     // read: 0 not mounted, else FS_FAT12/16/32
    uint8_t n_fats;      // number of FAT copies written
    uint8_t wflag;       // win holds unwritten changes
    uint8_t fsi_flag;    // FAT32: the FSInfo sector needs rewriting
    uint8_t csize;       // read: sectors per cluster (1..128)
    uint16_t id;         // mount generation; open objects keep a copy
    uint16_t n_rootdir;  // FAT12/16: root directory entries
    uint32_t n_fatent;   // read: number of clusters + 2
    uint32_t fsize;      // sectors per FAT
    uint32_t free_clst;  // read: free clusters, 0xFFFFFFFF when unknown
    uint32_t last_clst;  // allocation hint: the last cluster allocated
    uint32_t cdir;       // start cluster of the current directory, 0 = root
    LBA_t volbase;       // read: first sector of the volume (its boot sector)
    LBA_t fatbase;       // read: first sector of the (active) FAT
    LBA_t dirbase;       // FAT12/16: first root-directory sector; FAT32: root cluster
    LBA_t database;      // read: first sector of cluster 2
    LBA_t volsize;       // sectors of the volume
    LBA_t fsi_sect;      // FAT32: the FSInfo sector, 0 when none
    LBA_t winsect;       // read: sector held in win, 0xFFFFFFFF when none
    // Working buffer for long names (UTF-16) during one call, so that no
    // call needs one on the stack.
    uint16_t lfnbuf[FAT_LFN_WORK];
    // The volume's one-sector window over FAT and directory sectors. A user
    // that writes a sector behind the library's back (a USB host) may copy
    // the new contents here when the numbers match, to keep the view current.
    alignas(4) uint8_t win[FAT_SECTOR_SIZE];
};

// Identity of an open file or directory.
struct FFOBJID {
    FATFS *fs;        // volume, or null when closed
    uint16_t id;      // fs->id when opened
    uint8_t attr;     // attributes of the object
    uint8_t stat;     // internal
    uint32_t sclust;  // start cluster (0 = none yet / root of FAT12/16)
    FSIZE_t objsize;  // file size
};

// Open-mode flags for f_open.
constexpr uint8_t FA_READ = 0x01;
constexpr uint8_t FA_WRITE = 0x02;
constexpr uint8_t FA_OPEN_EXISTING = 0x00;  // fail with FR_NO_FILE if absent
constexpr uint8_t FA_CREATE_NEW = 0x04;     // fail with FR_EXIST if present
constexpr uint8_t FA_CREATE_ALWAYS = 0x08;  // create, or truncate an existing file
constexpr uint8_t FA_OPEN_ALWAYS = 0x10;    // open, or create if absent
constexpr uint8_t FA_OPEN_APPEND = 0x30;    // FA_OPEN_ALWAYS and the position at the end

// An open file. Each file has its own one-sector data buffer, so streaming a
// file touches the volume window only for FAT lookups.
struct FIL {
    FFOBJID obj;
    uint8_t flag;      // mode flags and internal state
    uint8_t err;       // a hard error stopped this file (FRESULT), 0 if none
    FSIZE_t fptr;      // read: the file position
    uint32_t clust;    // cluster holding fptr (or the last one)
    LBA_t sect;        // sector held in buf, 0 when none
    LBA_t dir_sect;    // sector of the file's directory entry
    uint16_t dir_ofs;  // byte offset of the entry in that sector
    // The entry's 8.3 name: f_sync checks that the entry still names this
    // file before rewriting it (a file removed or renamed while open fails
    // with FR_INT_ERR instead of overwriting whatever took its place).
    uint8_t dir_name[11];
    // Cluster link map for fast seeking, or null. To build one: point cltbl
    // at an array of uint32_t whose first item holds its length in items and
    // call f_lseek(fp, CREATE_LINKMAP). FR_NOT_ENOUGH_CORE means too short;
    // cltbl[0] then holds the length needed (so a one-item array {1} asks
    // the size) and cltbl is reset to null. The map must stay valid while
    // cltbl points at it; a write to the file drops it (cltbl becomes null).
    uint32_t *cltbl;
    alignas(4) uint8_t buf[FAT_SECTOR_SIZE];
};
constexpr FSIZE_t CREATE_LINKMAP = 0xFFFFFFFF;

// An open directory (f_opendir/f_readdir).
// (Named FF_DIR so that it never meets the C library's DIR.)
struct FF_DIR {
    FFOBJID obj;
    uint32_t dptr;   // byte offset of the current entry in the directory
    uint32_t clust;  // cluster of dptr (0 for the FAT12/16 root)
    LBA_t sect;      // sector of dptr, 0 at the end
};

// Attributes (FILINFO::fattrib).
constexpr uint8_t AM_RDO = 0x01;  // read only
constexpr uint8_t AM_HID = 0x02;  // hidden
constexpr uint8_t AM_SYS = 0x04;  // system
constexpr uint8_t AM_VOL = 0x08;  // volume label (never listed)
constexpr uint8_t AM_DIR = 0x10;  // directory
constexpr uint8_t AM_ARC = 0x20;  // archive

// What f_stat and f_readdir tell about an entry.
struct FILINFO {
    FSIZE_t fsize;                   // file size (0 for directories)
    uint16_t fdate;                  // modification date: (year - 1980) << 9 | month << 5 | day
    uint16_t ftime;                  // modification time: hour << 11 | minute << 5 | second / 2
    uint8_t fattrib;                 // AM_ flags
    char altname[FAT_ALTNAME_SIZE];  // the 8.3 name (as shown, lower case kept)
    char fname[FAT_FNAME_SIZE];      // the long name, else the 8.3 name; "" at the end of a listing
};

// f_mkfs format codes (combine).
constexpr uint8_t FM_FAT = 0x01;    // FAT12 or FAT16 (chosen by the cluster count)
constexpr uint8_t FM_FAT32 = 0x02;  // FAT32
constexpr uint8_t FM_EXFAT = 0x04;  // accepted and ignored (no exFAT)
constexpr uint8_t FM_ANY = 0x07;    // any type, chosen by volume size
constexpr uint8_t FM_SFD = 0x08;    // no partition table: the volume starts at sector 0

// --- Operations --------------------------------------------------------------------
//
// Every call that takes a FATFS mounts the volume first if it is not mounted
// (f_mkfs leaves it unmounted). Write operations ask the device's status
// first and fail with FR_WRITE_PROTECTED when it says STA_PROTECT.
// A damaged volume gives FR_INT_ERR (or FR_NO_FILESYSTEM at mount), a failing
// callback FR_DISK_ERR; no input makes the library loop without bound or
// touch memory outside the records.

// Mounts the volume now (reads its boot sector). fs->drv and fs->part must be
// set. Resets the current directory to the root. Files and directories
// opened before become invalid (FR_INVALID_OBJECT).
FRESULT f_mount(FATFS *fs);
// Forgets the volume (writes nothing: sync or close files first); open
// records become invalid, and the next call mounts it again.
FRESULT f_unmount(FATFS *fs);

// Makes a new volume. opt: FM_ flags (7: type chosen by size, with a
// partition table when fs->part is 0; 9: FAT12/16 at sector 0; 2: FAT32 with
// a partition table). With fs->part >= 1 the existing partition entry is
// formatted and sector 0 left alone. au: cluster size in bytes (a power of
// two 512..65536) or 0 for the default by size. work: a buffer of len >= 512
// bytes. FR_MKFS_ABORTED when the type cannot fit the device (for example
// FAT32 on fewer than 65525 clusters). The volume is unmounted afterwards;
// the next call mounts it.
FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, unsigned len);

// Volume label in UTF-8: up to 11 characters of code page 850, stored in
// upper case; "" removes it. FR_INVALID_NAME for characters a label may not
// hold. f_getlabel fills label (FAT_LABEL_SIZE bytes, may be null) and *vsn
// (the volume serial number, may be null).
FRESULT f_setlabel(FATFS *fs, const char *label);
FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn);

// Files.
FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode);
FRESULT f_close(FIL *fp);
// Reads up to btr bytes; *br < btr only at the end of the file.
FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br);
// Writes btw bytes. A full volume is FR_OK with *bw < btw: everything before
// the point where space ran out stays written (and is kept by f_sync).
FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw);
// Moves the position. In a file open for writing, a position beyond the end
// extends the file with zeros; in a read-only file it is clipped to the
// size. With fp->cltbl set, ofs == CREATE_LINKMAP builds the link map.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
// Cuts the file at the current position.
FRESULT f_truncate(FIL *fp);
// Writes the file's buffered data and directory entry, then syncs the device.
FRESULT f_sync(FIL *fp);
inline FSIZE_t f_tell(const FIL *fp) {
    return fp->fptr;
}
inline FSIZE_t f_size(const FIL *fp) {
    return fp->obj.objsize;
}
inline bool f_eof(const FIL *fp) {
    return fp->fptr >= fp->obj.objsize;
}

// Directories. f_readdir yields one entry per call, skipping "." and ".."
// and the volume label; at the end fno->fname[0] is 0. A null fno rewinds.
FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const char *path);
FRESULT f_readdir(FF_DIR *dp, FILINFO *fno);
FRESULT f_closedir(FF_DIR *dp);

// Names. f_stat of the root itself is FR_INVALID_NAME (it has no entry).
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
// Removes a file or an empty directory. FR_DENIED for a read-only entry, a
// directory that is not empty, or the current directory.
FRESULT f_unlink(FATFS *fs, const char *path);
// Renames or moves within the volume. FR_EXIST when new_path exists;
// FR_INVALID_NAME when moving a directory into itself.
FRESULT f_rename(FATFS *fs, const char *old_path, const char *new_path);
FRESULT f_mkdir(FATFS *fs, const char *path);
FRESULT f_chdir(FATFS *fs, const char *path);
// The current directory as an absolute path ("/", "/lib/x") in buff of len
// bytes; FR_NOT_ENOUGH_CORE when it does not fit.
FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len);
// Free clusters (counted once, then kept up to date).
FRESULT f_getfree(FATFS *fs, uint32_t *nclst);
// Sets the modification date and time of an entry from fno->fdate/ftime.
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno);

// --- Callbacks the user provides -------------------------------------------------
//
// drv is FATFS::drv. Sectors are 512 bytes, numbered from the start of the
// device (the library adds the partition offset itself).

DRESULT disk_read(void *drv, uint8_t *buff, LBA_t sector, unsigned count);
DRESULT disk_write(void *drv, const uint8_t *buff, LBA_t sector, unsigned count);
DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff);
// The current time for new and modified entries:
// (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second / 2.
uint32_t get_fattime();
// A volume serial number for f_mkfs.
uint32_t make_volid();
