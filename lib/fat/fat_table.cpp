// The sector window and the file allocation table.
#include <cstring>

#include "lib/fat/fat_internal.h"

namespace fat_internal {

// Writes a changed window back. wflag is cleared only once the first write succeeds, so a failure
// there keeps the data marked for another try. Code that edits win must set wflag, or the next
// move_window drops the edit.
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    LBA_t s = fs->winsect;
    if (disk_write(fs->drv, fs->win, s, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    // A sector of the first FAT is repeated in the other copies, each fsize further on: with
    // fatbase 100, fsize 50 and n_fats 2, sector 110 also goes to 160. The comparison relies on
    // unsigned arithmetic, where a sector below fatbase wraps to a huge number and fails.
    if (s - fs->fatbase < fs->fsize) {
        for (unsigned i = 1; i < fs->n_fats; i++) {
            s += fs->fsize;
            if (disk_write(fs->drv, fs->win, s, 1) != RES_OK) {
                return FR_DISK_ERR;
            }
        }
    }
    return FR_OK;
}

FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        // The failed read may have overwritten part of win, so the window must no longer count as
        // a hit for the old sector.
        fs->winsect = NO_SECTOR;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// The order matters: the pending window, then the FAT32 counts, and CTRL_SYNC last so that the
// driver's flush covers both writes.
FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag && fs->fsi_sect) {
        res = move_window(fs, fs->fsi_sect);
        if (res != FR_OK) {
            return res;
        }
        uint8_t *w = fs->win;
        st32(w, 0x41615252);
        st32(w + 484, 0x61417272);
        st32(w + 488, fs->free_clst);
        st32(w + 492, fs->last_clst);
        st32(w + 508, 0xAA550000);
        fs->wflag = 1;
        res = sync_window(fs);
        if (res != FR_OK) {
            return res;
        }
        // Cleared only after the write succeeded, so that a failure leaves the counts due for the
        // next call.
        fs->fsi_flag = 0;
    }
    if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}

// Valid clusters run from 2 to n_fatent - 1. The end marks of all three FAT widths come back as
// CLUST_EOC, and *val is untouched on failure.
FRESULT get_fat(FATFS *fs, uint32_t clst, uint32_t *val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    uint32_t v;
    switch (fs->fs_type) {
        case FS_FAT12: {
            // FAT12 packs two entries into three bytes: cluster 2 starts at byte 3 and cluster 3
            // at byte 4, which they share. An odd cluster takes the upper 12 bits of its byte
            // pair, an even one the lower 12.
            uint32_t bofs = clst + clst / 2;
            res = move_window(fs, fs->fatbase + bofs / FAT_SECTOR_SIZE);
            if (res != FR_OK) {
                return res;
            }
            // Saved because the next move_window may replace the window: with 512-byte sectors,
            // the entry of cluster 341 occupies bytes 511 and 512.
            const uint32_t lo = fs->win[bofs % FAT_SECTOR_SIZE];
            bofs++;
            res = move_window(fs, fs->fatbase + bofs / FAT_SECTOR_SIZE);
            if (res != FR_OK) {
                return res;
            }
            const uint32_t w = lo | static_cast<uint32_t>(fs->win[bofs % FAT_SECTOR_SIZE]) << 8;
            v = (clst & 1) ? w >> 4 : w & 0xFFF;
            if (v >= 0xFF8) {
                v = CLUST_EOC;
            }
            break;
        }
        case FS_FAT16:
            res = move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 2));
            if (res != FR_OK) {
                return res;
            }
            v = ld16(fs->win + clst * 2 % FAT_SECTOR_SIZE);
            if (v >= 0xFFF8) {
                v = CLUST_EOC;
            }
            break;
        case FS_FAT32:
            res = move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 4));
            if (res != FR_OK) {
                return res;
            }
            v = ld32(fs->win + clst * 4 % FAT_SECTOR_SIZE) & 0x0FFFFFFF;
            if (v >= 0x0FFFFFF8) {
                v = CLUST_EOC;
            }
            break;
        default:
            return FR_INT_ERR;
    }
    *val = v;
    return FR_OK;
}

