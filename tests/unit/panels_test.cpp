// The simulated display panels, fed the command streams a user copies from
// a common driver for each controller, and the streams a faulty program
// sends. Panels here are not attached to the board's buses: the tests drive
// them directly, with a clock of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ports/zephyr-ot/platform/devices/panel.h"

namespace {

int64_t fake_now;
int64_t fake_clock() {
    return fake_now;
}
constexpr int64_t MS = 1000000;

struct panel_deleter {
    void operator()(panel_t *p) const { panel_free(p); }
};
using panel_ptr = std::unique_ptr<panel_t, panel_deleter>;

class Panels : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_now = 1000 * MS;
        panel_set_clock(fake_clock);
    }
    void TearDown() override {
        panel_set_clock(nullptr);
        panel_set_capture(false);
    }

    static panel_ptr make(const char *option) {
        std::string error;
        panel_t *p = panel_make(option, &error);
        EXPECT_NE(p, nullptr) << option << ": " << error;
        return panel_ptr(p);
    }
};

// --- SPI helpers -----------------------------------------------------------

// A command and its parameters in one chip-select frame, D/C as a 4-wire
// driver sets it.
void spi_command(panel_t *p, uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    panel_spi_select(p, true);
    panel_spi_byte(p, false, cmd);
    for (uint8_t b : params) {
        panel_spi_byte(p, true, b);
    }
    panel_spi_select(p, false);
}

void spi_data(panel_t *p, const std::vector<uint8_t> &bytes) {
    panel_spi_select(p, true);
    for (uint8_t b : bytes) {
        panel_spi_byte(p, true, b);
    }
    panel_spi_select(p, false);
}

// The same frame packed as 9-bit words (D/C bit first) into bytes, as a
// three-wire bus sends it, the padding dropped by the chip-select pulse.
void spi9_frame(panel_t *p, const std::vector<std::pair<bool, uint8_t>> &words) {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [dc, b] : words) {
        acc = (acc << 9) | (dc ? 0x100u : 0u) | b;
        bits += 9;
        while (bits >= 8) {
            out.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
        acc &= (1u << bits) - 1;
    }
    if (bits > 0) {
        out.push_back(uint8_t(acc << (8 - bits)));
    }
    panel_spi_select(p, true);
    for (uint8_t b : out) {
        panel_spi_byte(p, false, b);
    }
    panel_spi_select(p, false);
}

struct rgb {
    uint8_t r, g, b;
    bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const rgb &c) {
    return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

rgb pixel(const panel_picture_t &pic, int x, int y) {
    const uint8_t *p = &pic.rgb[(size_t(y) * pic.width + x) * 3];
    return {p[0], p[1], p[2]};
}

panel_picture_t picture(panel_t *p) {
    panel_picture_t pic;
    panel_picture(p, &pic);
    return pic;
}

constexpr rgb BLACK{0, 0, 0}, WHITE{255, 255, 255}, RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

// --- ST7789 ------------------------------------------------------------

// The start-up a user copies from a common driver for the 240x240 module.
void st7789_start(panel_t *p, uint8_t madctl = 0x00) {
    spi_command(p, 0x01);  // SWRESET
    fake_now += 150 * MS;
    spi_command(p, 0x11);  // SLPOUT
    fake_now += 10 * MS;
    spi_command(p, 0x3A, {0x55});
    spi_command(p, 0x36, {madctl});
    spi_command(p, 0x2A, {0x00, 0x00, 0x00, 0xF0});
    spi_command(p, 0x2B, {0x00, 0x00, 0x01, 0x40});
    spi_command(p, 0x21);  // INVON
    spi_command(p, 0x13);  // NORON
    spi_command(p, 0x29);  // DISPON
}

void st7789_window(panel_t *p, int x0, int y0, int x1, int y1) {
    spi_command(p, 0x2A, {uint8_t(x0 >> 8), uint8_t(x0), uint8_t(x1 >> 8), uint8_t(x1)});
    spi_command(p, 0x2B, {uint8_t(y0 >> 8), uint8_t(y0), uint8_t(y1 >> 8), uint8_t(y1)});
}

void st7789_fill(panel_t *p, int x0, int y0, int x1, int y1, uint16_t colour) {
    st7789_window(p, x0, y0, x1, y1);
    panel_spi_select(p, true);
    panel_spi_byte(p, false, 0x2C);
    for (int i = 0; i < (x1 - x0 + 1) * (y1 - y0 + 1); i++) {
        panel_spi_byte(p, true, uint8_t(colour >> 8));
        panel_spi_byte(p, true, uint8_t(colour));
    }
    panel_spi_select(p, false);
}

TEST_F(Panels, St7789InitAndFillShowsColours) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    panel_take_counters(p.get(), false);
    st7789_fill(p.get(), 0, 0, 239, 119, 0xF800);
    st7789_fill(p.get(), 0, 120, 119, 239, 0x07E0);
    st7789_fill(p.get(), 120, 120, 239, 239, 0x001F);
    panel_picture_t pic = picture(p.get());
    ASSERT_EQ(pic.width, 240);
    ASSERT_EQ(pic.height, 240);
    EXPECT_EQ(pixel(pic, 0, 0), RED);
    EXPECT_EQ(pixel(pic, 239, 119), RED);
    EXPECT_EQ(pixel(pic, 0, 120), GREEN);
    EXPECT_EQ(pixel(pic, 239, 239), BLUE);
    panel_counters_t c = panel_take_counters(p.get(), false);
    EXPECT_EQ(c.pixels, 240u * 240u);
    EXPECT_EQ(c.commands, 3u * 3u);
    EXPECT_EQ(c.data_bytes, 3u * 8u + 240u * 240u * 2u);
    EXPECT_EQ(c.bytes, c.commands + c.data_bytes);
    EXPECT_EQ(c.ignored, 0u);
    // Read without clearing, then cleared.
    EXPECT_EQ(panel_take_counters(p.get(), false).bytes, 0u);
}

TEST_F(Panels, St7789ChannelWidening) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    st7789_fill(p.get(), 0, 0, 0, 0, 0x8410);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), (rgb{134, 130, 134}));
}

