// The SD card driver: the SPI-mode initialisation (CMD0, CMD8, ACMD41,
// CMD58), sizing from the CSD, single and multiple block reads, and block
// writes that keep one multi-block write (CMD25) open while the blocks
// keep coming in order. Every operation locks the bus, configures it for
// the card and gives it back, so the card can share its bus.
#include "shared-bindings/sdcardio/SDCard.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr int SD_ETIMEDOUT = 116;
constexpr int SD_EIO = 5;
constexpr int SD_EAGAIN = 11;
constexpr uint32_t INIT_BAUDRATE = 250000;
constexpr uint32_t BLOCK = 512;
constexpr uint32_t LOCK_TIMEOUT_MS = 250;
constexpr uint32_t READY_TIMEOUT_MS = 300;
constexpr uint32_t RESPONSE_TIMEOUT_MS = 500;
constexpr uint32_t INIT_TIMEOUT_MS = 500;

enum : uint8_t {
    CMD_GO_IDLE = 0,
    CMD_SEND_IF_COND = 8,
    CMD_SEND_CSD = 9,
    CMD_STOP_TRANSMISSION = 12,
    CMD_SET_BLOCKLEN = 16,
    CMD_READ_SINGLE = 17,
    CMD_READ_MULTIPLE = 18,
    CMD_WRITE_MULTIPLE = 25,
    CMD_SD_SEND_OP_COND = 41,
    CMD_APP = 55,
    CMD_READ_OCR = 58,
};
enum : uint8_t {
    TOKEN_DATA = 0xFE,
    TOKEN_MULTI_WRITE = 0xFC,
    TOKEN_STOP_TRAN = 0xFD,
};

// What is sent while only receiving.
struct ones_t {
    uint8_t b[64];
    constexpr ones_t() : b() {
        for (uint8_t &x : b) {
            x = 0xFF;
        }
    }
};
constexpr ones_t ones;

// CRC-7 (x^7 + x^3 + 1, from 0) over a command's first five bytes.
uint8_t crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t d = data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc <<= 1;
            if (((d & 0x80) ^ (crc & 0x80)) != 0) {
                crc ^= 0x09;
            }
            d <<= 1;
        }
    }
    return crc & 0x7F;
}

bool spi_write(sdcardio_sdcard_obj_t *self, const uint8_t *data, size_t len) {
    return common_hal_busio_spi_write(self->bus, data, len);
}

bool spi_read(sdcardio_sdcard_obj_t *self, uint8_t *data, size_t len) {
    while (len > 0) {
        size_t n = len < sizeof(ones.b) ? len : sizeof(ones.b);
        if (!common_hal_busio_spi_transfer(self->bus, ones.b, data, n)) {
            return false;
        }
        data += n;
        len -= n;
    }
    return true;
}

bool program_running(sdcardio_sdcard_obj_t *self) {
    return self->persistent_mount || gc_alloc_possible();
}

bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr || !common_hal_busio_spi_wait_for_lock(self->bus, LOCK_TIMEOUT_MS)) {
        return false;
    }
    if (!program_running(self)) {
        common_hal_busio_spi_unlock(self->bus);
        return false;
    }
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    common_hal_digitalio_digitalinout_set_value(&self->cs, false);
    return true;
}

void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    common_hal_digitalio_digitalinout_set_value(&self->cs, true);
    spi_write(self, ones.b, 1);
    common_hal_busio_spi_unlock(self->bus);
}

void clock_card(sdcardio_sdcard_obj_t *self, size_t bytes) {
    common_hal_digitalio_digitalinout_set_value(&self->cs, true);
    while (bytes > 0) {
        size_t n = bytes < sizeof(ones.b) ? bytes : sizeof(ones.b);
        spi_write(self, ones.b, n);
        bytes -= n;
    }
}

// The first byte b with (b & mask) == response (or, with not_match, the
// first that differs), or -1 after timeout_ms.
int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t response, bool not_match,
                             uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    for (;;) {
        uint8_t b;
        if (!spi_read(self, &b, 1)) {
            return -1;
        }
        if (((b & mask) == response) != not_match) {
            return b;
        }
        if (supervisor_ticks_ms64() >= deadline) {
            return -1;
        }
    }
}

bool wait_for_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xFF, 0xFF, false, READY_TIMEOUT_MS) >= 0;
}

bool wait_for_response(sdcardio_sdcard_obj_t *self, uint8_t r) {
    return wait_for_masked_response(self, 0xFF, r, false, RESPONSE_TIMEOUT_MS) >= 0;
}

int exit_cmd25(sdcardio_sdcard_obj_t *self) {
    self->in_cmd25 = false;
    const uint8_t stop[2] = {TOKEN_STOP_TRAN, 0xFF};
    spi_write(self, stop, sizeof(stop));
    // The card goes busy while it finishes programming.
    return wait_for_response(self, 0x00) ? 0 : -SD_EIO;
}

