// FAT12/16/32 volumes: sector window, cluster chains, directories with long
// names, files, and the path operations. Formatting lives in fat_mkfs.cpp.
//
// Invariants kept throughout:
// - fs->win caches sector fs->winsect; fs->wflag says it differs from disk.
//   FAT sectors are written to every mirrored copy when they leave the window.
// - Every cluster number read from disk is checked against [2, n_fatent)
//   before use; every walk along a chain or a directory has a bound (the
//   cluster count, or the format's 2 MiB directory limit), so damaged
//   volumes end in FR_INT_ERR, never in a loop.
// - An open file: fp->clust is the cluster holding byte fptr - 1 (undefined
//   at fptr 0); fp->buf holds sector fp->sect (0 = none).
#include "lib/fat/fat.h"

#include <cstring>

#include "lib/fat/fat_internal.h"
#include "lib/fat/fat_unicode.h"

using namespace fat_internal;

namespace {

constexpr uint32_t MAX_DIR_BYTES = 65536 * 32;  // the format's limit on a directory
constexpr unsigned LFN_MAX_ENTRIES = 20;        // 20 * 13 units covers 255
// Twenty pieces of 13 units give indexes 0 to 259, and the extra unit leaves room for the
// terminator that seg_decode writes. dir_read stores pieces by index without checking the buffer
// size, so it relies on this equality.
static_assert(FAT_LFN_WORK == LFN_MAX_ENTRIES * 13 + 1);

// FIL::flag bits beside the FA_READ/FA_WRITE mode.
constexpr uint8_t FL_MODIFIED = 0x40;  // the directory entry needs rewriting
// Set together with FL_MODIFIED by write_bytes, so f_sync can return early when FL_MODIFIED is
// clear without leaving buffered data behind.
constexpr uint8_t FL_DIRTY = 0x80;     // buf differs from disk
// FFOBJID::stat of a file: its directory entry holds its start cluster.
constexpr uint8_t ST_CHAIN_RECORDED = 0x01;

// Directory entry layout.
constexpr unsigned DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime = 14, DIR_CrtDate = 16, DIR_LstAccDate = 18,
                   DIR_FstClusHI = 20, DIR_WrtTime = 22, DIR_WrtDate = 24, DIR_FstClusLO = 26, DIR_FileSize = 28;
constexpr unsigned LDIR_Chksum = 13;
// The value includes the volume-label bit, so code that looks for labels or ordinary names must
// rule out long-name pieces first by comparing the whole masked attribute.
constexpr uint8_t AM_LFN = 0x0F;
constexpr uint8_t AM_MASK = 0x3F;
// Stored in the first name byte. A real name that begins with this byte is stored with 0x05
// instead, and sfn_to_u16 and f_getlabel turn it back.
constexpr uint8_t DELETED = 0xE5;
// Marks the piece that comes first on disk, which holds the end of the name. For a three-piece
// name the ordinal bytes read 0x43, 0x02, 0x01.
constexpr uint8_t LAST_LONG = 0x40;
constexpr uint8_t NT_BODY_LOWER = 0x08, NT_EXT_LOWER = 0x10;
// Byte offsets of the 13 UTF-16 units inside one long-name piece. The gaps step over the
// attribute, type, checksum and cluster fields, so the units cannot be copied as one block.
constexpr uint8_t lfn_char_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Start cluster 0 stands for the fixed root area of FAT12/16, which lies outside the cluster heap;
// dir_sdi and dir_next branch on it. On FAT32 the root is an ordinary chain, so its real cluster
// number is returned.
uint32_t root_clust(const FATFS *fs) {
    return fs->fs_type == FS_FAT32 ? fs->dirbase : 0;
}

// The high half is read on FAT32 alone, because FAT12/16 cluster numbers fit in 16 bits and the
// field need not be zero there. The result is unchecked: callers must pass it through valid_clust,
// with 0 meaning no chain, or the root when it comes from a ".." entry.
uint32_t entry_cluster(const FATFS *fs, const uint8_t *ent) {
    uint32_t c = ld16(ent + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        c |= static_cast<uint32_t>(ld16(ent + DIR_FstClusHI)) << 16;
    }
    return c;
}

// Writes both halves on every FAT type. On FAT12/16 the high half comes out as zero, since
// mount_volume limits those volumes to 65524 clusters.
void set_entry_cluster(uint8_t *ent, uint32_t c) {
    st16(ent + DIR_FstClusLO, static_cast<uint16_t>(c));
    st16(ent + DIR_FstClusHI, static_cast<uint16_t>(c >> 16));
}

// get_fattime packs the date in the upper 16 bits and the time in the lower 16. The entry lies in
// the sector window, so the caller has to set fs->wflag afterwards.
void stamp(uint8_t *ent, bool created) {
    const uint32_t t = get_fattime();
    st16(ent + DIR_WrtTime, static_cast<uint16_t>(t));
    st16(ent + DIR_WrtDate, static_cast<uint16_t>(t >> 16));
    st16(ent + DIR_LstAccDate, static_cast<uint16_t>(t >> 16));
    if (created) {
        st16(ent + DIR_CrtTime, static_cast<uint16_t>(t));
        st16(ent + DIR_CrtDate, static_cast<uint16_t>(t >> 16));
    }
}

// Entries 0 and 1 of the FAT describe no data cluster, so numbering starts at 2. n_fatent is the
// cluster count plus 2: with 100 clusters the valid numbers are 2 to 101.
bool valid_clust(const FATFS *fs, uint32_t c) {
    return c >= 2 && c < fs->n_fatent;
}

// Refuses only when the drive answers and reports protection. A drive that cannot answer the
// status request is treated as writable, and a later write reports its own error.
FRESULT check_writable(FATFS *fs) {
    DSTATUS st = 0;
    if (disk_ioctl(fs->drv, IOCTL_STATUS, &st) == RES_OK && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    return FR_OK;
}

// fs->id changes on every mount and unmount, so a file or directory handle opened before a remount
// fails here instead of using cluster numbers from the earlier volume. A closed handle has a null
// fs and fails as well.
FRESULT validate(const FFOBJID *obj) {
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id) {
        return FR_INVALID_OBJECT;
    }
    return FR_OK;
}

// --- Volume mounting -------------------------------------------------------------

enum vbr_kind { VBR_FAT, VBR_SIGNATURE_ONLY, VBR_NONE, VBR_DISK_ERR };

// Loads a sector and classifies it by its contents. The sector stays in the window, and
// mount_volume depends on that: it reads the partition table or the volume parameters straight
// from fs->win after the call.
vbr_kind check_vbr(FATFS *fs, LBA_t sect) {
    if (move_window(fs, sect) != FR_OK) {
        return VBR_DISK_ERR;
    }
    const uint8_t *w = fs->win;
    const bool sig = ld16(w + 510) == 0xAA55;
    const bool jump = w[0] == 0xEB || w[0] == 0xE9 || w[0] == 0xE8;
    const uint8_t spc = w[13];
    // The parameters must be plausible as a set: the supported sector size, a nonzero power of two
    // for sectors per cluster, at least one reserved sector, and one or two FATs. For spc = 8, 8 &
    // 7 is 0 and passes; for 6, 6 & 5 is 4 and fails.
    const bool bpb = ld16(w + 11) == FAT_SECTOR_SIZE && spc != 0 && (spc & (spc - 1)) == 0 && ld16(w + 14) != 0 &&
                     (w[16] == 1 || w[16] == 2);
    // Either the end signature or a jump opcode is enough once the parameters hold. A partition
    // table also carries the signature, so the signature alone cannot identify a FAT volume.
    if (bpb && (sig || jump)) {
        return VBR_FAT;
    }
    return sig ? VBR_SIGNATURE_ONLY : VBR_NONE;
}

// Reads the volume parameters and fills in fs. fs_type is cleared first and set last, so a failure
// at any step leaves the volume unmounted and the next ensure_mounted tries again. Raising id at
// the start invalidates handles from the previous mount even when this one fails.
FRESULT mount_volume(FATFS *fs) {
    fs->fs_type = 0;
    fs->id++;
    fs->winsect = NO_SECTOR;
    fs->wflag = 0;
    fs->fsi_flag = 0;
    fs->cdir = 0;
    DSTATUS st = 0;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &st) != RES_OK || (st & (STA_NOINIT | STA_NODISK))) {
        return FR_NOT_READY;
    }
    uint16_t ss = FAT_SECTOR_SIZE;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FAT_SECTOR_SIZE) {
        return FR_DISK_ERR;
    }
    if (fs->part > 4) {
        return FR_INVALID_DRIVE;
    }
    LBA_t base = 0;
    // Partition 0 means find it: sector 0 is tried as a volume without a partition table, then as
    // a partition table whose first FAT partition is used. Values 1 to 4 select one table slot and
    // never fall back to another.
    if (fs->part == 0) {
        vbr_kind k = check_vbr(fs, 0);
        if (k == VBR_DISK_ERR) {
            return FR_DISK_ERR;
        }
        if (k != VBR_FAT) {
            if (k != VBR_SIGNATURE_ONLY) {
                return FR_NO_FILESYSTEM;
            }
            // The start sectors are copied out before any is probed, because check_vbr loads each
            // candidate into the same window and overwrites the partition table.
            LBA_t starts[4];
            for (unsigned i = 0; i < 4; i++) {
                const uint8_t *e = fs->win + 446 + 16 * i;
                // A zero type byte marks an unused slot. Its start becomes 0, which the loop below
                // skips, as sector 0 holds the table itself.
                starts[i] = e[4] ? ld32(e + 8) : 0;
            }
            bool found = false;
            for (unsigned i = 0; i < 4 && !found; i++) {
                if (starts[i] != 0 && check_vbr(fs, starts[i]) == VBR_FAT) {
                    base = starts[i];
                    found = true;
                }
            }
            if (!found) {
                return FR_NO_FILESYSTEM;
            }
        }
    } else {
        if (move_window(fs, 0) != FR_OK) {
            return FR_DISK_ERR;
        }
        if (ld16(fs->win + 510) != 0xAA55) {
            return FR_NO_FILESYSTEM;
        }
        const uint8_t *e = fs->win + 446 + 16 * (fs->part - 1);
        base = e[4] ? ld32(e + 8) : 0;
        if (base == 0) {
            return FR_NO_FILESYSTEM;
        }
        vbr_kind k = check_vbr(fs, base);
        if (k == VBR_DISK_ERR) {
            return FR_DISK_ERR;
        }
        if (k != VBR_FAT) {
            return FR_NO_FILESYSTEM;
        }
    }

    const uint8_t *w = fs->win;
    const uint8_t spc = w[13];
    const uint32_t rsvd = ld16(w + 14);
    const uint8_t nf = w[16];
    const uint32_t nroot = ld16(w + 17);
    const uint32_t fatsz16 = ld16(w + 22);
    // A zero 16-bit FAT size means the 32-bit field holds it, and that alone decides whether the
    // volume is FAT32. The cluster count then separates FAT12 from FAT16.
    const uint32_t fatsz = fatsz16 ? fatsz16 : ld32(w + 36);
    const uint32_t tot = ld16(w + 19) ? ld16(w + 19) : ld32(w + 32);
    const bool is32 = fatsz16 == 0;
    if (fatsz == 0 || tot == 0) {
        return FR_NO_FILESYSTEM;
    }
    // FAT32 must have no fixed root directory and a version field of zero. FAT12/16 must have a
    // fixed root, since dir_sdi and dir_next measure it by n_rootdir.
    if (is32 ? (nroot != 0 || ld16(w + 42) != 0) : nroot == 0) {
        return FR_NO_FILESYSTEM;
    }
    // Rounded up to whole sectors. With 512-byte sectors, 224 entries of 32 bytes take 7168 bytes,
    // or 14 sectors; FAT32 has nroot = 0 and gets 0.
    const uint32_t rootsec = (nroot * 32 + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE;
    // Sectors ahead of the first data cluster, summed in 64 bits because the FAT size from disk
    // can be large enough to wrap a 32-bit product.
    const uint64_t sys = rsvd + static_cast<uint64_t>(fatsz) * nf + rootsec;
    // At least one sector must remain after the system area, which also keeps the subtraction
    // below from going negative. The second test keeps each sector number of the volume within 32
    // bits.
    if (sys >= tot || static_cast<uint64_t>(base) + tot > 0xFFFFFFFFu) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t nclst = static_cast<uint32_t>((tot - sys) / spc);
    if (nclst == 0) {
        return FR_NO_FILESYSTEM;
    }
    uint8_t type;
    if (is32) {
        type = FS_FAT32;
        // FAT32 entries have 28 significant bits and the highest values are reserved, so clusters
        // beyond the limit are left unused instead of having the volume refused.
        if (nclst > 0x0FFFFFF5) {
            nclst = 0x0FFFFFF5;
        }
    } else {
        if (nclst > 65524) {
            return FR_NO_FILESYSTEM;
        }
        // The cluster count decides between the two types: up to 4084 clusters is FAT12, 4085 to
        // 65524 is FAT16. The choice sets the width of each FAT entry, so a wrong boundary would
        // misread every chain.
        type = nclst <= 4084 ? FS_FAT12 : FS_FAT16;
    }
    const uint64_t nent = static_cast<uint64_t>(nclst) + 2;
    // The FAT must have an entry for each cluster plus the two leading ones, or a lookup could
    // read past it. On FAT12 an entry takes 1.5 bytes: 2847 clusters need 2849 entries and 4274
    // bytes, so with 512-byte sectors 9 FAT sectors pass and 8 do not.
    const uint64_t need = type == FS_FAT12 ? (nent * 3 + 1) / 2 : nent * (type == FS_FAT16 ? 2 : 4);
    if (static_cast<uint64_t>(fatsz) * FAT_SECTOR_SIZE < need) {
        return FR_NO_FILESYSTEM;
    }
    fs->csize = spc;
    fs->n_rootdir = static_cast<uint16_t>(nroot);
    fs->fsize = fatsz;
    fs->n_fatent = nclst + 2;
    fs->n_fats = nf;
    fs->volbase = base;
    fs->volsize = tot;
    fs->fatbase = base + rsvd;
    // Computed from the full system area before the active-FAT adjustment below moves fatbase, so
    // the data area stays put whichever FAT is in use.
    fs->database = base + static_cast<LBA_t>(sys);
    fs->free_clst = FREE_UNKNOWN;
    fs->last_clst = FREE_UNKNOWN;
    fs->fsi_sect = 0;
    if (type == FS_FAT32) {
        const uint16_t flags = ld16(w + 40);
        if (flags & 0x80) {  // mirroring off: only the active FAT is used
            const unsigned active = flags & 0x0F;
            if (active >= nf) {
                return FR_NO_FILESYSTEM;
            }
            // Moves fatbase to the active copy and then claims there is one FAT, so later FAT
            // writes have no mirror to update and the inactive copy is left alone.
            fs->fatbase += active * fatsz;
            fs->n_fats = 1;
        }
        const uint32_t rootclus = ld32(w + 44);
        if (!valid_clust(fs, rootclus)) {
            return FR_NO_FILESYSTEM;
        }
        fs->dirbase = rootclus;
        const uint32_t fsinfo = ld16(w + 48);
        // The information sector must lie inside the reserved area and not be the boot sector. A
        // volume without a usable one still mounts, with fsi_sect 0 or the counts left unknown.
        if (fsinfo >= 1 && fsinfo < rsvd) {
            fs->fsi_sect = base + fsinfo;
            if (move_window(fs, fs->fsi_sect) == FR_OK && ld32(fs->win) == 0x41615252 &&
                ld32(fs->win + 484) == 0x61417272 && ld32(fs->win + 508) == 0xAA550000) {
                const uint32_t fr = ld32(fs->win + 488), nx = ld32(fs->win + 492);
                // The stored count is a hint from whoever wrote the volume last. One larger than
                // the number of clusters is dropped, which leaves free_clst unknown and makes
                // f_getfree count for itself.
                if (fr <= nclst) {
                    fs->free_clst = fr;
                }
                if (valid_clust(fs, nx)) {
                    fs->last_clst = nx;
                }
            }
        }
    } else {
        // Without FAT32 the root directory is a fixed run of sectors directly after the last FAT,
        // so dirbase is a sector number here, while on FAT32 it is a cluster number.
        fs->dirbase = fs->fatbase + fatsz * nf;
    }
    fs->fs_type = type;
    return FR_OK;
}