// MADCTL decides where the counter's first pixel lands on the memory: the
// usual four orientations of a driver's rotation table.
TEST_F(Panels, St7789MadctlOrientations) {
    struct {
        uint8_t madctl;
        int window_w, window_h;  // the counter's extent after MV
        int x, y;                // where logical (0,0) lands on the glass
        int x2, y2;              // where logical (1,0) lands
    } cases[] = {
        {0x00, 240, 320, 0, 0, 1, 0},          // portrait
        {0x60, 320, 240, 239, 0, 239, 1},      // MX|MV: turned 90 degrees clockwise
        {0xC0, 240, 320, 239, 319, 238, 319},  // MY|MX: 180 (row 319 is off the 240-row glass)
        {0xA0, 320, 240, 0, 319, 0, 318},      // MY|MV: 270
    };
    for (const auto &tc : cases) {
        panel_ptr p = make("st7789,size=320x240");
        st7789_start(p.get(), tc.madctl);
        st7789_fill(p.get(), 0, 0, tc.window_w - 1, tc.window_h - 1, 0x0000);
        st7789_fill(p.get(), 0, 0, 0, 0, 0xF800);
        st7789_fill(p.get(), 1, 0, 1, 0, 0x001F);
        panel_picture_t pic = picture(p.get());
        EXPECT_EQ(pixel(pic, tc.x, tc.y), RED) << "madctl " << int(tc.madctl);
        EXPECT_EQ(pixel(pic, tc.x2, tc.y2), BLUE) << "madctl " << int(tc.madctl);
        EXPECT_EQ(panel_take_counters(p.get(), true).ignored, 0u);
    }
}

TEST_F(Panels, St7789BgrBitSwapsRedAndBlue) {
    panel_ptr p = make("st7789");
    st7789_start(p.get(), 0x08);
    st7789_fill(p.get(), 0, 0, 0, 0, 0xF800);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), BLUE);
    panel_ptr q = make("st7789,bgr=1");
    st7789_start(q.get(), 0x08);
    st7789_fill(q.get(), 0, 0, 0, 0, 0xF800);
    EXPECT_EQ(pixel(picture(q.get()), 0, 0), RED);
}

TEST_F(Panels, St7789WithoutInversionAnIpsGlassShowsTheComplement) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    spi_command(p.get(), 0x20);  // INVOFF
    st7789_fill(p.get(), 0, 0, 0, 0, 0xF800);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), (rgb{0, 255, 255}));
    panel_ptr q = make("st7789,ips=0");
    st7789_start(q.get());
    spi_command(q.get(), 0x20);
    st7789_fill(q.get(), 0, 0, 0, 0, 0xF800);
    EXPECT_EQ(pixel(picture(q.get()), 0, 0), RED);
}

TEST_F(Panels, St7789DarkWhileAsleepOffOrReset) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    st7789_fill(p.get(), 0, 0, 9, 9, 0xFFFF);
    EXPECT_EQ(pixel(picture(p.get()), 5, 5), WHITE);
    spi_command(p.get(), 0x28);  // DISPOFF
    EXPECT_EQ(pixel(picture(p.get()), 5, 5), BLACK);
    spi_command(p.get(), 0x29);
    spi_command(p.get(), 0x10);  // SLPIN: the memory still takes writes
    st7789_fill(p.get(), 0, 0, 9, 9, 0xF800);
    EXPECT_EQ(pixel(picture(p.get()), 5, 5), BLACK);
    spi_command(p.get(), 0x11);
    EXPECT_EQ(pixel(picture(p.get()), 5, 5), RED);
    // The reset line: registers back to the reset state, memory kept.
    panel_reset_line(p.get(), true);
    st7789_fill(p.get(), 0, 0, 9, 9, 0x001F);  // dropped while held in reset
    panel_reset_line(p.get(), false);
    EXPECT_EQ(pixel(picture(p.get()), 5, 5), BLACK);
    spi_command(p.get(), 0x11);
    spi_command(p.get(), 0x21);
    spi_command(p.get(), 0x29);
    EXPECT_EQ(pixel(picture(p.get()), 5, 5), RED);
    panel_counters_t c = panel_take_counters(p.get(), true);
    EXPECT_EQ(c.resets, 2u);  // SWRESET and the line
    EXPECT_GT(c.ignored, 0u);
}

TEST_F(Panels, St7789SmallGlassSitsInTheMiddleOfTheMemory) {
    panel_ptr p = make("st7789,size=240x135");
    st7789_start(p.get());
    st7789_fill(p.get(), 52, 40, 52, 40, 0xF800);
    st7789_fill(p.get(), 186, 279, 186, 279, 0x001F);
    panel_picture_t pic = picture(p.get());
    ASSERT_EQ(pic.width, 135);
    ASSERT_EQ(pic.height, 240);
    EXPECT_EQ(pixel(pic, 0, 0), RED);
    EXPECT_EQ(pixel(pic, 134, 239), BLUE);
    // rotate=90: the screenshot of a glass mounted on its side.
    panel_ptr q = make("st7789,size=240x135,rotate=90");
    st7789_start(q.get());
    st7789_fill(q.get(), 52, 40, 52, 40, 0xF800);
    panel_picture_t turned = picture(q.get());
    ASSERT_EQ(turned.width, 240);
    ASSERT_EQ(turned.height, 135);
    EXPECT_EQ(pixel(turned, 239, 0), RED);
}

TEST_F(Panels, St7789PixelFormats) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    spi_command(p.get(), 0x3A, {0x66});  // 18-bit: 6 bits a channel in the top bits
    st7789_window(p.get(), 0, 0, 1, 0);
    spi_command(p.get(), 0x2C, {0xFC, 0x00, 0x00, 0x00, 0x80, 0xFC});
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 0), RED);
    EXPECT_EQ(pixel(pic, 1, 0), (rgb{0, 130, 255}));
    spi_command(p.get(), 0x3A, {0x53});  // 12-bit: two pixels in three bytes
    st7789_window(p.get(), 0, 1, 1, 1);
    spi_command(p.get(), 0x2C, {0xF0, 0x00, 0x0F});
    pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 1), RED);
    EXPECT_EQ(pixel(pic, 1, 1), BLUE);
}

TEST_F(Panels, St7789WindowWrapsAndContinues) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    st7789_fill(p.get(), 0, 0, 239, 239, 0x0000);
    // A 2x2 window sent 5 pixels: the fifth wraps to the window's start.
    st7789_window(p.get(), 10, 10, 11, 11);
    spi_command(p.get(), 0x2C, {0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x00, 0x1F});
    // RAMWRC continues where the write stopped.
    spi_command(p.get(), 0x3C, {0x07, 0xE0});
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 10, 10), BLUE);
    EXPECT_EQ(pixel(pic, 11, 10), GREEN);
    EXPECT_EQ(pixel(pic, 10, 11), RED);
    EXPECT_EQ(pixel(pic, 12, 10), BLACK);
}

