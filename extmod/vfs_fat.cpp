// VfsFat: a FAT volume over a block device, its operations and the FAT
// library's disk callbacks.
#include "extmod/vfs_fat.h"

#include "py/gc.h"
#include "py/objnamedtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Presents a FAT volume to Python and to the path layer. One fs_user_mount_t holds both the block
// device and the FAT library's state, and fatfs.drv points back at that record: an f_ call comes
// back through disk_read, disk_write or disk_ioctl, which find the device from it. Library results
// return as FRESULT codes and become OSError through check_fresult. The constructor mounts at once
// and only flags a missing file system; fat_vfs_mount later formats the volume or raises.
// Operations such as mkdir, rename and utime first ask whether Python may write.
constexpr int KV_EIO = 5;
constexpr int KV_ENOTDIR = 20;
constexpr int KV_EISDIR = 21;
constexpr int KV_EROFS = 30;

// Indexed by the FRESULT value, so the order must follow the library's enumeration. The elements
// must stay one byte wide, because kv_fresult_to_errno uses sizeof as the number of entries.
const uint8_t fresult_to_errno_table[20] = {
    0,   // FR_OK
    5,   // FR_DISK_ERR: EIO
    5,   // FR_INT_ERR: EIO
    16,  // FR_NOT_READY: EBUSY
    2,   // FR_NO_FILE: ENOENT
    2,   // FR_NO_PATH: ENOENT
    22,  // FR_INVALID_NAME: EINVAL
    13,  // FR_DENIED: EACCES
    17,  // FR_EXIST: EEXIST
    22,  // FR_INVALID_OBJECT: EINVAL
    30,  // FR_WRITE_PROTECTED: EROFS
    19,  // FR_INVALID_DRIVE: ENODEV
    19,  // FR_NOT_ENABLED: ENODEV
    19,  // FR_NO_FILESYSTEM: ENODEV
    5,   // FR_MKFS_ABORTED: EIO
    5,   // FR_TIMEOUT: EIO
    5,   // FR_LOCKED: EIO
    12,  // FR_NOT_ENOUGH_CORE: ENOMEM
    24,  // FR_TOO_MANY_OPEN_FILES: EMFILE
    22,  // FR_INVALID_PARAMETER: EINVAL
};

fs_user_mount_t *as_vfs(kv_obj_t o) {
    return KV_OBJ_TO_PTR<fs_user_mount_t>(o);
}

// Does not return on an error, so callers need no branch of their own.
void check_fresult(FRESULT res) {
    if (res != FR_OK) {
        kv_raise_OSError_fresult(res);
    }
}

// Called before the library is, so a refused write is EROFS whatever the path names.
void require_python_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        kv_raise_OSError(KV_EROFS);
    }
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t days_from_civil(int y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero. An era is
    // 400 years, or 146097 days.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    // (153 * month + 2) / 5 is the number of days before a month counted from March: 0 for March,
    // 31 for April, 61 for May. Adding -3 to an unsigned month wraps round to the right result.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For 2000-01-01 the era is 4, yoe 399,
    // doy 306 and doe 146037, so the result is 584388 + 146037 - 719468 = 10957.
    return (int64_t)era * 146097 + (int64_t)doe - 719468;
}