FRESULT put_fat(FATFS *fs, uint32_t clst, uint32_t val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            val &= 0xFFF;
            uint32_t bofs = clst + clst / 2;
            res = move_window(fs, fs->fatbase + bofs / FAT_SECTOR_SIZE);
            if (res != FR_OK) {
                return res;
            }
            // The neighbour's nibble must survive: storing 0xABC for cluster 3 puts 0xC in the
            // upper half of byte 4 and 0xAB in byte 5.
            uint8_t *p = fs->win + bofs % FAT_SECTOR_SIZE;
            *p = (clst & 1) ? static_cast<uint8_t>((*p & 0x0F) | (val << 4)) : static_cast<uint8_t>(val);
            // Set before moving on, so that move_window flushes this byte if the second one lies
            // in the next sector.
            fs->wflag = 1;
            bofs++;
            res = move_window(fs, fs->fatbase + bofs / FAT_SECTOR_SIZE);
            if (res != FR_OK) {
                return res;
            }
            p = fs->win + bofs % FAT_SECTOR_SIZE;
            *p = (clst & 1) ? static_cast<uint8_t>(val >> 4) : static_cast<uint8_t>((*p & 0xF0) | (val >> 8));
            break;
        }
        case FS_FAT16:
            res = move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 2));
            if (res != FR_OK) {
                return res;
            }
            st16(fs->win + clst * 2 % FAT_SECTOR_SIZE, static_cast<uint16_t>(val));
            break;
        case FS_FAT32: {
            res = move_window(fs, fs->fatbase + clst / (FAT_SECTOR_SIZE / 4));
            if (res != FR_OK) {
                return res;
            }
            uint8_t *p = fs->win + clst * 4 % FAT_SECTOR_SIZE;
            st32(p, (ld32(p) & 0xF0000000) | (val & 0x0FFFFFFF));
            break;
        }
        default:
            return FR_INT_ERR;
    }
    fs->wflag = 1;
    return FR_OK;
}

// Sets *next to 0 at the end of the chain. A link to a free entry, to 1 or past the table gives
// FR_INT_ERR.
FRESULT next_cluster(FATFS *fs, uint32_t clst, uint32_t *next) {
    uint32_t v;
    FRESULT res = get_fat(fs, clst, &v);
    if (res != FR_OK) {
        return res;
    }
    if (v == CLUST_EOC) {
        *next = 0;
        return FR_OK;
    }
    if (v < 2 || v >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    *next = v;
    return FR_OK;
}

FRESULT create_chain(FATFS *fs, uint32_t prev, uint32_t *newc) {
    // A known count of 0 is not trusted: another writer (a USB host) may
    // have freed space since; the scan below settles it.
    // Searching on from the previous cluster keeps files contiguous.
    uint32_t c = prev ? prev : fs->last_clst;
    if (c < 2 || c >= fs->n_fatent) {
        c = 1;
    }
    uint32_t found = 0;
    // Tries each cluster once, wrapping at the end: with n_fatent 10 and a start at 7, the order
    // is 8, 9, then 2 to 7.
    for (uint32_t n = fs->n_fatent - 2; n > 0; n--) {
        c++;
        if (c >= fs->n_fatent) {
            c = 2;
        }
        uint32_t v;
        FRESULT res = get_fat(fs, c, &v);
        if (res != FR_OK) {
            return res;
        }
        if (v == 0) {
            found = c;
            break;
        }
    }
    if (!found) {
        fs->free_clst = 0;
        return FR_DENIED;
    }
    // The new cluster gets its end mark before prev points to it, so a failure in between cannot
    // leave a chain running into a free entry.
    FRESULT res = put_fat(fs, found, CLUST_EOC);
    if (res == FR_OK && prev) {
        res = put_fat(fs, prev, found);
    }
    if (res != FR_OK) {
        return res;
    }
    fs->last_clst = found;
    // A count larger than the number of clusters is unknown and stays as it is.
    if (fs->free_clst <= fs->n_fatent - 2) {
        fs->free_clst--;
    }
    fs->fsi_flag = 1;
    *newc = found;
    return FR_OK;
}

FRESULT remove_chain(FATFS *fs, uint32_t clst, uint32_t prev) {
    if (prev) {
        FRESULT res = put_fat(fs, prev, CLUST_EOC);
        if (res != FR_OK) {
            return res;
        }
    }
    for (uint32_t steps = 0; steps < fs->n_fatent; steps++) {
        uint32_t v;
        FRESULT res = get_fat(fs, clst, &v);
        if (res != FR_OK) {
            return res;
        }
        // The chain met a free entry. A loop ends here too: with 5 linked to 6 and 6 back to 5,
        // both are freed, then 5 reads as 0.
        if (v == 0) {
            return FR_INT_ERR;
        }
        res = put_fat(fs, clst, 0);
        if (res != FR_OK) {
            return res;
        }
        if (fs->free_clst < fs->n_fatent - 2) {
            fs->free_clst++;
        }
        fs->fsi_flag = 1;
        if (v == CLUST_EOC) {
            return FR_OK;
        }
        if (v < 2 || v >= fs->n_fatent) {
            return FR_INT_ERR;
        }
        clst = v;
    }
    return FR_INT_ERR;
}

}  // namespace fat_internal