TEST_F(Panels, St7789ThreeWireMatchesFourWire) {
    panel_ptr four = make("st7789");
    panel_ptr three = make("st7789,dc=none");
    st7789_start(four.get());
    // The same start in 9-bit words, one frame per command.
    auto cmd9 = [&](uint8_t c, std::initializer_list<uint8_t> params) {
        std::vector<std::pair<bool, uint8_t>> w = {{false, c}};
        for (uint8_t b : params) {
            w.push_back({true, b});
        }
        spi9_frame(three.get(), w);
    };
    cmd9(0x01, {});
    cmd9(0x11, {});
    cmd9(0x3A, {0x55});
    cmd9(0x36, {0x00});
    cmd9(0x21, {});
    cmd9(0x29, {});
    cmd9(0x2A, {0, 20, 0, 29});
    cmd9(0x2B, {0, 30, 0, 39});
    std::vector<std::pair<bool, uint8_t>> w = {{false, 0x2C}};
    for (int i = 0; i < 100; i++) {
        w.push_back({true, uint8_t(i * 3)});
        w.push_back({true, uint8_t(i * 7)});
    }
    spi9_frame(three.get(), w);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; i++) {
        bytes.push_back(uint8_t(i * 3));
        bytes.push_back(uint8_t(i * 7));
    }
    st7789_window(four.get(), 20, 30, 29, 39);
    panel_spi_select(four.get(), true);
    panel_spi_byte(four.get(), false, 0x2C);
    for (uint8_t b : bytes) {
        panel_spi_byte(four.get(), true, b);
    }
    panel_spi_select(four.get(), false);
    panel_picture_t a = picture(four.get()), b = picture(three.get());
    EXPECT_EQ(a.rgb, b.rgb);
    EXPECT_EQ(panel_take_counters(three.get(), true).pixels, 100u);
    // One data byte 0xA5 goes out as 0xD2 0x80 (the spare bits dropped).
    cmd9(0x2A, {0, 0, 0, 0});
    cmd9(0x2B, {0, 0, 0, 0});
    cmd9(0x3A, {0x66});
    spi9_frame(three.get(), {{false, 0x2C}, {true, 0xFC}, {true, 0x00}, {true, 0x00}});
    EXPECT_EQ(pixel(picture(three.get()), 0, 0), RED);
}

TEST_F(Panels, St7789ReadsIdAndMemory) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    panel_spi_select(p.get(), true);
    panel_spi_byte(p.get(), false, 0x04);
    uint8_t id[4];
    for (uint8_t &b : id) {
        b = panel_spi_byte(p.get(), true, 0x00);
    }
    panel_spi_select(p.get(), false);
    EXPECT_EQ(id[1], 0x85);
    EXPECT_EQ(id[2], 0x85);
    EXPECT_EQ(id[3], 0x52);
    st7789_fill(p.get(), 3, 4, 3, 4, 0xF81F);
    panel_spi_select(p.get(), true);
    panel_spi_byte(p.get(), false, 0x2E);
    uint8_t px[4];
    for (uint8_t &b : px) {
        b = panel_spi_byte(p.get(), true, 0xFF);
    }
    panel_spi_select(p.get(), false);
    EXPECT_EQ(px[1], 0xFC);
    EXPECT_EQ(px[2], 0x00);
    EXPECT_EQ(px[3], 0xFC);
    // Bytes clocked during a read do not reach the memory.
    EXPECT_EQ(pixel(picture(p.get()), 3, 4), (rgb{255, 0, 255}));
    panel_spi_select(p.get(), true);
    panel_spi_byte(p.get(), false, 0x0C);
    EXPECT_EQ(panel_spi_byte(p.get(), true, 0), 0x55);
    panel_spi_select(p.get(), false);
}

TEST_F(Panels, St7789BadInputIsDropped) {
    panel_ptr p = make("st7789");
    // Data before any command.
    spi_data(p.get(), {1, 2, 3, 4});
    st7789_start(p.get());
    // A window beyond the memory: the pixels outside it are dropped.
    st7789_window(p.get(), 230, 310, 0xFFFF, 0xFFFF);
    std::vector<uint8_t> lots(4000, 0xFF);
    panel_spi_select(p.get(), true);
    panel_spi_byte(p.get(), false, 0x2C);
    for (uint8_t b : lots) {
        panel_spi_byte(p.get(), true, b);
    }
    panel_spi_select(p.get(), false);
    // An inverted window takes nothing.
    st7789_window(p.get(), 100, 100, 50, 50);
    spi_command(p.get(), 0x2C, {0xFF, 0xFF});
    // Too many parameters, read commands given data, unknown commands.
    spi_command(p.get(), 0x36, {0x00, 0x11, 0x22});
    spi_command(p.get(), 0xFE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    spi_command(p.get(), 0x04, {1, 2, 3, 4, 5, 6});
    panel_counters_t c = panel_take_counters(p.get(), true);
    EXPECT_GE(c.ignored, 4u + 2u + 1u);
    // The column runs on past the memory: only (230..239, 310) exist.
    EXPECT_EQ(c.pixels, 10u);
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 100, 100), BLACK);
}

TEST_F(Panels, St7789PartialAreaScrollingAndIdle) {
    panel_ptr p = make("st7789");
    st7789_start(p.get());
    for (int y = 0; y < 320; y++) {
        st7789_fill(p.get(), 0, y, 239, y, y < 10 ? 0xF800 : 0x001F);
    }
    // Partial mode: rows outside 20..29 dark.
    spi_command(p.get(), 0x30, {0, 20, 0, 29});
    spi_command(p.get(), 0x12);
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 19), BLACK);
    EXPECT_EQ(pixel(pic, 0, 20), BLUE);
    EXPECT_EQ(pixel(pic, 0, 30), BLACK);
    spi_command(p.get(), 0x13);
    // Scrolling the whole memory by 315 rows: glass row 5 shows memory row 0.
    spi_command(p.get(), 0x33, {0, 0, 0x01, 0x40, 0, 0});
    spi_command(p.get(), 0x37, {0x01, 0x3B});
    pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 4), BLUE);
    EXPECT_EQ(pixel(pic, 0, 5), RED);
    EXPECT_EQ(pixel(pic, 0, 14), RED);
    EXPECT_EQ(pixel(pic, 0, 15), BLUE);
    spi_command(p.get(), 0x13);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), RED);
    // Idle mode: eight colours, each channel's top bit.
    st7789_fill(p.get(), 0, 0, 0, 0, 0x8410);
    spi_command(p.get(), 0x39);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), WHITE);
    spi_command(p.get(), 0x38);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), (rgb{134, 130, 134}));
}

// --- The refresh rule --------------------------------------------------

