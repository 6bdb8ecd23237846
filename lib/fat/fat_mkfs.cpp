// Making new volumes. Layout choices:
// - FAT12/16: 1 reserved sector, one FAT, 512 root entries (64 on volumes
//   under 512 KiB), clusters by volume size, no alignment padding.
// - FAT32: 32 reserved sectors (boot sector, FSInfo, backups at 6 and 7),
//   two FATs, the root directory in cluster 2.
// - The FAT type follows from the cluster count, kept clear of the
//   boundaries (4085, 65525) where readers have disagreed.
#include <cstring>

#include "lib/fat/fat_internal.h"

using namespace fat_internal;

namespace {

constexpr uint32_t BOUNDARY_MARGIN = 16;

struct layout_t {
    uint8_t type;
    uint32_t spc, rsvd, nfats, nroot, rootsec, fatsz, nclst;
};

uint32_t default_spc_fat(LBA_t sz) {
    if (sz <= 8192) {
        return 1;
    }
    if (sz <= 32768) {
        return 2;
    }
    if (sz <= 262144) {
        return 4;
    }
    if (sz <= 524288) {
        return 8;
    }
    if (sz <= 1048576) {
        return 16;
    }
    if (sz <= 2097152) {
        return 32;
    }
    return 64;
}

uint32_t default_spc_fat32(LBA_t sz) {
    if (sz <= 532480) {
        return 1;
    }
    if (sz <= 16777216) {
        return 8;
    }
    if (sz <= 33554432) {
        return 16;
    }
    if (sz <= 67108864) {
        return 32;
    }
    return 64;
}

uint32_t ceil_div(uint64_t a, uint64_t b) {
    return static_cast<uint32_t>((a + b - 1) / b);
}

enum plan_result { PLAN_OK, PLAN_TOO_BIG, PLAN_ABORT };

plan_result plan_fat(LBA_t sz, uint32_t spc_req, layout_t *L) {
    L->rsvd = 1;
    L->nfats = 1;
    L->nroot = sz < 1024 ? 64 : 512;
    L->rootsec = L->nroot * 32 / FAT_SECTOR_SIZE;
    uint32_t spc = spc_req ? spc_req : default_spc_fat(sz);
    const uint32_t fixed = L->rsvd + L->rootsec;
    for (;;) {
        if (sz <= fixed + 2) {
            return PLAN_ABORT;
        }
        // FAT16 first; a count below its range falls back to FAT12.
        uint32_t fsz = ceil_div((static_cast<uint64_t>((sz - fixed) / spc) + 2) * 2, FAT_SECTOR_SIZE);
        uint32_t n = sz > fixed + fsz * L->nfats ? (sz - fixed - fsz * L->nfats) / spc : 0;
        if (n > 65524 - BOUNDARY_MARGIN) {
            if (spc_req || spc >= 64) {
                return PLAN_TOO_BIG;
            }
            spc *= 2;
            continue;
        }
        if (n >= 4085 + BOUNDARY_MARGIN) {
            *L = {FS_FAT16, spc, L->rsvd, L->nfats, L->nroot, L->rootsec, fsz, n};
            return PLAN_OK;
        }
        fsz = ceil_div(((static_cast<uint64_t>((sz - fixed) / spc) + 2) * 3 + 1) / 2, FAT_SECTOR_SIZE);
        n = sz > fixed + fsz * L->nfats ? (sz - fixed - fsz * L->nfats) / spc : 0;
        if (n >= 1 && n <= 4084 - BOUNDARY_MARGIN) {
            *L = {FS_FAT12, spc, L->rsvd, L->nfats, L->nroot, L->rootsec, fsz, n};
            return PLAN_OK;
        }
        if (n == 0 || spc_req || spc >= 64) {
            return PLAN_ABORT;
        }
        spc *= 2;  // between the types: larger clusters make it FAT12
    }
}

plan_result plan_fat32(LBA_t sz, uint32_t spc_req, layout_t *L) {
    L->rsvd = 32;
    L->nfats = 2;
    L->nroot = 0;
    L->rootsec = 0;
    uint32_t spc = spc_req ? spc_req : default_spc_fat32(sz);
    for (;;) {
        if (sz <= L->rsvd + 2) {
            return PLAN_ABORT;
        }
        const uint32_t fsz = ceil_div((static_cast<uint64_t>((sz - L->rsvd) / spc) + 2) * 4, FAT_SECTOR_SIZE);
        const uint64_t used = L->rsvd + static_cast<uint64_t>(fsz) * L->nfats;
        const uint32_t n = sz > used ? static_cast<uint32_t>((sz - used) / spc) : 0;
        if (n < 65525 + BOUNDARY_MARGIN) {
            if (!spc_req && spc > 1) {
                spc /= 2;
                continue;
            }
            return PLAN_ABORT;
        }
        if (n > 0x0FFFFFF5) {
            if (!spc_req && spc < 128) {
                spc *= 2;
                continue;
            }
            return PLAN_ABORT;
        }
        L->type = FS_FAT32;
        L->spc = spc;
        L->fatsz = fsz;
        L->nclst = n;
        return PLAN_OK;
    }
}

FRESULT write_sect(FATFS *fs, const uint8_t *buf, LBA_t sect) {
    return disk_write(fs->drv, buf, sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR;
}

void build_boot_sector(uint8_t *b, const layout_t &L, LBA_t base, LBA_t sz, uint32_t volid) {
    memset(b, 0, FAT_SECTOR_SIZE);
    const bool f32 = L.type == FS_FAT32;
    b[0] = 0xEB;
    b[1] = f32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "MSWIN4.1", 8);
    st16(b + 11, FAT_SECTOR_SIZE);
    b[13] = static_cast<uint8_t>(L.spc);
    st16(b + 14, static_cast<uint16_t>(L.rsvd));
    b[16] = static_cast<uint8_t>(L.nfats);
    st16(b + 17, static_cast<uint16_t>(L.nroot));
    if (sz < 0x10000 && !f32) {
        st16(b + 19, static_cast<uint16_t>(sz));
    } else {
        st32(b + 32, sz);
    }
    b[21] = 0xF8;
    st16(b + 24, 63);   // sectors per track
    st16(b + 26, 255);  // heads
    st32(b + 28, base);
    unsigned ext;
    if (f32) {
        st32(b + 36, L.fatsz);
        st32(b + 44, 2);  // root directory cluster
        st16(b + 48, 1);  // FSInfo sector
        st16(b + 50, 6);  // backup boot sector
        ext = 64;
    } else {
        st16(b + 22, static_cast<uint16_t>(L.fatsz));
        ext = 36;
    }
    b[ext] = 0x80;  // drive number
    b[ext + 2] = 0x29;
    st32(b + ext + 3, volid);
    memcpy(b + ext + 7, "NO NAME    ", 11);
    memcpy(b + ext + 18, L.type == FS_FAT12 ? "FAT12   " : L.type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    // Boot code: halt in a loop if someone boots it.
    const unsigned code = ext + 26;
    b[code] = 0xF4;
    b[code + 1] = 0xEB;
    b[code + 2] = 0xFD;
    b[510] = 0x55;
    b[511] = 0xAA;
}

void build_fsinfo(uint8_t *b, uint32_t free, uint32_t next) {
    memset(b, 0, FAT_SECTOR_SIZE);
    st32(b, 0x41615252);
    st32(b + 484, 0x61417272);
    st32(b + 488, free);
    st32(b + 492, next);
    st32(b + 508, 0xAA550000);
}

}  // namespace

FRESULT f_mkfs(FATFS *fs, uint8_t opt, uint32_t au, void *work, unsigned len) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    if (!work || len < FAT_SECTOR_SIZE) {
        return FR_NOT_ENOUGH_CORE;
    }
    fs->fs_type = 0;
    fs->id++;
    fs->winsect = NO_SECTOR;
    fs->wflag = 0;
    uint8_t *buf = static_cast<uint8_t *>(work);
    DSTATUS st = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &st) != RES_OK || (st & (STA_NOINIT | STA_NODISK))) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    if (!(opt & (FM_FAT | FM_FAT32)) || fs->part > 4) {
        return FR_INVALID_PARAMETER;
    }
    uint32_t spc_req = 0;
    if (au) {
        if ((au & (au - 1)) || au < FAT_SECTOR_SIZE || au > 128 * FAT_SECTOR_SIZE) {
            return FR_INVALID_PARAMETER;
        }
        spc_req = au / FAT_SECTOR_SIZE;
    }

    LBA_t base, sz;
    bool write_mbr = false;
    LBA_t dev_sz = 0;
    const bool have_count = disk_ioctl(fs->drv, GET_SECTOR_COUNT, &dev_sz) == RES_OK;
    if (fs->part) {
        // Format inside the existing partition entry.
        if (disk_read(fs->drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        const uint8_t *e = buf + 446 + 16 * (fs->part - 1);
        if (ld16(buf + 510) != 0xAA55 || e[4] == 0) {
            return FR_MKFS_ABORTED;
        }
        base = ld32(e + 8);
        sz = ld32(e + 12);
        if (base == 0 || sz == 0 || (have_count && (static_cast<uint64_t>(base) + sz > dev_sz))) {
            return FR_MKFS_ABORTED;
        }
    } else {
        if (!have_count) {
            return FR_DISK_ERR;
        }
        if (opt & FM_SFD) {
            base = 0;
            sz = dev_sz;
        } else {
            base = dev_sz >= 131072 ? 2048 : 63;
            if (dev_sz <= base) {
                return FR_MKFS_ABORTED;
            }
            sz = dev_sz - base;
            write_mbr = true;
        }
    }
    if (sz < 64) {
        return FR_MKFS_ABORTED;
    }

    layout_t L;
    const bool allow16 = opt & FM_FAT, allow32 = opt & FM_FAT32;
    bool pick32 = allow32 && (!allow16 || sz >= 1048576);
    if (!pick32) {
        const plan_result r = plan_fat(sz, spc_req, &L);
        if (r == PLAN_TOO_BIG && allow32) {
            pick32 = true;
        } else if (r != PLAN_OK) {
            return FR_MKFS_ABORTED;
        }
    }
    if (pick32 && plan_fat32(sz, spc_req, &L) != PLAN_OK) {
        return FR_MKFS_ABORTED;
    }

    // Clear the system area (and FAT32's root cluster), then write the
    // tables, and the boot sector last so that an interrupted format does
    // not leave a mountable half.
    const LBA_t sys = L.rsvd + L.fatsz * L.nfats + L.rootsec;
    const LBA_t clear_end = sys + (L.type == FS_FAT32 ? L.spc : 0);
    memset(buf, 0, FAT_SECTOR_SIZE);
    for (LBA_t s = 0; s < clear_end; s++) {
        FRESULT res = write_sect(fs, buf, base + s);
        if (res != FR_OK) {
            return res;
        }
    }
    if (L.type == FS_FAT12) {
        buf[0] = 0xF8, buf[1] = 0xFF, buf[2] = 0xFF;
    } else if (L.type == FS_FAT16) {
        st16(buf, 0xFFF8);
        st16(buf + 2, 0xFFFF);
    } else {
        st32(buf, 0x0FFFFFF8);
        st32(buf + 4, 0x0FFFFFFF);
        st32(buf + 8, 0x0FFFFFFF);  // the root directory's one cluster
    }
    for (uint32_t i = 0; i < L.nfats; i++) {
        FRESULT res = write_sect(fs, buf, base + L.rsvd + i * L.fatsz);
        if (res != FR_OK) {
            return res;
        }
    }
    if (L.type == FS_FAT32) {
        build_fsinfo(buf, L.nclst - 1, 2);
        FRESULT res = write_sect(fs, buf, base + 1);
        if (res == FR_OK) {
            res = write_sect(fs, buf, base + 7);
        }
        if (res != FR_OK) {
            return res;
        }
    }
    build_boot_sector(buf, L, base, sz, make_volid());
    if (L.type == FS_FAT32) {
        FRESULT res = write_sect(fs, buf, base + 6);
        if (res != FR_OK) {
            return res;
        }
    }
    FRESULT res = write_sect(fs, buf, base);
    if (res != FR_OK) {
        return res;
    }
    if (write_mbr) {
        memset(buf, 0, FAT_SECTOR_SIZE);
        uint8_t *e = buf + 446;
        e[1] = 0xFE, e[2] = 0xFF, e[3] = 0xFF;  // CHS: beyond what CHS can say; LBA rules
        e[4] = L.type == FS_FAT32 ? 0x0C : L.type == FS_FAT12 ? 0x01 : sz < 0x10000 ? 0x04 : 0x06;
        e[5] = 0xFE, e[6] = 0xFF, e[7] = 0xFF;
        st32(e + 8, base);
        st32(e + 12, sz);
        buf[510] = 0x55;
        buf[511] = 0xAA;
        res = write_sect(fs, buf, 0);
        if (res != FR_OK) {
            return res;
        }
    }
    if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}