// The inverse of days_from_civil, through the same March-based years and 400-year eras.
void civil_from_days(int64_t z, int *y, unsigned *m, unsigned *d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 146037 of an era gives (146037 - 100 + 3
    // - 0) / 365 = 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (int)(yoe + era * 400) + (*m <= 2);
}

// Unpacks the FAT format: the date holds years since 1980, month and day in 7, 4 and 5 bits, the
// time holds hours, minutes and two-second units in 5, 6 and 5 bits. A date of 0x2821 is
// 2000-01-01 and with time 0 gives 10957 * 86400 = 946684800.
kv_obj_t fat_time_to_seconds(uint16_t fdate, uint16_t ftime) {
    unsigned month = (fdate >> 5) & 0x0f;
    unsigned day = fdate & 0x1f;
    // The month field can hold 0 to 15 and the day field 0, as in an entry whose date was never
    // set. Clamping makes an all-zero date 1980-01-01.
    if (month < 1) {
        month = 1;
    }
    if (month > 12) {
        month = 12;
    }
    if (day < 1) {
        day = 1;
    }
    int64_t days = days_from_civil(1980 + (fdate >> 9), month, day);
    int64_t secs = days * 86400 + (ftime >> 11) * 3600 + ((ftime >> 5) & 0x3f) * 60 + (ftime & 0x1f) * 2;
    return kv_obj_new_int_from_ll(secs);  // dates after 2106 need more than 32 bits
}

// --- Block-device glue for the FAT library -----------------------------------------

fs_user_mount_t *disk_vfs(void *drv) {
    // drv is the record itself, stored in fatfs.drv by vfs_fat_make_new before the first library
    // call.
    return static_cast<fs_user_mount_t *>(drv);
}

}  // namespace

int kv_fresult_to_errno(FRESULT res) {
    // The cast turns a negative code into a large number, so one comparison covers both ends of
    // the table.
    return (unsigned)res < sizeof(fresult_to_errno_table) ? fresult_to_errno_table[res] : KV_EIO;
}

void kv_raise_OSError_fresult(FRESULT res) {
    kv_raise_OSError(kv_fresult_to_errno(res));
}