TEST_F(Panels, BurstOfStripsIsOneRefresh) {
    panel_set_capture(true);
    panel_ptr p = make("st7789,quiet_ms=30");
    st7789_start(p.get());
    fake_now += 100 * MS;
    panel_tick(p.get());
    panel_take_shots(p.get());
    panel_take_counters(p.get(), false);
    // Ten strips a few ms apart: one picture after the quiet time.
    for (int strip = 0; strip < 10; strip++) {
        st7789_fill(p.get(), 0, strip * 24, 239, strip * 24 + 23, 0xF800);
        fake_now += 5 * MS;
        panel_tick(p.get());
    }
    EXPECT_TRUE(panel_take_shots(p.get()).empty());
    fake_now += 30 * MS;
    panel_tick(p.get());
    std::vector<panel_picture_t> shots = panel_take_shots(p.get());
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(pixel(shots[0], 120, 239), RED);
    // Writes that never pause still give a picture a second.
    for (int i = 0; i < 300; i++) {
        st7789_fill(p.get(), 0, 0, 0, 0, uint16_t(i));
        fake_now += 5 * MS;
        panel_tick(p.get());
    }
    EXPECT_EQ(panel_take_shots(p.get()).size(), 1u);
    EXPECT_EQ(panel_take_counters(p.get(), true).refreshes, 2u);
    // The writes after that picture end in one more; then nothing is left.
    fake_now += 1000 * MS;
    EXPECT_EQ(panel_flush(p.get()).size(), 1u);
    EXPECT_TRUE(panel_flush(p.get()).empty());
}

// --- SSD1306 -----------------------------------------------------------

void i2c_transfer(panel_t *p, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(panel_i2c_start(p, false));
    for (uint8_t b : bytes) {
        ASSERT_TRUE(panel_i2c_write(p, b));
    }
    panel_i2c_stop(p);
}

// Commands as a bus that prefixes each with 0x80 sends them.
void oled_commands(panel_t *p, std::initializer_list<uint8_t> cmds) {
    std::vector<uint8_t> bytes;
    for (uint8_t c : cmds) {
        bytes.push_back(0x80);
        bytes.push_back(c);
    }
    i2c_transfer(p, bytes);
}

void oled_data(panel_t *p, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> bytes = {0x40};
    bytes.insert(bytes.end(), data.begin(), data.end());
    i2c_transfer(p, bytes);
}

// The usual 128x64 start-up, sent in one transfer with a single 0x00
// control byte.
void oled_start(panel_t *p, bool upright = true, uint8_t com_pins = 0x12, uint8_t mux = 0x3F) {
    i2c_transfer(p, {0x00,
                     0xAE,
                     0xD5,
                     0x80,
                     0xA8,
                     mux,
                     0xD3,
                     0x00,
                     0x40,
                     0x8D,
                     0x14,
                     0x20,
                     0x00,
                     uint8_t(upright ? 0xA1 : 0xA0),
                     uint8_t(upright ? 0xC8 : 0xC0),
                     0xDA,
                     com_pins,
                     0x81,
                     0xCF,
                     0xD9,
                     0xF1,
                     0xDB,
                     0x40,
                     0xA4,
                     0xA6,
                     0xAF});
}

// A frame whose lit pixels are (x, y) with x == y or x == 127 - y, plus a
// lit first column.
std::vector<uint8_t> oled_frame(int height) {
    std::vector<uint8_t> ram(size_t(128) * (height / 8), 0);
    for (int y = 0; y < height; y++) {
        for (int x : {y, 127 - y, 0}) {
            ram[size_t(y / 8) * 128 + x] |= uint8_t(1 << (y & 7));
        }
    }
    return ram;
}

bool lit(const panel_picture_t &pic, int x, int y) {
    return pixel(pic, x, y) == WHITE;
}

void expect_frame(const panel_picture_t &pic, int height, const char *what) {
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < 128; x++) {
            bool want = x == y || x == 127 - y || x == 0;
            ASSERT_EQ(lit(pic, x, y), want) << what << " at " << x << "," << y;
        }
    }
}

TEST_F(Panels, Ssd1306HorizontalModeFrame) {
    panel_ptr p = make("ssd1306");
    oled_start(p.get());
    oled_commands(p.get(), {0x21, 0x00, 0x7F, 0x22, 0x00, 0x07});
    panel_take_counters(p.get(), false);
    oled_data(p.get(), oled_frame(64));
    expect_frame(picture(p.get()), 64, "horizontal");
    panel_counters_t c = panel_take_counters(p.get(), false);
    EXPECT_EQ(c.pixels, 128u * 64u);
    EXPECT_EQ(c.data_bytes, 1024u);
    EXPECT_EQ(c.bytes, 1025u);  // the control byte too
}

TEST_F(Panels, Ssd1306PageAndVerticalModes) {
    std::vector<uint8_t> frame = oled_frame(64);
    panel_ptr p = make("ssd1306");
    oled_start(p.get());
    oled_commands(p.get(), {0x20, 0x02});
    for (int page = 0; page < 8; page++) {
        // Page start, column 0 by its two nibbles; the column pointer of a
        // page-mode write wraps inside the page.
        oled_commands(p.get(), {uint8_t(0xB0 | page), 0x00, 0x10});
        oled_data(p.get(), std::vector<uint8_t>(frame.begin() + page * 128, frame.begin() + page * 128 + 128));
    }
    expect_frame(picture(p.get()), 64, "page");

    panel_ptr q = make("ssd1306");
    oled_start(q.get());
    oled_commands(q.get(), {0x20, 0x01, 0x21, 0, 127, 0x22, 0, 7});
    std::vector<uint8_t> columns;
    for (int x = 0; x < 128; x++) {
        for (int page = 0; page < 8; page++) {
            columns.push_back(frame[size_t(page) * 128 + x]);
        }
    }
    oled_data(q.get(), columns);
    expect_frame(picture(q.get()), 64, "vertical");
}

TEST_F(Panels, Ssd1306ColumnAndPageWindow) {
    panel_ptr p = make("ssd1306");
    oled_start(p.get());
    oled_data(p.get(), std::vector<uint8_t>(1024, 0));
    // A 4-column, 2-page window: 10 bytes wrap to its start.
    oled_commands(p.get(), {0x21, 10, 13, 0x22, 2, 3});
    std::vector<uint8_t> d(8, 0xFF);
    d.push_back(0x00);
    d.push_back(0x00);
    oled_data(p.get(), d);
    panel_picture_t pic = picture(p.get());
    EXPECT_FALSE(lit(pic, 10, 16));
    EXPECT_FALSE(lit(pic, 11, 16));
    EXPECT_TRUE(lit(pic, 12, 16));
    EXPECT_TRUE(lit(pic, 13, 31));
    EXPECT_FALSE(lit(pic, 14, 16));
    EXPECT_FALSE(lit(pic, 10, 32));
}

