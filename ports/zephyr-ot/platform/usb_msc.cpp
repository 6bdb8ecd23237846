/*
 * Serves a host's byte-range reads and writes from one disk, turning them into 512-byte sector
 * operations on the disk's ops table. A disk must be attached first; until then transfers and
 * syncs return EIO and the size is 0. Each public function holds unit_lock for its whole run, and
 * the internal helpers rely on that. A transfer is range-checked, then whole sectors go directly
 * between the caller's buffer and the disk, while partial ones pass through a one-sector buffer on
 * the stack.
 */
#include "platform/usb_msc.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/disk_access.h"

namespace {

constexpr uint32_t SECTOR = 512;

// One host command at a time, as on the bus.
std::mutex unit_lock;
// Null until an attach finds a disk; guarded by unit_lock.
disk_info *unit_disk;

// Needs unit_lock held and unit_disk set. A failed query counts as zero sectors, so in_range()
// then refuses every transfer except an empty one at offset 0.
uint32_t sector_count() {
    uint32_t n = 0;
    if (unit_disk->ops->ioctl(unit_disk, DISK_IOCTL_GET_SECTOR_COUNT, &n) != 0) {
        return 0;
    }
    return n;
}

bool in_range(uint64_t offset, size_t len) {
    uint64_t size = (uint64_t)sector_count() * SECTOR;
    // Written as a subtraction because offset + len could wrap around. On 8 sectors (4096 bytes),
    // offset 4000 accepts 96 bytes but not 97.
    return offset <= size && len <= size - offset;
}

}  // namespace

bool usb_msc_attach(const char *disk_name) {
    std::lock_guard<std::mutex> g(unit_lock);
    // A failed lookup also drops the disk attached before.
    unit_disk = disk_access_find(disk_name);
    if (unit_disk == nullptr) {
        return false;
    }
    unit_disk->ops->init(unit_disk);
    return true;
}

bool usb_msc_present() {
    std::lock_guard<std::mutex> g(unit_lock);
    return unit_disk != nullptr && (unit_disk->ops->status(unit_disk) & DISK_STATUS_NOMEDIA) == 0;
}

uint64_t usb_msc_size_bytes() {
    std::lock_guard<std::mutex> g(unit_lock);
    return unit_disk == nullptr ? 0 : (uint64_t)sector_count() * SECTOR;
}

bool usb_msc_write_protected() {
    std::lock_guard<std::mutex> g(unit_lock);
    // With no disk attached the unit reports itself as protected.
    return unit_disk == nullptr || (unit_disk->ops->status(unit_disk) & DISK_STATUS_WR_PROTECT) != 0;
}

int usb_msc_read(uint64_t offset, void *buf, size_t len) {
    std::lock_guard<std::mutex> g(unit_lock);
    if (unit_disk == nullptr) {
        return EIO;
    }
    if (!in_range(offset, len)) {
        return EIO;  // beyond the last block
    }
    uint8_t *out = static_cast<uint8_t *>(buf);
    uint8_t sector[SECTOR];
    // Offset 500 with length 1100 takes 12 bytes from the end of sector 0, then sectors 1 and 2
    // directly, then the first 64 bytes of sector 3.
    while (len > 0) {
        uint32_t lba = (uint32_t)(offset / SECTOR);
        uint32_t skip = (uint32_t)(offset % SECTOR);
        if (skip == 0 && len >= SECTOR) {
            uint32_t n = (uint32_t)(len / SECTOR);
            if (unit_disk->ops->read(unit_disk, out, lba, n) != 0) {
                return EIO;
            }
            out += (size_t)n * SECTOR;
            offset += (uint64_t)n * SECTOR;
            len -= (size_t)n * SECTOR;
            continue;
        }
        if (unit_disk->ops->read(unit_disk, sector, lba, 1) != 0) {
            return EIO;
        }
        size_t n = SECTOR - skip < len ? SECTOR - skip : len;
        memcpy(out, sector + skip, n);
        out += n;
        offset += n;
        len -= n;
    }
    return 0;
}

int usb_msc_write(uint64_t offset, const void *buf, size_t len) {
    std::lock_guard<std::mutex> g(unit_lock);
    if (unit_disk == nullptr) {
        return EIO;
    }
    if (!in_range(offset, len)) {
        return EINVAL;
    }
    if (unit_disk->ops->status(unit_disk) & DISK_STATUS_WR_PROTECT) {
        return EPERM;
    }
    const uint8_t *in = static_cast<const uint8_t *>(buf);
    uint8_t sector[SECTOR];
    // Errors inside the loop leave it by break, not return, so the sectors already written are
    // still synchronised below.
    int err = 0;
    while (len > 0 && err == 0) {
        uint32_t lba = (uint32_t)(offset / SECTOR);
        uint32_t skip = (uint32_t)(offset % SECTOR);
        if (skip == 0 && len >= SECTOR) {
            uint32_t n = (uint32_t)(len / SECTOR);
            if (unit_disk->ops->write(unit_disk, in, lba, n) != 0) {
                err = EIO;
                break;
            }
            in += (size_t)n * SECTOR;
            offset += (uint64_t)n * SECTOR;
            len -= (size_t)n * SECTOR;
            continue;
        }
        // A partial sector: read, patch, write back.
        if (unit_disk->ops->read(unit_disk, sector, lba, 1) != 0) {
            err = EIO;
            break;
        }
        size_t n = SECTOR - skip < len ? SECTOR - skip : len;
        // Only n bytes from skip on change; the rest keep what was just read. Offset 1000 with
        // length 10 patches bytes 488 to 497 of sector 1.
        memcpy(sector + skip, in, n);
        if (unit_disk->ops->write(unit_disk, sector, lba, 1) != 0) {
            err = EIO;
            break;
        }
        in += n;
        offset += n;
        len -= n;
    }
    // The class synchronises after the last block of every write command.
    if (unit_disk->ops->ioctl(unit_disk, DISK_IOCTL_CTRL_SYNC, nullptr) != 0 && err == 0) {
        // An earlier transfer error keeps precedence over a failed synchronise.
        err = EIO;
    }
    return err;
}

int usb_msc_sync() {
    std::lock_guard<std::mutex> g(unit_lock);
    if (unit_disk == nullptr) {
        return EIO;
    }
    return unit_disk->ops->ioctl(unit_disk, DISK_IOCTL_CTRL_SYNC, nullptr) == 0 ? 0 : EIO;
}
