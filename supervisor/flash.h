// The flash drive's block layer: the drive partition as 512-byte blocks with
// a one-erase-page RAM write cache (port), and the block device the FAT layer
// sees, with its one-entry partition table in block 0 (supervisor).
#pragma once

#include <cstddef>
#include <cstdint>

struct fs_user_mount_t;

constexpr uint32_t FILESYSTEM_BLOCK_SIZE = 512;

// Port: the block layer.
void supervisor_flash_init();
uint32_t supervisor_flash_get_block_size();
uint32_t supervisor_flash_get_block_count();
// 0 on success, 1 on failure.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes the cached page back, keeping the cache.
void port_internal_flash_flush();
// Writes the cached page back and frees the cache.
void supervisor_flash_release_cache();
// Forgets the block layer's state (the flash chip went away or was replaced:
// host tests, reboots of the simulated board).
void supervisor_flash_deinit();

// Supervisor: the drive as the FAT layer's block device. Drive block 0 is a
// partition table made on the fly; drive block n >= 1 is flash block n - 1.
// 0 on success.
int flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(void *self, const uint8_t *src, uint32_t block, uint32_t count);
bool flash_ioctl(void *self, uint32_t cmd, uint32_t arg, uint32_t *out);
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// Writes the cache back; the drive is clean afterwards.
void supervisor_flash_flush();
