// Memory LCDs, after their data sheets: each pixel keeps its value in the
// glass; the chip select is active high; bits go out first-bit-first, so a
// byte's bit 7 is the first on the wire.
//
// Sharp LS013B7DH03 (128x128) and LS027B7DH01 (400x240), 1 bit a pixel
// (1 = white): the first byte holds M0 (bit 7: write lines), M1 (bit 6: VCOM)
// and M2 (bit 5: clear all) and five dummy bits. Writing, each line is its
// gate address (1..H, sent LSB first: the byte is the number bit-reversed),
// W/8 bytes of pixels (first bit = leftmost pixel) and 8 dummy bits; a zero
// byte where the next address would be ends the transfer (16 dummy bits in
// all). Without M0 or M2 the transfer only sets VCOM.
//
// JDI LPM013M126A (176x176, colour): the first byte is the 6-bit mode
// followed by the top two bits of the 10-bit gate address, here always 0:
// 0x90 writes lines of 4 bits a pixel (R, G, B, unused), 0x80 of 3 bits a
// pixel (R, G, B packed), 0x88 of 1 bit; 0x20 clears all (white); 0x00 shows
// the memory; 0x10 / 0x18 / 0x14 show all black, all white or inverted.
// Bit 6 is VCOM, as for the Sharp chips. Lines carry their address (not
// reversed), the pixels and 8 dummy bits; a zero address ends the transfer.
//
// A transfer that wrote a line or cleared the memory is a refresh.
#include <cstring>
#include <type_traits>

#include "ports/zephyr-ot/platform/devices/panel_models.h"

namespace {

enum memlcd_kind_t { KIND_SHARP, KIND_JDI };

enum jdi_show_t { SHOW_MEMORY, SHOW_BLACK, SHOW_WHITE, SHOW_INVERTED };

constexpr int MAX_PIXELS = 400 * 240;
constexpr int MAX_LINE_BYTES = 256;

struct memlcd_t {
    memlcd_kind_t kind;
    int width, height;
    uint8_t pixels[MAX_PIXELS];  // one byte a pixel: Sharp 0/1, JDI RGB in bits 2..0
    // The transfer in progress.
    int phase;  // 0: mode byte; 1: address; 2: line data; 3: line dummy; 4: end
    int line;   // 0-based line being written, or -1 for an invalid address
    int bits_per_pixel;
    uint8_t line_bytes[MAX_LINE_BYTES];
    int line_fill;
    bool wrote;
    // Registers.
    bool vcom;
    bool vcom_seen;
    uint64_t vcom_toggles;
    jdi_show_t show;
};
// The state is plain bytes: it is handed over across a board reset.
static_assert(std::is_trivially_copyable_v<memlcd_t>);

memlcd_t *chip(panel_t *p) {
    return static_cast<memlcd_t *>(p->chip);
}

uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xf0) >> 4 | (b & 0x0f) << 4);
    b = uint8_t((b & 0xcc) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xaa) >> 1 | (b & 0x55) << 1);
}

int line_length(const memlcd_t *c) {
    return (c->width * c->bits_per_pixel + 7) / 8;
}

uint8_t white(const memlcd_t *c) {
    return c->kind == KIND_SHARP ? 1 : 7;
}

void clear_all(panel_t *p) {
    memlcd_t *c = chip(p);
    memset(c->pixels, white(c), sizeof(c->pixels));
    c->wrote = true;
}

// Bit i of a line's bytes, first bit first.
int bit_at(const uint8_t *bytes, int i) {
    return (bytes[size_t(i) >> 3] >> (7 - (i & 7))) & 1;
}

void store_line(panel_t *p) {
    memlcd_t *c = chip(p);
    uint8_t *row = &c->pixels[size_t(c->line) * c->width];
    for (int x = 0; x < c->width; x++) {
        int i = x * c->bits_per_pixel;
        uint8_t v;
        if (c->bits_per_pixel == 1) {
            v = uint8_t(bit_at(c->line_bytes, i));
            if (c->kind == KIND_JDI) {
                v = v ? 7 : 0;
            }
        } else {
            v = uint8_t(bit_at(c->line_bytes, i) << 2 | bit_at(c->line_bytes, i + 1) << 1 |
                        bit_at(c->line_bytes, i + 2));
        }
        row[x] = v;
    }
    p->counters.pixels += uint64_t(c->width);
    c->wrote = true;
}

void mode_byte(panel_t *p, uint8_t b) {
    memlcd_t *c = chip(p);
    bool vcom = (b & 0x40) != 0;
    if (c->vcom_seen && vcom != c->vcom) {
        c->vcom_toggles++;
    }
    c->vcom = vcom;
    c->vcom_seen = true;
    p->counters.commands++;
    if (c->kind == KIND_SHARP) {
        if (b & 0x20) {
            clear_all(p);
        }
        c->bits_per_pixel = 1;
        c->phase = (b & 0x80) ? 1 : 4;
        return;
    }
    uint8_t mode = b & 0xbc;  // the six mode bits without VCOM
    c->phase = 4;
    switch (mode) {
        case 0x90:
            c->bits_per_pixel = 4;
            c->phase = 1;
            break;
        case 0x80:
            c->bits_per_pixel = 3;
            c->phase = 1;
            break;
        case 0x88:
            c->bits_per_pixel = 1;
            c->phase = 1;
            break;
        case 0x20:
            clear_all(p);
            break;
        case 0x10:
            c->show = SHOW_BLACK;
            c->wrote = true;
            break;
        case 0x18:
            c->show = SHOW_WHITE;
            c->wrote = true;
            break;
        case 0x14:
            c->show = SHOW_INVERTED;
            c->wrote = true;
            break;
        case 0x00:
            if (c->show != SHOW_MEMORY) {
                c->show = SHOW_MEMORY;
                c->wrote = true;
            }
            break;
        default:
            p->counters.ignored++;
            break;
    }
}

