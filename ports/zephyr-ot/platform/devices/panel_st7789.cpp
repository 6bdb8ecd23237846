// An ST7789 colour TFT controller, after its data sheet: a 240x320 frame
// memory of 18-bit pixels, written through a column/row window.
//
// - A byte with D/C low is a command, the bytes after it with D/C high its
//   parameters (in 3-line mode the ninth bit, sent first, is D/C).
// - CASET 0x2A / RASET 0x2B: XS, XE / YS, YE, 16-bit big-endian. RAMWR 0x2C
//   puts the counter at (XS, YS) and stores pixels: the column runs XS..XE,
//   then the row YS..YE, then wraps to the start. RAMWRC 0x3C continues.
// - MADCTL 0x36 (MY, MX, MV, ML, RGB, MH) maps the counter to the memory at
//   write time: MV exchanges column and row, then MX mirrors the memory
//   column and MY the memory row; RGB=1 swaps red and blue. ML and MH only
//   change the scan order.
// - COLMOD 0x3A, low three bits: 3 = 12-bit (3 bytes for 2 pixels),
//   5 = 16-bit RGB565, 6 = 18-bit (3 bytes, 6 bits each in the top bits),
//   7 = 24-bit truncated to 18.
// - SWRESET 0x01 and the reset line give the reset state: asleep, display
//   off, MADCTL 0, COLMOD 0x66, the whole memory as window, inversion off,
//   normal mode, no scrolling. The frame memory is kept.
// - SLPIN 0x10 / SLPOUT 0x11, DISPOFF 0x28 / DISPON 0x29, INVOFF 0x20 /
//   INVON 0x21, PTLON 0x12 + PTLAR 0x30, NORON 0x13, VSCRDEF 0x33 +
//   VSCSAD 0x37 (vertical scrolling), IDMOFF 0x38 / IDMON 0x39 (8 colours).
//   The interface and the memory work while asleep; the glass is dark.
// - Reads on MISO (4-line mode): RDDID 0x04, RDDST 0x09, RDDPM 0x0A,
//   RDDMADCTL 0x0B, RDDCOLMOD 0x0C, RAMRD 0x2E / RAMRDC 0x3E, RDID1..3
//   0xDA..0xDC; a dummy byte comes first where the chip sends a dummy clock.
// Other commands take their parameters and change nothing shown.
#include <cstring>
#include <type_traits>

#include "ports/zephyr-ot/platform/devices/panel_models.h"

