// An SD card in SPI mode, after the SD Association's Physical Layer document
// (simplified version), sections on the SPI bus protocol:
// - Power-up: the card starts in SD mode; CMD0 with chip select low and a
//   valid CRC puts it into SPI mode and the idle state (R1 0x01).
// - Idle state: CMD8 (SEND_IF_COND; version 2 cards answer R7, echoing the
//   voltage and check pattern; version 1 cards call it illegal), CMD55 +
//   ACMD41 (SD_SEND_OP_COND) until initialisation completes (R1 0x00; a
//   high-capacity card never completes for a host without HCS), CMD58
//   (READ_OCR, R3: power-up status bit 31, CCS bit 30), CMD59 (CRC on/off).
//   Other commands are illegal while idle.
// - Ready: CMD9/CMD10 (CSD/CID as a data block), CMD13 (R2), CMD16 (block
//   length; 512 only for byte-addressed cards), CMD17/CMD18 (read one block
//   / stream blocks until CMD12), CMD24/CMD25 (write one block / blocks
//   until the stop-tran token 0xFD), CMD12 (R1b), CMD0 (back to idle).
// - Framing: a command is 0b01 + index, a 32-bit argument and CRC7 << 1 | 1;
//   the answer follows after one byte (Ncr). Data blocks start with 0xFE
//   (0xFC for CMD25 writes) and end with a CRC16 (CCITT). Each written
//   block gets a data response (0x05 accepted, 0x0B CRC error, 0x0D write
//   error) and then busy (0x00) while it is programmed.
// - CRC: CMD0 and CMD8 are always checked; everything else only after
//   CMD59 turns checking on (then data blocks too).
// The card keeps its state while chip select is high (a multi-block write
// stays open across deselection); only the bits being shifted in are lost.
#include "ports/zephyr-ot/platform/devices/sd_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "ports/zephyr-ot/platform/devices/gpio_model.h"
#include "ports/zephyr-ot/platform/devices/spi_target.h"