// The library knows only success and failure here, so the device's own errno ends at this point.
DRESULT disk_read(void *drv, uint8_t *buff, LBA_t sector, unsigned count) {
    fs_user_mount_t *vfs = disk_vfs(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    return kv_vfs_blockdev_read(&vfs->blockdev, sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const uint8_t *buff, LBA_t sector, unsigned count) {
    fs_user_mount_t *vfs = disk_vfs(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    int ret = kv_vfs_blockdev_write(&vfs->blockdev, sector, count, buff);
    // Keeps a read-only device apart from an I/O error. The code comes from a device without a
    // write function, or from a Python writeblocks that returns -30.
    if (ret == -KV_EROFS) {
        return RES_WRPRT;
    }
    return ret == 0 ? RES_OK : RES_ERROR;
}

// Translates the library's control codes into block-device requests and their Python answers back
// into the plain integers that buff points at.
DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = disk_vfs(drv);
    if (vfs == nullptr) {
        return RES_PARERR;
    }
    switch (cmd) {
        case CTRL_SYNC:
            kv_vfs_blockdev_ioctl(&vfs->blockdev, KV_BLOCKDEV_IOCTL_SYNC, 0);
            return RES_OK;
        // An answer that is no small integer, or not positive, is reported as a size of 0 sectors.
        case GET_SECTOR_COUNT: {
            kv_obj_t r = kv_vfs_blockdev_ioctl(&vfs->blockdev, KV_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            *static_cast<LBA_t *>(buff) =
                kv_obj_is_small_int(r) && KV_OBJ_SMALL_INT_VALUE(r) > 0 ? (LBA_t)KV_OBJ_SMALL_INT_VALUE(r) : 0;
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            kv_obj_t r = kv_vfs_blockdev_ioctl(&vfs->blockdev, KV_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            // Devices with only the older sync and count methods answer None to this request and
            // get 512.
            uint16_t size = r == kv_const_none || !kv_obj_is_small_int(r) ? 512 : (uint16_t)KV_OBJ_SMALL_INT_VALUE(r);
            *static_cast<uint16_t *>(buff) = size;
            // Python block methods receive a buffer of num_blocks * block_size bytes, so the size
            // given to the library and the one kept here must agree.
            vfs->blockdev.block_size = size;
            return RES_OK;
        }
        // The erase block size, counted in sectors; 1 tells the library to assume no particular
        // alignment.
        case GET_BLOCK_SIZE:
            *static_cast<uint32_t *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT:
        case IOCTL_STATUS: {
            DSTATUS stat = 0;
            if (cmd == IOCTL_INIT) {
                kv_obj_t r = kv_vfs_blockdev_ioctl(&vfs->blockdev, KV_BLOCKDEV_IOCTL_INIT, 0);
                // None and 0 both mean ready. An exception in a Python ioctl arrives as a negative
                // number and so marks the drive as not initialised.
                if (r != kv_const_none && r != KV_OBJ_NULL && r != KV_OBJ_NEW_SMALL_INT(0)) {
                    stat = STA_NOINIT;
                }
            }
            // Write protection is reported only for a drive that is ready, so STA_NOINIT is not
            // overwritten. It follows Python's right to write, which lets the library refuse
            // changes by itself.
            if (stat == 0 && !filesystem_is_writable_by_python(vfs)) {
                stat = STA_PROTECT;
            }
            *static_cast<DSTATUS *>(buff) = stat;
            return RES_OK;
        }
        default:
            return RES_PARERR;
    }
}

// --- Volume operations ---------------------------------------------------------------

void fat_vfs_mkdir(fs_user_mount_t *vfs, const char *path) {
    // Checked first, so a volume Python may not write gives EROFS even when the directory already
    // exists.
    require_python_writable(vfs);
    check_fresult(f_mkdir(&vfs->fatfs, path));
}

// Any failure of f_stat sets exists to false, not only a missing entry. Callers then go on to the
// real operation and let it supply the error code.
static bool stat_is_dir(fs_user_mount_t *vfs, const char *path, bool *exists) {
    FILINFO fno;
    FRESULT res = f_stat(&vfs->fatfs, path, &fno);
    *exists = res == FR_OK;
    return res == FR_OK && (fno.fattrib & AM_DIR);
}

// f_unlink removes empty directories as well as files, so a directory has to be turned away
// beforehand.
void fat_vfs_remove(fs_user_mount_t *vfs, const char *path) {
    require_python_writable(vfs);
    bool exists;
    if (stat_is_dir(vfs, path, &exists)) {
        kv_raise_OSError(KV_EISDIR);
    }
    check_fresult(f_unlink(&vfs->fatfs, path));
}

// The counterpart of fat_vfs_remove: an existing file is refused here. A directory that still has
// entries is denied by the library and raises EACCES.
void fat_vfs_rmdir(fs_user_mount_t *vfs, const char *path) {
    require_python_writable(vfs);
    bool exists;
    // The call must stand on the left, since it fills in exists for the test on the right.
    if (!stat_is_dir(vfs, path, &exists) && exists) {
        kv_raise_OSError(KV_ENOTDIR);
    }
    check_fresult(f_unlink(&vfs->fatfs, path));
}

// The library does not rename onto an existing name but answers FR_EXIST, so a file in the way is
// unlinked and the rename tried once more. With a directory in the way res keeps FR_EXIST, which
// raises EEXIST.
void fat_vfs_rename(fs_user_mount_t *vfs, const char *old_path, const char *new_path) {
    require_python_writable(vfs);
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        // Onto an existing file: replace it (a directory stays and refuses).
        bool exists;
        if (!stat_is_dir(vfs, new_path, &exists) && exists) {
            res = f_unlink(&vfs->fatfs, new_path);
            if (res == FR_OK) {
                res = f_rename(&vfs->fatfs, old_path, new_path);
            }
        }
    }
    check_fresult(res);
}

// Moves the directory kept inside the volume, the one used for relative paths that
// kv_vfs_lookup_path passes on unchanged.
void fat_vfs_chdir(fs_user_mount_t *vfs, const char *path) {
    check_fresult(f_chdir(&vfs->fatfs, path));
}

kv_obj_t fat_vfs_getcwd(fs_user_mount_t *vfs) {
    // Room for 96 characters and the NUL; a longer path makes f_getcwd fail and raises ENOMEM.
    char buf[97];
    check_fresult(f_getcwd(&vfs->fatfs, buf, sizeof(buf)));
    return kv_obj_new_str(buf, strlen(buf));
}

// The root has no directory entry, so f_stat cannot describe it and callers answer for it
// themselves.
static bool is_root(const char *path) {
    return path[0] == '\0' || (path[0] == '/' && path[1] == '\0');
}

kv_obj_t fat_vfs_stat(fs_user_mount_t *vfs, const char *path) {
    FILINFO fno;
    if (is_root(path)) {
        fno.fattrib = AM_DIR;
        fno.fsize = 0;
        // A fixed date for the root, 2000-01-01: 20 << 9 | 1 << 5 | 1 is 0x2821, which converts to
        // 946684800 seconds.
        fno.fdate = (2000 - 1980) << 9 | 1 << 5 | 1;
        fno.ftime = 0;
    } else {
        FRESULT res = f_stat(&vfs->fatfs, path, &fno);
        if (res != FR_OK) {
            // Raising needs an exception object; when nothing can be allocated, the failure comes
            // back as None instead.
            if (!gc_alloc_possible()) {
                return kv_const_none;
            }
            kv_raise_OSError_fresult(res);
        }
    }
    kv_obj_t t = fat_time_to_seconds(fno.fdate, fno.ftime);
    // The order is that of os.stat: mode, five fields FAT has no values for, size, then access,
    // modification and change time. The mode holds only the type, 0x4000 for a directory and
    // 0x8000 for a file, and one timestamp serves for all three times.
    kv_obj_t items[10] = {
        KV_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        kv_obj_new_int_from_uint(fno.fsize),
        t,
        t,
        t,
    };
    return kv_obj_new_tuple(10, items);
}

kv_obj_t fat_vfs_statvfs(fs_user_mount_t *vfs) {
    uint32_t nclst;
    check_fresult(f_getfree(&vfs->fatfs, &nclst));
    // Clusters are counted in 512-byte sectors: 8 sectors per cluster give a block size of 4096.
    kv_obj_t csize = kv_obj_new_int_from_uint((kv_uint_t)vfs->fatfs.csize * 512);
    // Sizes are in clusters. The first two entries of the FAT are reserved, so the volume has
    // n_fatent - 2 of them. Free and available are the same number, and 255 is the longest file
    // name.
    kv_obj_t items[10] = {
        csize,
        csize,
        kv_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2),
        kv_obj_new_int_from_uint(nclst),
        kv_obj_new_int_from_uint(nclst),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(0),
        KV_OBJ_NEW_SMALL_INT(255),
    };
    return kv_obj_new_tuple(10, items);
}

// Stores the second item, the modification time; the first is checked for its type and then left
// alone. Wrong argument types are reported before a read-only volume is.
void fat_vfs_utime(fs_user_mount_t *vfs, const char *path, kv_obj_t times) {
    size_t n;
    kv_obj_t *items;
    if (!kv_obj_is_type(times, &kv_type_tuple)) {
        kv_raise_TypeError(KV_ERROR_TEXT("times must be a tuple of two integers"));
    }
    kv_obj_get_array(times, &n, &items);
    if (n != 2 || !kv_obj_is_int(items[0]) || !kv_obj_is_int(items[1])) {
        kv_raise_TypeError(KV_ERROR_TEXT("times must be a tuple of two integers"));
    }
    require_python_writable(vfs);
    kv_int_t secs = kv_obj_get_int(items[1]);
    int64_t days = secs / 86400;
    int64_t rem = secs % 86400;
    // Division rounds towards zero, so a negative time is moved to the day before: -1 becomes day
    // -1 and second 86399.
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    int y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    // The year field has 7 bits, which cover 1980 to 1980 + 127 = 2107.
    if (y < 1980 || y > 2107) {
        kv_raise_ValueError(KV_ERROR_TEXT("time out of range"));
    }
    // f_utime reads only the date and time, so the other fields can stay unset.
    FILINFO fno;
    fno.fdate = (uint16_t)((y - 1980) << 9 | m << 5 | d);
    // Seconds are halved to fit 5 bits, so an odd one is lost: 13:45:31 is stored with 15 and
    // reads back as 13:45:30.
    fno.ftime = (uint16_t)((rem / 3600) << 11 | ((rem / 60) % 60) << 5 | (rem % 60) / 2);
    check_fresult(f_utime(&vfs->fatfs, path, &fno));
}

// Does not raise: whatever makes f_stat fail counts as not existing.
kv_import_stat_t fat_vfs_import_stat(fs_user_mount_t *vfs, const char *path) {
    FILINFO fno;
    if (is_root(path)) {
        return KV_IMPORT_STAT_DIR;
    }
    if (f_stat(&vfs->fatfs, path, &fno) != FR_OK) {
        return KV_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? KV_IMPORT_STAT_DIR : KV_IMPORT_STAT_FILE;
}

// Calls the callback directly with the record, the same pointer the library holds in drv. It
// reaches the device's cache only, not data still buffered in open files.
void fat_vfs_sync(fs_user_mount_t *vfs) {
    disk_ioctl(vfs, CTRL_SYNC, nullptr);
}

// Needs one sector of stack for the library's work buffer.
static void format_volume(fs_user_mount_t *vfs, uint8_t opt) {
    uint8_t working_buf[FAT_SECTOR_SIZE];
    FRESULT res = f_mkfs(&vfs->fatfs, opt, 0, working_buf, sizeof(working_buf));
    // The first attempt asks for FAT12 or FAT16 without a partition table, which f_mkfs aborts on
    // a volume too large for it. Only then is FAT32 tried, and without FM_SFD this layout gets a
    // partition table.
    if (res == FR_MKFS_ABORTED && opt == (FM_FAT | FM_SFD)) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32, 0, working_buf, sizeof(working_buf));
    }
    check_fresult(res);
}

// Either Python or the USB host has the right to write, so readonly is passed on as the host's
// right. mkfs matters only for a volume flagged as having no file system; an existing one is not
// formatted.
void fat_vfs_mount(fs_user_mount_t *vfs, bool readonly, bool mkfs) {
    filesystem_set_writable_by_usb(vfs, readonly);
    if (vfs->blockdev.flags & KV_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!mkfs) {
            kv_raise_OSError_fresult(FR_NO_FILESYSTEM);
        }
        format_volume(vfs, FM_FAT | FM_SFD);
        // Reached only after a successful format, since format_volume raises otherwise; the flag
        // then survives and a later mount can try again.
        vfs->blockdev.flags &= (uint16_t)~KV_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
}

// --- Directory listing -----------------------------------------------------------------

namespace {

// The state of one listing, itself the iterator object. The directory can be closed by reaching
// the end, by a read error or by the finaliser, and open is what keeps these from closing it
// twice.
struct kv_vfs_fat_ilistdir_it_t {
    kv_obj_base_t base;
    kv_fun_1_t iternext;
    kv_fun_1_t finaliser;
    // Names come out as str or as bytes, matching the type of the path that was given.
    bool is_str;
    // True only from a successful f_opendir until the close; dir must not be used otherwise.
    bool open;
    kv_obj_t vfs;  // keeps the volume alive while listing
    FF_DIR dir;
};

// Can be called repeatedly: the finaliser still runs on an iterator that was already closed at its
// end.
kv_obj_t ilistdir_close(kv_obj_t self_in) {
    kv_vfs_fat_ilistdir_it_t *self = KV_OBJ_TO_PTR<kv_vfs_fat_ilistdir_it_t>(self_in);
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
    return kv_const_none;
}

kv_obj_t ilistdir_iternext(kv_obj_t self_in) {
    kv_vfs_fat_ilistdir_it_t *self = KV_OBJ_TO_PTR<kv_vfs_fat_ilistdir_it_t>(self_in);
    // A null object ends the iteration, and asking again after the end gives the same answer.
    if (!self->open) {
        return KV_OBJ_NULL;
    }
    // FILINFO is large: take it from the heap rather than the stack.
    FILINFO *fno = m_new<FILINFO>(1);
    FRESULT res = f_readdir(&self->dir, fno);
    // An empty name is how f_readdir marks the end of the directory. The result is tested first
    // because fno holds nothing to rely on after an error.
    if (res != FR_OK || fno->fname[0] == '\0') {
        m_del(fno);
        // The record is freed and the directory closed before a possible raise, which does not
        // come back here.
        ilistdir_close(self_in);
        if (res != FR_OK) {
            kv_raise_OSError_fresult(res);
        }
        return KV_OBJ_NULL;
    }
    size_t len = strlen(fno->fname);
    // One entry is name, type, inode (FAT has none, so 0) and size, the type using the same bits
    // as fat_vfs_stat.
    kv_obj_t items[4] = {
        self->is_str ? kv_obj_new_str(fno->fname, len) : kv_obj_new_bytes((const byte *)fno->fname, len),
        KV_OBJ_NEW_SMALL_INT((fno->fattrib & AM_DIR) ? 0x4000 : 0x8000),
        KV_OBJ_NEW_SMALL_INT(0),
        kv_obj_new_int_from_uint(fno->fsize),
    };
    // The name and the size are read from fno above, so it can go only after the items are made.
    m_del(fno);
    return kv_obj_new_tuple(4, items);
}

// Registered as __del__, this closes the directory of a listing that was abandoned halfway.
KV_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_close);

const kv_rom_map_elem_t ilistdir_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&ilistdir_del_obj)},
};
KV_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_vfs_fat_ilistdir_it, KV_QSTR_iterator, KV_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         ilistdir_iternext, locals_dict, &ilistdir_locals_dict);

