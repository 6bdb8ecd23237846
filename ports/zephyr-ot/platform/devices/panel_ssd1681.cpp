// An SSD1681 e-paper controller (200 sources x 200 gates), and the SSD1680
// (176 sources x 296 gates) that shares its command set, after their data
// sheets: two 1-bit RAM planes, black/white (0x24; 1 = white) and red (0x26;
// 1 = red on a three-colour glass, the previous picture on a black/white
// one), written through an address window, and an update run by master
// activation while BUSY is high.
//
// - 0x12 software reset: registers to their defaults (RAM kept), BUSY high
//   for a moment. The reset line does the same and also ends deep sleep.
// - 0x01 driver output control: MUX (gates - 1, 9 bits), then GD/SM/TB
//   (TB reverses the gate order). 0x11 data entry mode: bit 0 X increments,
//   bit 1 Y increments, bit 2 the counter moves in Y first.
// - 0x44 X window start/end (bytes of 8 sources, 6 bits), 0x45 Y window
//   start/end (9 bits, little-endian pairs), 0x4E X counter, 0x4F Y counter.
//   Each RAM byte goes under the counter, which then steps in the entry
//   direction: leaving the window's end it returns to the window's start and
//   steps the other coordinate. Bytes outside the RAM are dropped.
// - 0x21 display update control 1: RAM options (bits 7-4 red, 3-0 black:
//   0 normal, 4 read as 0, 8 inverted). 0x22 display update control 2: the
//   sequence; bit 2 displays, bit 3 selects display mode 2 (a partial
//   update). 0x20 master activation runs it: BUSY stays high for the update
//   time, then the glass shows what the RAM held at activation.
// - 0x10 deep sleep (1 or 3): BUSY stays high and everything but the reset
//   line is ignored; mode 3 loses the RAM.
// - Other commands (temperature, LUT, voltages, border) take their data.
// Bytes sent while BUSY is high are dropped, as the chip does not sample
// its interface then.
#include <cstring>
#include <type_traits>

#include "ports/zephyr-ot/platform/devices/panel_models.h"

