// An SSD1306 OLED controller on I2C (or on SPI: ssd1306-spi), after its data sheet: 128 columns by
// 8 pages of 8 rows (GDDRAM), one byte a column of a page, bit 0 on top.
//
// - After the address, a control byte: bit 7 Co, bit 6 D/C#. With Co = 0 every
//   following byte of the transfer is data (D/C# = 1) or command (0); with
//   Co = 1 one byte follows, then another control byte.
// - Command parameters arrive as command bytes. 0x20 addressing mode (0
//   horizontal, 1 vertical, 2 page), 0x21 column start/end, 0x22 page
//   start/end (both reset the pointer to the start), 0xB0-0xB7 page and
//   0x00-0x0F / 0x10-0x1F column nibbles (page mode), 0x40-0x7F display
//   start line, 0x81 contrast, 0xA0/0xA1 segment remap, 0xA4/0xA5 follow RAM /
//   all on, 0xA6/0xA7 normal/inverse, 0xA8 multiplex ratio, 0xAE/0xAF display
//   off/on, 0xC0/0xC8 COM scan direction, 0xD3 display offset, 0xDA COM pin
//   configuration, 0x8D charge pump, 0xD5/0xD9/0xDB timing and voltages;
//   scroll set-ups 0x26/0x27 (6 bytes), 0x29/0x2A (5), 0xA3 (2) are taken,
//   0x2E/0x2F stop/start scrolling (the picture is not scrolled).
// - Page mode: the column pointer wraps from the column end to the column
//   start in the same page. Horizontal: column, then page, within the
//   window. Vertical: page, then column.
// - Reads return the status byte (bit 6: display off).
// - The module is powered from the charge pump: the glass stays dark until
//   0x8D 0x14 enables it.
//
// Module wiring: glass column x is segment 127 - x and glass row y is wired
// to the COM pin the module's COM configuration (alternative for 64 rows,
// sequential for 32) gives row H - 1 - y under a reversed scan, so that
// 0xA1 with 0xC8 shows the memory upright.
#include <cstring>
#include <type_traits>

#include "ports/zephyr-ot/platform/devices/panel_models.h"