TEST_F(Panels, Ssd1306OrientationAndComPins) {
    std::vector<uint8_t> frame = oled_frame(64);
    // A0/C0 shows the memory turned 180 degrees on this module.
    panel_ptr p = make("ssd1306");
    oled_start(p.get(), false);
    oled_data(p.get(), frame);
    panel_picture_t pic = picture(p.get());
    EXPECT_TRUE(lit(pic, 127, 0));
    EXPECT_TRUE(lit(pic, 127, 63));
    EXPECT_FALSE(lit(pic, 0, 0));
    // Sequential COM pins on the 64-row module interlace the two halves.
    panel_ptr q = make("ssd1306");
    oled_start(q.get(), true, 0x02);
    std::vector<uint8_t> top(1024, 0);
    for (int x = 0; x < 128; x++) {
        top[x] = 0x01;  // memory row 0 only
    }
    oled_data(q.get(), top);
    pic = picture(q.get());
    int lit_rows = 0, row = -1;
    for (int y = 0; y < 64; y++) {
        if (lit(pic, 5, y)) {
            lit_rows++;
            row = y;
        }
    }
    EXPECT_EQ(lit_rows, 1);
    EXPECT_EQ(row, 0);
    top.assign(1024, 0);
    for (int x = 0; x < 128; x++) {
        top[128 + x] = 0x01;  // memory row 8
    }
    oled_commands(q.get(), {0x21, 0, 127, 0x22, 0, 7});
    oled_data(q.get(), top);
    pic = picture(q.get());
    EXPECT_TRUE(lit(pic, 5, 16));  // row 8 lands on glass row 16
    // The 128x32 module with its own start-up.
    panel_ptr s = make("ssd1306,size=128x32");
    oled_start(s.get(), true, 0x02, 0x1F);
    oled_data(s.get(), oled_frame(32));
    expect_frame(picture(s.get()), 32, "128x32");
}

TEST_F(Panels, Ssd1306StartLineAndOffset) {
    panel_ptr p = make("ssd1306");
    oled_start(p.get());
    std::vector<uint8_t> ram(1024, 0);
    for (int x = 0; x < 128; x++) {
        ram[x] = 0x01;  // memory row 0
    }
    oled_data(p.get(), ram);
    EXPECT_TRUE(lit(picture(p.get()), 3, 0));
    // Start line 8: memory row 8 on top, row 0 moved to the bottom rows.
    oled_commands(p.get(), {0x48});
    panel_picture_t pic = picture(p.get());
    EXPECT_FALSE(lit(pic, 3, 0));
    EXPECT_TRUE(lit(pic, 3, 56));
    // The display offset moves the picture the same way.
    oled_commands(p.get(), {0x40, 0xD3, 0x08});
    pic = picture(p.get());
    EXPECT_FALSE(lit(pic, 3, 0));
    EXPECT_TRUE(lit(pic, 3, 56));
}

TEST_F(Panels, Ssd1306OnSpi) {
    panel_ptr p = make("ssd1306-spi,size=128x32");
    spi_command(p.get(), 0xAE);
    for (uint8_t c : {0xD5, 0x80, 0xA8, 0x1F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x00, 0xA1,
                      0xC8, 0xDA, 0x02, 0x81, 0x8F, 0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6, 0xAF}) {
        spi_command(p.get(), c);
    }
    spi_data(p.get(), oled_frame(32));
    expect_frame(picture(p.get()), 32, "spi");
    // Three-wire: the same in 9-bit words.
    panel_ptr q = make("ssd1306-spi,dc=none,size=128x32");
    std::vector<std::pair<bool, uint8_t>> w;
    for (uint8_t c : {0xA8, 0x1F, 0x8D, 0x14, 0x20, 0x00, 0xA1, 0xC8, 0xDA, 0x02, 0xAF}) {
        w.push_back({false, c});
    }
    for (uint8_t b : oled_frame(32)) {
        w.push_back({true, b});
    }
    spi9_frame(q.get(), w);
    expect_frame(picture(q.get()), 32, "3-wire");
}

TEST_F(Panels, Ssd1306DisplayStates) {
    panel_ptr p = make("ssd1306");
    oled_start(p.get());
    oled_data(p.get(), oled_frame(64));
    oled_commands(p.get(), {0xA7});
    EXPECT_FALSE(lit(picture(p.get()), 0, 5));
    EXPECT_TRUE(lit(picture(p.get()), 1, 5));
    oled_commands(p.get(), {0xA6, 0xA5});
    EXPECT_TRUE(lit(picture(p.get()), 1, 5));
    oled_commands(p.get(), {0xA4, 0xAE});
    EXPECT_FALSE(lit(picture(p.get()), 0, 5));
    // Without the charge pump the module's glass has no power.
    oled_commands(p.get(), {0xAF, 0x8D, 0x10});
    EXPECT_FALSE(lit(picture(p.get()), 0, 5));
    oled_commands(p.get(), {0x8D, 0x14});
    EXPECT_TRUE(lit(picture(p.get()), 0, 5));
    // Status read: bit 6 is display off.
    ASSERT_TRUE(panel_i2c_start(p.get(), true));
    EXPECT_EQ(panel_i2c_read(p.get()) & 0x40, 0);
    panel_i2c_stop(p.get());
    // Held in reset it does not answer its address; afterwards it is in the
    // reset state (display off), the memory kept.
    panel_reset_line(p.get(), true);
    EXPECT_FALSE(panel_i2c_start(p.get(), false));
    panel_reset_line(p.get(), false);
    ASSERT_TRUE(panel_i2c_start(p.get(), true));
    EXPECT_EQ(panel_i2c_read(p.get()) & 0x40, 0x40);
    panel_i2c_stop(p.get());
    oled_start(p.get());
    expect_frame(picture(p.get()), 64, "after reset");
}

TEST_F(Panels, Ssd1306ControlBytesAndBadInput) {
    panel_ptr p = make("ssd1306");
    oled_start(p.get());
    // Co=1 pairs mixing commands and data in one transfer.
    i2c_transfer(p.get(),
                 {0x80, 0x21, 0x80, 0x00, 0x80, 0x7F, 0x80, 0x22, 0x80, 0x00, 0x80, 0x07, 0xC0, 0xFF, 0xC0, 0x81});
    panel_picture_t pic = picture(p.get());
    EXPECT_TRUE(lit(pic, 0, 7));
    EXPECT_TRUE(lit(pic, 1, 0));
    EXPECT_TRUE(lit(pic, 1, 7));
    EXPECT_FALSE(lit(pic, 1, 3));
    // Invalid values: addressing mode 3, multiplex ratio below 16, a
    // transfer ending inside a command's parameters.
    oled_commands(p.get(), {0x20, 0x03, 0xA8, 0x02});
    i2c_transfer(p.get(), {0x00, 0x21, 0x05});
    i2c_transfer(p.get(), {0x00, 0x7F});  // the column end arrives in the next transfer
    std::string state = panel_state_json(p.get());
    EXPECT_NE(state.find("\"mode\":\"horizontal\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"multiplex\":64"), std::string::npos) << state;
    EXPECT_NE(state.find("\"pointer\":[5,0]"), std::string::npos) << state;
    oled_data(p.get(), std::vector<uint8_t>(5000, 0xAA));
}

