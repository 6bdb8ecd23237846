// The flash drive (see supervisor/filesystem.h).
#include "supervisor/filesystem.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "supervisor/flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/subsystems.h"
#include "supervisor/shared/tick.h"

namespace {

// Mounts the flash drive's FAT volume at "/", formats it when that is needed and allowed, and
// keeps its cached writes moving to flash. One static volume record and one static mount entry
// serve the whole run, so the drive stays mounted when a Python heap goes away. A write marks the
// drive dirty and keeps the tick running; the tick only counts down and raises a request, and the
// background call does the flush. Flag bits in each volume's block device decide whether Python or
// the USB host may write.
fs_user_mount_t _ostrel_usermount;
kv_vfs_mount_t _ostrel_vfs;
// Also records that this code holds one tick enable: filesystem_note_write() takes it as the flag
// goes up, supervisor_flash_flush() gives it back as the flag goes down.
volatile bool filesystem_dirty = false;
volatile int filesystem_flush_interval_ms = 1000;
volatile bool filesystem_flush_requested = false;
uint32_t _time_override = 0;

constexpr uint32_t FIXED_FAT_TIME = 0x49218571;  // 2016-09-01 16:43:34

// The first-use format's records (a file and the format's work buffer)
// come from the port heap: too large for a frame on the board's stack.
struct format_work_t {
    FIL fp;
    uint8_t buf[FAT_SECTOR_SIZE];
};
// Null except while make_filesystem() runs; the file helpers use it unchecked, so they may be
// called only from within the format.
format_work_t *format_work;

bool make_empty_file(FATFS *fatfs, const char *path) {
    FIL *fp = &format_work->fp;
    if (f_open(fatfs, fp, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return false;
    }
    return f_close(fp) == FR_OK;
}

bool make_file(FATFS *fatfs, const char *path, const char *contents, unsigned len) {
    FIL *fp = &format_work->fp;
    // FA_CREATE_ALWAYS empties a file that already exists, so the contents never mix with older
    // ones.
    if (f_open(fatfs, fp, path, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return false;
    }
    unsigned bw;
    FRESULT res = f_write(fp, contents, len, &bw);
    FRESULT res2 = f_close(fp);
    // On a full volume f_write() reports FR_OK with a short count, so bw has to be compared too.
    // The file is closed even after a failed write.
    return res == FR_OK && bw == len && res2 == FR_OK;
}

// A fresh file system with the default files.
bool make_filesystem_with(FATFS *fatfs) {
    if (f_mkfs(fatfs, FM_ANY, 0, format_work->buf, FAT_SECTOR_SIZE) != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    // The label and the folders /.fseventsd and /lib must succeed or the format fails. The results
    // of the marker files, the /sd folder and the default files are ignored, so a drive lacking
    // one of those is still used.
    if (f_setlabel(fatfs, "OSTREL") != FR_OK || f_mkdir(fatfs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // Markers that keep desktop systems from indexing the drive or keeping
    // trash on it.
    make_empty_file(fatfs, "/.fseventsd/no_log");
    make_empty_file(fatfs, "/.metadata_never_index");
    make_empty_file(fatfs, "/.Trashes");
    make_empty_file(fatfs, "/.Trash-1000");
    static const char placeholder[] = "SD cards mounted at /sd will hide this file from Python.\n";
    static const char code[] = "print(\"Hello World!\")\n";
    // sizeof counts the closing NUL, which must not reach the file; hence the - 1 here and in the
    // calls.
    static_assert(sizeof(placeholder) - 1 == 57 && sizeof(code) - 1 == 22, "the default files' sizes");
    if (f_mkdir(fatfs, "/sd") == FR_OK) {
        make_file(fatfs, "/sd/placeholder.txt", placeholder, sizeof(placeholder) - 1);
    }
    make_empty_file(fatfs, "/settings.toml");
    make_file(fatfs, "/code.py", code, sizeof(code) - 1);
    if (f_mkdir(fatfs, "/lib") != FR_OK) {
        return false;
    }
    supervisor_flash_flush();
    return true;
}

bool make_filesystem(FATFS *fatfs) {
    format_work = static_cast<format_work_t *>(port_malloc(sizeof(format_work_t)));
    if (format_work == nullptr) {
        return false;
    }
    bool ok = make_filesystem_with(fatfs);
    // Reached on success and on failure alike, since make_filesystem_with() returns here from each
    // of its early exits.
    port_free(format_work);
    format_work = nullptr;
    return ok;
}

}  // namespace

// Mounts first and formats only on need. With no file system found, either argument permits the
// format; after another mount error only force_create does; with force_create even a good volume
// is formatted anew. The mount entry is published last, so a failure leaves filesystem_present()
// false.
bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_ostrel_usermount;
    // Clears the block device flags too, so write protection settings made before this call are
    // lost.
    memset(vfs, 0, sizeof(*vfs));
    supervisor_flash_init_vfs(vfs);
    _ostrel_vfs.len = 0;
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        if (!create_allowed && !force_create) {
            return false;
        }
    } else if (res != FR_OK && !force_create) {
        return false;
    }
    if (res != FR_OK || force_create) {
        if (!make_filesystem(&vfs->fatfs)) {
            return false;
        }
    }
    _ostrel_vfs.str = "/";
    // A length above 0 is what filesystem_present() tests.
    _ostrel_vfs.len = 1;
    _ostrel_vfs.obj = KV_OBJ_FROM_PTR(vfs);
    _ostrel_vfs.next = nullptr;
    KV_STATE_VM(vfs_mount_table) = &_ostrel_vfs;
    KV_STATE_VM(vfs_cur) = &_ostrel_vfs;
    return true;
}

bool filesystem_present() {
    return _ostrel_vfs.len > 0;
}

fs_user_mount_t *filesystem_ostrel() {
    return filesystem_present() ? &_ostrel_usermount : nullptr;
}

// Writes the port's cache out first, then drops the dirty mark. The tick is released only if the
// mark was set, which keeps enables and disables paired however often this is called.
void supervisor_flash_flush() {
    port_internal_flash_flush();
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
}

bool filesystem_is_dirty() {
    return filesystem_dirty;
}

void filesystem_note_write() {
    // Only the first write after a flush enables the tick; later ones find the mark set. The
    // countdown is not restarted, so steady writing cannot put the flush off.
    if (!filesystem_dirty) {
        filesystem_dirty = true;
        supervisor_enable_tick();
    }
}

void filesystem_flush() {
    filesystem_flush_interval_ms = 1000;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
    // Around runs: mounts made by Python code go with their heap, and the
    // next run starts in the drive's root.
    if (filesystem_present()) {
        // Cuts off every mount linked behind the drive; their entries must not be followed once
        // the heap they came from is gone.
        _ostrel_vfs.next = nullptr;
        KV_STATE_VM(vfs_mount_table) = &_ostrel_vfs;
        KV_STATE_VM(vfs_cur) = &_ostrel_vfs;
        f_chdir(&_ostrel_usermount.fatfs, "/");
    }
}

// Counts one step per call and leaves the flash alone. From 1000, 999 calls bring the interval to
// 1 and the next raises the request and starts over. An interval of 0 stops the counting.
void filesystem_tick() {
    int ms = filesystem_flush_interval_ms;
    if (ms == 0) {
        return;
    }
    if (ms == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = 1000;
    } else {
        filesystem_flush_interval_ms = ms - 1;
    }
}

void filesystem_background() {
    if (filesystem_flush_requested) {
        // Starts a full interval again, so the next request is not raised right after this flush.
        filesystem_flush_interval_ms = 1000;
        supervisor_flash_flush();
        filesystem_flush_requested = false;
    }
}

fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_under_mount) {
    kv_vfs_mount_t *m = kv_vfs_lookup_path(path_in, path_under_mount);
    // Neither result is a mount entry with an object to read: the path names the root above the
    // mounts, or no mount at all.
    if (m == KV_VFS_ROOT || m == KV_VFS_NONE) {
        return nullptr;
    }
    return KV_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
}

// --- Write arbitration ---------------------------------------------------------------

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    // Under concurrent write protection just one side may write, chosen by the USB_WRITABLE bit:
    // with both bits set Python gets false and USB true. Without protection, or with the ignore
    // bit, both may write. The USB test below is the mirror image and must change together with
    // this one.
    uint16_t f = vfs->blockdev.flags;
    return (f & KV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           !((f & KV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) && (f & KV_BLOCKDEV_FLAG_USB_WRITABLE));
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return (f & KV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) ||
           !((f & KV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) && !(f & KV_BLOCKDEV_FLAG_USB_WRITABLE));
}

static void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        // ~ widens the flag to int; the cast brings the mask back to the field's 16 bits.
        vfs->blockdev.flags &= (uint16_t)~flag;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, KV_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, KV_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, KV_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

void filesystem_set_ignore_write_protection(bool ignore_write_protection) {
    filesystem_set_ignore_write_protection(&_ostrel_usermount, ignore_write_protection);
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_ostrel_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_ostrel_usermount, concurrent_write_protection);
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    // The lock is one bit, not a count: a second call before blockdev_unlock() fails, even from
    // the same holder, and one unlock releases it.
    if ((vfs->blockdev.flags & KV_BLOCKDEV_FLAG_LOCKED) != 0) {
        return false;
    }
    vfs->blockdev.flags |= KV_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    vfs->blockdev.flags &= (uint16_t)~KV_BLOCKDEV_FLAG_LOCKED;
}

// --- FAT time and volume id -------------------------------------------------------------

void filesystem_set_time_override(uint32_t fat_time) {
    _time_override = fat_time;
}

uint32_t get_fattime() {
    // Zero stands for no override, so filesystem_set_time_override(0) brings the fixed time back.
    return _time_override != 0 ? _time_override : FIXED_FAT_TIME;
}

uint32_t make_volid() {
    // No random source: the first bytes of the unique id, else a constant.
    uint8_t id[32] = {};
    common_hal_mcu_processor_get_uid(id);
    // Takes the lowest byte first: 01 02 03 04 gives 0x04030201. The array starts zeroed, so bytes
    // the port does not fill are 0, and an id of 0 gives way to the constant.
    uint32_t v = (uint32_t)id[0] | (uint32_t)id[1] << 8 | (uint32_t)id[2] << 16 | (uint32_t)id[3] << 24;
    return v != 0 ? v : 0x4f535452;
}
