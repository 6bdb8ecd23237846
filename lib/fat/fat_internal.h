// Pieces shared by the FAT library's files: little-endian access, the
// sector window and the allocation table.
#pragma once

#include <cstdint>

#include "lib/fat/fat.h"

namespace fat_internal {

constexpr LBA_t NO_SECTOR = 0xFFFFFFFF;
constexpr uint32_t FREE_UNKNOWN = 0xFFFFFFFF;
// get_fat's value for every end-of-chain mark of every FAT type.
constexpr uint32_t CLUST_EOC = 0x0FFFFFFF;

inline uint16_t ld16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t ld32(const uint8_t *p) {
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void st16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void st32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// First sector of cluster c (valid: 2 <= c < n_fatent).
inline LBA_t clst2sect(const FATFS *fs, uint32_t c) {
    return fs->database + (c - 2) * fs->csize;
}

// Writes the window back if dirty (FAT sectors to every copy).
FRESULT sync_window(FATFS *fs);
// Loads sector sect into the window.
FRESULT move_window(FATFS *fs, LBA_t sect);
// Window, FSInfo and the device's own caches.
FRESULT sync_fs(FATFS *fs);

// The FAT entry of cluster clst (FR_INT_ERR when clst is out of range);
// end-of-chain marks read as CLUST_EOC.
FRESULT get_fat(FATFS *fs, uint32_t clst, uint32_t *val);
FRESULT put_fat(FATFS *fs, uint32_t clst, uint32_t val);
// The cluster after clst in its chain, 0 at the end; FR_INT_ERR for a link
// to a free, reserved, bad or out-of-range cluster.
FRESULT next_cluster(FATFS *fs, uint32_t clst, uint32_t *next);
// Allocates a cluster, linked after prev when prev != 0. FR_DENIED when
// the volume is full.
FRESULT create_chain(FATFS *fs, uint32_t prev, uint32_t *newc);
// Frees the chain from clst; when prev != 0 it becomes the chain's end.
FRESULT remove_chain(FATFS *fs, uint32_t clst, uint32_t prev);

}  // namespace fat_internal
