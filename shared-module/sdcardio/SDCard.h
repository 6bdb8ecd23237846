// An SD card on an SPI bus with its own chip select, in the card's SPI
// mode: a block device of 512-byte blocks.
#pragma once

#include <cstdint>

#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct sdcardio_sdcard_obj_t {
    kv_obj_base_t base;
    busio_spi_obj_t *bus;  // null after deinit
    digitalio_digitalinout_obj_t cs;
    uint16_t cdv;  // 512: byte-addressed card; 1: block-addressed
    uint32_t baudrate;
    uint32_t sectors;
    uint32_t next_block;  // what the open multi-block write expects next
    bool in_cmd25;
    bool persistent_mount;
};