// --- SSD1681 -----------------------------------------------------------

// The start-up of the panel makers' sample code for the 1.54" panel.
void epd_start(panel_t *p) {
    panel_reset_line(p, true);
    panel_reset_line(p, false);
    spi_command(p, 0x12);
    fake_now += 10 * MS;
    spi_command(p, 0x01, {0xC7, 0x00, 0x00});
    spi_command(p, 0x11, {0x01});
    spi_command(p, 0x44, {0x00, 0x18});
    spi_command(p, 0x45, {0xC7, 0x00, 0x00, 0x00});
    spi_command(p, 0x3C, {0x05});
    spi_command(p, 0x18, {0x80});
    spi_command(p, 0x4E, {0x00});
    spi_command(p, 0x4F, {0xC7, 0x00});
}

// Black in the left half of the top 100 rows.
std::vector<uint8_t> epd_image() {
    std::vector<uint8_t> img(25 * 200, 0xFF);
    for (int y = 0; y < 100; y++) {
        for (int xb = 0; xb < 12; xb++) {
            img[size_t(y) * 25 + xb] = 0x00;
        }
        img[size_t(y) * 25 + 12] = 0x0F;
    }
    return img;
}

void epd_write(panel_t *p, uint8_t cmd, const std::vector<uint8_t> &img) {
    panel_spi_select(p, true);
    panel_spi_byte(p, false, cmd);
    for (uint8_t b : img) {
        panel_spi_byte(p, true, b);
    }
    panel_spi_select(p, false);
}

TEST_F(Panels, Ssd1681UpdateShowsRamAfterBusy) {
    panel_set_capture(true);
    panel_ptr p = make("ssd1681,update_ms=2000");
    epd_start(p.get());
    EXPECT_FALSE(panel_busy(p.get()));
    panel_take_counters(p.get(), false);
    epd_write(p.get(), 0x24, epd_image());
    // Written but not activated: never shown.
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), WHITE);  // the glass as it left the factory
    spi_command(p.get(), 0x22, {0xF7});
    spi_command(p.get(), 0x20);
    EXPECT_TRUE(panel_busy(p.get()));
    // Commands while busy are not taken.
    spi_command(p.get(), 0x4E, {0x05});
    fake_now += 1999 * MS;
    panel_tick(p.get());
    EXPECT_TRUE(panel_busy(p.get()));
    EXPECT_TRUE(panel_take_shots(p.get()).empty());
    fake_now += 1 * MS;
    EXPECT_FALSE(panel_busy(p.get()));
    panel_tick(p.get());
    std::vector<panel_picture_t> shots = panel_take_shots(p.get());
    ASSERT_EQ(shots.size(), 1u);
    const panel_picture_t &pic = shots[0];
    EXPECT_EQ(pixel(pic, 0, 0), BLACK);
    EXPECT_EQ(pixel(pic, 99, 99), BLACK);
    EXPECT_EQ(pixel(pic, 100, 0), WHITE);
    EXPECT_EQ(pixel(pic, 0, 100), WHITE);
    EXPECT_EQ(pixel(pic, 199, 199), WHITE);
    panel_counters_t c = panel_take_counters(p.get(), false);
    EXPECT_EQ(c.pixels, 200u * 200u);
    EXPECT_EQ(c.refreshes, 1u);
    EXPECT_EQ(c.ignored, 2u);  // the command and its parameter sent while busy
    // RAM changed later is not shown until the next update.
    epd_write(p.get(), 0x24, std::vector<uint8_t>(5000, 0x00));
    EXPECT_EQ(pixel(picture(p.get()), 199, 199), WHITE);
}

TEST_F(Panels, Ssd1681TricolourAndPartial) {
    panel_ptr p = make("ssd1681,colors=bwr,update_ms=1000,color_update_ms=15000,partial_ms=300");
    epd_start(p.get());
    std::vector<uint8_t> red(25 * 200, 0x00);
    red[0] = 0x80;  // the first RAM byte: memory row 199, top left of the glass
    epd_write(p.get(), 0x24, epd_image());
    spi_command(p.get(), 0x4E, {0x00});
    spi_command(p.get(), 0x4F, {0xC7, 0x00});
    epd_write(p.get(), 0x26, red);
    spi_command(p.get(), 0x22, {0xF7});
    spi_command(p.get(), 0x20);
    fake_now += 14000 * MS;
    EXPECT_TRUE(panel_busy(p.get()));
    fake_now += 1000 * MS;
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 0), RED);
    EXPECT_EQ(pixel(pic, 1, 0), BLACK);
    EXPECT_EQ(pixel(pic, 150, 150), WHITE);
    // Display mode 2 (a partial update): quicker, black and white only.
    spi_command(p.get(), 0x22, {0xFF});
    spi_command(p.get(), 0x20);
    fake_now += 300 * MS;
    EXPECT_FALSE(panel_busy(p.get()));
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), BLACK);
    // Update control 1: the black plane inverted.
    spi_command(p.get(), 0x21, {0x08, 0x00});
    spi_command(p.get(), 0x22, {0xFF});
    spi_command(p.get(), 0x20);
    fake_now += 300 * MS;
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), WHITE);
    EXPECT_EQ(pixel(picture(p.get()), 199, 199), BLACK);
}

TEST_F(Panels, Ssd1681EntryModesAndWindow) {
    panel_ptr p = make("ssd1681,update_ms=1");
    epd_start(p.get());
    epd_write(p.get(), 0x24, std::vector<uint8_t>(5000, 0xFF));
    // X decrementing, Y incrementing, Y first: a 2-byte by 2-row window.
    spi_command(p.get(), 0x11, {0x06});
    spi_command(p.get(), 0x44, {0x01, 0x00});
    spi_command(p.get(), 0x45, {0x00, 0x00, 0x01, 0x00});
    spi_command(p.get(), 0x4E, {0x01});
    spi_command(p.get(), 0x4F, {0x00, 0x00});
    epd_write(p.get(), 0x24, {0x7F, 0xFE, 0xFF, 0x00});
    spi_command(p.get(), 0x22, {0xC7});
    spi_command(p.get(), 0x20);
    fake_now += 1 * MS;
    panel_picture_t pic = picture(p.get());
    // Memory row 0 is the bottom of the glass.
    EXPECT_EQ(pixel(pic, 8, 199), BLACK);  // byte 1 of row 0, first bit
    EXPECT_EQ(pixel(pic, 9, 199), WHITE);
    EXPECT_EQ(pixel(pic, 15, 198), BLACK);  // byte 1 of row 1, last bit
    EXPECT_EQ(pixel(pic, 0, 199), WHITE);   // byte 0 of row 0 = 0xFF
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(pixel(pic, x, 198), BLACK);  // byte 0 of row 1 = 0x00
    }
    EXPECT_EQ(pixel(pic, 16, 199), WHITE);
}