namespace {

// The larger of the two chips in each direction: the SSD1681 has 200
// sources and 200 gates, the SSD1680 176 sources and 296 gates.
constexpr int MAX_SOURCES = 200;
constexpr int MAX_GATES = 296;
constexpr int MAX_ROW_BYTES = MAX_SOURCES / 8;
constexpr int64_t MS = 1000000;
constexpr int64_t RESET_BUSY_NS = 2 * MS;
constexpr int64_t SHORT_SEQUENCE_NS = 10 * MS;

struct ssd1681_t {
    int ram_sources, ram_gates;  // this chip's RAM
    int glass_w, glass_h;        // the sources and gates the glass uses, from 0
    uint8_t bw[MAX_GATES][MAX_ROW_BYTES];
    uint8_t red[MAX_GATES][MAX_ROW_BYTES];
    // The picture on the glass: 0 white, 1 black, 2 red.
    uint8_t shown[MAX_GATES][MAX_SOURCES];
    uint8_t pending[MAX_GATES][MAX_SOURCES];
    bool tricolour;
    int64_t full_ns, partial_ns, colour_ns;
    // Registers.
    uint16_t mux;
    uint8_t gate_flags;
    uint8_t entry;
    uint8_t xs, xe;
    uint16_t ys, ye;
    uint8_t xc;
    uint16_t yc;
    uint8_t update1, update2;
    bool deep_sleep;
    bool updating;
    // Command in progress.
    int command;
    int got;
    uint8_t args[4];
};

// The state is plain bytes: it is handed over across a board reset.
static_assert(std::is_trivially_copyable_v<ssd1681_t>);

ssd1681_t *chip(panel_t *p) {
    return static_cast<ssd1681_t *>(p->chip);
}

void reset_registers(ssd1681_t *c) {
    c->mux = uint16_t(c->ram_gates - 1);
    c->gate_flags = 0;
    c->entry = 3;
    c->xs = 0;
    c->xe = uint8_t(c->ram_sources / 8 - 1);
    c->ys = 0;
    c->ye = uint16_t(c->ram_gates - 1);
    c->xc = 0;
    c->yc = 0;
    c->update1 = 0;
    c->update2 = 0xff;
    c->command = -1;
    c->got = 0;
}

void step(ssd1681_t *c) {
    bool x_inc = (c->entry & 1) != 0, y_inc = (c->entry & 2) != 0, y_first = (c->entry & 4) != 0;
    auto step_x = [&]() {
        if (c->xc == c->xe) {
            c->xc = c->xs;
            return true;
        }
        c->xc = uint8_t((c->xc + (x_inc ? 1 : -1)) & 0x3f);
        return false;
    };
    auto step_y = [&]() {
        if (c->yc == c->ye) {
            c->yc = c->ys;
            return true;
        }
        c->yc = uint16_t((c->yc + (y_inc ? 1 : -1)) & 0x1ff);
        return false;
    };
    if (y_first) {
        if (step_y()) {
            step_x();
        }
    } else if (step_x()) {
        step_y();
    }
}

void ram_byte(panel_t *p, uint8_t plane[MAX_GATES][MAX_ROW_BYTES], uint8_t b) {
    ssd1681_t *c = chip(p);
    if (c->xc < c->ram_sources / 8 && c->yc < c->ram_gates) {
        plane[c->yc][c->xc] = b;
        p->counters.pixels += 8;
    } else {
        p->counters.ignored++;
    }
    step(c);
}

uint8_t apply_option(uint8_t option, uint8_t bits) {
    switch (option & 0x0c) {
        case 0x04:
            return 0;
        case 0x08:
            return uint8_t(~bits);
        default:
            return bits;
    }
}

// The picture an update makes of the RAM as it is now.
void compose(panel_t *p) {
    ssd1681_t *c = chip(p);
    int gates = c->mux + 1 < c->ram_gates ? c->mux + 1 : c->ram_gates;
    bool reversed = (c->gate_flags & 1) != 0;
    memcpy(c->pending, c->shown, sizeof(c->shown));
    bool mode2 = (c->update2 & 0x08) != 0;
    for (int r = 0; r < c->ram_gates; r++) {
        int gate = reversed ? c->ram_gates - 1 - r : r;
        if (gate >= gates) {
            continue;  // gates past MUX are not driven: they keep their picture
        }
        for (int xb = 0; xb < c->ram_sources / 8; xb++) {
            uint8_t bw = apply_option(c->update1, c->bw[r][xb]);
            uint8_t red = apply_option(uint8_t(c->update1 >> 4), c->red[r][xb]);
            for (int bit = 0; bit < 8; bit++) {
                uint8_t mask = uint8_t(0x80 >> bit);
                uint8_t v = (bw & mask) ? 0 : 1;
                if (c->tricolour && !mode2 && (red & mask)) {
                    v = 2;
                }
                c->pending[gate][xb * 8 + bit] = v;
            }
        }
    }
}

void activate(panel_t *p, int64_t now) {
    ssd1681_t *c = chip(p);
    if (!(c->update2 & 0x04)) {
        // A sequence without the display step (loading a LUT, power on/off).
        panel_set_busy(p, false, now + SHORT_SEQUENCE_NS);
        return;
    }
    compose(p);
    int64_t t = (c->update2 & 0x08) ? c->partial_ns : c->tricolour ? c->colour_ns : c->full_ns;
    c->updating = true;
    panel_set_busy(p, false, now + t);
}

int parameter_count(int cmd) {
    switch (cmd) {
        case 0x01:
            return 3;
        case 0x10:
        case 0x11:
        case 0x22:
        case 0x4E:
            return 1;
        case 0x21:
        case 0x44:
        case 0x4F:
            return 2;
        case 0x45:
            return 4;
        case 0x12:
        case 0x20:
            return 0;
        default:
            return -1;  // any number, not interpreted
    }
}

void run_parameter(panel_t *p) {
    ssd1681_t *c = chip(p);
    const uint8_t *a = c->args;
    switch (c->command) {
        case 0x01:
            if (c->got == 2) {
                c->mux = uint16_t((a[0] | a[1] << 8) & 0x1ff);
            } else if (c->got == 3) {
                c->gate_flags = a[2] & 7;
            }
            break;
        case 0x10:
            if ((a[0] & 3) != 0) {
                c->deep_sleep = true;
                panel_set_busy(p, true, 0);
                if ((a[0] & 3) == 3) {
                    memset(c->bw, 0, sizeof(c->bw));
                    memset(c->red, 0, sizeof(c->red));
                }
            }
            break;
        case 0x11:
            c->entry = a[0] & 7;
            break;
        case 0x21:
            if (c->got == 1) {
                c->update1 = a[0];
            }
            break;
        case 0x22:
            c->update2 = a[0];
            break;
        case 0x44:
            if (c->got == 1) {
                c->xs = a[0] & 0x3f;
            } else {
                c->xe = a[1] & 0x3f;
            }
            break;
        case 0x45:
            if (c->got == 2) {
                c->ys = uint16_t((a[0] | a[1] << 8) & 0x1ff);
            } else if (c->got == 4) {
                c->ye = uint16_t((a[2] | a[3] << 8) & 0x1ff);
            }
            break;
        case 0x4E:
            c->xc = a[0] & 0x3f;
            break;
        case 0x4F:
            if (c->got == 1) {
                c->yc = uint16_t((c->yc & 0x100) | a[0]);
            } else {
                c->yc = uint16_t(((a[0] | a[1] << 8)) & 0x1ff);
            }
            break;
        default:
            break;
    }
}

uint8_t ssd1681_byte(panel_t *p, bool data, uint8_t b) {
    ssd1681_t *c = chip(p);
    int64_t now = panel_now_ns();
    if (c->deep_sleep || panel_busy(p)) {
        p->counters.ignored++;
        return 0xff;
    }
    if (!data) {
        p->counters.commands++;
        c->command = b;
        c->got = 0;
        if (b == 0x12) {
            reset_registers(c);
            p->counters.resets++;
            panel_set_busy(p, false, now + RESET_BUSY_NS);
        } else if (b == 0x20) {
            activate(p, now);
        }
        return 0xff;
    }
    p->counters.data_bytes++;
    if (c->command == 0x24 || c->command == 0x26) {
        ram_byte(p, c->command == 0x24 ? c->bw : c->red, b);
        return 0xff;
    }
    int want = parameter_count(c->command);
    if (c->command < 0 || (want >= 0 && c->got >= want)) {
        p->counters.ignored++;
        return 0xff;
    }
    if (c->got < int(sizeof(c->args))) {
        c->args[c->got] = b;
    }
    c->got++;
    if (want >= 0) {
        run_parameter(p);
    }
    return 0xff;
}

void ssd1681_reset_line(panel_t *p, bool asserted) {
    ssd1681_t *c = chip(p);
    if (!asserted) {
        return;
    }
    reset_registers(c);
    c->deep_sleep = false;
    // An update cut short leaves the glass as it was.
    c->updating = false;
    panel_set_busy(p, false, 0);
}

void ssd1681_poll(panel_t *p, int64_t now) {
    ssd1681_t *c = chip(p);
    if (c->updating && now >= p->busy_until_ns.load()) {
        c->updating = false;
        memcpy(c->shown, c->pending, sizeof(c->shown));
        panel_refreshed(p);
    }
}

const char *const ssd1681_keys[] = {"colors", "update_ms", "partial_ms", "color_update_ms", nullptr};

bool epd_init(panel_t *p, int ram_sources, int ram_gates, std::string *error) {
    std::string colors = panel_option(p, "colors", "bw");
    long full, partial, colour;
    if (colors != "bw" && colors != "bwr") {
        *error = "colors is bw or bwr";
        return false;
    }
    if (!panel_option_int(p, "update_ms", 1500, &full) || !panel_option_int(p, "partial_ms", 300, &partial) ||
        !panel_option_int(p, "color_update_ms", 12000, &colour) || full > 600000 || partial > 600000 ||
        colour > 600000) {
        *error = "update times are milliseconds 0..600000";
        return false;
    }
    auto *c = new ssd1681_t();
    c->ram_sources = ram_sources;
    c->ram_gates = ram_gates;
    c->glass_w = p->width;
    c->glass_h = p->height;
    memset(c->bw, 0xff, sizeof(c->bw));
    memset(c->red, 0, sizeof(c->red));
    memset(c->shown, 0, sizeof(c->shown));
    c->tricolour = colors == "bwr";
    c->full_ns = full * MS;
    c->partial_ns = partial * MS;
    c->colour_ns = colour * MS;
    c->deep_sleep = false;
    c->updating = false;
    reset_registers(c);
    p->chip = c;
    return true;
}

bool ssd1681_init(panel_t *p, std::string *error) {
    p->width = 200;
    p->height = 200;
    return epd_init(p, 200, 200, error);
}

// The SSD1680's common glasses: 2.9" (128 x 296) and 2.13" (122 x 250).
bool ssd1680_init(panel_t *p, std::string *error) {
    if (!((p->width == 128 && p->height == 296) || (p->width == 122 && p->height == 250))) {
        *error = "ssd1680 size is 128x296 or 122x250";
        return false;
    }
    return epd_init(p, 176, 296, error);
}

void ssd1681_destroy(panel_t *p) {
    delete chip(p);
    p->chip = nullptr;
}

void ssd1681_picture(panel_t *p, panel_picture_t *out) {
    ssd1681_t *c = chip(p);
    out->resize(c->glass_w, c->glass_h);
    // Gate 0 is at the bottom of the glass, source 0 at its left.
    for (int y = 0; y < c->glass_h; y++) {
        const uint8_t *line = c->shown[c->glass_h - 1 - y];
        for (int x = 0; x < c->glass_w; x++) {
            switch (line[x]) {
                case 0:
                    out->set(x, y, 255, 255, 255);
                    break;
                case 2:
                    out->set(x, y, 255, 0, 0);
                    break;
                default:
                    break;
            }
        }
    }
}

void ssd1681_state(panel_t *p, std::string *json) {
    ssd1681_t *c = chip(p);
    char buf[256];
    snprintf(buf, sizeof(buf),
             ",\"busy\":%s,\"deep_sleep\":%s,\"updating\":%s,\"entry_mode\":%d,\"window\":[%d,%d,%d,%d],"
             "\"counter\":[%d,%d],\"update_control\":[%d,%d]",
             panel_busy(p) ? "true" : "false", c->deep_sleep ? "true" : "false", c->updating ? "true" : "false",
             c->entry, c->xs, c->ys, c->xe, c->ye, c->xc, c->yc, c->update1, c->update2);
    *json += buf;
}

}  // namespace