namespace {

constexpr uint32_t BLOCK = 512;
constexpr int ACMD41_POLLS_TO_READY = 2;
constexpr int PROGRAM_BUSY_BYTES = 3;

enum r1_bits : uint8_t {
    R1_IDLE = 0x01,
    R1_ILLEGAL_COMMAND = 0x04,
    R1_CRC_ERROR = 0x08,
    R1_ADDRESS_ERROR = 0x20,
    R1_PARAMETER_ERROR = 0x40,
};

enum phase_t {
    PHASE_COMMAND,       // listening for a command
    PHASE_READ_STREAM,   // CMD18: sending blocks until CMD12
    PHASE_WRITE_SINGLE,  // CMD24: waiting for the 0xFE block
    PHASE_WRITE_MULTI,   // CMD25: waiting for 0xFC blocks or 0xFD
    PHASE_WRITE_DATA,    // receiving a block's 512 bytes and CRC
};

struct card_t {
    std::mutex m;
    int fd;
    sd_card_kind_t kind;
    uint32_t sectors;
    uint8_t csd[16];
    uint8_t cid[16];
    // Protocol state.
    bool spi_mode;
    bool idle;
    bool app_cmd;
    bool crc_on;
    int acmd41_polls;
    bool selected;
    uint8_t cmd[6];
    int cmd_len;
    std::deque<uint8_t> out;
    int busy;
    phase_t phase;
    bool multi_write;
    uint32_t block;  // next block of a read stream or write
    uint8_t data[BLOCK + 2];
    uint32_t data_len;
    // Faults.
    sd_fault_t fault;
    sd_fault_t pending_fault;
    int64_t fault_after;  // blocks still to be written before pending_fault; -1 none
    sd_card_stats_t stats;
};

card_t *card;

uint8_t crc7(const uint8_t *d, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        for (int b = 7; b >= 0; b--) {
            uint8_t in = (d[i] >> b) & 1;
            uint8_t top = (crc >> 6) & 1;
            crc = uint8_t((crc << 1) & 0x7F);
            if ((in ^ top) != 0) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

uint16_t crc16(const uint8_t *d, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= uint16_t(d[i] << 8);
        for (int b = 0; b < 8; b++) {
            crc = (crc & 0x8000) != 0 ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

// Register contents with their CRC7 in the last byte.
void seal_register(uint8_t *reg) {
    reg[15] = uint8_t(crc7(reg, 15) << 1 | 1);
}

void make_csd(card_t *c, uint32_t image_blocks) {
    uint8_t *r = c->csd;
    memset(r, 0, 16);
    if (c->kind == SD_CARD_HIGH_CAPACITY) {
        // CSD version 2: capacity = (C_SIZE + 1) x 512 KiB.
        uint32_t c_size = image_blocks / 1024 - 1;
        c->sectors = (c_size + 1) * 1024;
        r[0] = 0x40;
        r[1] = 0x0E;  // TAAC
        r[3] = 0x32;  // TRAN_SPEED: 25 MHz
        r[4] = 0x5B;  // CCC
        r[5] = 0x59;  // CCC low bits, READ_BL_LEN 9
        r[7] = uint8_t((c_size >> 16) & 0x3F);
        r[8] = uint8_t(c_size >> 8);
        r[9] = uint8_t(c_size);
        r[10] = 0x7F;  // ERASE_BLK_EN, SECTOR_SIZE
        r[11] = 0x80;
        r[12] = 0x0A;  // R2W_FACTOR, WRITE_BL_LEN 9
        r[13] = 0x40;
    } else {
        // CSD version 1: capacity = (C_SIZE + 1) x 2^(C_SIZE_MULT + 2) x
        // 2^READ_BL_LEN; the largest that fits the image.
        uint32_t best = 0, best_c = 0, best_mult = 0, best_len = 9;
        for (uint32_t len = 9; len <= 11; len++) {
            for (uint32_t mult = 0; mult <= 7; mult++) {
                uint32_t unit = (1u << (mult + 2)) << (len - 9);
                uint32_t count = image_blocks / unit;
                if (count > 4096) {
                    count = 4096;
                }
                if (count > 0 && count * unit > best) {
                    best = count * unit;
                    best_c = count - 1;
                    best_mult = mult;
                    best_len = len;
                }
            }
        }
        c->sectors = best;
        r[0] = 0x00;
        r[1] = 0x26;
        r[3] = 0x32;
        r[4] = 0x5F;
        r[5] = uint8_t(0x50 | best_len);
        r[6] = uint8_t(0x80 | ((best_c >> 10) & 0x03));  // READ_BL_PARTIAL, C_SIZE[11:10]
        r[7] = uint8_t(best_c >> 2);
        r[8] = uint8_t((best_c & 0x03) << 6 | 0x2D);  // C_SIZE[1:0], VDD_R_CURR
        r[9] = uint8_t(0xB4 | (best_mult >> 1));      // VDD_W_CURR, C_SIZE_MULT[2:1]
        r[10] = uint8_t((best_mult & 1) << 7 | 0x7F);
        r[11] = 0x80;
        r[12] = uint8_t(0x0A | (best_len >> 2));
        r[13] = uint8_t((best_len & 0x03) << 6);
    }
    seal_register(r);
}

void make_cid(card_t *c) {
    const uint8_t cid[15] = {0x1D, 'O', 'S', 'S', 'I', 'M', 'S', 'D', 0x10, 0x12, 0x34, 0x56, 0x78, 0x01, 0x6C};
    memcpy(c->cid, cid, sizeof(cid));
    seal_register(c->cid);
}

void power_up(card_t *c) {
    c->spi_mode = false;
    c->idle = true;
    c->app_cmd = false;
    c->crc_on = false;
    c->acmd41_polls = 0;
    c->cmd_len = 0;
    c->out.clear();
    c->busy = 0;
    c->phase = PHASE_COMMAND;
    c->multi_write = false;
}

uint8_t r1(const card_t *c, uint8_t bits = 0) {
    return uint8_t(bits | (c->idle ? R1_IDLE : 0));
}

void respond(card_t *c, uint8_t first) {
    c->out.clear();
    c->out.push_back(0xFF);  // Ncr
    c->out.push_back(first);
}

void push_block(card_t *c, const uint8_t *d, size_t n) {
    c->out.push_back(0xFF);  // Nac
    c->out.push_back(0xFE);
    for (size_t i = 0; i < n; i++) {
        c->out.push_back(d[i]);
    }
    uint16_t crc = crc16(d, n);
    c->out.push_back(uint8_t(crc >> 8));
    c->out.push_back(uint8_t(crc));
}

bool read_block(card_t *c, uint32_t block, uint8_t *d) {
    ssize_t n = pread(c->fd, d, BLOCK, off_t(block) * BLOCK);
    if (n < 0) {
        return false;
    }
    if (n < ssize_t(BLOCK)) {
        memset(d + n, 0, BLOCK - size_t(n));
    }
    c->stats.blocks_read++;
    return true;
}

// The block an address names, or false (with the R1 error bits) when it
// is misaligned or beyond the card.
bool address_block(card_t *c, uint32_t arg, uint32_t *block, uint8_t *error) {
    if (c->kind == SD_CARD_STANDARD) {
        if (arg % BLOCK != 0) {
            *error = R1_ADDRESS_ERROR;
            return false;
        }
        arg /= BLOCK;
    }
    if (arg >= c->sectors) {
        *error = R1_PARAMETER_ERROR;
        return false;
    }
    *block = arg;
    return true;
}

void command(card_t *c) {
    uint8_t index = c->cmd[0] & 0x3F;
    uint32_t arg = uint32_t(c->cmd[1]) << 24 | uint32_t(c->cmd[2]) << 16 | uint32_t(c->cmd[3]) << 8 | c->cmd[4];
    bool crc_ok = (crc7(c->cmd, 5) << 1 | 1) == c->cmd[5];
    bool app = c->app_cmd;
    c->app_cmd = false;
    c->stats.commands++;
    if (!c->spi_mode) {
        // Still in SD mode: only a correct CMD0 with chip select low counts.
        if (index == 0 && crc_ok) {
            c->spi_mode = true;
            power_up(c);
            c->spi_mode = true;
            respond(c, R1_IDLE);
        }
        return;
    }
    if (!crc_ok && (c->crc_on || index == 0 || index == 8)) {
        c->stats.crc_errors++;
        respond(c, r1(c, R1_CRC_ERROR));
        return;
    }
    if (c->phase == PHASE_READ_STREAM && index != 12) {
        // Only a stop ends a read stream; another command is ignored.
        return;
    }
    uint8_t err = 0;
    uint32_t block = 0;
    if (app && index == 41) {
        bool hcs = (arg & 0x40000000) != 0;
        if (c->idle && !(c->kind == SD_CARD_HIGH_CAPACITY && !hcs) && ++c->acmd41_polls >= ACMD41_POLLS_TO_READY) {
            c->idle = false;
        }
        respond(c, r1(c));
        return;
    }
    if (app && index == 23) {  // SET_WR_BLK_ERASE_COUNT: a hint only
        respond(c, r1(c, c->idle ? R1_ILLEGAL_COMMAND : 0));
        return;
    }
    switch (index) {
        case 0:
            power_up(c);
            c->spi_mode = true;
            respond(c, R1_IDLE);
            return;
        case 8:
            if (c->kind == SD_CARD_STANDARD) {
                respond(c, r1(c, R1_ILLEGAL_COMMAND));
                return;
            }
            respond(c, r1(c));
            c->out.push_back(0x00);
            c->out.push_back(0x00);
            // Voltage accepted only for 2.7-3.6 V; the check pattern echoes.
            c->out.push_back(uint8_t((arg >> 8) & 0x0F) == 0x01 ? 0x01 : 0x00);
            c->out.push_back(uint8_t(arg));
            return;
        case 55:
            c->app_cmd = true;
            respond(c, r1(c));
            return;
        case 58: {
            uint32_t ocr = 0x00FF8000;
            if (!c->idle) {
                ocr |= 0x80000000u;
                if (c->kind == SD_CARD_HIGH_CAPACITY) {
                    ocr |= 0x40000000u;
                }
            }
            respond(c, r1(c));
            for (int s = 24; s >= 0; s -= 8) {
                c->out.push_back(uint8_t(ocr >> s));
            }
            return;
        }
        case 59:
            c->crc_on = (arg & 1) != 0;
            respond(c, r1(c));
            return;
        default:
            break;
    }
    if (c->idle) {
        respond(c, r1(c, R1_ILLEGAL_COMMAND));
        return;
    }
    switch (index) {
        case 9:
        case 10:
            respond(c, 0);
            push_block(c, index == 9 ? c->csd : c->cid, 16);
            return;
        case 13:
            respond(c, 0);
            c->out.push_back(0x00);
            return;
        case 16:
            respond(c, c->kind == SD_CARD_STANDARD && arg != BLOCK ? R1_PARAMETER_ERROR : 0);
            return;
        case 17: {
            if (!address_block(c, arg, &block, &err)) {
                respond(c, err);
                return;
            }
            uint8_t d[BLOCK];
            if (!read_block(c, block, d)) {
                respond(c, 0);
                c->out.push_back(0x01);  // data error token: error
                return;
            }
            respond(c, 0);
            push_block(c, d, BLOCK);
            return;
        }
        case 18:
            if (!address_block(c, arg, &block, &err)) {
                respond(c, err);
                return;
            }
            respond(c, 0);
            c->block = block;
            c->phase = PHASE_READ_STREAM;
            return;
        case 12:
            c->out.clear();
            if (c->phase == PHASE_READ_STREAM) {
                c->phase = PHASE_COMMAND;
            }
            c->out.push_back(0xFF);  // stuff byte
            c->out.push_back(0x00);  // R1, then busy (R1b)
            c->busy = 2;
            return;
        case 24:
        case 25:
            if (!address_block(c, arg, &block, &err)) {
                respond(c, err);
                return;
            }
            c->stats.write_commands++;
            respond(c, 0);
            c->block = block;
            c->multi_write = index == 25;
            c->phase = index == 25 ? PHASE_WRITE_MULTI : PHASE_WRITE_SINGLE;
            return;
        default:
            respond(c, R1_ILLEGAL_COMMAND);
            return;
    }
}

void block_received(card_t *c) {
    uint8_t response;
    uint16_t crc = uint16_t(c->data[BLOCK] << 8 | c->data[BLOCK + 1]);
    if (c->crc_on && crc != crc16(c->data, BLOCK)) {
        c->stats.crc_errors++;
        response = 0x0B;
    } else if (c->fault == SD_FAULT_WRITE_ERROR || c->block >= c->sectors ||
               pwrite(c->fd, c->data, BLOCK, off_t(c->block) * BLOCK) != ssize_t(BLOCK)) {
        response = 0x0D;
    } else {
        response = 0x05;
        c->stats.blocks_written++;
        c->block++;
        if (c->fault_after > 0 && --c->fault_after == 0) {
            c->fault = c->pending_fault;
            c->fault_after = -1;
        }
    }
    c->out.clear();
    c->out.push_back(response);
    c->busy = PROGRAM_BUSY_BYTES;
    // A rejected block ends a single write; a multiple write waits for the
    // host's stop token.
    c->phase = c->multi_write ? PHASE_WRITE_MULTI : PHASE_COMMAND;
}

void take_input(card_t *c, uint8_t mosi) {
    switch (c->phase) {
        case PHASE_WRITE_DATA:
            c->data[c->data_len++] = mosi;
            if (c->data_len == BLOCK + 2) {
                block_received(c);
            }
            return;
        case PHASE_WRITE_SINGLE:
        case PHASE_WRITE_MULTI:
            if (c->busy > 0) {
                return;
            }
            if ((c->phase == PHASE_WRITE_SINGLE && mosi == 0xFE) || (c->phase == PHASE_WRITE_MULTI && mosi == 0xFC)) {
                c->phase = PHASE_WRITE_DATA;
                c->data_len = 0;
            } else if (c->phase == PHASE_WRITE_MULTI && mosi == 0xFD) {
                c->phase = PHASE_COMMAND;
                c->multi_write = false;
                c->out.clear();
                c->out.push_back(0xFF);  // Nbr
                c->busy = PROGRAM_BUSY_BYTES;
            }
            return;
        case PHASE_COMMAND:
        case PHASE_READ_STREAM:
            if (c->cmd_len == 0 && (mosi & 0xC0) != 0x40) {
                return;
            }
            c->cmd[c->cmd_len++] = mosi;
            if (c->cmd_len == 6) {
                c->cmd_len = 0;
                command(c);
            }
            return;
    }
}

uint8_t next_output(card_t *c) {
    if (!c->out.empty()) {
        uint8_t b = c->out.front();
        c->out.pop_front();
        return b;
    }
    if (c->busy > 0) {
        c->busy--;
        return 0x00;
    }
    if (c->phase == PHASE_READ_STREAM) {
        uint8_t d[BLOCK];
        if (c->block >= c->sectors || !read_block(c, c->block, d)) {
            c->out.push_back(0x08);  // data error token: out of range
            c->phase = PHASE_COMMAND;
        } else {
            push_block(c, d, BLOCK);
            c->block++;
        }
        return 0xFF;
    }
    return 0xFF;
}

void select(void *ctx, bool selected) {
    card_t *c = static_cast<card_t *>(ctx);
    std::lock_guard<std::mutex> g(c->m);
    c->selected = selected;
    if (!selected) {
        c->cmd_len = 0;
        c->out.clear();
    }
}

uint8_t exchange(void *ctx, uint8_t mosi) {
    card_t *c = static_cast<card_t *>(ctx);
    std::lock_guard<std::mutex> g(c->m);
    switch (c->fault) {
        case SD_FAULT_PULLED:
        case SD_FAULT_NO_RESPONSE:
            return 0xFF;
        case SD_FAULT_BUSY:
            return 0x00;
        case SD_FAULT_GARBAGE:
            take_input(c, mosi);
            return uint8_t(random());
        default:
            break;
    }
    uint8_t miso = next_output(c);
    take_input(c, mosi);
    return miso;
}

const spi_target_ops_t ops = {select, exchange};

}  // namespace

bool sd_card_attach(const char *image, sd_card_kind_t kind, int cs_pin, const char **error) {
    if (card != nullptr) {
        *error = "the slot holds a card already";
        return false;
    }
    int fd = open(image, O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot open the card image";
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    uint32_t blocks = uint32_t(uint64_t(st.st_size) / BLOCK);
    uint32_t least = kind == SD_CARD_HIGH_CAPACITY ? 1024 : 8;
    if (blocks < least || uint64_t(st.st_size) > (kind == SD_CARD_HIGH_CAPACITY ? (32ull << 30) : (2ull << 30))) {
        *error = kind == SD_CARD_HIGH_CAPACITY ? "a high-capacity card image holds 512 KiB to 32 GiB"
                                               : "a standard-capacity card image holds 4 KiB to 2 GiB";
        close(fd);
        return false;
    }
    auto *c = new card_t();
    c->fd = fd;
    c->kind = kind;
    make_csd(c, blocks);
    make_cid(c);
    power_up(c);
    c->fault = SD_FAULT_NONE;
    c->pending_fault = SD_FAULT_NONE;
    c->fault_after = -1;
    c->stats.sectors = c->sectors;
    if (!spi_bus_attach(cs_pin, &ops, c)) {
        *error = "chip-select pin taken or not 0..29";
        close(fd);
        delete c;
        return false;
    }
    // The slot's pull-up keeps the card deselected while the pin floats.
    gpio_model_set_external(cs_pin, 1);
    card = c;
    return true;
}

bool sd_card_set_fault(sd_fault_t fault, uint32_t after_blocks) {
    if (card == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> g(card->m);
    if (after_blocks > 0) {
        card->pending_fault = fault;
        card->fault_after = after_blocks;
        return true;
    }
    if (fault == SD_FAULT_NONE && card->fault == SD_FAULT_PULLED) {
        power_up(card);  // back in the slot: powered up afresh
    }
    card->fault = fault;
    card->fault_after = -1;
    return true;
}

bool sd_card_get_stats(sd_card_stats_t *stats) {
    if (card == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> g(card->m);
    *stats = card->stats;
    stats->present = card->fault != SD_FAULT_PULLED;
    return true;
}
