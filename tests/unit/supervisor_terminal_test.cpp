// The supervisor terminal: its layout on displays of several sizes, console
// text and titles in its grids, scrolling by the grid's top row, and the
// pixels its splash group renders against the font's own bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/obj.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/fontio/builtin_font.h"
#include "supervisor/shared/display.h"
#include "test_support.h"

namespace {

class SupervisorTerminal : public kv_test::InterpreterTest {
   protected:
    void TearDown() override {
        supervisor_stop_terminal();
        kv_test::InterpreterTest::TearDown();
    }
    size_t members() {
        size_t len;
        kv_obj_t *items;
        kv_obj_list_get(ostrel_splash.members, &len, &items);
        return len;
    }
    displayio_tilegrid_t *member(size_t i) {
        size_t len;
        kv_obj_t *items;
        kv_obj_list_get(ostrel_splash.members, &len, &items);
        return i < len ? KV_OBJ_TO_PTR<displayio_tilegrid_t>(items[i]) : nullptr;
    }
    displayio_tilegrid_t *scroll_area() { return member(0); }
    displayio_tilegrid_t *status_bar() { return member(1); }
    static std::string row(displayio_tilegrid_t *g, uint16_t y) {
        std::string s;
        for (uint16_t x = 0; x < g->width_in_tiles; x++) {
            s += static_cast<char>(0x20 + common_hal_displayio_tilegrid_get_tile(g, x, y));
        }
        while (!s.empty() && s.back() == ' ') {
            s.pop_back();
        }
        return s;
    }
    static void write(const char *text) { supervisor_terminal_write(text, strlen(text)); }
};

TEST_F(SupervisorTerminal, LayoutFollowsTheDisplaySize) {
    struct Case {
        uint16_t w, h;
        uint16_t scale, columns, area_rows;
        int16_t area_x, area_y;
        uint16_t bar_cells;
        int16_t bar_x;
    };
    static const Case cases[] = {
        // 40 columns at scale 1: a 10-row area and a 37-cell bar, flush right.
        {240, 135, 1, 40, 10, 0, 15, 37, 18},
        // 133 columns would be too many at scale 1: scale 2.
        {800, 480, 2, 66, 19, 4, 12, 64, 16},
        // Exactly 120 columns keeps scale 1.
        {720, 120, 1, 120, 9, 0, 12, 117, 18},
        {128, 64, 1, 21, 4, 2, 16, 19, 14},
    };
    for (const Case &c : cases) {
        supervisor_start_terminal(c.w, c.h);
        ASSERT_TRUE(supervisor_terminal_started()) << c.w << "x" << c.h;
        ASSERT_EQ(members(), 2u);
        EXPECT_EQ(ostrel_splash.scale, c.scale) << c.w;
        displayio_tilegrid_t *a = scroll_area(), *b = status_bar();
        EXPECT_EQ(a->width_in_tiles, c.columns) << c.w;
        EXPECT_EQ(a->height_in_tiles, c.area_rows) << c.w;
        EXPECT_EQ(a->x, c.area_x) << c.w;
        EXPECT_EQ(a->y, c.area_y) << c.w;
        EXPECT_EQ(a->top_left_y, 1) << c.w;
        EXPECT_EQ(b->width_in_tiles, c.bar_cells) << c.w;
        EXPECT_EQ(b->height_in_tiles, 1) << c.w;
        EXPECT_EQ(b->x, c.bar_x) << c.w;
        EXPECT_EQ(b->y, 0) << c.w;
        EXPECT_EQ(a->tile_width, 6);
        EXPECT_EQ(a->tile_height, 12);
        EXPECT_EQ(a->tiles_in_bitmap, 95);
        EXPECT_EQ(row(a, 0), "");
    }
}

TEST_F(SupervisorTerminal, TinyDisplaysGetAtLeastOneCellAndNoBar) {
    supervisor_start_terminal(10, 10);
    ASSERT_TRUE(supervisor_terminal_started());
    EXPECT_EQ(members(), 1u);
    EXPECT_EQ(scroll_area()->width_in_tiles, 1);
    EXPECT_EQ(scroll_area()->height_in_tiles, 1);
    // A one-cell area: each character fills the row, which then scrolls
    // away at once; the cursor stays in the grid.
    write("\x1b]0;title\x1b\\ab\r\ncd\x1b[5;5H\x08\t");
    EXPECT_EQ(row(scroll_area(), 0), "");
    EXPECT_EQ(scroll_area()->top_left_y, 0);
    supervisor_terminal_clear_status_line();
    supervisor_start_terminal(0, 0);
    ASSERT_TRUE(supervisor_terminal_started());
    write("x");
}

TEST_F(SupervisorTerminal, TextTitlesAndScrolling) {
    supervisor_start_terminal(240, 135);
    displayio_tilegrid_t *a = scroll_area(), *b = status_bar();
    write("\x1b]0;\xf0\x9f\x90\x8d code.py | 1.0\x1b\\");
    EXPECT_EQ(row(b, 0), " code.py | 1.0");  // the snake has no glyph
    EXPECT_EQ(row(a, 0), "");
    supervisor_terminal_clear_status_line();
    EXPECT_EQ(row(b, 0), "");
    // The cursor starts on storage row 0, the bottom line; each line feed
    // from there advances the grid's top row and blanks the new bottom row.
    for (int i = 0; i < 12; i++) {
        char line[16];
        snprintf(line, sizeof line, "line %d\r\n", i);
        write(line);
    }
    // 12 line feeds from row 0: the top row went 1 -> 13 mod 10 = 3; line i
    // stays in storage row i mod 10 where it was written (never copied),
    // except the two overwritten ones and the blank bottom row 2.
    EXPECT_EQ(a->top_left_y, 3);
    EXPECT_EQ(row(a, 0), "line 10");
    EXPECT_EQ(row(a, 1), "line 11");
    EXPECT_EQ(row(a, 2), "");
    EXPECT_EQ(row(a, 3), "line 3");
    EXPECT_EQ(row(a, 9), "line 9");
    // The terminal takes text between runs too, with no heap.
    kv_test::InterpreterTest::TearDown();
    write("after");
    EXPECT_EQ(row(a, 2), "after");
    kv_test::InterpreterTest::SetUp();
    supervisor_stop_terminal();
    EXPECT_FALSE(supervisor_terminal_started());
    EXPECT_EQ(members(), 0u);
    EXPECT_EQ(supervisor_terminal_write("x", 1), 0u);
    supervisor_stop_terminal();  // twice is harmless
}

TEST_F(SupervisorTerminal, SplashRendersTheFontsGlyphs) {
    supervisor_start_terminal(240, 135);
    write("Ag");
    displayio_buffer_transform_t transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};
    displayio_group_update_transform(&ostrel_splash, &transform);
    // The bottom line (storage row 0) is drawn at y = 135 - 12 = 123.
    _displayio_colorspace_t colorspace{};
    colorspace.depth = 16;
    displayio_area_t area = {0, 123, 12, 135, nullptr};
    uint32_t mask[8] = {};
    uint16_t pixels[144] = {};
    ASSERT_TRUE(
        displayio_group_fill_area(&ostrel_splash, &colorspace, &area, mask, reinterpret_cast<uint32_t *>(pixels)));
    displayio_bitmap_t *font = fontio_builtin_font.bitmap;
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 12; x++) {
            int glyph = x < 6 ? 'A' - 0x20 : 'g' - 0x20;
            uint32_t ink = common_hal_displayio_bitmap_get_pixel(font, static_cast<int16_t>(glyph * 6 + x % 6),
                                                                 static_cast<int16_t>(y));
            EXPECT_EQ(pixels[y * 12 + x], ink ? 0xffff : 0x0000) << x << "," << y;
        }
    }
    displayio_group_update_transform(&ostrel_splash, nullptr);
}

}  // namespace