kv_obj_t fat_vfs_ilistdir(fs_user_mount_t *vfs, const char *path, bool is_str) {
    kv_vfs_fat_ilistdir_it_t *it = static_cast<kv_vfs_fat_ilistdir_it_t *>(
        kv_obj_malloc_with_finaliser_helper(sizeof(kv_vfs_fat_ilistdir_it_t), &kv_type_vfs_fat_ilistdir_it));
    it->iternext = ilistdir_iternext;
    it->finaliser = ilistdir_close;
    it->is_str = is_str;
    // The object already has its finaliser at this point. If f_opendir fails and raises, the later
    // ilistdir_close finds open false and leaves the unopened directory alone.
    it->open = false;
    it->vfs = KV_OBJ_FROM_PTR(vfs);
    check_fresult(f_opendir(&vfs->fatfs, &it->dir, path));
    it->open = true;
    return KV_OBJ_FROM_PTR(it);
}

// --- The VfsFat type ---------------------------------------------------------------------

namespace {

// Builds the volume in a fixed order, because f_mount already calls back into disk_ioctl and
// disk_read: drv, the block size and the device's methods must be in place by then.
kv_obj_t vfs_fat_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = static_cast<fs_user_mount_t *>(kv_obj_malloc_helper(sizeof(fs_user_mount_t), type));
    memset(&vfs->blockdev, 0, sizeof(vfs->blockdev));
    vfs->lock_count = 0;
    // Set before kv_vfs_blockdev_init, which only adds the ioctl flag to what is there.
    vfs->blockdev.flags = KV_BLOCKDEV_FLAG_FREE_OBJ;
    // Holds until the library asks for the sector size and disk_ioctl stores the device's answer.
    vfs->blockdev.block_size = 512;
    memset(&vfs->fatfs, 0, sizeof(vfs->fatfs));
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    kv_vfs_blockdev_init(&vfs->blockdev, args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    // An unformatted device still gives a usable object, since formatting needs one to work
    // through. The flag passes the finding on to fat_vfs_mount.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= KV_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else if (res != FR_OK) {
        kv_raise_OSError_fresult(res);
    }
    return KV_OBJ_FROM_PTR(vfs);
}