namespace {

constexpr int RAM_W = 240;
constexpr int RAM_H = 320;
constexpr uint8_t ID1 = 0x85, ID2 = 0x85, ID3 = 0x52;

enum : uint8_t {
    MADCTL_MY = 0x80,
    MADCTL_MX = 0x40,
    MADCTL_MV = 0x20,
    MADCTL_ML = 0x10,
    MADCTL_BGR = 0x08,
    MADCTL_MH = 0x04,
};

struct st7789_t {
    uint8_t ram[RAM_H][RAM_W][3];  // 6-bit channels
    // The glass: a window of the memory.
    int glass_x, glass_y;
    bool ips, panel_bgr;
    // Registers.
    bool asleep, display_on, inverted, idle, partial, scrolling;
    uint8_t madctl, colmod;
    uint16_t xs, xe, ys, ye;
    uint16_t ptl_start, ptl_end;
    uint16_t tfa, vsa, bfa, vsp;
    // Command in progress.
    int command;  // -1: none yet
    int param_index;
    uint8_t params[16];
    // Memory access.
    bool writing, reading, window_valid;
    uint16_t col, row;  // the counter
    uint8_t pixel_bytes[3];
    int pixel_fill;
    int read_index;  // bytes sent for a read command
};

// The state is plain bytes: it is handed over across a board reset.
static_assert(std::is_trivially_copyable_v<st7789_t>);

st7789_t *chip(panel_t *p) {
    return static_cast<st7789_t *>(p->chip);
}

void reset_registers(st7789_t *c) {
    c->asleep = true;
    c->display_on = false;
    c->inverted = false;
    c->idle = false;
    c->partial = false;
    c->scrolling = false;
    c->madctl = 0;
    c->colmod = 0x66;
    c->xs = 0;
    c->xe = RAM_W - 1;
    c->ys = 0;
    c->ye = RAM_H - 1;
    c->ptl_start = 0;
    c->ptl_end = RAM_H - 1;
    c->tfa = 0;
    c->vsa = RAM_H;
    c->bfa = 0;
    c->vsp = 0;
    c->command = -1;
    c->param_index = 0;
    c->writing = c->reading = false;
    c->pixel_fill = 0;
    c->read_index = 0;
}

// The counter's extent in the current orientation.
int columns(const st7789_t *c) {
    return (c->madctl & MADCTL_MV) ? RAM_H : RAM_W;
}
int rows(const st7789_t *c) {
    return (c->madctl & MADCTL_MV) ? RAM_W : RAM_H;
}

// The memory cell under the counter, or null outside the memory.
uint8_t *cell(st7789_t *c) {
    if (c->col >= columns(c) || c->row >= rows(c)) {
        return nullptr;
    }
    int mx = c->col, my = c->row;
    if (c->madctl & MADCTL_MV) {
        mx = c->row;
        my = c->col;
    }
    if (c->madctl & MADCTL_MX) {
        mx = RAM_W - 1 - mx;
    }
    if (c->madctl & MADCTL_MY) {
        my = RAM_H - 1 - my;
    }
    return c->ram[my][mx];
}

void advance(st7789_t *c) {
    if (c->col >= c->xe) {
        c->col = c->xs;
        c->row = c->row >= c->ye ? c->ys : uint16_t(c->row + 1);
    } else {
        c->col++;
    }
}

void store(panel_t *p, uint8_t r6, uint8_t g6, uint8_t b6) {
    st7789_t *c = chip(p);
    uint8_t *m = cell(c);
    if (m == nullptr) {
        p->counters.ignored++;
    } else {
        bool bgr = (c->madctl & MADCTL_BGR) != 0;
        m[0] = bgr ? b6 : r6;
        m[1] = g6;
        m[2] = bgr ? r6 : b6;
        p->counters.pixels++;
        panel_frame_changed(p);
    }
    advance(c);
}

void start_memory_access(st7789_t *c, bool restart) {
    c->window_valid = c->xs <= c->xe && c->ys <= c->ye;
    if (restart) {
        c->col = c->xs;
        c->row = c->ys;
    }
    c->pixel_fill = 0;
}

void ram_byte(panel_t *p, uint8_t b) {
    st7789_t *c = chip(p);
    if (!c->window_valid) {
        p->counters.ignored++;
        return;
    }
    c->pixel_bytes[c->pixel_fill++] = b;
    switch (c->colmod & 7) {
        case 3:  // 12-bit: R1G1 B1R2 G2B2
            if (c->pixel_fill == 2) {
                uint8_t r = c->pixel_bytes[0] >> 4, g = c->pixel_bytes[0] & 15, bl = c->pixel_bytes[1] >> 4;
                store(p, uint8_t(r << 2 | r >> 2), uint8_t(g << 2 | g >> 2), uint8_t(bl << 2 | bl >> 2));
            } else if (c->pixel_fill == 3) {
                uint8_t r = c->pixel_bytes[1] & 15, g = c->pixel_bytes[2] >> 4, bl = c->pixel_bytes[2] & 15;
                store(p, uint8_t(r << 2 | r >> 2), uint8_t(g << 2 | g >> 2), uint8_t(bl << 2 | bl >> 2));
                c->pixel_fill = 0;
            }
            break;
        case 5:  // RGB565, the 5-bit channels widened by their top bit
            if (c->pixel_fill == 2) {
                uint16_t v = uint16_t(c->pixel_bytes[0] << 8 | c->pixel_bytes[1]);
                uint8_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
                store(p, uint8_t(r5 << 1 | r5 >> 4), g6, uint8_t(b5 << 1 | b5 >> 4));
                c->pixel_fill = 0;
            }
            break;
        default:  // 18-bit, and 24-bit truncated
            if (c->pixel_fill == 3) {
                store(p, c->pixel_bytes[0] >> 2, c->pixel_bytes[1] >> 2, c->pixel_bytes[2] >> 2);
                c->pixel_fill = 0;
            }
            break;
    }
}

uint16_t be16(const uint8_t *b) {
    return uint16_t(b[0] << 8 | b[1]);
}

void command(panel_t *p, uint8_t cmd) {
    st7789_t *c = chip(p);
    c->command = cmd;
    c->param_index = 0;
    c->writing = c->reading = false;
    c->read_index = 0;
    switch (cmd) {
        case 0x01:  // SWRESET
            reset_registers(c);
            c->command = 0x01;
            p->counters.resets++;
            panel_frame_changed(p);
            break;
        case 0x10:
        case 0x11:
            c->asleep = cmd == 0x10;
            panel_frame_changed(p);
            break;
        case 0x12:
            c->partial = true;
            c->scrolling = false;
            panel_frame_changed(p);
            break;
        case 0x13:
            c->partial = false;
            c->scrolling = false;
            panel_frame_changed(p);
            break;
        case 0x20:
        case 0x21:
            c->inverted = cmd == 0x21;
            panel_frame_changed(p);
            break;
        case 0x28:
        case 0x29:
            c->display_on = cmd == 0x29;
            panel_frame_changed(p);
            break;
        case 0x38:
        case 0x39:
            c->idle = cmd == 0x39;
            panel_frame_changed(p);
            break;
        case 0x2C:
        case 0x3C:
            c->writing = true;
            start_memory_access(c, cmd == 0x2C);
            break;
        case 0x2E:
        case 0x3E:
            c->reading = true;
            start_memory_access(c, cmd == 0x2E);
            break;
        default:
            break;
    }
}

// How many parameter bytes a write command takes; commands this model does
// not interpret take up to the buffer's size.
int parameter_count(int cmd) {
    switch (cmd) {
        case 0x2A:
        case 0x2B:
        case 0x30:
            return 4;
        case 0x33:
            return 6;
        case 0x37:
            return 2;
        case 0x36:
        case 0x3A:
            return 1;
        case 0x01:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x20:
        case 0x21:
        case 0x28:
        case 0x29:
        case 0x38:
        case 0x39:
            return 0;
        default:
            return 16;
    }
}

void parameter(panel_t *p, uint8_t b) {
    st7789_t *c = chip(p);
    if (c->writing) {
        ram_byte(p, b);
        return;
    }
    if (c->command < 0 || c->param_index >= parameter_count(c->command)) {
        // Data before any command, or more than the command takes.
        p->counters.ignored++;
        return;
    }
    c->params[c->param_index++] = b;
    int n = c->param_index;
    const uint8_t *a = c->params;
    switch (c->command) {
        case 0x2A:
            if (n == 4) {
                c->xs = be16(a);
                c->xe = be16(a + 2);
            }
            break;
        case 0x2B:
            if (n == 4) {
                c->ys = be16(a);
                c->ye = be16(a + 2);
            }
            break;
        case 0x30:
            if (n == 4) {
                c->ptl_start = be16(a);
                c->ptl_end = be16(a + 2);
                panel_frame_changed(p);
            }
            break;
        case 0x33:
            if (n == 6) {
                c->tfa = be16(a);
                c->vsa = be16(a + 2);
                c->bfa = be16(a + 4);
                panel_frame_changed(p);
            }
            break;
        case 0x37:
            if (n == 2) {
                c->vsp = be16(a);
                c->scrolling = true;
                c->partial = false;
                panel_frame_changed(p);
            }
            break;
        case 0x36:
            if (n == 1) {
                c->madctl = a[0] & 0xfc;
            }
            break;
        case 0x3A:
            if (n == 1) {
                c->colmod = a[0] & 0x77;
            }
            break;
        default:
            // Other commands' parameters (gamma, voltages, porches) are
            // taken and not shown; write-only registers ignore extra bytes.
            break;
    }
}

uint8_t status_byte(const st7789_t *c, int i) {
    switch (i) {
        case 0:
            return uint8_t((c->asleep ? 0 : 0x80) | ((c->madctl & 0xf0) >> 1) | ((c->madctl & MADCTL_BGR) >> 1) |
                           ((c->madctl & MADCTL_MH) >> 1));
        case 1: {
            uint8_t f = c->colmod & 7;
            return uint8_t(f << 4 | (c->idle ? 8 : 0) | (c->partial ? 4 : 0) | (c->asleep ? 0 : 2) |
                           (c->partial || c->scrolling ? 0 : 1));
        }
        case 2:
            return uint8_t((c->scrolling ? 0x80 : 0) | (c->inverted ? 0x20 : 0) | (c->display_on ? 0x04 : 0));
        default:
            return 0;
    }
}

// The byte the chip sends for the index-th clocked byte after a read command.
uint8_t read_byte(panel_t *p) {
    st7789_t *c = chip(p);
    int i = c->read_index++;
    switch (c->command) {
        case 0x04:
            return i == 0 ? 0 : i == 1 ? ID1 : i == 2 ? ID2 : i == 3 ? ID3 : 0;
        case 0x09:
            return i == 0 ? 0 : status_byte(c, i - 1);
        case 0x0A:
            return i == 0 ? uint8_t((c->asleep ? 0 : 0x90) | (c->partial || c->scrolling ? 0 : 0x08) |
                                    (c->display_on ? 0x04 : 0) | (c->idle ? 0x40 : 0) | (c->partial ? 0x20 : 0))
                          : 0;
        case 0x0B:
            return i == 0 ? c->madctl : 0;
        case 0x0C:
            return i == 0 ? c->colmod : 0;
        case 0xDA:
            return i == 0 ? ID1 : 0;
        case 0xDB:
            return i == 0 ? ID2 : 0;
        case 0xDC:
            return i == 0 ? ID3 : 0;
        case 0x2E:
        case 0x3E: {
            if (i == 0 || !c->window_valid) {
                return 0;
            }
            // Three bytes a pixel, each channel in the top six bits.
            int channel = (i - 1) % 3;
            uint8_t *m = cell(c);
            uint8_t v = 0;
            if (m != nullptr) {
                bool bgr = (c->madctl & MADCTL_BGR) != 0;
                int k = bgr && channel != 1 ? 2 - channel : channel;
                v = uint8_t(m[k] << 2);
            }
            if (channel == 2) {
                advance(c);
            }
            return v;
        }
        default:
            return 0xff;
    }
}

bool is_read_command(int cmd) {
    switch (cmd) {
        case 0x04:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
        case 0x2E:
        case 0x3E:
        case 0xDA:
        case 0xDB:
        case 0xDC:
            return true;
        default:
            return false;
    }
}

uint8_t st7789_byte(panel_t *p, bool data, uint8_t b) {
    st7789_t *c = chip(p);
    if (!data) {
        p->counters.commands++;
        command(p, b);
        return 0xff;
    }
    p->counters.data_bytes++;
    if (is_read_command(c->command)) {
        // The host clocks the answer out; what it sends meanwhile is dropped.
        return read_byte(p);
    }
    parameter(p, b);
    return 0xff;
}

void st7789_select(panel_t *p, bool selected) {
    st7789_t *c = chip(p);
    if (!selected) {
        // Chip select ending a transfer ends a read, and drops a half pixel.
        if (c->reading) {
            c->command = -1;
            c->reading = false;
        }
        c->pixel_fill = 0;
    }
}

void st7789_reset_line(panel_t *p, bool asserted) {
    if (asserted) {
        reset_registers(chip(p));
        panel_frame_changed(p);
    }
}

const char *const st7789_keys[] = {"bgr", "ips", nullptr};

bool st7789_init(panel_t *p, std::string *error) {
    int gx, gy;
    if (p->width == 240 && p->height == 240) {
        gx = 0;
        gy = 0;
    } else if ((p->width == 135 && p->height == 240) || (p->width == 240 && p->height == 135)) {
        p->width = 135;
        p->height = 240;
        gx = 52;
        gy = 40;
    } else if ((p->width == 240 && p->height == 320) || (p->width == 320 && p->height == 240)) {
        p->width = 240;
        p->height = 320;
        gx = 0;
        gy = 0;
    } else {
        *error = "st7789 size is 240x240, 240x135 or 320x240";
        return false;
    }
    long bgr, ips;
    if (!panel_option_int(p, "bgr", 0, &bgr) || !panel_option_int(p, "ips", 1, &ips) || bgr > 1 || ips > 1) {
        *error = "bgr and ips are 0 or 1";
        return false;
    }
    auto *c = new st7789_t();
    memset(c->ram, 0, sizeof(c->ram));
    c->glass_x = gx;
    c->glass_y = gy;
    c->ips = ips != 0;
    c->panel_bgr = bgr != 0;
    reset_registers(c);
    p->chip = c;
    return true;
}

void st7789_destroy(panel_t *p) {
    delete chip(p);
    p->chip = nullptr;
}

// The memory row shown at glass row y (a memory row number).
int shown_row(const st7789_t *c, int y) {
    if (c->scrolling && c->vsa > 0 && y >= c->tfa && y < c->tfa + c->vsa && c->tfa + c->vsa <= RAM_H) {
        int start = c->vsp >= c->tfa && c->vsp < c->tfa + c->vsa ? c->vsp : c->tfa;
        return c->tfa + (y - c->tfa + start - c->tfa) % c->vsa;
    }
    return y;
}

void st7789_picture(panel_t *p, panel_picture_t *out) {
    st7789_t *c = chip(p);
    out->resize(p->width, p->height);
    if (c->asleep || !c->display_on || p->in_reset) {
        return;  // the glass is dark
    }
    for (int y = 0; y < p->height; y++) {
        int ry = c->glass_y + y;
        bool lit = !c->partial || (c->ptl_start <= c->ptl_end ? ry >= c->ptl_start && ry <= c->ptl_end
                                                              : ry >= c->ptl_start || ry <= c->ptl_end);
        if (!lit) {
            continue;
        }
        const uint8_t(*line)[3] = c->ram[shown_row(c, ry)];
        for (int x = 0; x < p->width; x++) {
            const uint8_t *m = line[c->glass_x + x];
            uint8_t v[3];
            for (int k = 0; k < 3; k++) {
                uint8_t c6 = m[k];
                if (c->idle) {
                    c6 = (c6 & 0x20) ? 63 : 0;
                }
                // An IPS glass shows the true colour under INVON.
                if (c->inverted != c->ips) {
                    c6 = 63 - c6;
                }
                v[k] = uint8_t(c6 << 2 | c6 >> 4);
            }
            if (c->panel_bgr) {
                out->set(x, y, v[2], v[1], v[0]);
            } else {
                out->set(x, y, v[0], v[1], v[2]);
            }
        }
    }
}

void st7789_state(panel_t *p, std::string *json) {
    st7789_t *c = chip(p);
    char buf[256];
    snprintf(buf, sizeof(buf),
             ",\"sleeping\":%s,\"display_on\":%s,\"inverted\":%s,\"madctl\":%d,\"colmod\":%d,\"window\":[%d,%d,%d,%d]",
             c->asleep ? "true" : "false", c->display_on ? "true" : "false", c->inverted ? "true" : "false", c->madctl,
             c->colmod, c->xs, c->ys, c->xe, c->ye);
    *json += buf;
}

}  // namespace

const panel_model_t panel_st7789 = {
    .name = "st7789",
    .bus = PANEL_BUS_SPI,
    .rule = PANEL_REFRESH_QUIET,
    .nine_bit_without_dc = true,
    .keys = st7789_keys,
    .default_size = "240x240",
    .default_cs = 9,
    .default_dc = 10,
    .default_rst = -1,
    .default_busy = -1,
    .default_address = -1,
    .init = st7789_init,
    .destroy = st7789_destroy,
    .select = st7789_select,
    .spi_byte = st7789_byte,
    .reset_line = st7789_reset_line,
    .picture = st7789_picture,
    .state = st7789_state,
    .chip_size = sizeof(st7789_t),
};
