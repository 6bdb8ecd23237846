// The display core's geometry: rotation transforms, clipping to whole bytes
// and the strip plan that keeps every strip inside the transfer buffer.
#include <gtest/gtest.h>

#include "shared-module/displayio/display_core.h"
#include "supervisor/shared/display.h"

namespace {

// Builds display cores of a given size, rotation and depth and checks the arithmetic they do for
// drawing. make_core constructs a core in zeroed storage, stops the terminal and hands the core
// back by value. From there one test reads the area and transform fields, one passes areas through
// the clipper, and one asks for the widest strip, cuts the display into chunks of that width and
// plans strips for each chunk.
displayio_display_core_t make_core(uint16_t w, uint16_t h, uint16_t rotation, uint16_t depth, bool share_row = true) {
    displayio_display_core_t core{};
    displayio_display_core_construct(&core, w, h, rotation, depth, depth < 8, share_row, 1, false, true);
    supervisor_stop_terminal();
    return core;
}

TEST(DisplayCore, RotationTransforms) {
    struct Case {
        uint16_t rotation;
        int16_t area_w, area_h;
        uint16_t x, y;
        int8_t dx, dy;
        bool mirror_x, mirror_y, transpose;
    };
    // A 240 x 135 display (the 1.14" module used upright or turned).
    const Case cases[] = {
        {0, 240, 135, 0, 0, 1, 1, false, false, false},
        {90, 135, 240, 135, 0, -1, 1, true, false, true},
        {180, 240, 135, 240, 135, -1, -1, true, true, false},
        {270, 135, 240, 0, 240, 1, -1, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        displayio_display_core_t core = make_core(240, 135, c.rotation, 16);
        EXPECT_EQ(core.area.x1, 0);
        EXPECT_EQ(core.area.y1, 0);
        EXPECT_EQ(core.area.x2, c.area_w);
        EXPECT_EQ(core.area.y2, c.area_h);
        EXPECT_EQ(core.transform.x, c.x);
        EXPECT_EQ(core.transform.y, c.y);
        EXPECT_EQ(core.transform.dx, c.dx);
        EXPECT_EQ(core.transform.dy, c.dy);
        EXPECT_EQ(core.transform.mirror_x, c.mirror_x);
        EXPECT_EQ(core.transform.mirror_y, c.mirror_y);
        EXPECT_EQ(core.transform.transpose_xy, c.transpose);
        EXPECT_EQ(core.transform.scale, 1);
    }
}

TEST(DisplayCore, ClipWidensToWholeBytes) {
    // 1 bit, bytes holding 8 rows: y widened to multiples of 8.
    displayio_display_core_t oled = make_core(128, 64, 0, 1, false);
    // Row 13 lies in the byte of rows 8 to 15, so y becomes 8 to 16, the end being exclusive.
    displayio_area_t a = {5, 13, 6, 14, nullptr}, c;
    ASSERT_TRUE(displayio_display_core_clip_area(&oled, &a, &c));
    EXPECT_EQ(c.x1, 5);
    EXPECT_EQ(c.x2, 6);
    EXPECT_EQ(c.y1, 8);
    EXPECT_EQ(c.y2, 16);
    // 4 bits sharing rows: x widened to pairs; clipped to the panel first.
    displayio_display_core_t grey = make_core(100, 10, 0, 4, true);
    // Clipping gives x 0 to 7 and y 2 to 10; rounding the end 7 up to a whole pair then gives 8.
    displayio_area_t b = {-3, 2, 7, 30, nullptr};
    ASSERT_TRUE(displayio_display_core_clip_area(&grey, &b, &c));
    EXPECT_EQ(c.x1, 0);
    EXPECT_EQ(c.x2, 8);
    EXPECT_EQ(c.y1, 2);
    EXPECT_EQ(c.y2, 10);
    // Starts at x 200 on a display 100 wide, so clipping leaves nothing and the call returns
    // false.
    displayio_area_t outside = {200, 0, 210, 5, nullptr};
    EXPECT_FALSE(displayio_display_core_clip_area(&grey, &outside, &c));
}

TEST(DisplayCore, StripsFitTheBuffer) {
    struct Case {
        uint16_t depth;
        bool share_row;
        int16_t w, h;
    };
    const Case cases[] = {{16, true, 240, 240}, {16, true, 320, 240}, {16, true, 7, 3},  {1, false, 128, 64},
                          {1, false, 2000, 16}, {24, true, 200, 10},  {8, true, 600, 5}, {4, true, 1000, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.depth << " bits, " << k.w << "x" << k.h);
        displayio_display_core_t core = make_core(k.w, k.h, 0, k.depth, k.share_row);
        uint16_t max_w = displayio_display_core_max_strip_width(&core);
        uint32_t covered = 0;
        for (int32_t x = 0; x < k.w; x += max_w) {
            displayio_area_t chunk = {int16_t(x), 0, int16_t(x + max_w < k.w ? x + max_w : k.w), k.h, nullptr};
            displayio_strips_t s = displayio_display_core_plan_strips(&core, &chunk);
            ASSERT_GT(s.rows, 0);
            EXPECT_LE(s.words, DISPLAYIO_BUFFER_WORDS);
            // Whole bytes of rows when a byte holds a column of pixels.
            if (k.depth < 8 && !k.share_row && s.count > 1) {
                // At depth 1 the divisor is 8. A plan of one strip is exempt, as no second strip
                // has to begin on a byte boundary.
                EXPECT_EQ(s.rows % (8 / k.depth), 0);
            }
            // With the next check this makes count the smallest number of strips that reaches the
            // bottom: at 50 rows a strip, 240 rows need 5, since 200 falls short.
            EXPECT_GE(uint32_t(s.count) * s.rows, uint32_t(k.h));
            EXPECT_LT(uint32_t(s.count - 1) * s.rows, uint32_t(k.h));
            // The mask of a strip fits its words.
            EXPECT_LE(displayio_area_width(&chunk) * s.rows / 32 + 1, DISPLAYIO_MASK_WORDS);
            covered += displayio_area_width(&chunk);
        }
        EXPECT_EQ(covered, uint32_t(k.w));
    }
}

}  // namespace