const char *path_arg(kv_obj_t o) {
    return kv_obj_str_get_str(o);
}

// Formats whether or not the device already holds a file system. The volume object serves only to
// give f_mkfs its way to the device and is dropped afterwards.
kv_obj_t vfs_fat_mkfs(kv_obj_t bdev) {
    kv_obj_t args[1] = {bdev};
    fs_user_mount_t *vfs = as_vfs(vfs_fat_make_new(&kv_type_vfs_fat, 1, 0, args));
    format_volume(vfs, FM_FAT | FM_SFD);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_mkfs_fun_obj, vfs_fat_mkfs);
// The static-method wrapper lets VfsFat.mkfs(bdev) be called on the type, with no self put in
// front of the device.
const kv_rom_obj_static_class_method_t vfs_fat_mkfs_obj = {{&kv_type_staticmethod},
                                                           KV_OBJ_FROM_PTR(&vfs_fat_mkfs_fun_obj)};

kv_obj_t vfs_fat_open_m(kv_obj_t self, kv_obj_t path, kv_obj_t mode) {
    return fat_vfs_open(as_vfs(self), path_arg(path), mode);
}
KV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_open_obj, vfs_fat_open_m);

// n_args counts self, so 2 means a path was given. Without one the empty path lists the volume's
// current directory.
kv_obj_t vfs_fat_ilistdir_m(size_t n_args, const kv_obj_t *args) {
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        // A bytes path asks for bytes names, as with os.listdir.
        if (kv_obj_is_type(args[1], &kv_type_bytes)) {
            is_str = false;
            size_t len;
            path = reinterpret_cast<const char *>(kv_obj_str_data_len(args[1], &len));
        } else {
            path = path_arg(args[1]);
        }
    }
    return fat_vfs_ilistdir(as_vfs(args[0]), path, is_str);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_fat_ilistdir_obj, 1, 2, vfs_fat_ilistdir_m);