const panel_model_t panel_ssd1681 = {
    .name = "ssd1681",
    .bus = PANEL_BUS_SPI,
    .rule = PANEL_REFRESH_EVENT,
    .keys = ssd1681_keys,
    .default_cs = 6,
    .default_dc = 10,
    .default_rst = 11,
    .default_busy = 12,
    .default_address = -1,
    .init = ssd1681_init,
    .destroy = ssd1681_destroy,
    .spi_byte = ssd1681_byte,
    .reset_line = ssd1681_reset_line,
    .poll = ssd1681_poll,
    .picture = ssd1681_picture,
    .state = ssd1681_state,
    .chip_size = sizeof(ssd1681_t),
};

const panel_model_t panel_ssd1680 = {
    .name = "ssd1680",
    .bus = PANEL_BUS_SPI,
    .rule = PANEL_REFRESH_EVENT,
    .keys = ssd1681_keys,
    .default_size = "128x296",
    .default_cs = 6,
    .default_dc = 10,
    .default_rst = 11,
    .default_busy = 12,
    .default_address = -1,
    .init = ssd1680_init,
    .destroy = ssd1681_destroy,
    .spi_byte = ssd1681_byte,
    .reset_line = ssd1681_reset_line,
    .poll = ssd1681_poll,
    .picture = ssd1681_picture,
    .state = ssd1681_state,
    .chip_size = sizeof(ssd1681_t),
};