namespace {

constexpr int COLUMNS = 128;
constexpr int PAGES = 8;

struct ssd1306_t {
    uint8_t ram[PAGES][COLUMNS];
    bool expected_alternative;  // the module's COM pin wiring
    // Registers.
    uint8_t mode;  // 0 horizontal, 1 vertical, 2 page
    uint8_t col_start, col_end, page_start, page_end;
    uint8_t col, page;
    uint8_t contrast;
    bool display_on, inverse, all_on, segment_remap, com_reverse, charge_pump, scrolling;
    uint8_t mux, offset, start_line, com_config;
    // The transfer in progress.
    bool reading;
    bool expect_control;
    bool continuation;  // Co = 0 seen: the rest is one kind
    bool data;          // D/C# of the bytes that follow
    // A command in progress.
    uint8_t cmd;
    int need, got;
    uint8_t args[6];
};

// The state is plain bytes: it is handed over across a board reset.
static_assert(std::is_trivially_copyable_v<ssd1306_t>);

ssd1306_t *chip(panel_t *p) {
    return static_cast<ssd1306_t *>(p->chip);
}

void reset_registers(ssd1306_t *c) {
    c->mode = 2;
    c->col_start = 0;
    c->col_end = COLUMNS - 1;
    c->page_start = 0;
    c->page_end = PAGES - 1;
    c->col = 0;
    c->page = 0;
    c->contrast = 0x7f;
    c->display_on = false;
    c->inverse = false;
    c->all_on = false;
    c->segment_remap = false;
    c->com_reverse = false;
    c->charge_pump = false;
    c->scrolling = false;
    c->mux = 63;
    c->offset = 0;
    c->start_line = 0;
    c->com_config = 0x12;
    c->need = 0;
    c->got = 0;
}

int parameter_count(uint8_t cmd) {
    switch (cmd) {
        case 0x81:
        case 0x20:
        case 0xA8:
        case 0xD3:
        case 0xD5:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0x8D:
        case 0x23:
        case 0xD6:
            return 1;
        case 0x21:
        case 0x22:
        case 0xA3:
            return 2;
        case 0x29:
        case 0x2A:
            return 5;
        case 0x26:
        case 0x27:
            return 6;
        default:
            return 0;
    }
}

void run_command(panel_t *p) {
    ssd1306_t *c = chip(p);
    uint8_t cmd = c->cmd;
    const uint8_t *a = c->args;
    bool visible = true;
    if (cmd <= 0x0F) {
        c->col = uint8_t((c->col & 0xF0) | cmd);
        visible = false;
    } else if (cmd <= 0x1F) {
        c->col = uint8_t(((cmd & 0x07) << 4) | (c->col & 0x0F));
        visible = false;
    } else if (cmd >= 0x40 && cmd <= 0x7F) {
        c->start_line = cmd & 0x3F;
    } else if (cmd >= 0xB0 && cmd <= 0xB7) {
        c->page = cmd & 7;
        visible = false;
    } else {
        switch (cmd) {
            case 0x20:
                // 3 is not a mode; the chip keeps the previous one.
                if ((a[0] & 3) != 3) {
                    c->mode = a[0] & 3;
                }
                visible = false;
                break;
            case 0x21:
                c->col_start = a[0] & 0x7F;
                c->col_end = a[1] & 0x7F;
                c->col = c->col_start;
                visible = false;
                break;
            case 0x22:
                c->page_start = a[0] & 7;
                c->page_end = a[1] & 7;
                c->page = c->page_start;
                visible = false;
                break;
            case 0x81:
                c->contrast = a[0];
                break;
            case 0x8D:
                c->charge_pump = (a[0] & 0x04) != 0;
                break;
            case 0xA0:
            case 0xA1:
                c->segment_remap = cmd == 0xA1;
                break;
            case 0xA4:
            case 0xA5:
                c->all_on = cmd == 0xA5;
                break;
            case 0xA6:
            case 0xA7:
                c->inverse = cmd == 0xA7;
                break;
            case 0xA8:
                // Ratios below 16 are invalid and leave the register alone.
                if ((a[0] & 0x3F) >= 15) {
                    c->mux = a[0] & 0x3F;
                }
                break;
            case 0xAE:
            case 0xAF:
                c->display_on = cmd == 0xAF;
                break;
            case 0xC0:
            case 0xC8:
                c->com_reverse = cmd == 0xC8;
                break;
            case 0xD3:
                c->offset = a[0] & 0x3F;
                break;
            case 0xDA:
                c->com_config = a[0] & 0x30;
                break;
            case 0x2E:
            case 0x2F:
                c->scrolling = cmd == 0x2F;
                break;
            default:
                visible = false;
                break;
        }
    }
    if (visible) {
        panel_frame_changed(p);
    }
}

void command_byte(panel_t *p, uint8_t b) {
    ssd1306_t *c = chip(p);
    p->counters.commands++;
    if (c->got < c->need) {
        c->args[c->got++] = b;
        if (c->got == c->need) {
            run_command(p);
            c->need = c->got = 0;
        }
        return;
    }
    c->cmd = b;
    c->need = parameter_count(b);
    c->got = 0;
    if (c->need == 0) {
        run_command(p);
    }
}

void data_byte(panel_t *p, uint8_t b) {
    ssd1306_t *c = chip(p);
    p->counters.data_bytes++;
    c->ram[c->page & 7][c->col & 0x7F] = b;
    p->counters.pixels += 8;
    panel_frame_changed(p);
    switch (c->mode) {
        case 0:  // horizontal
            if (c->col >= c->col_end) {
                c->col = c->col_start;
                c->page = c->page >= c->page_end ? c->page_start : uint8_t(c->page + 1);
            } else {
                c->col++;
            }
            break;
        case 1:  // vertical
            if (c->page >= c->page_end) {
                c->page = c->page_start;
                c->col = c->col >= c->col_end ? c->col_start : uint8_t(c->col + 1);
            } else {
                c->page++;
            }
            break;
        default:  // page
            c->col = c->col >= c->col_end ? c->col_start : uint8_t(c->col + 1);
            break;
    }
}

bool ssd1306_start(panel_t *p, bool read) {
    ssd1306_t *c = chip(p);
    c->reading = read;
    c->expect_control = true;
    c->continuation = false;
    return true;
}

bool ssd1306_write(panel_t *p, uint8_t b) {
    ssd1306_t *c = chip(p);
    if (c->reading) {
        p->counters.ignored++;
        return false;
    }
    if (c->expect_control && !c->continuation) {
        c->data = (b & 0x40) != 0;
        c->continuation = (b & 0x80) == 0;
        c->expect_control = false;
        return true;
    }
    if (c->data) {
        data_byte(p, b);
    } else {
        command_byte(p, b);
    }
    if (!c->continuation) {
        c->expect_control = true;
    }
    return true;
}

uint8_t ssd1306_read(panel_t *p) {
    ssd1306_t *c = chip(p);
    return uint8_t((c->display_on ? 0 : 0x40) | 0x03);
}

void ssd1306_stop(panel_t *p) {
    ssd1306_t *c = chip(p);
    c->reading = false;
    c->expect_control = true;
    c->continuation = false;
}

// The 4-wire serial interface: D/C selects command or data for each byte
// (3-wire: the ninth bit, sent first). Nothing is read back.
uint8_t ssd1306_spi_byte(panel_t *p, bool data, uint8_t b) {
    if (data) {
        data_byte(p, b);
    } else {
        command_byte(p, b);
    }
    return 0xff;
}

void ssd1306_reset_line(panel_t *p, bool asserted) {
    if (asserted) {
        reset_registers(chip(p));
        panel_frame_changed(p);
    }
}

bool ssd1306_init(panel_t *p, std::string *error) {
    if (p->width != 128 || (p->height != 64 && p->height != 32)) {
        *error = "ssd1306 size is 128x64 or 128x32";
        return false;
    }
    auto *c = new ssd1306_t();
    memset(c->ram, 0, sizeof(c->ram));
    c->expected_alternative = p->height == 64;
    reset_registers(c);
    c->expect_control = true;
    p->chip = c;
    return true;
}

void ssd1306_destroy(panel_t *p) {
    delete chip(p);
    p->chip = nullptr;
}

// The COM pin that carries logical COM line k under a configuration.
int com_pin(int k, bool alternative, bool left_right_remap) {
    int pin = alternative ? ((k & 1) ? 32 + (k >> 1) : (k >> 1)) : k;
    return left_right_remap ? (pin ^ 32) : pin;
}

void ssd1306_picture(panel_t *p, panel_picture_t *out) {
    ssd1306_t *c = chip(p);
    int h = p->height;
    out->resize(COLUMNS, h);
    if (!c->display_on || !c->charge_pump || p->in_reset) {
        return;
    }
    // Which memory row each COM pin shows now (-1: not driven).
    int pin_row[64];
    for (int &r : pin_row) {
        r = -1;
    }
    int n = c->mux + 1;
    bool alternative = (c->com_config & 0x10) != 0, remap = (c->com_config & 0x20) != 0;
    for (int k = 0; k < n; k++) {
        int row = (k + c->offset) % 64;
        int ram_row = (row + c->start_line) % 64;
        int line = c->com_reverse ? n - 1 - k : k;
        pin_row[com_pin(line, alternative, remap)] = ram_row;
    }
    for (int y = 0; y < h; y++) {
        int wired = com_pin(h - 1 - y, c->expected_alternative, false);
        int ram_row = pin_row[wired];
        if (ram_row < 0) {
            continue;
        }
        for (int x = 0; x < COLUMNS; x++) {
            int seg = COLUMNS - 1 - x;
            int column = c->segment_remap ? COLUMNS - 1 - seg : seg;
            bool on = c->all_on || ((c->ram[ram_row >> 3][column] >> (ram_row & 7)) & 1);
            if (c->inverse) {
                on = !on;
            }
            if (on) {
                out->set(x, y, 255, 255, 255);
            }
        }
    }
}

void ssd1306_state(panel_t *p, std::string *json) {
    ssd1306_t *c = chip(p);
    static const char *const modes[] = {"horizontal", "vertical", "page", "page"};
    char buf[320];
    snprintf(buf, sizeof(buf),
             ",\"display_on\":%s,\"inverted\":%s,\"contrast\":%d,\"mode\":\"%s\",\"segment_remap\":%s,"
             "\"com_reverse\":%s,\"charge_pump\":%s,\"multiplex\":%d,\"com_config\":%d,\"pointer\":[%d,%d]",
             c->display_on ? "true" : "false", c->inverse ? "true" : "false", c->contrast, modes[c->mode & 3],
             c->segment_remap ? "true" : "false", c->com_reverse ? "true" : "false", c->charge_pump ? "true" : "false",
             c->mux + 1, c->com_config | 0x02, c->col, c->page);
    *json += buf;
}

}  // namespace