// Entry check of the path operations: mounts on first use and costs nothing afterwards. A volume
// that failed to mount or was unmounted has fs_type 0 and is mounted again here.
FRESULT ensure_mounted(FATFS *fs) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    return fs->fs_type ? FR_OK : mount_volume(fs);
}

// --- Directories -----------------------------------------------------------------

// Zeroes a cluster newly given to a directory; leaves its first sector in
// the window.
FRESULT dir_clear(FATFS *fs, uint32_t clst) {
    // Pending changes in the window must reach the disk first, because the window is about to
    // serve as the block of zeros.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    const LBA_t sect = clst2sect(fs, clst);
    memset(fs->win, 0, FAT_SECTOR_SIZE);
    // While the zeros are written the window belongs to no sector. If a write fails it stays that
    // way, so a later move_window cannot mistake the zeros for a cached sector.
    fs->winsect = NO_SECTOR;
    for (unsigned i = 0; i < fs->csize; i++) {
        if (disk_write(fs->drv, fs->win, sect + i, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    fs->winsect = sect;
    return FR_OK;
}

// Places dp at byte offset ofs of the directory starting at dp->obj.sclust
// (0 = the fixed root of FAT12/16).
FRESULT dir_sdi(FF_DIR *dp, uint32_t ofs) {
    // Walks the chain from its start, so the cost grows with the offset. With 4 sectors of 512
    // bytes per cluster, offset 5120 follows two links, leaves 1024, and lands on sector 2 of the
    // third cluster. dp->dptr keeps the full offset of 5120, which dir_next needs.
    FATFS *fs = dp->obj.fs;
    if (ofs >= MAX_DIR_BYTES || ofs % 32) {
        return FR_INT_ERR;
    }
    uint32_t clst = dp->obj.sclust;
    dp->dptr = ofs;
    if (clst == 0) {
        // Cluster 0 can stand for the root on FAT12/16 alone. On FAT32 a start of 0 comes from
        // damaged data, and an offset past the fixed root would run into the data area.
        if (fs->fs_type == FS_FAT32 || ofs / 32 >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->clust = 0;
        dp->sect = fs->dirbase + ofs / FAT_SECTOR_SIZE;
        return FR_OK;
    }
    if (!valid_clust(fs, clst)) {
        return FR_INT_ERR;
    }
    const uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    while (ofs >= csz) {
        FRESULT res = next_cluster(fs, clst, &clst);
        if (res != FR_OK) {
            return res;
        }
        // The chain ended before the requested offset. Callers ask for offset 0, for the ".."
        // entry, or for a place they have already visited, so a short chain means damage and not a
        // normal end.
        if (clst == 0) {
            return FR_INT_ERR;
        }
        ofs -= csz;
    }
    dp->clust = clst;
    dp->sect = clst2sect(fs, clst) + ofs / FAT_SECTOR_SIZE;
    return FR_OK;
}

// Moves to the next entry. At the end: FR_NO_FILE (dp->sect = 0), or with
// stretch a new zeroed cluster (FR_DENIED when none can be had).
FRESULT dir_next(FF_DIR *dp, bool stretch) {
    // dp->dptr counts from the start of the directory, so sector and cluster boundaries follow
    // from it by division. On an error or at the end dptr is left as it was; it moves only when
    // the step succeeds.
    FATFS *fs = dp->obj.fs;
    const uint32_t ofs = dp->dptr + 32;
    if (ofs >= MAX_DIR_BYTES) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    if (ofs % FAT_SECTOR_SIZE == 0) {
        // The fixed root is contiguous and cannot grow, so its end is a hard limit: a request to
        // stretch it gives FR_DENIED.
        if (dp->clust == 0) {
            if (ofs / 32 >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
            dp->sect++;
        } else if ((ofs / FAT_SECTOR_SIZE) % fs->csize == 0) {
            uint32_t c;
            FRESULT res = next_cluster(fs, dp->clust, &c);
            if (res != FR_OK) {
                return res;
            }
            if (c == 0) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                res = create_chain(fs, dp->clust, &c);
                if (res != FR_OK) {
                    return res;
                }
                // The new cluster has to be zeroed before anyone reads it, since old file contents
                // would otherwise be taken for directory entries. A zero first byte marks an entry
                // as free and as the end of the directory.
                res = dir_clear(fs, c);
                if (res != FR_OK) {
                    return res;
                }
            }
            dp->clust = c;
            dp->sect = clst2sect(fs, c);
        } else {
            dp->sect++;
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// The returned pointer points into the shared window and is good only until another sector is
// loaded. Callers fetch it again after any step that may touch the FAT or another directory, and
// set fs->wflag after changing it.
FRESULT dir_entry(FF_DIR *dp, uint8_t **ent) {
    FRESULT res = move_window(dp->obj.fs, dp->sect);
    *ent = dp->obj.fs->win + dp->dptr % FAT_SECTOR_SIZE;
    return res;
}

// Rotates the sum right by one bit and adds the next byte, modulo 256. With a sum of 0x01 and the
// byte 0x41 the result is 0x80 + 0x00 + 0x41 = 0xC1. It runs over the 11 bytes as stored, which
// ties long-name pieces to their short entry.
uint8_t sfn_sum(const uint8_t *name) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < 11; i++) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

// One byte is enough: the short names built by plan_sfn never start with a dot, so such an entry
// is "." or "..".
bool is_dot_entry(const uint8_t *ent) {
    return ent[0] == '.';
}

// The 8.3 name of an entry as UTF-16 ("NAME.EXT"); with case_bits the
// lower-case flags are applied as written by other systems.
unsigned sfn_to_u16(const uint8_t *ent, uint16_t *out, bool case_bits) {
    // Writes at most 12 units (8, a dot and 3) with no terminator, and the callers' buffers of 13
    // cover that. The dot is left out when the extension is blank.
    unsigned n = 0;
    const uint8_t nt = case_bits ? ent[DIR_NTres] : 0;
    for (unsigned i = 0; i < 8 && ent[i] != ' '; i++) {
        // A stored 0x05 in the first position stands for 0xE5, which would otherwise read as a
        // deleted entry.
        uint8_t b = (i == 0 && ent[0] == 0x05) ? 0xE5 : ent[i];
        if ((nt & NT_BODY_LOWER) && b >= 'A' && b <= 'Z') {
            b += 0x20;
        }
        out[n++] = fat_unicode::oem_to_unicode(b);
    }
    if (ent[8] != ' ') {
        out[n++] = '.';
        for (unsigned i = 8; i < 11 && ent[i] != ' '; i++) {
            uint8_t b = ent[i];
            if ((nt & NT_EXT_LOWER) && b >= 'A' && b <= 'Z') {
                b += 0x20;
            }
            out[n++] = fat_unicode::oem_to_unicode(b);
        }
    }
    return n;
}

// From dp's position, finds the next short entry that names a file or
// directory (or, with want_label, the volume label), skipping deleted
// entries, "." and "..", and orphaned long-name pieces. Its long name, when
// a complete one with the right checksum precedes it, goes to lfn (FAT_LFN_WORK
// units) and *lfn_len (else 0); *lfn_ofs is the offset of the name's first
// entry. FR_NO_FILE at the end.
FRESULT dir_read(FF_DIR *dp, uint16_t *lfn, unsigned *lfn_len, uint32_t *lfn_ofs, bool want_label) {
    // ord is the state of the long name being collected: 0xFF for none, a positive number for the
    // piece expected next, 0 for complete. A three-piece name takes it from 3 to 0. On success dp
    // stays on the short entry, so the caller must call dir_next before reading again or it gets
    // the same entry.
    unsigned ord = 0xFF, cnt = 0;
    uint8_t sum = 0;
    uint32_t start = 0;
    *lfn_len = 0;
    while (dp->sect) {
        uint8_t *ent;
        FRESULT res = dir_entry(dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        const uint8_t b = ent[0];
        // A zero first byte ends the directory, whatever follows in the cluster. Clearing dp->sect
        // makes the end stick, so another call returns FR_NO_FILE without reading.
        if (b == 0) {
            dp->sect = 0;
            return FR_NO_FILE;
        }
        const uint8_t attr = ent[DIR_Attr] & AM_MASK;
        if (b == DELETED) {
            ord = 0xFF;
        } else if (attr == AM_LFN) {
            // A piece with the last-long mark starts a new name even if another was unfinished, so
            // leftovers of a broken name are dropped. The count is limited to 20 here because it
            // becomes the index into lfn.
            if (b & LAST_LONG) {
                const unsigned n = b & 0x3F;
                if (n >= 1 && n <= LFN_MAX_ENTRIES) {
                    ord = n;
                    cnt = n;
                    sum = ent[LDIR_Chksum];
                    start = dp->dptr;
                } else {
                    ord = 0xFF;
                }
            }
            // A piece is accepted only if it is the exact one expected, carries the same checksum
            // as the first and has a zero cluster field. Anything else throws the collected name
            // away, and the file is then reported by its short name.
            if (ord != 0xFF && ord != 0 && (b & 0x3F) == ord && ent[LDIR_Chksum] == sum &&
                ld16(ent + DIR_FstClusLO) == 0) {
                for (unsigned i = 0; i < 13; i++) {
                    // Pieces arrive last part first, so the ordinal places each one: piece 2 fills
                    // units 13 to 25.
                    lfn[(ord - 1) * 13 + i] = ld16(ent + lfn_char_ofs[i]);
                }
                ord--;
            } else {
                ord = 0xFF;
            }
        } else if (((attr & AM_VOL) != 0) != want_label || is_dot_entry(ent)) {
            ord = 0xFF;
        } else {
            *lfn_ofs = dp->dptr;
            // The checksum shows whether the pieces belong to this entry. Software that knows only
            // short names can rename or replace a file and leave its pieces behind, and those must
            // not be attached to the new one.
            if (!want_label && ord == 0 && sfn_sum(ent) == sum) {
                unsigned n = 0;
                // A name that exactly fills its pieces has no terminator: 26 units in two pieces,
                // for example. The scan is therefore bounded by the piece count as well.
                while (n < cnt * 13 && lfn[n] != 0) {
                    n++;
                }
                if (n >= 1 && n <= FAT_MAX_LFN) {
                    *lfn_len = n;
                    *lfn_ofs = start;
                }
            }
            return FR_OK;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
    return FR_NO_FILE;
}

// --- Names and paths ------------------------------------------------------------

enum name_kind : uint8_t { NAME_PLAIN, NAME_DOT, NAME_DOTDOT };

bool is_sep(char c) {
    return c == '/' || c == '\\';
}

// One path component, kept as the UTF-8 bytes of the caller's path (with
// trailing dots and spaces dropped); decoded again wherever it is compared
// or stored, so that no lookup needs a name buffer of its own.
struct segment_t {
    const char *s;
    unsigned bytes;
    unsigned units;  // UTF-16 units
    name_kind kind;
};

// The next UTF-16 unit of a validated segment; *pend holds a low surrogate
// still to come.
uint16_t seg_next(const char **p, uint16_t *pend) {
    // A character above U+FFFF becomes two units delivered over two calls. U+1F600 minus 0x10000
    // is 0xF600, which gives 0xD83D now and 0xDE00 from *pend on the next call. Both *p and *pend
    // must be carried from call to call, with *pend starting at 0.
    if (*pend) {
        const uint16_t u = *pend;
        *pend = 0;
        return u;
    }
    uint32_t cp;
    *p += fat_unicode::utf8_decode(*p, 4, &cp);
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *pend = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        return static_cast<uint16_t>(0xD800 + (cp >> 10));
    }
    return static_cast<uint16_t>(cp);
}

// Takes the next component of *path (which starts at a component), leaving
// *path past it and the separators that follow.
FRESULT parse_segment(const char **path, segment_t *sg) {
    // Checks a component while measuring it, so seg_next can later decode the same bytes without
    // checks. The segment points into the caller's path, which has to stay unchanged for as long
    // as the segment is used.
    const char *p = *path;
    const char *end_kept = p;
    unsigned n = 0, n_kept = 0;
    sg->s = p;
    while (*p && !is_sep(*p)) {
        uint32_t cp;
        // strnlen keeps the decoder from looking past the end of the path when fewer than four
        // bytes remain.
        const unsigned used = fat_unicode::utf8_decode(p, strnlen(p, 4), &cp);
        if (used == 0 || cp < 0x20 || cp == 0x7F || (cp < 0x80 && strchr("\"*:<>?|", static_cast<int>(cp)))) {
            return FR_INVALID_NAME;
        }
        p += used;
        n += cp >= 0x10000 ? 2 : 1;
        if (n > FAT_MAX_LFN) {
            return FR_INVALID_NAME;
        }
        // Trailing dots and spaces are not part of a FAT name.
        if (cp != '.' && cp != ' ') {
            // The end of the kept part moves only on a character that is neither a dot nor a
            // space, so inner ones survive: "a.b. " is kept as "a.b", 3 bytes and 3 units.
            end_kept = p;
            n_kept = n;
        }
    }
    const unsigned all = static_cast<unsigned>(p - sg->s);
    // Separators after the component are consumed too, so "dir/" and "dir" look alike to
    // follow_path, and *path pointing at the terminator means that was the last component.
    while (is_sep(*p)) {
        p++;
    }
    *path = p;
    sg->kind = NAME_PLAIN;
    // These tests use the untrimmed length, because trimming leaves "." and ".." empty. Three or
    // more dots match neither and fail as a name with nothing left.
    if (all == 1 && sg->s[0] == '.') {
        sg->kind = NAME_DOT;
    } else if (all == 2 && sg->s[0] == '.' && sg->s[1] == '.') {
        sg->kind = NAME_DOTDOT;
    } else if (n_kept == 0) {
        return FR_INVALID_NAME;
    }
    sg->bytes = static_cast<unsigned>(end_kept - sg->s);
    sg->units = n_kept;
    return FR_OK;
}

bool seg_equal(const segment_t *sg, const uint16_t *u, unsigned n) {
    // Comparing lengths first rejects most entries cheaply and keeps the loop inside u. Letters
    // are then folded one UTF-16 unit at a time, so case does not matter.
    if (n != sg->units) {
        return false;
    }
    const char *p = sg->s;
    uint16_t pend = 0;
    for (unsigned i = 0; i < n; i++) {
        if (fat_unicode::upcase(seg_next(&p, &pend)) != fat_unicode::upcase(u[i])) {
            return false;
        }
    }
    return true;
}

void seg_decode(const segment_t *sg, uint16_t *u) {
    const char *p = sg->s;
    uint16_t pend = 0;
    for (unsigned i = 0; i < sg->units; i++) {
        u[i] = seg_next(&p, &pend);
    }
    u[sg->units] = 0;
}

// The long names of a lookup live in the volume's working buffer
// (fs->lfnbuf): after a successful find it holds the found entry's long
// name (found_len units, 0 for none); dir_register puts the new name there.
struct lookup_t {
    FF_DIR dp;         // the containing directory; at the short entry when found
    uint32_t lfn_ofs;  // first entry of the found name
    segment_t seg;     // the last component
    bool self;         // the path names a directory itself (root, ".", ".."): no entry
    uint32_t clust;    // self: that directory's start cluster
    unsigned found_len;
};

// Linear search from the start of the directory. An entry matches by its long or its short name,
// so a file whose short name is MYLONG~1.TEX can be opened by either. found_len is set by dir_read
// for the matching entry even when the short name was the one that matched.
FRESULT dir_find(lookup_t *lk) {
    FRESULT res = dir_sdi(&lk->dp, 0);
    if (res != FR_OK) {
        return res;
    }
    uint16_t sfn[13];
    for (;;) {
        res = dir_read(&lk->dp, lk->dp.obj.fs->lfnbuf, &lk->found_len, &lk->lfn_ofs, false);
        if (res != FR_OK) {
            return res;
        }
        uint8_t *ent;
        res = dir_entry(&lk->dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (lk->found_len && seg_equal(&lk->seg, lk->dp.obj.fs->lfnbuf, lk->found_len)) {
            return FR_OK;
        }
        // The lower-case flags are ignored because seg_equal folds case anyway.
        const unsigned sl = sfn_to_u16(ent, sfn, false);
        if (seg_equal(&lk->seg, sfn, sl)) {
            return FR_OK;
        }
        res = dir_next(&lk->dp, false);
        if (res != FR_OK) {
            return res;
        }
    }
}

// The parent of directory dir, read from its ".." entry.
FRESULT parent_of(FATFS *fs, uint32_t dir, uint32_t *parent) {
    const uint32_t root = root_clust(fs);
    if (dir == root) {
        *parent = root;
        return FR_OK;
    }
    FF_DIR d;
    d.obj.fs = fs;
    d.obj.sclust = dir;
    // Offset 32 is the second entry, where ".." stands in every directory but the root. The name
    // and the directory bit are checked next, so a damaged directory gives FR_INT_ERR and not an
    // arbitrary parent.
    FRESULT res = dir_sdi(&d, 32);
    if (res != FR_OK) {
        return res;
    }
    uint8_t *ent;
    res = dir_entry(&d, &ent);
    if (res != FR_OK) {
        return res;
    }
    if (ent[0] != '.' || ent[1] != '.' || !(ent[DIR_Attr] & AM_DIR)) {
        return FR_INT_ERR;
    }
    const uint32_t c = entry_cluster(fs, ent);
    // A ".." entry stores 0 when the parent is the root, on FAT32 as well, so 0 has to be turned
    // into the root's own start cluster before it is used or compared.
    if (c == 0) {
        *parent = root;
        return FR_OK;
    }
    if (!valid_clust(fs, c)) {
        return FR_INT_ERR;
    }
    *parent = c;
    return FR_OK;
}

// Resolves path. FR_OK: found (or lk->self); FR_NO_FILE: the last component
// is absent (lk->dp names the directory it would go in); FR_NO_PATH: a
// directory on the way is absent.
FRESULT follow_path(FATFS *fs, const char *path, lookup_t *lk) {
    uint32_t dir;
    if (is_sep(*path)) {
        dir = root_clust(fs);
        while (is_sep(*path)) {
            path++;
        }
    } else {
        // cdir is 0 when the current directory is the root. A path without a leading separator
        // starts there, and an empty path therefore names the current directory itself.
        dir = fs->cdir ? fs->cdir : root_clust(fs);
    }
    lk->dp.obj.fs = fs;
    lk->self = false;
    lk->found_len = 0;
    while (*path) {
        FRESULT res = parse_segment(&path, &lk->seg);
        if (res != FR_OK) {
            return res;
        }
        const bool last = *path == 0;
        // "." stays and ".." moves to the parent without touching lk->dp. When such a component is
        // the last one, the loop ends and the result is reported as lk->self. At the root, ".."
        // stays at the root.
        if (lk->seg.kind != NAME_PLAIN) {
            if (lk->seg.kind == NAME_DOTDOT) {
                res = parent_of(fs, dir, &dir);
                if (res != FR_OK) {
                    return res;
                }
            }
            continue;
        }
        // Stays set on every return from here, so after FR_NO_FILE dir_register and f_mkdir know
        // which directory should receive the new name.
        lk->dp.obj.sclust = dir;
        res = dir_find(lk);
        if (res == FR_NO_FILE) {
            return last ? FR_NO_FILE : FR_NO_PATH;
        }
        if (res != FR_OK || last) {
            return res;
        }
        uint8_t *ent;
        res = dir_entry(&lk->dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (!(ent[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        dir = entry_cluster(fs, ent);
        if (!valid_clust(fs, dir)) {
            return FR_INT_ERR;
        }
    }
    // Reached when no ordinary name was last in the path: "/", ".", "dir/.." or an empty string.
    // There is no entry to change or describe, so lk->dp must not be used as one.
    lk->self = true;
    lk->clust = dir;
    return FR_OK;
}

// --- Creating entries -----------------------------------------------------------

bool sfn_char_ok(uint16_t c) {
    // Lower case is accepted because plan_sfn can record it in the case flags. Dot and space are
    // refused, since the dot is handled as the separator and a space would read as padding.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c < 0x80 && c > 0x20 && strchr("!#$%&'()-@^_`{}~", c));
}

// One character of a basis name: upper case in the OEM set, or '_' (lossy).
uint8_t basis_char(uint16_t c, bool *lossy) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') {
            return static_cast<uint8_t>(c - 0x20);
        }
        if (sfn_char_ok(c)) {
            return static_cast<uint8_t>(c);
        }
        *lossy = true;
        return '_';
    }
    const uint8_t b = fat_unicode::oem_from_unicode(fat_unicode::upcase(c));
    if (b == 0) {
        *lossy = true;
        return '_';
    }
    return b;
}

struct sfn_plan_t {
    uint8_t name[11];
    uint8_t ntres;
    bool need_lfn;
    bool need_tail;
    unsigned body_len;  // characters of the basis body before padding
};

void plan_sfn(const uint16_t *u, unsigned n, sfn_plan_t *sp) {
    // The short name is built in one of two ways. "readme.txt" has one case per part, so it
    // becomes README TXT with both lower-case flags and no long name. "Readme.txt" mixes case, so
    // it gets a long name, but its basis README TXT lost nothing and needs no tail unless it is
    // taken.
    memset(sp->name, ' ', 11);
    sp->ntres = 0;
    // A plain 8.3 name with one case per part needs no long name.
    int dot = -1;
    bool fits = true;
    for (unsigned i = 0; i < n; i++) {
        // More than one dot cannot be expressed in 8.3 form. With a single dot, its position
        // splits the name into body and extension below.
        if (u[i] == '.') {
            if (dot >= 0) {
                fits = false;
            }
            dot = static_cast<int>(i);
        } else if (!sfn_char_ok(u[i])) {
            fits = false;
        }
    }
    const unsigned blen = dot < 0 ? n : static_cast<unsigned>(dot);
    const unsigned elen = dot < 0 ? 0 : n - dot - 1;
    if (blen == 0 || blen > 8 || elen > 3) {
        fits = false;
    }
    if (fits) {
        bool bu = false, bl = false, eu = false, el = false;
        for (unsigned i = 0; i < blen; i++) {
            bu |= u[i] >= 'A' && u[i] <= 'Z';
            bl |= u[i] >= 'a' && u[i] <= 'z';
        }
        for (unsigned i = 0; i < elen; i++) {
            const uint16_t c = u[blen + 1 + i];
            eu |= c >= 'A' && c <= 'Z';
            el |= c >= 'a' && c <= 'z';
        }
        // One flag covers a whole part, so a part with both cases cannot be restored from it and
        // needs a long name. Digits and signs count for neither case.
        if (!(bu && bl) && !(eu && el)) {
            bool lossy = false;
            for (unsigned i = 0; i < blen; i++) {
                sp->name[i] = basis_char(u[i], &lossy);
            }
            for (unsigned i = 0; i < elen; i++) {
                sp->name[8 + i] = basis_char(u[blen + 1 + i], &lossy);
            }
            sp->ntres = (bl ? NT_BODY_LOWER : 0) | (el ? NT_EXT_LOWER : 0);
            sp->need_lfn = false;
            sp->need_tail = false;
            sp->body_len = blen;
            return;
        }
    }
    // A basis name for the long name: leading dots and spaces dropped,
    // embedded spaces and dots dropped, the part after the last dot as
    // extension.
    sp->need_lfn = true;
    bool lossy = false, cut = false;
    unsigned s = 0;
    while (s < n && (u[s] == '.' || u[s] == ' ')) {
        s++;
    }
    if (s > 0) {
        lossy = true;
    }
    int last_dot = -1;
    for (unsigned i = s; i < n; i++) {
        if (u[i] == '.') {
            last_dot = static_cast<int>(i);
        }
    }
    // The body ends at the last dot and the extension starts after it. "My long file.text" gives
    // the body MYLONGFI, cut at eight, and the extension TEX, cut at three; with a tail it is
    // stored as MYLONG~1.TEX.
    const unsigned bend = last_dot < 0 ? n : static_cast<unsigned>(last_dot);
    unsigned b = 0;
    for (unsigned i = s; i < bend; i++) {
        if (u[i] == ' ' || u[i] == '.') {
            lossy = true;
            continue;
        }
        if (u[i] >= 0xD800 && u[i] <= 0xDFFF) {  // one '_' per surrogate pair
            if (u[i] >= 0xDC00) {
                continue;
            }
            lossy = true;
        }
        if (b == 8) {
            cut = true;
            break;
        }
        sp->name[b++] = basis_char(u[i], &lossy);
    }
    if (b == 0) {
        sp->name[b++] = '_';
        lossy = true;
    }
    if (last_dot >= 0) {
        unsigned e = 0;
        for (unsigned i = last_dot + 1; i < n; i++) {
            if (u[i] == ' ') {
                lossy = true;
                continue;
            }
            if (u[i] >= 0xDC00 && u[i] <= 0xDFFF) {
                continue;
            }
            if (e == 3) {
                cut = true;
                break;
            }
            sp->name[8 + e++] = basis_char(u[i], &lossy);
        }
    }
    sp->body_len = b;
    // Dropped, replaced or cut characters mean different long names can share one basis, so a
    // number is required even when the basis is free. A change of case alone does not count as a
    // loss.
    sp->need_tail = lossy || cut;
}

unsigned tail_digits(uint32_t n) {
    unsigned d = 1;
    while (n >= 10) {
        n /= 10;
        d++;
    }
    return d;
}

// The basis name with numeric tail "~n".
void sfn_with_tail(const sfn_plan_t *sp, uint32_t n, uint8_t *out) {
    // The body is shortened so that the tilde and the digits fit in 8 characters. MYLONGFI with n
    // = 12 has two digits, keeps five characters and becomes MYLON~12. A short body keeps its full
    // length: AB with n = 1 gives AB~1. n must have at most six digits so that one body character
    // remains.
    memcpy(out, sp->name, 11);
    const unsigned d = tail_digits(n);
    unsigned keep = sp->body_len;
    if (keep > 8 - (d + 1)) {
        keep = 8 - (d + 1);
    }
    memset(out + keep, ' ', 8 - keep);
    out[keep] = '~';
    for (unsigned i = 0; i < d; i++) {
        out[keep + d - i] = static_cast<uint8_t>('0' + n % 10);
        n /= 10;
    }
}

// Picks the final short name: the basis if allowed and free, else the
// lowest free numeric tail, scanning the directory once per window of 256
// candidate numbers.
FRESULT choose_sfn(FF_DIR *dp, sfn_plan_t *sp) {
    // Such a name is already final. It was looked up before registration, so apart from the change
    // of case in f_rename no other entry answers to it.
    if (!sp->need_lfn) {
        return FR_OK;
    }
    constexpr uint32_t WINDOW = 256;
    // One bit per candidate number in the current window, 32 bytes on the stack. Each pass reads
    // the whole directory once, and further passes are needed only when all 256 numbers are taken.
    uint8_t used[WINDOW / 8];
    for (uint32_t base = 1; base < 1000000; base += WINDOW) {
        memset(used, 0, sizeof used);
        bool basis_taken = false;
        FRESULT res = dir_sdi(dp, 0);
        while (res == FR_OK) {
            uint8_t *ent;
            res = dir_entry(dp, &ent);
            if (res != FR_OK) {
                return res;
            }
            if (ent[0] == 0) {
                break;
            }
            if (ent[0] != DELETED && (ent[DIR_Attr] & AM_MASK) != AM_LFN) {
                if (memcmp(ent, sp->name, 11) == 0) {
                    basis_taken = true;
                }
                // A name of the form BODY~N.EXT: mark N when it is ours.
                uint32_t num = 0;
                int tilde = -1;
                // Searched from the right so the last tilde counts, because the body may contain
                // others. Position 0 is left out since at least one body character comes before a
                // tail.
                for (int i = 7; i >= 1; i--) {
                    if (ent[i] == '~') {
                        tilde = i;
                        break;
                    }
                }
                if (tilde > 0) {
                    bool digits = true;
                    unsigned i = tilde + 1;
                    for (; i < 8 && ent[i] != ' '; i++) {
                        if (ent[i] < '0' || ent[i] > '9') {
                            digits = false;
                            break;
                        }
                        num = num * 10 + (ent[i] - '0');
                    }
                    if (digits && i > static_cast<unsigned>(tilde) + 1 && num >= base && num < base + WINDOW) {
                        uint8_t cand[11];
                        // The candidate is rebuilt from our own basis and compared in full, so a
                        // tail on another body or extension does not use up a number. In the
                        // window that starts at 257, the number 300 has index 43 and sets bit 3 of
                        // byte 5.
                        sfn_with_tail(sp, num, cand);
                        if (memcmp(cand, ent, 11) == 0) {
                            used[(num - base) / 8] |= 1 << ((num - base) % 8);
                        }
                    }
                }
            }
            res = dir_next(dp, false);
        }
        if (res != FR_OK && res != FR_NO_FILE) {
            return res;
        }
        // A lossless basis is used as it is when free. The whole directory has been scanned by
        // this point, so an entry near the end is not missed.
        if (!sp->need_tail && !basis_taken) {
            return FR_OK;
        }
        for (uint32_t i = 0; i < WINDOW; i++) {
            if (!(used[i / 8] & (1 << (i % 8))) && base + i < 1000000) {
                sfn_with_tail(sp, base + i, sp->name);
                sp->need_tail = false;
                return FR_OK;
            }
        }
    }
    return FR_DENIED;
}

// Finds n consecutive free entries (extending the directory when needed);
// leaves dp at the first of them.
FRESULT dir_alloc(FF_DIR *dp, unsigned n) {
    // Counts free entries in a row and starts again at each used one. The run may cross sectors
    // and clusters, because its start is kept as a directory offset. A directory that is full
    // grows through dir_next by a zeroed cluster, whose entries extend the run.
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    unsigned run = 0;
    uint32_t first = 0;
    for (;;) {
        uint8_t *ent;
        res = dir_entry(dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (ent[0] == 0 || ent[0] == DELETED) {
            if (run++ == 0) {
                first = dp->dptr;
            }
            if (run == n) {
                // dp has moved to the last entry of the run, so it is walked back to the first by
                // offset.
                return dir_sdi(dp, first);
            }
        } else {
            run = 0;
        }
        res = dir_next(dp, true);
        if (res != FR_OK) {
            return res;
        }
    }
}

// Writes the entries for name lk->seg in directory lk->dp.obj.sclust: long
// name pieces if needed and a short entry, left zeroed but for its name and
// case flags, at lk->dp (in the window, marked dirty).
FRESULT dir_register(lookup_t *lk) {
    FF_DIR *dp = &lk->dp;
    FATFS *fs = dp->obj.fs;
    sfn_plan_t sp;
    uint16_t *name = fs->lfnbuf;
    // The name is decoded only now because the preceding lookup used the same buffer for the names
    // it read. From here until the pieces are written nothing may call dir_read, which would
    // overwrite it.
    seg_decode(&lk->seg, name);
    const unsigned len = lk->seg.units;
    plan_sfn(name, len, &sp);
    FRESULT res = choose_sfn(dp, &sp);
    if (res != FR_OK) {
        return res;
    }
    // Done before sfn_sum, because the checksum covers the bytes as stored and dir_read computes
    // it from those.
    if (sp.name[0] == DELETED) {
        sp.name[0] = 0x05;
    }
    // Rounded up to whole pieces: 20 units need 2, and 13 units need 1 with no room for a
    // terminator. One more entry is added below for the short name.
    const unsigned nlfn = sp.need_lfn ? (len + 12) / 13 : 0;
    res = dir_alloc(dp, nlfn + 1);
    if (res != FR_OK) {
        return res;
    }
    lk->lfn_ofs = dp->dptr;
    const uint8_t sum = sfn_sum(sp.name);
    // Pieces are written in descending order so that piece 1 stands directly before the short
    // entry, the order dir_read expects. Without a long name nlfn is 0 and the loop is skipped.
    for (unsigned ord = nlfn; ord >= 1; ord--) {
        uint8_t *ent;
        res = dir_entry(dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        memset(ent, 0, 32);
        ent[0] = static_cast<uint8_t>(ord | (ord == nlfn ? LAST_LONG : 0));
        ent[DIR_Attr] = AM_LFN;
        ent[LDIR_Chksum] = sum;
        for (unsigned i = 0; i < 13; i++) {
            const unsigned idx = (ord - 1) * 13 + i;
            // The name is followed by one zero unit and then by 0xFFFF. For 20 units, piece 2
            // holds units 13 to 19, a zero at 20 and five fillers.
            const uint16_t c = idx < len ? name[idx] : (idx == len ? 0 : 0xFFFF);
            st16(ent + lfn_char_ofs[i], c);
        }
        fs->wflag = 1;
        res = dir_next(dp, false);
        if (res != FR_OK) {
            // dir_alloc has already found these entries, so reaching the end here means the chain
            // changed or is damaged.
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
    }
    uint8_t *ent;
    res = dir_entry(dp, &ent);
    if (res != FR_OK) {
        return res;
    }
    memset(ent, 0, 32);
    memcpy(ent, sp.name, 11);
    ent[DIR_NTres] = sp.ntres;
    fs->wflag = 1;
    return FR_OK;
}

// Marks the entries from offset first to the short entry at last deleted.
FRESULT dir_remove(FATFS *fs, uint32_t sclust, uint32_t first, uint32_t last) {
    FF_DIR d;
    d.obj.fs = fs;
    d.obj.sclust = sclust;
    // first and last are both included. For a file without a long name they are equal and one
    // entry is marked. The other bytes of an entry stay as they were, as the first byte alone
    // makes it free.
    FRESULT res = dir_sdi(&d, first);
    while (res == FR_OK) {
        uint8_t *ent;
        res = dir_entry(&d, &ent);
        if (res != FR_OK) {
            break;
        }
        ent[0] = DELETED;
        fs->wflag = 1;
        if (d.dptr >= last) {
            return FR_OK;
        }
        res = dir_next(&d, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

void fill_info(FATFS *fs, const uint8_t *ent, const uint16_t *lfn, unsigned lfn_len, FILINFO *fno) {
    (void)fs;
    fno->fattrib = ent[DIR_Attr] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld32(ent + DIR_FileSize);
    fno->fdate = ld16(ent + DIR_WrtDate);
    fno->ftime = ld16(ent + DIR_WrtTime);
    uint16_t sfn[13];
    // The short name is converted with its case flags, so a file created as "readme.txt" without a
    // long name is listed in lower case.
    const unsigned sl = sfn_to_u16(ent, sfn, true);
    fat_unicode::utf16_to_utf8(sfn, sl, fno->altname, sizeof fno->altname);
    // fname falls back to the short name when there is no long one or its conversion fails, so it
    // holds a usable name in either case.
    if (lfn_len == 0 || !fat_unicode::utf16_to_utf8(lfn, lfn_len, fno->fname, sizeof fno->fname)) {
        memcpy(fno->fname, fno->altname, strlen(fno->altname) + 1);
    }
}

// --- Files ----------------------------------------------------------------------

FRESULT file_flush(FIL *fp) {
    // The flag is cleared only after the write succeeds, so a failed flush keeps the data in the
    // buffer and can be tried again.
    if (fp->flag & FL_DIRTY) {
        if (disk_write(fp->obj.fs->drv, fp->buf, fp->sect, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        fp->flag &= ~FL_DIRTY;
    }
    return FR_OK;
}

// Makes buf hold the given sector, writing back the previous one first. With read false the sector
// is known to hold no file data, so zeros replace the disk read; if the sector is already
// buffered, its contents are kept in both cases.
FRESULT file_load(FIL *fp, LBA_t sect, bool read) {
    if (fp->sect == sect) {
        return FR_OK;
    }
    FRESULT res = file_flush(fp);
    if (res != FR_OK) {
        return res;
    }
    if (read) {
        if (disk_read(fp->obj.fs->drv, fp->buf, sect, 1) != RES_OK) {
            // A failed read may have overwritten part of the buffer, so it must no longer count as
            // a copy of the old sector.
            fp->sect = 0;
            return FR_DISK_ERR;
        }
    } else {
        memset(fp->buf, 0, FAT_SECTOR_SIZE);
    }
    fp->sect = sect;
    return FR_OK;
}

// Looks a position up in the link map without reading the FAT. The table holds pairs of run length
// and first cluster after its size word. With {6, 3, 5, 1, 20, 0}, cluster index 3 skips the run
// of 3 and gives cluster 20.
FRESULT map_cluster(const FIL *fp, FSIZE_t pos, uint32_t *clst) {
    const uint32_t csz = fp->obj.fs->csize * FAT_SECTOR_SIZE;
    uint32_t idx = pos / csz;
    const uint32_t *t = fp->cltbl + 1;
    const uint32_t *end = fp->cltbl + fp->cltbl[0];
    while (t + 1 < end && t[0] != 0) {
        if (idx < t[0]) {
            *clst = t[1] + idx;
            return FR_OK;
        }
        idx -= t[0];
        t += 2;
    }
    return FR_INT_ERR;
}

// The cluster for the byte at fptr when fptr starts a cluster.
FRESULT step_cluster(FIL *fp, uint32_t *clst) {
    // fp->clust still belongs to the byte before fptr, so its successor is the cluster needed. The
    // result can be 0 for a file without clusters or a chain that ends early; f_read rejects that
    // through valid_clust.
    FATFS *fs = fp->obj.fs;
    FRESULT res = FR_OK;
    if (fp->fptr == 0) {
        *clst = fp->obj.sclust;
    } else if (fp->cltbl) {
        res = map_cluster(fp, fp->fptr, clst);
    } else {
        res = next_cluster(fs, fp->clust, clst);
    }
    return res;
}

// Moves the position within the existing chain and leaves the buffer alone, so unsaved data stays
// there until another sector is loaded. On an error fptr and clust keep their old values.
FRESULT seek_to(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
        return FR_OK;
    }
    const uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    // Uses the byte before ofs, as fp->clust is defined by it. With 4096-byte clusters, ofs 4096
    // gives index 0: the file stays on its first cluster, and the next read or write steps on.
    // Seeking to the end of a file therefore works when no further cluster exists.
    const uint32_t idx = (ofs - 1) / csz;
    uint32_t c;
    if (fp->cltbl) {
        FRESULT res = map_cluster(fp, ofs - 1, &c);
        if (res != FR_OK) {
            return res;
        }
    } else {
        uint32_t steps;
        // The chain has links in one direction only. A target in the same or a later cluster
        // continues from the current one, while an earlier one has to be walked from the start of
        // the file.
        if (fp->fptr > 0 && (fp->fptr - 1) / csz <= idx) {
            c = fp->clust;
            steps = idx - (fp->fptr - 1) / csz;
        } else {
            c = fp->obj.sclust;
            steps = idx;
        }
        if (!valid_clust(fs, c)) {
            return FR_INT_ERR;
        }
        while (steps--) {
            FRESULT res = next_cluster(fs, c, &c);
            if (res != FR_OK) {
                return res;
            }
            if (c == 0) {
                return FR_INT_ERR;
            }
        }
    }
    fp->fptr = ofs;
    fp->clust = c;
    return FR_OK;
}

// Writes btw bytes from buff, or zeros when buff is null.
FRESULT write_bytes(FIL *fp, const uint8_t *src, unsigned btw, unsigned *bw) {
    FATFS *fs = fp->obj.fs;
    const uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    *bw = 0;
    if (static_cast<FSIZE_t>(fp->fptr + btw) < fp->fptr) {
        // File sizes are 32 bits, so a write that would pass the limit is shortened. At position
        // 0xFFFFFF00 a request for 0x200 bytes is cut to 0xFF, and the caller sees it in *bw.
        btw = 0xFFFFFFFF - fp->fptr;
    }
    // The write may add clusters that the link map does not know, so the map is dropped and later
    // accesses follow the FAT.
    fp->cltbl = nullptr;
    if (fp->fptr > 0 && btw > 0) {
        // The cluster under the position must still be allocated: a file
        // removed while open would otherwise write into freed clusters.
        uint32_t v;
        FRESULT res = get_fat(fs, fp->clust, &v);
        if (res == FR_OK && v == 0) {
            res = FR_INT_ERR;
        }
        if (res != FR_OK) {
            // The error is kept in fp->err, and the public file calls return it from then on.
            // After a failed write the position, the chain and the buffer may no longer agree, so
            // the file takes no more data.
            return fp->err = res, res;
        }
    }
    while (btw > 0) {
        FRESULT res;
        if (fp->fptr % csz == 0) {
            uint32_t c;
            if (fp->fptr == 0) {
                c = fp->obj.sclust;
                if (c == 0) {
                    res = create_chain(fs, 0, &c);
                    if (res == FR_DENIED) {
                        // A full volume is not an error: the loop stops, FR_OK is returned, and
                        // *bw tells how much was written.
                        break;
                    }
                    if (res != FR_OK) {
                        return fp->err = res, res;
                    }
                    fp->obj.sclust = c;
                    fp->flag |= FL_MODIFIED;
                }
            } else {
                // An existing cluster is used first, since the position may lie inside the file.
                // The chain grows only when there is no successor.
                res = next_cluster(fs, fp->clust, &c);
                if (res != FR_OK) {
                    return fp->err = res, res;
                }
                if (c == 0) {
                    res = create_chain(fs, fp->clust, &c);
                    if (res == FR_DENIED) {
                        break;
                    }
                    if (res != FR_OK) {
                        return fp->err = res, res;
                    }
                }
            }
            if (!valid_clust(fs, c)) {
                return fp->err = FR_INT_ERR, FR_INT_ERR;
            }
            fp->clust = c;
        }
        const unsigned csect = (fp->fptr / FAT_SECTOR_SIZE) % fs->csize;
        const LBA_t sect = clst2sect(fs, fp->clust) + csect;
        const unsigned inner = fp->fptr % FAT_SECTOR_SIZE;
        unsigned n;
        // Whole sectors go directly from the caller's memory to the disk, up to the end of the
        // cluster, because the next cluster may lie elsewhere. Zero filling has no source buffer
        // and takes the other branch, one sector at a time.
        if (inner == 0 && btw >= FAT_SECTOR_SIZE && src) {
            unsigned cc = btw / FAT_SECTOR_SIZE;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            if (disk_write(fs->drv, src, sect, cc) != RES_OK) {
                return fp->err = FR_DISK_ERR, FR_DISK_ERR;
            }
            // The buffered sector was just overwritten on disk. Its copy is refreshed and no
            // longer dirty; a later flush would otherwise put the old contents back over the new
            // data.
            if (fp->sect >= sect && fp->sect < sect + cc) {
                memcpy(fp->buf, src + (fp->sect - sect) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
                fp->flag &= ~FL_DIRTY;
            }
            n = cc * FAT_SECTOR_SIZE;
        } else {
            // The old contents are needed when the sector holds file data, either ahead of the
            // position or before it in the same sector. At the start of a sector at the end of the
            // file there is nothing to keep, so the read is saved.
            res = file_load(fp, sect, fp->fptr < fp->obj.objsize || inner != 0);
            if (res != FR_OK) {
                return fp->err = res, res;
            }
            n = FAT_SECTOR_SIZE - inner;
            if (n > btw) {
                n = btw;
            }
            if (src) {
                memcpy(fp->buf + inner, src, n);
            } else {
                memset(fp->buf + inner, 0, n);
            }
            fp->flag |= FL_DIRTY;
        }
        fp->fptr += n;
        if (src) {
            src += n;
        }
        btw -= n;
        *bw += n;
        fp->flag |= FL_MODIFIED;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
    }
    return FR_OK;
}

// Fills the caller's table with the runs of the chain. tbl[0] is its capacity in words on entry
// and the size needed on return. The chain 5, 6, 7, 20 gives {6, 3, 5, 1, 20, 0}: the size, two
// pairs and a closing zero.
FRESULT build_link_map(FIL *fp) {
    FATFS *fs = fp->obj.fs;
    uint32_t *tbl = fp->cltbl;
    const uint32_t have = tbl[0];
    uint32_t need = 1, pos = 1;
    uint32_t c = fp->obj.sclust;
    uint32_t steps = 0;
    if (c != 0) {
        if (!valid_clust(fs, c)) {
            return FR_INT_ERR;
        }
        for (;;) {
            const uint32_t start = c;
            uint32_t len = 1, nx;
            for (;;) {
                FRESULT res = next_cluster(fs, c, &nx);
                if (res != FR_OK) {
                    return res;
                }
                // Each cluster can occur once in a sound chain, so more steps than FAT entries
                // proves a loop.
                if (++steps > fs->n_fatent) {
                    return FR_INT_ERR;
                }
                if (nx != c + 1) {
                    break;
                }
                len++;
                c = nx;
            }
            need += 2;
            // Counting goes on after the table is full, so the caller learns the exact size to
            // provide for the next attempt.
            if (need <= have) {
                tbl[pos++] = len;
                tbl[pos++] = start;
            }
            if (nx == 0) {
                break;
            }
            c = nx;
        }
    }
    need += 1;
    tbl[0] = need;
    if (need > have) {
        // A partial map must not be used, so the file goes back to following the FAT.
        fp->cltbl = nullptr;
        return FR_NOT_ENOUGH_CORE;
    }
    tbl[pos] = 0;
    return FR_OK;
}

}  // namespace

// --- Public operations ------------------------------------------------------------

FRESULT f_mount(FATFS *fs) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    return mount_volume(fs);
}

FRESULT f_unmount(FATFS *fs) {
    if (!fs) {
        return FR_INVALID_DRIVE;
    }
    fs->fs_type = 0;
    // Changing id makes handles that are still open fail in validate, even after the volume is
    // mounted again.
    fs->id++;
    fs->winsect = NO_SECTOR;
    fs->wflag = 0;
    return FR_OK;
}

// Resolves the path, creates or empties the entry if asked, then fills fp from the entry on disk.
// Afterwards the file works without its path: f_sync finds the entry again through dir_sect,
// dir_ofs and dir_name.
FRESULT f_open(FATFS *fs, FIL *fp, const char *path, uint8_t mode) {
    if (!fp) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first so that a failed open leaves a handle that validate refuses. It is set again
    // near the end, once the other fields are filled in.
    fp->obj.fs = nullptr;
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!path) {
        return FR_INVALID_NAME;
    }
    mode &= FA_READ | FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_APPEND;
    const uint8_t creating = mode & (FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS);
    if (mode & (FA_WRITE | creating)) {
        res = check_writable(fs);
        if (res != FR_OK) {
            return res;
        }
    }
    lookup_t lk;
    res = follow_path(fs, path, &lk);
    if (res == FR_OK && lk.self) {
        res = FR_INVALID_NAME;
    }
    bool fresh = false;
    uint8_t *ent;
    if (creating) {
        if (res == FR_NO_FILE) {
            res = dir_register(&lk);
            if (res == FR_OK) {
                res = dir_entry(&lk.dp, &ent);
            }
            if (res == FR_OK) {
                ent[DIR_Attr] = AM_ARC;
                stamp(ent, true);
                fs->wflag = 1;
                // The new entry is written at once, so the file exists with size 0 even if it is
                // never closed properly.
                res = sync_window(fs);
                fresh = true;
            }
        } else if (res == FR_OK) {
            res = dir_entry(&lk.dp, &ent);
            if (res == FR_OK) {
                // A read-only file or a directory is refused in each of the creating modes,
                // including the one that only opens what is there. This comes before the test for
                // an existing name, so such an entry gives FR_DENIED and not FR_EXIST.
                if (ent[DIR_Attr] & (AM_RDO | AM_DIR)) {
                    res = FR_DENIED;
                } else if (mode & FA_CREATE_NEW) {
                    res = FR_EXIST;
                }
            }
            if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) {
                // The entry forgets its data before the chain is freed, so a
                // cut in between only leaks clusters.
                const uint32_t cl = entry_cluster(fs, ent);
                set_entry_cluster(ent, 0);
                st32(ent + DIR_FileSize, 0);
                ent[DIR_Attr] |= AM_ARC;
                stamp(ent, false);
                fs->wflag = 1;
                res = sync_window(fs);
                if (res == FR_OK && cl != 0) {
                    res = valid_clust(fs, cl) ? remove_chain(fs, cl, 0) : FR_INT_ERR;
                }
                fresh = true;
            }
        }
    } else if (res == FR_OK) {
        res = dir_entry(&lk.dp, &ent);
        if (res == FR_OK) {
            if (ent[DIR_Attr] & AM_DIR) {
                // A directory cannot be opened as a file and is reported as if no file of that
                // name existed.
                res = FR_NO_FILE;
            } else if ((mode & FA_WRITE) && (ent[DIR_Attr] & AM_RDO)) {
                res = FR_DENIED;
            }
        }
    }
    if (res != FR_OK) {
        return res;
    }
    // Freeing a chain moves the window to FAT sectors, so the entry is fetched again before its
    // fields are read.
    res = dir_entry(&lk.dp, &ent);
    if (res != FR_OK) {
        return res;
    }
    fp->obj.attr = ent[DIR_Attr] & AM_MASK;
    fp->obj.sclust = entry_cluster(fs, ent);
    fp->obj.objsize = ld32(ent + DIR_FileSize);
    fp->obj.stat = fp->obj.sclust ? ST_CHAIN_RECORDED : 0;
    fp->dir_sect = lk.dp.sect;
    fp->dir_ofs = static_cast<uint16_t>(lk.dp.dptr % FAT_SECTOR_SIZE);
    memcpy(fp->dir_name, ent, 11);
    // A created or emptied file starts as modified, so closing it rewrites the entry even if
    // nothing was written to it.
    fp->flag = (mode & (FA_READ | FA_WRITE)) | (fresh ? FL_MODIFIED : 0);
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->sect = 0;
    fp->cltbl = nullptr;
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    // Appending sets the position once, at open; later seeks can move it. An empty file is at its
    // end already and has no chain to walk.
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->obj.objsize > 0) {
        res = seek_to(fp, fp->obj.objsize);
        if (res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_read(FIL *fp, void *buff, unsigned btr, unsigned *br) {
    unsigned dummy;
    if (!br) {
        br = &dummy;
    }
    *br = 0;
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return static_cast<FRESULT>(fp->err);
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    FATFS *fs = fp->obj.fs;
    const uint32_t csz = fs->csize * FAT_SECTOR_SIZE;
    const FSIZE_t remain = fp->fptr < fp->obj.objsize ? fp->obj.objsize - fp->fptr : 0;
    // Reading stops at the end of the file, so a short *br with FR_OK is how the end is reported.
    if (btr > remain) {
        btr = remain;
    }
    uint8_t *dst = static_cast<uint8_t *>(buff);
    while (btr > 0) {
        if (fp->fptr % csz == 0) {
            uint32_t c;
            res = step_cluster(fp, &c);
            if (res == FR_OK && !valid_clust(fs, c)) {
                res = FR_INT_ERR;
            }
            if (res != FR_OK) {
                return fp->err = res, res;
            }
            fp->clust = c;
        }
        const unsigned csect = (fp->fptr / FAT_SECTOR_SIZE) % fs->csize;
        const LBA_t sect = clst2sect(fs, fp->clust) + csect;
        const unsigned inner = fp->fptr % FAT_SECTOR_SIZE;
        unsigned n;
        // Whole sectors are read directly into the caller's memory, within one cluster. With 4
        // sectors of 512 bytes per cluster, position 1024 and 3000 bytes wanted, five sectors are
        // asked for but two remain in the cluster; the loop then steps to the next one.
        if (inner == 0 && btr >= FAT_SECTOR_SIZE) {
            unsigned cc = btr / FAT_SECTOR_SIZE;
            if (cc > fs->csize - csect) {
                cc = fs->csize - csect;
            }
            if (disk_read(fs->drv, dst, sect, cc) != RES_OK) {
                return fp->err = FR_DISK_ERR, FR_DISK_ERR;
            }
            // Data not yet written back is newer than the disk's.
            if ((fp->flag & FL_DIRTY) && fp->sect >= sect && fp->sect < sect + cc) {
                memcpy(dst + (fp->sect - sect) * FAT_SECTOR_SIZE, fp->buf, FAT_SECTOR_SIZE);
            }
            n = cc * FAT_SECTOR_SIZE;
        } else {
            // Partial sectors pass through the file's buffer, so a series of small reads in one
            // sector costs a single disk read.
            res = file_load(fp, sect, true);
            if (res != FR_OK) {
                return fp->err = res, res;
            }
            n = FAT_SECTOR_SIZE - inner;
            if (n > btr) {
                n = btr;
            }
            memcpy(dst, fp->buf + inner, n);
        }
        dst += n;
        fp->fptr += n;
        btr -= n;
        *br += n;
    }
    return FR_OK;
}

FRESULT f_write(FIL *fp, const void *buff, unsigned btw, unsigned *bw) {
    unsigned dummy;
    if (!bw) {
        bw = &dummy;
    }
    *bw = 0;
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return static_cast<FRESULT>(fp->err);
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (!buff && btw) {
        // write_bytes takes a null source as a request for zeros, which is meant for f_lseek, so a
        // null pointer from the caller is stopped here unless the length is 0.
        return FR_INVALID_PARAMETER;
    }
    return write_bytes(fp, static_cast<const uint8_t *>(buff), btw, bw);
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return static_cast<FRESULT>(fp->err);
    }
    // CREATE_LINKMAP is a reserved offset and not a position. The caller first points fp->cltbl at
    // a table whose first word is its size; afterwards seeks and reads use the map until a write
    // or a truncation drops it.
    if (ofs == CREATE_LINKMAP) {
        if (!fp->cltbl) {
            return FR_INVALID_PARAMETER;
        }
        return build_link_map(fp);
    }
    if (ofs > fp->obj.objsize) {
        if (!(fp->flag & FA_WRITE)) {
            ofs = fp->obj.objsize;
        } else {
            // A writable file grows to the new position, with the gap filled with zeros so that
            // old disk contents never show. If the volume fills up, FR_OK is still returned and
            // fptr is left where the space ended, so callers have to compare it. A read-only file
            // stops at its end instead.
            res = seek_to(fp, fp->obj.objsize);
            if (res != FR_OK) {
                return fp->err = res, res;
            }
            unsigned bw;
            return write_bytes(fp, nullptr, ofs - fp->obj.objsize, &bw);
        }
    }
    res = seek_to(fp, ofs);
    if (res != FR_OK) {
        fp->err = res;
    }
    return res;
}

FRESULT f_truncate(FIL *fp) {
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return static_cast<FRESULT>(fp->err);
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    FATFS *fs = fp->obj.fs;
    fp->cltbl = nullptr;
    // The buffered sector may be about to be freed: write it while it is
    // still ours, then forget it.
    res = file_flush(fp);
    if (res != FR_OK) {
        return fp->err = res, res;
    }
    // Zero means no sector is buffered. If the cluster is freed and later given to another file, a
    // stale copy here would be taken for current data.
    fp->sect = 0;
    if (fp->fptr == 0) {
        if (fp->obj.sclust) {
            res = remove_chain(fs, fp->obj.sclust, 0);
        }
        fp->obj.sclust = 0;
    } else {
        uint32_t nx;
        // The cluster holding the last kept byte stays, and the chain is freed from its successor
        // on. At an exact cluster boundary fp->clust is still the cluster before it, so no empty
        // cluster is kept.
        res = next_cluster(fs, fp->clust, &nx);
        if (res == FR_OK && nx != 0) {
            res = remove_chain(fs, nx, fp->clust);
        }
    }
    fp->obj.objsize = fp->fptr;
    fp->flag |= FL_MODIFIED;
    if (res != FR_OK) {
        fp->err = res;
    }
    return res;
}

FRESULT f_sync(FIL *fp) {
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    if (fp->err) {
        return static_cast<FRESULT>(fp->err);
    }
    if (!(fp->flag & FL_MODIFIED)) {
        return FR_OK;
    }
    FATFS *fs = fp->obj.fs;
    // File data goes out before the directory entry that gives its size, so the entry does not
    // describe data that is still in the buffer.
    res = file_flush(fp);
    if (res != FR_OK) {
        return res;
    }
    res = move_window(fs, fp->dir_sect);
    if (res != FR_OK) {
        return res;
    }
    uint8_t *ent = fs->win + fp->dir_ofs;
    // The stored position may hold something else by now. The entry is accepted only if it is in
    // use, is no long-name piece and still has the short name seen at open; otherwise the update
    // would overwrite another file's size and start cluster.
    if (ent[0] == DELETED || (ent[DIR_Attr] & AM_MASK) == AM_LFN || memcmp(ent, fp->dir_name, 11) != 0) {
        // The file was removed or renamed while open. A chain the entry
        // never recorded belongs to nobody else: free it rather than leak.
        if (!(fp->obj.stat & ST_CHAIN_RECORDED) && fp->obj.sclust) {
            remove_chain(fs, fp->obj.sclust, 0);
            fp->obj.sclust = 0;
            sync_fs(fs);
        }
        return fp->err = FR_INT_ERR, FR_INT_ERR;
    }
    ent[DIR_Attr] |= AM_ARC;
    set_entry_cluster(ent, fp->obj.sclust);
    st32(ent + DIR_FileSize, fp->obj.objsize);
    stamp(ent, false);
    fs->wflag = 1;
    fp->flag &= ~FL_MODIFIED;
    // From here on the entry owns the chain, so if the file is deleted while open, f_unlink frees
    // the clusters and this handle must not.
    fp->obj.stat = fp->obj.sclust ? ST_CHAIN_RECORDED : 0;
    return sync_fs(fs);
}

FRESULT f_close(FIL *fp) {
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    // The handle is released only after the entry is up to date. If f_sync fails with a new error
    // the file stays open, so closing can be tried again.
    if (fp->flag & FA_WRITE) {
        res = f_sync(fp);
        // A file broken by an earlier error can still be closed.
        if (res != FR_OK && res != fp->err) {
            return res;
        }
    }
    fp->obj.fs = nullptr;
    return FR_OK;
}

// The first cluster of the directory that path names (the volume's root
// cluster for the root); FR_NO_PATH when it is missing or not a directory.
static FRESULT directory_cluster(FATFS *fs, const char *path, uint32_t *cl) {
    if (!path) {
        return FR_INVALID_NAME;
    }
    lookup_t lk;
    FRESULT res = follow_path(fs, path, &lk);
    if (res == FR_NO_FILE) {
        return FR_NO_PATH;
    }
    if (res != FR_OK) {
        return res;
    }
    if (lk.self) {
        *cl = lk.clust;
    } else {
        uint8_t *ent;
        res = dir_entry(&lk.dp, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (!(ent[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        *cl = entry_cluster(fs, ent);
        // An entry's cluster comes from disk and is checked before it is stored. It must not be 0,
        // which would stand for the fixed root on FAT12/16.
        if (!valid_clust(fs, *cl)) {
            return FR_INT_ERR;
        }
    }
    return FR_OK;
}

FRESULT f_opendir(FATFS *fs, FF_DIR *dp, const char *path) {
    if (!dp) {
        return FR_INVALID_OBJECT;
    }
    dp->obj.fs = nullptr;
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    uint32_t cl;
    res = directory_cluster(fs, path, &cl);
    if (res != FR_OK) {
        return res;
    }
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->obj.sclust = cl;
    dp->obj.attr = AM_DIR;
    dp->obj.objsize = 0;
    res = dir_sdi(dp, 0);
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_readdir(FF_DIR *dp, FILINFO *fno) {
    FRESULT res = validate(dp ? &dp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    if (!fno) {
        // A null fno rewinds the directory to its first entry.
        return dir_sdi(dp, 0);
    }
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    uint16_t *lfn = dp->obj.fs->lfnbuf;
    unsigned lfn_len;
    uint32_t lfn_ofs;
    res = dir_read(dp, lfn, &lfn_len, &lfn_ofs, false);
    if (res == FR_NO_FILE) {
        dp->sect = 0;
        // The end is reported as FR_OK with an empty fname. dp->sect is 0 from then on, so further
        // calls give the same answer until the directory is rewound.
        return FR_OK;
    }
    if (res != FR_OK) {
        return res;
    }
    uint8_t *ent;
    res = dir_entry(dp, &ent);
    if (res != FR_OK) {
        return res;
    }
    fill_info(dp->obj.fs, ent, lfn, lfn_len, fno);
    // Stepping ahead comes after the entry is copied, because it may load a FAT sector over the
    // window that ent points into. Running off the end here is no error: the entry just read is
    // still valid, and the next call reports the end.
    res = dir_next(dp, false);
    if (res == FR_NO_FILE) {
        dp->sect = 0;
        res = FR_OK;
    }
    return res;
}

FRESULT f_closedir(FF_DIR *dp) {
    FRESULT res = validate(dp ? &dp->obj : nullptr);
    if (res != FR_OK) {
        return res;
    }
    dp->obj.fs = nullptr;
    return FR_OK;
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!path) {
        return FR_INVALID_NAME;
    }
    lookup_t lk;
    res = follow_path(fs, path, &lk);
    if (res != FR_OK) {
        return res;
    }
    if (lk.self) {
        return FR_INVALID_NAME;
    }
    uint8_t *ent;
    res = dir_entry(&lk.dp, &ent);
    // With a null fno the call only tests whether the entry exists.
    if (res == FR_OK && fno) {
        fill_info(fs, ent, fs->lfnbuf, lk.found_len, fno);
    }
    return res;
}

// For an operation that changes the entry path names: the volume must be
// writable, and path must name an entry (not the root or the current
// directory itself). Leaves the lookup in *lk and the entry's bytes in *ent.
static FRESULT writable_entry(FATFS *fs, const char *path, lookup_t *lk, uint8_t **ent) {
    // The protection test comes before the lookup, so a protected volume gives the same answer
    // whether or not the name exists.
    FRESULT res = check_writable(fs);
    if (res != FR_OK) {
        return res;
    }
    res = follow_path(fs, path, lk);
    if (res != FR_OK) {
        return res;
    }
    if (lk->self) {
        return FR_INVALID_NAME;
    }
    return dir_entry(&lk->dp, ent);
}

FRESULT f_unlink(FATFS *fs, const char *path) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!path) {
        return FR_INVALID_NAME;
    }
    lookup_t lk;
    uint8_t *ent;
    res = writable_entry(fs, path, &lk, &ent);
    if (res != FR_OK) {
        return res;
    }
    if (ent[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    // Read now because the directory check and dir_remove move the window away from the entry. An
    // empty file has cluster 0 and nothing to free.
    const uint32_t cl = entry_cluster(fs, ent);
    if (cl != 0 && !valid_clust(fs, cl)) {
        return FR_INT_ERR;
    }
    if (ent[DIR_Attr] & AM_DIR) {
        if (cl == 0) {
            return FR_INT_ERR;
        }
        // The current directory is kept as a bare cluster number, so deleting it would leave cdir
        // pointing at free space.
        if (cl == fs->cdir) {
            return FR_DENIED;
        }
        FF_DIR d;
        d.obj.fs = fs;
        d.obj.sclust = cl;
        res = dir_sdi(&d, 0);
        if (res != FR_OK) {
            return res;
        }
        unsigned ll;
        uint32_t lo;
        // dir_read skips "." and "..", so any entry it returns means the directory is not empty.
        // The shared name buffer is overwritten, which does no harm as only the offsets in lk are
        // needed afterwards.
        res = dir_read(&d, fs->lfnbuf, &ll, &lo, false);
        if (res == FR_OK) {
            return FR_DENIED;
        }
        if (res != FR_NO_FILE) {
            return res;
        }
    }
    res = dir_remove(fs, lk.dp.obj.sclust, lk.lfn_ofs, lk.dp.dptr);
    if (res == FR_OK && cl != 0) {
        res = remove_chain(fs, cl, 0);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    return res;
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!path) {
        return FR_INVALID_NAME;
    }
    res = check_writable(fs);
    if (res != FR_OK) {
        return res;
    }
    lookup_t lk;
    res = follow_path(fs, path, &lk);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    // The new cluster is prepared before the name is entered in the parent, so there is no moment
    // at which the name leads to a directory without its first two entries. If a step fails before
    // the name is in place, the cluster is freed again.
    uint32_t dcl;
    res = create_chain(fs, 0, &dcl);
    if (res != FR_OK) {
        return res;
    }
    res = dir_clear(fs, dcl);
    if (res == FR_OK) {
        // dir_clear leaves the first sector of the new cluster in the window, so the entries are
        // built in place. ".." starts as a copy of "." and then gets its second dot at byte 33 and
        // its own cluster number.
        uint8_t *d = fs->win;
        memset(d, ' ', 11);
        d[0] = '.';
        d[DIR_Attr] = AM_DIR;
        stamp(d, true);
        set_entry_cluster(d, dcl);
        memcpy(d + 32, d, 32);
        d[33] = '.';
        const uint32_t parent = lk.dp.obj.sclust;
        // A parent that is the root is written as 0, on FAT32 too, which parent_of turns back into
        // the root.
        set_entry_cluster(d + 32, parent == root_clust(fs) ? 0 : parent);
        fs->wflag = 1;
        res = dir_register(&lk);
    }
    if (res != FR_OK) {
        remove_chain(fs, dcl, 0);
        return res;
    }
    uint8_t *ent;
    res = dir_entry(&lk.dp, &ent);
    if (res != FR_OK) {
        return res;
    }
    ent[DIR_Attr] = AM_DIR;
    stamp(ent, true);
    set_entry_cluster(ent, dcl);
    fs->wflag = 1;
    return sync_fs(fs);
}

FRESULT f_rename(FATFS *fs, const char *old_path, const char *new_path) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!old_path || !new_path) {
        return FR_INVALID_NAME;
    }
    lookup_t lk;
    uint8_t *ent;
    res = writable_entry(fs, old_path, &lk, &ent);
    if (res != FR_OK) {
        return res;
    }
    const uint32_t old_dir = lk.dp.obj.sclust, old_ptr = lk.dp.dptr, old_first = lk.lfn_ofs;
    uint8_t saved[32];
    // The old entry is copied because the second lookup and dir_register reuse both the window and
    // lk. Its place is kept as a directory cluster and two offsets for the removal at the end.
    memcpy(saved, ent, 32);
    const bool is_dir = saved[DIR_Attr] & AM_DIR;
    const uint32_t old_cl = entry_cluster(fs, saved);

    res = follow_path(fs, new_path, &lk);
    if (res == FR_OK) {
        if (lk.self) {
            return FR_INVALID_NAME;
        }
        // Finding the new name is allowed when it is the very entry being renamed, so "readme.txt"
        // can become "README.TXT". Any other match would leave two entries with one name.
        if (lk.dp.obj.sclust != old_dir || lk.dp.dptr != old_ptr) {
            return FR_EXIST;
        }
        // The same entry under another spelling (a change of case).
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    const uint32_t new_dir = lk.dp.obj.sclust;
    if (is_dir && new_dir != old_dir) {
        // A directory may not move into its own subtree.
        uint32_t c = new_dir;
        // Climbs from the target directory to the root through the ".." entries. Moving /a to
        // /a/b/c would meet a's own cluster on the way and is refused; allowing it would cut the
        // subtree off from the root. The depth limit ends the climb when damaged ".." entries form
        // a loop.
        for (unsigned depth = 0;; depth++) {
            if (c == old_cl) {
                return FR_INVALID_NAME;
            }
            if (c == root_clust(fs)) {
                break;
            }
            if (depth > 4096) {
                return FR_INT_ERR;
            }
            res = parent_of(fs, c, &c);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    // The new entry is made before the old one is removed, so the start cluster stays recorded in
    // at least one place in the window or on disk while the name changes.
    res = dir_register(&lk);
    if (res != FR_OK) {
        return res;
    }
    res = dir_entry(&lk.dp, &ent);
    if (res != FR_OK) {
        return res;
    }
    ent[DIR_Attr] = saved[DIR_Attr] | (is_dir ? 0 : AM_ARC);
    // Bytes 0 to 12 stay as dir_register wrote them: the name, the attribute set above and the new
    // case flags. The rest, with times, start cluster and size, comes from the old entry.
    memcpy(ent + 13, saved + 13, 32 - 13);
    fs->wflag = 1;
    res = dir_remove(fs, old_dir, old_first, old_ptr);
    if (res != FR_OK) {
        return res;
    }
    // A directory that changes its parent holds the old one in its own ".." entry. Without this
    // update parent_of, and with it f_getcwd and "..", would still lead to the former place.
    if (is_dir && new_dir != old_dir && valid_clust(fs, old_cl)) {
        FF_DIR d;
        d.obj.fs = fs;
        d.obj.sclust = old_cl;
        res = dir_sdi(&d, 32);
        if (res == FR_OK) {
            res = dir_entry(&d, &ent);
        }
        if (res != FR_OK) {
            return res;
        }
        if (ent[0] == '.' && ent[1] == '.') {
            set_entry_cluster(ent, new_dir == root_clust(fs) ? 0 : new_dir);
            fs->wflag = 1;
        }
    }
    return sync_fs(fs);
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    uint32_t cl;
    res = directory_cluster(fs, path, &cl);
    if (res != FR_OK) {
        return res;
    }
    // The root is stored as 0, which follow_path and f_getcwd turn back into the root's cluster.
    fs->cdir = cl == root_clust(fs) ? 0 : cl;
    return FR_OK;
}

FRESULT f_getcwd(FATFS *fs, char *buff, unsigned len) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!buff || len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // Built from the end of buff towards its start.
    unsigned pos = len - 1;
    buff[pos] = 0;
    // cdir is a cluster number without a name. Each level is named by searching its parent for the
    // directory entry with that start cluster, then the parent is treated the same way until the
    // root is reached.
    uint32_t c = fs->cdir ? fs->cdir : root_clust(fs);
    uint16_t *lfn = fs->lfnbuf;
    unsigned ll = 0;
    for (unsigned depth = 0; c != root_clust(fs); depth++) {
        if (depth > 1024) {
            return FR_INT_ERR;
        }
        uint32_t parent;
        res = parent_of(fs, c, &parent);
        if (res != FR_OK) {
            return res;
        }
        FF_DIR d;
        d.obj.fs = fs;
        d.obj.sclust = parent;
        res = dir_sdi(&d, 0);
        bool found = false;
        while (res == FR_OK) {
            uint32_t lo;
            res = dir_read(&d, lfn, &ll, &lo, false);
            if (res != FR_OK) {
                break;
            }
            uint8_t *ent;
            res = dir_entry(&d, &ent);
            if (res != FR_OK) {
                break;
            }
            if ((ent[DIR_Attr] & AM_DIR) && entry_cluster(fs, ent) == c) {
                if (ll == 0) {
                    ll = sfn_to_u16(ent, lfn, true);
                }
                found = true;
                break;
            }
            res = dir_next(&d, false);
        }
        if (res == FR_NO_FILE || (res == FR_OK && !found)) {
            return FR_INT_ERR;
        }
        if (res != FR_OK) {
            return res;
        }
        const unsigned nlen = static_cast<unsigned>(fat_unicode::utf8_length(lfn, ll));
        // The name and the slash before it must both fit ahead of the text already built. For
        // /a/bc and a buffer of 10, "/bc" ends up at 6 to 8 and "/a" at 4 and 5; six bytes with
        // the terminator then move to the front.
        if (nlen + 1 > pos) {
            return FR_NOT_ENOUGH_CORE;
        }
        pos -= nlen;
        // The conversion ends with a NUL where the text already built
        // starts: keep that byte.
        const char keep = buff[pos + nlen];
        fat_unicode::utf16_to_utf8(lfn, ll, buff + pos, nlen + 1);
        buff[pos + nlen] = keep;
        buff[--pos] = '/';
        c = parent;
    }
    // No level was added, so the current directory is the root and the result is a single slash.
    if (pos == len - 1) {
        buff[--pos] = '/';
    }
    memmove(buff, buff + pos, len - pos);
    return FR_OK;
}

FRESULT f_getfree(FATFS *fs, uint32_t *nclst) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    // A count larger than the number of clusters means it is unknown, so the FAT is read once and
    // the result kept. Later calls return the kept value without touching the disk.
    if (fs->free_clst > fs->n_fatent - 2) {
        uint32_t n = 0;
        if (fs->fs_type == FS_FAT12) {
            // FAT12 entries are 12 bits wide and can cross a sector boundary, so each one is read
            // through get_fat.
            for (uint32_t c = 2; c < fs->n_fatent; c++) {
                uint32_t v;
                res = get_fat(fs, c, &v);
                if (res != FR_OK) {
                    return res;
                }
                n += v == 0;
            }
        } else {
            // FAT16/32 entries never straddle sectors: count a sector at a time.
            const unsigned esz = fs->fs_type == FS_FAT16 ? 2 : 4;
            const unsigned per = FAT_SECTOR_SIZE / esz;
            for (uint32_t c = 2; c < fs->n_fatent;) {
                res = move_window(fs, fs->fatbase + c / per);
                if (res != FR_OK) {
                    return res;
                }
                // The end of the loaded sector, or of the FAT if that comes first. On FAT16 with
                // 512-byte sectors there are 256 entries in each, so the first pass covers
                // clusters 2 to 255 and the next starts at 256.
                const uint32_t end = (c / per + 1) * per < fs->n_fatent ? (c / per + 1) * per : fs->n_fatent;
                for (; c < end; c++) {
                    const uint8_t *p = fs->win + (c % per) * esz;
                    // The top four bits of a FAT32 entry are reserved and not part of the value,
                    // so they are masked off before the test for a free cluster.
                    n += esz == 2 ? ld16(p) == 0 : (ld32(p) & 0x0FFFFFFF) == 0;
                }
            }
        }
        fs->free_clst = n;
        fs->fsi_flag = 1;
    }
    if (nclst) {
        *nclst = fs->free_clst;
    }
    return FR_OK;
}

FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!path || !fno) {
        return FR_INVALID_PARAMETER;
    }
    lookup_t lk;
    uint8_t *ent;
    res = writable_entry(fs, path, &lk, &ent);
    if (res != FR_OK) {
        return res;
    }
    st16(ent + DIR_WrtTime, fno->ftime);
    st16(ent + DIR_WrtDate, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}

// --- Volume labels ------------------------------------------------------------------

FRESULT f_getlabel(FATFS *fs, char *label, uint32_t *vsn) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        label[0] = 0;
        FF_DIR d;
        d.obj.fs = fs;
        d.obj.sclust = root_clust(fs);
        res = dir_sdi(&d, 0);
        unsigned ll;
        uint32_t lo;
        if (res == FR_OK) {
            // The label is an entry of the root directory with the volume attribute. A volume
            // without one yields an empty string and FR_OK.
            res = dir_read(&d, fs->lfnbuf, &ll, &lo, true);
        }
        if (res == FR_OK) {
            uint8_t *ent;
            res = dir_entry(&d, &ent);
            if (res != FR_OK) {
                return res;
            }
            uint16_t u[11];
            unsigned n = 0;
            for (unsigned i = 0; i < 11; i++) {
                uint8_t b = (i == 0 && ent[0] == 0x05) ? 0xE5 : ent[i];
                u[n++] = fat_unicode::oem_to_unicode(b);
            }
            // Labels are padded to 11 characters with spaces. They have no dot between body and
            // extension, so the bytes are converted in one run instead of through sfn_to_u16.
            while (n > 0 && u[n - 1] == ' ') {
                n--;
            }
            fat_unicode::utf16_to_utf8(u, n, label, FAT_LABEL_SIZE);
        } else if (res != FR_NO_FILE) {
            return res;
        }
    }
    if (vsn) {
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) {
            return res;
        }
        *vsn = ld32(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
    }
    return FR_OK;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
    FRESULT res = ensure_mounted(fs);
    if (res != FR_OK) {
        return res;
    }
    if (!label) {
        return FR_INVALID_NAME;
    }
    uint8_t name[11];
    memset(name, ' ', 11);
    unsigned n = 0;
    for (const char *p = label; *p;) {
        uint32_t cp;
        const unsigned used = fat_unicode::utf8_decode(p, strnlen(p, 4), &cp);
        // The test for 11 characters comes before one is added, so a twelfth is refused and not
        // cut off. Characters above U+FFFF are refused because upcase and the OEM conversion take
        // one 16-bit unit.
        if (used == 0 || cp > 0xFFFF || n == 11) {
            return FR_INVALID_NAME;
        }
        p += used;
        const uint16_t u = fat_unicode::upcase(static_cast<uint16_t>(cp));
        if (u < 0x20 || u == 0x7F || (u < 0x80 && strchr("\"*+,./:;<=>?[\\]|", u))) {
            return FR_INVALID_NAME;
        }
        const uint8_t b = fat_unicode::oem_from_unicode(u);
        if (b == 0) {
            return FR_INVALID_NAME;
        }
        name[n++] = b;
    }
    // A label of spaces alone ends up with n = 0 and is treated like an empty one, which removes
    // the label.
    while (n > 0 && name[n - 1] == ' ') {
        n--;
    }
    if (name[0] == DELETED) {
        name[0] = 0x05;
    }
    res = check_writable(fs);
    if (res != FR_OK) {
        return res;
    }
    FF_DIR d;
    d.obj.fs = fs;
    d.obj.sclust = root_clust(fs);
    res = dir_sdi(&d, 0);
    unsigned ll;
    uint32_t lo;
    if (res == FR_OK) {
        res = dir_read(&d, fs->lfnbuf, &ll, &lo, true);
    }
    uint8_t *ent;
    if (res == FR_OK) {
        res = dir_entry(&d, &ent);
        if (res != FR_OK) {
            return res;
        }
        if (n == 0) {
            ent[0] = DELETED;
        } else {
            memcpy(ent, name, 11);
            stamp(ent, false);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        if (n != 0) {
            // dir_alloc starts again at the beginning of the root, so the end position left by
            // dir_read does not matter. A fixed root that is full gives FR_DENIED.
            res = dir_alloc(&d, 1);
            if (res == FR_OK) {
                res = dir_entry(&d, &ent);
            }
            if (res != FR_OK) {
                return res;
            }
            memset(ent, 0, 32);
            memcpy(ent, name, 11);
            ent[DIR_Attr] = AM_VOL;
            stamp(ent, true);
            fs->wflag = 1;
        }
    } else {
        return res;
    }
    // The boot sector keeps a copy (and FAT32 a backup boot sector); other
    // systems compare the two.
    const uint8_t *bpb_label = n ? name : reinterpret_cast<const uint8_t *>("NO NAME    ");
    const unsigned sig_ofs = fs->fs_type == FS_FAT32 ? 66 : 38;
    res = move_window(fs, fs->volbase);
    if (res != FR_OK) {
        return res;
    }
    const unsigned backup = fs->fs_type == FS_FAT32 ? ld16(fs->win + 50) : 0;
    const unsigned rsvd = ld16(fs->win + 14);
    // The backup sector number comes from disk, so it is used only when it lies inside the
    // reserved area; a larger one could point into a FAT or at file data.
    const unsigned copies = (backup && backup < rsvd) ? 2 : 1;
    for (unsigned i = 0; i < copies; i++) {
        res = move_window(fs, fs->volbase + (i ? backup : 0));
        if (res != FR_OK) {
            return res;
        }
        // 0x29 shows that the boot sector has the extended fields. The label starts 5 bytes after
        // that byte, following the serial number; without it these bytes may be something else and
        // are left alone.
        if (fs->win[sig_ofs] == 0x29) {
            memcpy(fs->win + sig_ofs + 5, bpb_label, 11);
            fs->wflag = 1;
        }
    }
    return sync_fs(fs);
}
