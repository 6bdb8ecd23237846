// The emulated board has no flash chip: the drive's block layer reports no
// blocks, so the drive stays absent and the emulator's folder remains the
// file tree.
#include <cstdint>
#include <cstring>

#include "supervisor/flash.h"
#include "supervisor/port.h"

#if OSTREL_HAVE_DRIVE
void supervisor_flash_init() {}
void supervisor_flash_deinit() {}
uint32_t supervisor_flash_get_block_size() {
    return FILESYSTEM_BLOCK_SIZE;
}
uint32_t supervisor_flash_get_block_count() {
    return 0;
}
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    (void)dest;
    (void)block;
    (void)count;
    return 1;
}
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    (void)src;
    (void)block;
    (void)count;
    return 1;
}
void port_internal_flash_flush() {}
// Nor a unique id (the drive's volume id falls back to a constant).
void common_hal_mcu_processor_get_uid(uint8_t raw_id[32]) {
    for (int i = 0; i < 32; i++) {
        raw_id[i] = 0;
    }
}
void supervisor_flash_release_cache() {}
#endif