// The R1 answer (0..127) or a negative errno.
int cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t arg, uint8_t *response_buf, size_t response_len,
        bool data_block, bool wait) {
    if (self->in_cmd25) {
        int r = exit_cmd25(self);
        if (r < 0) {
            return r;
        }
    }
    uint8_t frame[6] = {uint8_t(0x40 | command), uint8_t(arg >> 24), uint8_t(arg >> 16),
                        uint8_t(arg >> 8),       uint8_t(arg),       0};
    frame[5] = uint8_t(crc7(frame, 5) << 1 | 1);
    if (wait && !wait_for_ready(self)) {
        return -SD_ETIMEDOUT;
    }
    if (!spi_write(self, frame, sizeof(frame))) {
        return -SD_EIO;
    }
    int r1 = wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_TIMEOUT_MS);
    if (r1 < 0) {
        return -SD_EIO;
    }
    if (response_buf != nullptr) {
        if (data_block && !wait_for_response(self, TOKEN_DATA)) {
            return -SD_EIO;
        }
        if (!spi_read(self, response_buf, response_len)) {
            return -SD_EIO;
        }
        if (data_block) {
            uint8_t crc[2];
            if (!spi_read(self, crc, sizeof(crc))) {
                return -SD_EIO;
            }
        }
    }
    return r1;
}

// An application command: CMD55 first.
int acmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t arg) {
    int r = cmd(self, CMD_APP, 0, nullptr, 0, false, true);
    if (r < 0) {
        return r;
    }
    return cmd(self, command, arg, nullptr, 0, false, true);
}

kv_rom_error_text_t init_card_v1(sdcardio_sdcard_obj_t *self) {
    uint64_t deadline = supervisor_ticks_ms64() + INIT_TIMEOUT_MS;
    while (supervisor_ticks_ms64() < deadline) {
        if (acmd(self, CMD_SD_SEND_OP_COND, 0) == 0) {
            return kv_rom_error_text_t{nullptr};
        }
    }
    return KV_ERROR_TEXT("timeout waiting for v1 card");
}

kv_rom_error_text_t init_card_v2(sdcardio_sdcard_obj_t *self) {
    uint8_t ocr[4];
    uint64_t deadline = supervisor_ticks_ms64() + INIT_TIMEOUT_MS;
    for (;;) {
        if (supervisor_ticks_ms64() >= deadline) {
            return KV_ERROR_TEXT("timeout waiting for v2 card");
        }
        kv_hal_delay_ms(50);
        cmd(self, CMD_READ_OCR, 0, ocr, sizeof(ocr), false, true);
        if (acmd(self, CMD_SD_SEND_OP_COND, 0x40000000) == 0) {
            break;
        }
    }
    if (cmd(self, CMD_READ_OCR, 0, ocr, sizeof(ocr), false, true) == 0 && (ocr[0] & 0x40) != 0) {
        // Card capacity status: addressed by block.
        self->cdv = 1;
    }
    return kv_rom_error_text_t{nullptr};
}

kv_rom_error_text_t init_card(sdcardio_sdcard_obj_t *self) {
    clock_card(self, 10);
    common_hal_digitalio_digitalinout_set_value(&self->cs, false);
    bool idle = false;
    for (int attempt = 0; attempt < 5 && !idle; attempt++) {
        idle = cmd(self, CMD_GO_IDLE, 0, nullptr, 0, false, true) == 1;
    }
    if (!idle) {
        return KV_ERROR_TEXT("no SD card");
    }
    uint8_t r7[4];
    int r = cmd(self, CMD_SEND_IF_COND, 0x1AA, r7, sizeof(r7), false, true);
    kv_rom_error_text_t err;
    if (r == 1) {
        err = init_card_v2(self);
    } else if (r == 5) {
        err = init_card_v1(self);
    } else {
        return KV_ERROR_TEXT("couldn't determine SD card version");
    }
    if (err.text != nullptr) {
        return err;
    }
    uint8_t csd[16];
    if (cmd(self, CMD_SEND_CSD, 0, csd, sizeof(csd), true, true) != 0) {
        return KV_ERROR_TEXT("no response from SD card");
    }
    if ((csd[0] & 0x80) != 0) {
        return KV_ERROR_TEXT("SD card CSD format not supported");
    }
    if (csd[0] >= 0x40) {
        self->sectors = ((uint32_t(csd[8]) << 8 | csd[9]) + 1) * 1024;
    } else {
        uint32_t block_len = 1u << (csd[5] & 0x0F);
        uint32_t c_size = (uint32_t(csd[6] & 0x03) << 10) | (uint32_t(csd[7]) << 2) | (csd[8] >> 6);
        uint32_t mult = 1u << ((((csd[9] & 0x03) << 1) | (csd[10] >> 7)) + 2);
        self->sectors = block_len / BLOCK * mult * (c_size + 1);
    }
    if (cmd(self, CMD_SET_BLOCKLEN, BLOCK, nullptr, 0, false, true) != 0) {
        return KV_ERROR_TEXT("can't set SD card block size");
    }
    return kv_rom_error_text_t{nullptr};
}

