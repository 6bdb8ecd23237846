// sdcardio.SDCard: an SD card as a block device (count, readblocks,
// writeblocks, sync) for storage.VfsFat.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/sdcardio/SDCard.h"

extern const kv_obj_type_t sdcardio_sdcard_type;
extern const kv_obj_module_t kv_module_sdcardio;

// Initialises the card; raises OSError (with a message for each kind of
// failure, EAGAIN when the bus stays locked) and leaves the pin released.
void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *spi, const mcu_pin_obj_t *cs,
                                          uint32_t baudrate);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
// 0 or a negative errno (-ETIMEDOUT 116, -EIO 5).
int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf,
                                          size_t nblocks);
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf,
                                           size_t nblocks);
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