const panel_model_t panel_ssd1306 = {
    .name = "ssd1306",
    .bus = PANEL_BUS_I2C,
    .rule = PANEL_REFRESH_QUIET,
    .default_size = "128x64",
    .default_cs = -1,
    .default_dc = -1,
    .default_rst = -1,
    .default_busy = -1,
    .default_address = 0x3C,
    .init = ssd1306_init,
    .destroy = ssd1306_destroy,
    .i2c_start = ssd1306_start,
    .i2c_write = ssd1306_write,
    .i2c_read = ssd1306_read,
    .i2c_stop = ssd1306_stop,
    .reset_line = ssd1306_reset_line,
    .picture = ssd1306_picture,
    .state = ssd1306_state,
    .chip_size = sizeof(ssd1306_t),
};

const panel_model_t panel_ssd1306_spi = {
    .name = "ssd1306-spi",
    .bus = PANEL_BUS_SPI,
    .rule = PANEL_REFRESH_QUIET,
    .nine_bit_without_dc = true,
    .default_size = "128x64",
    .default_cs = 9,
    .default_dc = 10,
    .default_rst = -1,
    .default_busy = -1,
    .default_address = -1,
    .init = ssd1306_init,
    .destroy = ssd1306_destroy,
    .spi_byte = ssd1306_spi_byte,
    .reset_line = ssd1306_reset_line,
    .picture = ssd1306_picture,
    .state = ssd1306_state,
    .chip_size = sizeof(ssd1306_t),
};