int read_multiple(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf, size_t nblocks) {
    int r = cmd(self, CMD_READ_MULTIPLE, start_block * self->cdv, nullptr, 0, false, true);
    int result = r == 0 ? 0 : (r < 0 ? r : -SD_EIO);
    for (size_t i = 0; result == 0 && i < nblocks; i++) {
        uint8_t crc[2];
        if (!wait_for_response(self, TOKEN_DATA) || !spi_read(self, buf + i * BLOCK, BLOCK) ||
            !spi_read(self, crc, sizeof(crc))) {
            result = -SD_EIO;
        }
    }
    // The card streams blocks until told to stop.
    int answer = cmd(self, CMD_STOP_TRANSMISSION, 0, nullptr, 0, false, false);
    while (answer > 0) {
        uint8_t b;
        if (!spi_read(self, &b, 1) || (b & 0x80) != 0) {
            break;
        }
        answer = b;
    }
    if (result == 0 && answer != 0) {
        result = answer < 0 ? answer : -SD_EIO;
    }
    return result;
}

}  // namespace

void common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *spi, const mcu_pin_obj_t *cs,
                                          uint32_t baudrate) {
    if (common_hal_digitalio_digitalinout_construct(&self->cs, cs) != DIGITALINOUT_OK) {
        kv_raise_ValueError(KV_ERROR_TEXT("cs pin in use"));
    }
    common_hal_digitalio_digitalinout_switch_to_output(&self->cs, true, DRIVE_MODE_PUSH_PULL);
    self->bus = spi;
    self->cdv = BLOCK;
    self->sectors = 0;
    self->baudrate = INIT_BAUDRATE;
    self->next_block = 0;
    self->in_cmd25 = false;
    self->persistent_mount = false;
    if (!lock_and_configure_bus(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->cs);
        self->bus = nullptr;
        kv_raise_OSError(SD_EAGAIN);
    }
    kv_rom_error_text_t err = init_card(self);
    extraclock_and_unlock_bus(self);
    if (err.text != nullptr) {
        common_hal_digitalio_digitalinout_deinit(&self->cs);
        self->bus = nullptr;
        kv_raise_OSError_msg(err);
    }
    self->baudrate = baudrate;
}

bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) {
    return self->bus == nullptr;
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr) {
        return;
    }
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = nullptr;
    common_hal_digitalio_digitalinout_deinit(&self->cs);
}

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) {
    return self->sectors;
}

int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf,
                                          size_t nblocks) {
    if (!lock_and_configure_bus(self)) {
        return -SD_ETIMEDOUT;
    }
    int result;
    if (nblocks == 1) {
        int r = cmd(self, CMD_READ_SINGLE, start_block * self->cdv, buf, BLOCK, true, true);
        result = r == 0 ? 0 : (r < 0 ? r : -SD_EIO);
    } else {
        result = read_multiple(self, start_block, buf, nblocks);
    }
    extraclock_and_unlock_bus(self);
    return result;
}

int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf,
                                           size_t nblocks) {
    if (!lock_and_configure_bus(self)) {
        return -SD_ETIMEDOUT;
    }
    if (!self->in_cmd25 || start_block != self->next_block) {
        int r = cmd(self, CMD_WRITE_MULTIPLE, start_block * self->cdv, nullptr, 0, false, true);
        if (r != 0) {
            extraclock_and_unlock_bus(self);
            return r < 0 ? r : -SD_EIO;
        }
        self->in_cmd25 = true;
    }
    int result = 0;
    for (size_t i = 0; i < nblocks; i++) {
        self->next_block = start_block + uint32_t(i);
        if (!wait_for_ready(self)) {
            result = -SD_ETIMEDOUT;
            break;
        }
        const uint8_t token = TOKEN_MULTI_WRITE;
        const uint8_t crc[2] = {0xFF, 0xFF};
        spi_write(self, &token, 1);
        spi_write(self, buf + i * BLOCK, BLOCK);
        spi_write(self, crc, sizeof(crc));
        int response = wait_for_masked_response(self, 0x11, 0x01, false, RESPONSE_TIMEOUT_MS);
        if (response < 0 || (response & 0x1F) != 0x05) {
            result = -SD_EIO;
            break;
        }
        if (wait_for_masked_response(self, 0xFF, 0x00, true, RESPONSE_TIMEOUT_MS) < 0) {
            result = -SD_EIO;
            break;
        }
        self->next_block = start_block + uint32_t(i) + 1;
    }
    if (result != 0) {
        // The card still expects data blocks: the stop token ends the
        // command, so the next command finds it listening (its own wait
        // may fail too: the first error is the one reported).
        exit_cmd25(self);
    }
    extraclock_and_unlock_bus(self);
    return result;
}

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -SD_ETIMEDOUT;
    }
    int result = self->in_cmd25 ? exit_cmd25(self) : 0;
    extraclock_and_unlock_bus(self);
    return result;
}