uint8_t memlcd_byte(panel_t *p, bool, uint8_t b) {
    memlcd_t *c = chip(p);
    switch (c->phase) {
        case 0:
            mode_byte(p, b);
            break;
        case 1: {
            p->counters.data_bytes++;
            if (b == 0) {
                c->phase = 4;  // the trailer
                break;
            }
            int address = c->kind == KIND_SHARP ? reverse_bits(b) : b;
            c->line = address >= 1 && address <= c->height ? address - 1 : -1;
            c->line_fill = 0;
            c->phase = 2;
            break;
        }
        case 2:
            p->counters.data_bytes++;
            c->line_bytes[c->line_fill++] = b;
            if (c->line_fill == line_length(c)) {
                if (c->line >= 0) {
                    store_line(p);
                } else {
                    p->counters.ignored += uint64_t(c->line_fill) + 1;
                }
                c->phase = 3;
            }
            break;
        case 3:
            // The line's dummy bits.
            p->counters.data_bytes++;
            c->phase = 1;
            break;
        default:
            // Dummy bits after the end; more than the trailer is harmless.
            p->counters.data_bytes++;
            break;
    }
    return 0xff;
}

void memlcd_select(panel_t *p, bool selected) {
    memlcd_t *c = chip(p);
    if (selected) {
        c->phase = 0;
        c->wrote = false;
        return;
    }
    if (c->phase == 2) {
        // A line cut short is not latched.
        p->counters.ignored += uint64_t(c->line_fill);
    }
    c->phase = 0;
    if (c->wrote) {
        c->wrote = false;
        panel_refreshed(p);
    }
}

bool memlcd_init(panel_t *p, memlcd_kind_t kind, int w, int h) {
    auto *c = new memlcd_t();
    c->kind = kind;
    c->width = w;
    c->height = h;
    // Power-on memory is undefined; black shows a driver that never clears it.
    memset(c->pixels, 0, sizeof(c->pixels));
    c->line_fill = 0;
    c->phase = 0;
    c->line = -1;
    c->bits_per_pixel = 1;
    c->wrote = false;
    c->vcom = false;
    c->vcom_seen = false;
    c->vcom_toggles = 0;
    c->show = SHOW_MEMORY;
    p->width = w;
    p->height = h;
    p->chip = c;
    return true;
}

bool ls013_init(panel_t *p, std::string *) {
    return memlcd_init(p, KIND_SHARP, 128, 128);
}
bool ls027_init(panel_t *p, std::string *) {
    return memlcd_init(p, KIND_SHARP, 400, 240);
}
bool lpm013_init(panel_t *p, std::string *) {
    return memlcd_init(p, KIND_JDI, 176, 176);
}

void memlcd_destroy(panel_t *p) {
    delete chip(p);
    p->chip = nullptr;
}

void memlcd_picture(panel_t *p, panel_picture_t *out) {
    memlcd_t *c = chip(p);
    out->resize(c->width, c->height);
    for (int y = 0; y < c->height; y++) {
        for (int x = 0; x < c->width; x++) {
            uint8_t v = c->pixels[size_t(y) * c->width + x];
            if (c->kind == KIND_SHARP) {
                v = v ? 7 : 0;
            }
            switch (c->show) {
                case SHOW_BLACK:
                    v = 0;
                    break;
                case SHOW_WHITE:
                    v = 7;
                    break;
                case SHOW_INVERTED:
                    v = uint8_t(~v & 7);
                    break;
                default:
                    break;
            }
            out->set(x, y, (v & 4) ? 255 : 0, (v & 2) ? 255 : 0, (v & 1) ? 255 : 0);
        }
    }
}

void memlcd_state(panel_t *p, std::string *json) {
    memlcd_t *c = chip(p);
    char buf[128];
    snprintf(buf, sizeof(buf), ",\"vcom\":%d,\"vcom_toggles\":%llu", c->vcom ? 1 : 0,
             (unsigned long long)c->vcom_toggles);
    *json += buf;
}

}  // namespace

namespace {

constexpr panel_model_t memlcd_model(const char *name, bool (*init)(panel_t *, std::string *)) {
    return {
        .name = name,
        .bus = PANEL_BUS_SPI,
        .rule = PANEL_REFRESH_EVENT,
        .cs_active_high = true,
        .default_cs = 7,
        .default_dc = -1,
        .default_rst = -1,
        .default_busy = -1,
        .default_address = -1,
        .init = init,
        .destroy = memlcd_destroy,
        .select = memlcd_select,
        .spi_byte = memlcd_byte,
        .picture = memlcd_picture,
        .state = memlcd_state,
        .chip_size = sizeof(memlcd_t),
    };
}

}  // namespace

const panel_model_t panel_ls013b7dh03 = memlcd_model("ls013b7dh03", ls013_init);
const panel_model_t panel_ls027b7dh01 = memlcd_model("ls027b7dh01", ls027_init);
const panel_model_t panel_lpm013m126a = memlcd_model("lpm013m126a", lpm013_init);