// Makes the method and its function object together, so the name must match the entry in
// vfs_fat_locals_table. None is returned only on success, because call raises on failure.
#define VFS_PATH_METHOD(name, call)                             \
    kv_obj_t vfs_fat_##name##_m(kv_obj_t self, kv_obj_t path) { \
        call(as_vfs(self), path_arg(path));                     \
        return kv_const_none;                                   \
    }                                                           \
    KV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_##name##_obj, vfs_fat_##name##_m);
VFS_PATH_METHOD(mkdir, fat_vfs_mkdir)
VFS_PATH_METHOD(rmdir, fat_vfs_rmdir)
VFS_PATH_METHOD(remove, fat_vfs_remove)
VFS_PATH_METHOD(chdir, fat_vfs_chdir)

kv_obj_t vfs_fat_rename_m(kv_obj_t self, kv_obj_t a, kv_obj_t b) {
    fat_vfs_rename(as_vfs(self), path_arg(a), path_arg(b));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_rename_obj, vfs_fat_rename_m);

kv_obj_t vfs_fat_getcwd_m(kv_obj_t self) {
    return fat_vfs_getcwd(as_vfs(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_getcwd_obj, vfs_fat_getcwd_m);

kv_obj_t vfs_fat_stat_m(kv_obj_t self, kv_obj_t path) {
    return fat_vfs_stat(as_vfs(self), path_arg(path));
}
KV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_stat_obj, vfs_fat_stat_m);

// The figures describe the whole volume, so the path makes no difference.
kv_obj_t vfs_fat_statvfs_m(kv_obj_t self, kv_obj_t path) {
    (void)path;
    return fat_vfs_statvfs(as_vfs(self));
}
KV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_statvfs_obj, vfs_fat_statvfs_m);