TEST_F(Panels, Ssd1680TallGlass) {
    panel_ptr p = make("ssd1680,update_ms=10");
    panel_reset_line(p.get(), true);
    panel_reset_line(p.get(), false);
    spi_command(p.get(), 0x12);
    fake_now += 10 * MS;
    spi_command(p.get(), 0x01, {0x27, 0x01, 0x00});  // 296 gates
    spi_command(p.get(), 0x11, {0x03});
    spi_command(p.get(), 0x44, {0x00, 0x0F});  // 16 bytes: the glass's 128 sources
    spi_command(p.get(), 0x45, {0x00, 0x00, 0x27, 0x01});
    spi_command(p.get(), 0x4E, {0x00});
    spi_command(p.get(), 0x4F, {0x00, 0x00});
    std::vector<uint8_t> img(16 * 296, 0xFF);
    for (int i = 0; i < 16 * 10; i++) {
        img[i] = 0x00;  // memory rows 0..9 black
    }
    img[16 * 295 + 15] = 0xFE;  // the last source of the last row
    epd_write(p.get(), 0x24, img);
    spi_command(p.get(), 0x22, {0xF7});
    spi_command(p.get(), 0x20);
    fake_now += 10 * MS;
    panel_picture_t pic = picture(p.get());
    ASSERT_EQ(pic.width, 128);
    ASSERT_EQ(pic.height, 296);
    EXPECT_EQ(pixel(pic, 0, 295), BLACK);  // gate 0 at the bottom
    EXPECT_EQ(pixel(pic, 127, 286), BLACK);
    EXPECT_EQ(pixel(pic, 127, 285), WHITE);
    EXPECT_EQ(pixel(pic, 127, 0), BLACK);
    EXPECT_EQ(pixel(pic, 126, 0), WHITE);
    EXPECT_EQ(panel_take_counters(p.get(), true).ignored, 0u);
    panel_ptr q = make("ssd1680,size=122x250");
    EXPECT_EQ(picture(q.get()).width, 122);
}

TEST_F(Panels, Ssd1681DeepSleepAndBadInput) {
    panel_ptr p = make("ssd1681,update_ms=5");
    epd_start(p.get());
    // Counters outside the RAM, windows past it, data before commands.
    spi_data(p.get(), {1, 2, 3});
    spi_command(p.get(), 0x44, {0x3F, 0x3F});
    spi_command(p.get(), 0x4E, {0x3F});
    spi_command(p.get(), 0x4F, {0xFF, 0x01});
    epd_write(p.get(), 0x24, std::vector<uint8_t>(1000, 0x00));
    spi_command(p.get(), 0x01, {1, 2, 3, 4, 5, 6});
    panel_counters_t c = panel_take_counters(p.get(), false);
    EXPECT_EQ(c.pixels, 0u);
    EXPECT_GE(c.ignored, 3u + 1000u + 3u);
    // Deep sleep: busy stays high and commands are ignored until the reset
    // line wakes the chip.
    spi_command(p.get(), 0x10, {0x01});
    EXPECT_TRUE(panel_busy(p.get()));
    fake_now += 10000 * MS;
    EXPECT_TRUE(panel_busy(p.get()));
    spi_command(p.get(), 0x22, {0xF7});
    spi_command(p.get(), 0x20);
    EXPECT_EQ(panel_take_counters(p.get(), false).ignored, 3u);
    panel_reset_line(p.get(), true);
    panel_reset_line(p.get(), false);
    EXPECT_FALSE(panel_busy(p.get()));
    EXPECT_NE(panel_state_json(p.get()).find("\"deep_sleep\":false"), std::string::npos);
}

// --- Memory LCDs -------------------------------------------------------

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) {
        r = uint8_t(r << 1 | ((b >> i) & 1));
    }
    return r;
}

// A write transfer as the panel's data sheet draws it: mode, then lines of
// address, pixels and dummy, then the trailer.
void memlcd_write(panel_t *p, uint8_t mode, const std::vector<std::pair<int, std::vector<uint8_t>>> &lines,
                  bool sharp = true, int trailer = 1) {
    panel_spi_select(p, true);
    panel_spi_byte(p, true, mode);
    for (const auto &line : lines) {
        panel_spi_byte(p, true, sharp ? reversed(uint8_t(line.first)) : uint8_t(line.first));
        for (uint8_t b : line.second) {
            panel_spi_byte(p, true, b);
        }
        panel_spi_byte(p, true, 0x00);
    }
    for (int i = 0; i < trailer; i++) {
        panel_spi_byte(p, true, 0x00);
    }
    panel_spi_select(p, false);
}

TEST_F(Panels, SharpWriteLinesClearAndVcom) {
    panel_set_capture(true);
    panel_ptr p = make("ls027b7dh01");
    // Power-on memory shows black until cleared.
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), BLACK);
    memlcd_write(p.get(), 0x20, {});
    EXPECT_EQ(pixel(picture(p.get()), 399, 239), WHITE);
    std::vector<uint8_t> line(50, 0xFF);
    line[0] = 0x7F;  // the leftmost pixel black
    line[49] = 0xFE;
    memlcd_write(p.get(), 0xC0, {{1, line}, {240, std::vector<uint8_t>(50, 0x00)}});
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 0), BLACK);
    EXPECT_EQ(pixel(pic, 1, 0), WHITE);
    EXPECT_EQ(pixel(pic, 399, 0), BLACK);
    EXPECT_EQ(pixel(pic, 200, 239), BLACK);
    EXPECT_EQ(pixel(pic, 200, 238), WHITE);
    // VCOM went 0, 1 and back to 0 with a display-mode transfer (which is
    // no refresh).
    memlcd_write(p.get(), 0x00, {});
    std::string state = panel_state_json(p.get());
    EXPECT_NE(state.find("\"vcom\":0,\"vcom_toggles\":2"), std::string::npos) << state;
    panel_counters_t c = panel_take_counters(p.get(), true);
    EXPECT_EQ(c.pixels, 800u);
    EXPECT_EQ(c.refreshes, 2u);
    EXPECT_EQ(panel_take_shots(p.get()).size(), 2u);
}

TEST_F(Panels, SharpBadLinesAreDropped) {
    panel_ptr p = make("ls013b7dh03");
    memlcd_write(p.get(), 0x20, {});
    panel_take_counters(p.get(), false);
    // Addresses 0 and past the last line, a line cut short by the chip
    // select, and bytes after the trailer.
    memlcd_write(p.get(), 0x80, {{129, std::vector<uint8_t>(16, 0x00)}, {200, std::vector<uint8_t>(16, 0x00)}}, true,
                 5);
    panel_spi_select(p.get(), true);
    panel_spi_byte(p.get(), true, 0x80);
    panel_spi_byte(p.get(), true, reversed(5));
    for (int i = 0; i < 7; i++) {
        panel_spi_byte(p.get(), true, 0x00);
    }
    panel_spi_select(p.get(), false);
    panel_counters_t c = panel_take_counters(p.get(), false);
    EXPECT_EQ(c.pixels, 0u);
    EXPECT_EQ(c.ignored, 17u + 17u + 7u);
    panel_picture_t pic = picture(p.get());
    for (int y = 0; y < 128; y++) {
        ASSERT_EQ(pixel(pic, 3, y), WHITE) << y;
    }
}

