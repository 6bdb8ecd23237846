// An SD memory card in its SPI mode, after the SD Association's Physical
// Layer document, backed by an image file of whole 512-byte blocks.
#pragma once

#include <cstdint>

enum sd_card_kind_t {
    SD_CARD_HIGH_CAPACITY,  // version 2 card, block addressed, CSD version 2
    SD_CARD_STANDARD,       // version 1 card, byte addressed, CSD version 1
};

// Puts the card into the slot: chip select on GPIO cs_pin of the SPI bus.
bool sd_card_attach(const char *image, sd_card_kind_t kind, int cs_pin, const char **error);

enum sd_fault_t {
    SD_FAULT_NONE,         // (re)inserted and answering; a pulled card comes back powered up afresh
    SD_FAULT_PULLED,       // out of the slot: MISO floats high
    SD_FAULT_NO_RESPONSE,  // in the slot but answers nothing (every wait times out)
    SD_FAULT_BUSY,         // holds MISO low for ever (busy)
    SD_FAULT_WRITE_ERROR,  // rejects every data block with a write error
    SD_FAULT_GARBAGE,      // answers random bytes
};
// The fault starts after that many more data blocks have been written
// (0: at once). False without a card.
bool sd_card_set_fault(sd_fault_t fault, uint32_t after_blocks);

struct sd_card_stats_t {
    bool present;
    uint64_t commands;
    uint64_t blocks_read;
    uint64_t blocks_written;
    uint64_t write_commands;  // CMD24 and CMD25
    uint64_t crc_errors;
    uint32_t sectors;
};
bool sd_card_get_stats(sd_card_stats_t *stats);