kv_obj_t vfs_fat_utime_m(kv_obj_t self, kv_obj_t path, kv_obj_t times) {
    fat_vfs_utime(as_vfs(self), path_arg(path), times);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_utime_obj, vfs_fat_utime_m);

// Takes both arguments by truth value, so integers work as well as booleans.
kv_obj_t vfs_fat_mount_m(kv_obj_t self, kv_obj_t readonly, kv_obj_t mkfs) {
    fat_vfs_mount(as_vfs(self), kv_obj_is_true(readonly), kv_obj_is_true(mkfs));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(vfs_fat_mount_obj, vfs_fat_mount_m);

// The volume has nothing to undo; taking the record out of the mount table is done by
// kv_vfs_umount.
kv_obj_t vfs_fat_umount_m(kv_obj_t self) {
    (void)self;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_umount_obj, vfs_fat_umount_m);

// Worked out at each read, so it follows a change in who may write.
kv_obj_t vfs_fat_get_readonly(kv_obj_t self) {
    return kv_obj_new_bool(!filesystem_is_writable_by_python(as_vfs(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_readonly_obj, vfs_fat_get_readonly);
// Only a getter is given; the state is changed through mount's readonly argument.
KV_DEFINE_CONST_PROPERTY(vfs_fat_readonly_obj, KV_OBJ_FROM_PTR(&vfs_fat_get_readonly_obj), kv_const_none,
                         kv_const_none);

kv_obj_t vfs_fat_get_label(kv_obj_t self) {
    char label[FAT_LABEL_SIZE];
    // The null argument tells the library that the volume's serial number is not wanted. A volume
    // without a label gives an empty string.
    check_fresult(f_getlabel(&as_vfs(self)->fatfs, label, nullptr));
    return kv_obj_new_str(label, strlen(label));
}
KV_DEFINE_CONST_FUN_OBJ_1(vfs_fat_get_label_obj, vfs_fat_get_label);

kv_obj_t vfs_fat_set_label(kv_obj_t self, kv_obj_t label) {
    fs_user_mount_t *vfs = as_vfs(self);
    require_python_writable(vfs);
    FRESULT res = f_setlabel(&vfs->fatfs, kv_obj_str_get_str(label));
    // Reached when the library itself reports protection after the check above has passed; this
    // case carries a message instead of an errno.
    if (res == FR_WRITE_PROTECTED) {
        kv_raise_msg(&kv_type_OSError, KV_ERROR_TEXT("Read-only filesystem"));
    }
    check_fresult(res);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(vfs_fat_set_label_obj, vfs_fat_set_label);
KV_DEFINE_CONST_PROPERTY(vfs_fat_label_obj, KV_OBJ_FROM_PTR(&vfs_fat_get_label_obj),
                         KV_OBJ_FROM_PTR(&vfs_fat_set_label_obj), kv_const_none);

// Most entries are methods, but readonly and label are property objects, which is why the type
// below sets the special-accessors flag.
const kv_rom_map_elem_t vfs_fat_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_mkfs), KV_ROM_PTR(&vfs_fat_mkfs_obj)},
    {KV_ROM_QSTR(KV_QSTR_open), KV_ROM_PTR(&vfs_fat_open_obj)},
    {KV_ROM_QSTR(KV_QSTR_ilistdir), KV_ROM_PTR(&vfs_fat_ilistdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_mkdir), KV_ROM_PTR(&vfs_fat_mkdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_rmdir), KV_ROM_PTR(&vfs_fat_rmdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_chdir), KV_ROM_PTR(&vfs_fat_chdir_obj)},
    {KV_ROM_QSTR(KV_QSTR_getcwd), KV_ROM_PTR(&vfs_fat_getcwd_obj)},
    {KV_ROM_QSTR(KV_QSTR_remove), KV_ROM_PTR(&vfs_fat_remove_obj)},
    {KV_ROM_QSTR(KV_QSTR_rename), KV_ROM_PTR(&vfs_fat_rename_obj)},
    {KV_ROM_QSTR(KV_QSTR_stat), KV_ROM_PTR(&vfs_fat_stat_obj)},
    {KV_ROM_QSTR(KV_QSTR_statvfs), KV_ROM_PTR(&vfs_fat_statvfs_obj)},
    {KV_ROM_QSTR(KV_QSTR_mount), KV_ROM_PTR(&vfs_fat_mount_obj)},
    {KV_ROM_QSTR(KV_QSTR_umount), KV_ROM_PTR(&vfs_fat_umount_obj)},
    {KV_ROM_QSTR(KV_QSTR_utime), KV_ROM_PTR(&vfs_fat_utime_obj)},
    {KV_ROM_QSTR(KV_QSTR_readonly), KV_ROM_PTR(&vfs_fat_readonly_obj)},
    {KV_ROM_QSTR(KV_QSTR_label), KV_ROM_PTR(&vfs_fat_label_obj)},
};
KV_DEFINE_CONST_DICT(vfs_fat_locals_dict, vfs_fat_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_vfs_fat, KV_QSTR_VfsFat, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         vfs_fat_make_new, locals_dict, &vfs_fat_locals_dict);