TEST_F(Panels, JdiColourLines) {
    panel_ptr p = make("lpm013m126a");
    memlcd_write(p.get(), 0x20, {}, false);
    std::vector<uint8_t> line(88, 0xEE);  // white pixels (R, G, B set)
    line[0] = 0x84;                       // red, then green
    line[1] = 0x20;                       // blue, then black
    memlcd_write(p.get(), 0x90, {{1, line}}, false, 2);
    panel_picture_t pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 0), RED);
    EXPECT_EQ(pixel(pic, 1, 0), GREEN);
    EXPECT_EQ(pixel(pic, 2, 0), BLUE);
    EXPECT_EQ(pixel(pic, 3, 0), BLACK);
    EXPECT_EQ(pixel(pic, 4, 0), WHITE);
    EXPECT_EQ(pixel(pic, 4, 1), WHITE);
    // 3-bit mode: R, G, B packed; and 1-bit mode.
    std::vector<uint8_t> three(66, 0xFF);
    three[0] = 0x8B;  // 100 010 11.. : red, green, then a white pixel starting
    memlcd_write(p.get(), 0x80, {{2, three}}, false);
    std::vector<uint8_t> one(22, 0xFF);
    one[0] = 0x7F;
    memlcd_write(p.get(), 0x88, {{3, one}}, false);
    pic = picture(p.get());
    EXPECT_EQ(pixel(pic, 0, 1), RED);
    EXPECT_EQ(pixel(pic, 1, 1), GREEN);
    EXPECT_EQ(pixel(pic, 2, 1), WHITE);
    EXPECT_EQ(pixel(pic, 0, 2), BLACK);
    EXPECT_EQ(pixel(pic, 1, 2), WHITE);
    // Blinking all black, then back to the memory.
    memlcd_write(p.get(), 0x10, {}, false);
    EXPECT_EQ(pixel(picture(p.get()), 4, 1), BLACK);
    memlcd_write(p.get(), 0x00, {}, false);
    EXPECT_EQ(pixel(picture(p.get()), 0, 0), RED);
}

// --- Any stream at all ---------------------------------------------------

// Random bytes, D/C levels, chip-select and reset edges, reads and time
// steps: every model keeps its memory bounds (the sanitizer build checks)
// and keeps answering.
TEST_F(Panels, RandomStreamsNeverBreakAModel) {
    panel_set_capture(true);
    const char *options[] = {"st7789",
                             "st7789,dc=none,size=240x135",
                             "ssd1306",
                             "ssd1306,size=128x32",
                             "ssd1681",
                             "ssd1681,colors=bwr",
                             "ls013b7dh03",
                             "ls027b7dh01",
                             "lpm013m126a",
                             "ssd1306-spi",
                             "ssd1306-spi,dc=none",
                             "ssd1680,colors=bwr"};
    uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const char *option : options) {
        panel_ptr p = make(option);
        bool i2c = p->model->bus == PANEL_BUS_I2C;
        for (int i = 0; i < 60000; i++) {
            uint32_t r = rnd();
            // Commands the models know, and anything else.
            uint8_t b = (r & 3) == 0 ? uint8_t(r >> 8) : uint8_t(rnd());
            switch ((r >> 16) % 64) {
                case 0:
                    panel_reset_line(p.get(), (r >> 22) & 1);
                    break;
                case 1:
                    fake_now += int64_t(rnd() % 3000) * MS;
                    panel_tick(p.get());
                    break;
                case 2:
                    if (i2c) {
                        panel_i2c_stop(p.get());
                        panel_i2c_start(p.get(), (r >> 22) & 1);
                    } else {
                        panel_spi_select(p.get(), (r >> 22) & 1);
                    }
                    break;
                case 3:
                    if (i2c) {
                        panel_i2c_read(p.get());
                    }
                    break;
                default:
                    if (i2c) {
                        panel_i2c_write(p.get(), b);
                    } else {
                        panel_spi_byte(p.get(), (r >> 23) & 1, b);
                    }
                    break;
            }
        }
        panel_picture_t pic = picture(p.get());
        EXPECT_EQ(pic.rgb.size(), size_t(pic.width) * pic.height * 3) << option;
        size_t kept = panel_flush(p.get()).size();
        EXPECT_LE(kept, 64u) << option;
        // Pictures beyond the writer's queue are counted, not kept.
        panel_counters_t c = panel_take_counters(p.get(), false);
        EXPECT_EQ(kept + c.shots_dropped, c.refreshes) << option;
        EXPECT_FALSE(panel_state_json(p.get()).empty()) << option;
    }
}

// --- Options -----------------------------------------------------------

TEST_F(Panels, OptionsAreChecked) {
    const char *bad[] = {
        "nothing",
        "st7789,cs=40",
        "st7789,cs=D9,dc=D9",
        "st7789,size=100x100",
        "st7789,rotate=45",
        "st7789,colour=1",
        "st7789,ips=2",
        "st7789,cs",
        "ssd1306,addr=0x90",
        "ssd1306,size=64x48",
        "ssd1306,cs=3",
        "ssd1681,colors=rgb",
        "ssd1681,update_ms=fast",
        "ssd1681,size=128x296",
        "ssd1680,size=200x200",
        "ls013b7dh03,size=10x10",
        "ls013b7dh03,cs=none",
        "st7789,cs=none,dc=none",
    };
    for (const char *option : bad) {
        std::string error;
        panel_t *p = panel_make(option, &error);
        EXPECT_EQ(p, nullptr) << option;
        EXPECT_FALSE(error.empty()) << option;
        panel_free(p);
    }
    panel_ptr p = make("st7789,cs=GPIO5,dc=A0,rst=D11,rotate=270,quiet_ms=5");
    EXPECT_EQ(p->cs, 5);
    EXPECT_EQ(p->dc, 26);
    EXPECT_EQ(p->rst, 11);
    EXPECT_EQ(p->rotate, 270);
    panel_ptr q = make("ssd1306,addr=0x3D,rst=none");
    EXPECT_EQ(q->address, 0x3D);
    EXPECT_EQ(q->rst, -1);
    panel_ptr e = make("ssd1681,busy=none");
    EXPECT_EQ(e->busy, -1);
}

}  // namespace
