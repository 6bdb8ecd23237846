// Colour measures and conversions of the display library, and a bitmap's
// dirty-area bookkeeping, as tables of worked cases.
#include <gtest/gtest.h>

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-module/displayio/colorspace.h"
#include "test_support.h"

namespace {

// Checks colour arithmetic from its parts up to whole conversions, then how a bitmap tracks
// changes. The first tests compare luma, chroma, hue, packing, dither noise and input formats with
// fixed values. The output tests describe a display format with space, run one colour through
// convert and read the pixel or the opaque flag. The last test needs the interpreter, because it
// works on a bitmap object and ends in a raised exception.
TEST(DisplayColor, Measures) {
    struct Case {
        uint32_t rgb;
        uint8_t luma, chroma, hue;
    };
    // Luma weighs the channels 19, 182 and 54 out of 255: 0xFF8000 gives (255 * 19 + 128 * 182) /
    // 255 = 110. Chroma is the largest channel less the smallest. Hue runs round a circle of 240
    // with red at 0, green at 80 and blue at 160; greys have no hue and give 0.
    static const Case cases[] = {
        {0xFF0000, 19, 255, 0},    {0x00FF00, 182, 255, 80}, {0x0000FF, 54, 255, 160}, {0xFFFF00, 201, 255, 40},
        {0x00FFFF, 236, 255, 120}, {0xFF00FF, 73, 255, 200}, {0xFFFFFF, 255, 0, 0},    {0x000000, 0, 0, 0},
        {0x808080, 128, 0, 0},     {0xFF8000, 110, 255, 20}, {0xFF0080, 46, 255, 220}, {0x102030, 34, 32, 140},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rgb);
        EXPECT_EQ(displayio_colorconverter_compute_luma(c.rgb), c.luma);
        EXPECT_EQ(displayio_colorconverter_compute_chroma(c.rgb), c.chroma);
        EXPECT_EQ(displayio_colorconverter_compute_hue(c.rgb), c.hue);
    }
    // Red 0xFF gives 0xF800, green 0x80 >> 2 = 32 gives 0x0400 and blue 0x40 >> 3 = 8, together
    // 0xFC08.
    EXPECT_EQ(displayio_colorconverter_compute_rgb565(0xFF8040), 0xFC08);
    EXPECT_EQ(displayio_colorconverter_compute_rgb332(0xFF8040), 0xF1);
    EXPECT_EQ(displayio_colorconverter_compute_rgbd(0x80FF7F), 0x0C);
}

// Reference values from a model of the single-precision formula run in
// CPython with struct-packed floats.
TEST(DisplayColor, DitherNoise) {
    // Each row is x, y and the expected noise. The Dither test below builds on two of them, 163 at
    // (0, 0) and 244 at (33, 0).
    static const uint32_t cases[][3] = {{0, 0, 163},        {1, 0, 165},     {0, 1, 14},      {7, 3, 195},
                                        {33, 0, 244},       {100, 200, 238}, {239, 239, 139}, {65535, 1, 191},
                                        {12345, 54321, 44}, {3, 0, 170}};
    for (const auto &c : cases) {
        EXPECT_EQ(displayio_colorconverter_dither_noise_2(c[0], c[1]), c[2]) << c[0] << "," << c[1];
    }
}

TEST(DisplayColor, InputColorspaces) {
    struct Case {
        displayio_colorspace_t cs;
        uint32_t in, out;
    };
    // The 565 formats leave the low bits zero, so full white becomes 0xF8FCF8. The 555 formats
    // repeat the top bits below: 16 becomes 0x80 | 0x04 = 0x84. L8 uses the low byte alone, so
    // 0x1280 gives 0x808080.
    static const Case cases[] = {
        {DISPLAYIO_COLORSPACE_RGB888, 0x123456, 0x123456},
        {DISPLAYIO_COLORSPACE_RGB565, 0xFFFF, 0xF8FCF8},
        {DISPLAYIO_COLORSPACE_RGB565, 0x07E0, 0x00FC00},
        {DISPLAYIO_COLORSPACE_RGB565_SWAPPED, 0xE007, 0x00FC00},
        {DISPLAYIO_COLORSPACE_BGR565, 0xF800, 0x0000F8},
        {DISPLAYIO_COLORSPACE_BGR565_SWAPPED, 0x1F00, 0xF80000},
        {DISPLAYIO_COLORSPACE_RGB555, 0x7FFF, 0xFFFFFF},
        {DISPLAYIO_COLORSPACE_RGB555, 0x4210, 0x848484},
        {DISPLAYIO_COLORSPACE_RGB555_SWAPPED, 0x1042, 0x848484},
        {DISPLAYIO_COLORSPACE_BGR555, 0x001F, 0xFF0000},
        {DISPLAYIO_COLORSPACE_BGR555_SWAPPED, 0x1F00, 0xFF0000},
        {DISPLAYIO_COLORSPACE_L8, 0x1280, 0x808080},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(displayio_colorconverter_convert_pixel(c.cs, c.in), c.out) << (int)c.cs << " " << c.in;
    }
}

_displayio_colorspace_t space(uint8_t depth) {
    _displayio_colorspace_t s{};
    s.depth = depth;
    // The shift that leaves the top depth bits of an 8-bit luma: depth 2 gives 6, and 182 >> 6 =
    // 2. From depth 8 up it is 0.
    s.grayscale_bit = static_cast<uint8_t>(depth < 8 ? 8 - depth : 0);
    return s;
}

struct Answer {
    uint32_t pixel;
    bool opaque;
};

Answer convert(const _displayio_colorspace_t &s, uint32_t rgb, bool dither = false, uint16_t x = 0, uint16_t y = 0) {
    displayio_input_pixel_t in = {rgb, 0, 0, 0, x, y};
    // opaque starts as true, so a test for false passes only if the conversion clears it. The odd
    // starting pixel shows up in a comparison if no pixel is written.
    displayio_output_pixel_t out = {0xDEAD, true};
    displayio_convert_color(&s, dither, &in, &out);
    return {out.pixel, out.opaque};
}

TEST(DisplayColor, OutputFormats) {
    _displayio_colorspace_t s16 = space(16);
    EXPECT_EQ(convert(s16, 0xFF0000).pixel, 0xF800u);
    s16.reverse_bytes_in_word = true;
    EXPECT_EQ(convert(s16, 0xFF0000).pixel, 0x00F8u);
    EXPECT_EQ(convert(space(8), 0xFF8040).pixel, 0xF1u);
    EXPECT_EQ(convert(space(24), 0x123456).pixel, 0x123456u);
    EXPECT_EQ(convert(space(32), 0x123456).pixel, 0x123456u);
    EXPECT_EQ(convert(space(4), 0x80FF7F).pixel, 0x0Cu);
    // An unsupported depth is reported through opaque, not through the pixel value; the same holds
    // for 12-bit greyscale below.
    EXPECT_FALSE(convert(space(3), 0x123456).opaque);

    _displayio_colorspace_t g1 = space(1);
    g1.grayscale = true;
    g1.grayscale_bit = 7;
    // The luma weights add up to 255, so a grey keeps its own value: 128 >> 7 is 1 and 127 >> 7 is
    // 0.
    EXPECT_EQ(convert(g1, 0x808080).pixel, 1u);  // luma 128
    EXPECT_EQ(convert(g1, 0x7F7F7F).pixel, 0u);  // luma 127
    _displayio_colorspace_t g2 = space(2);
    g2.grayscale = true;
    EXPECT_EQ(convert(g2, 0xFFFFFF).pixel, 3u);
    EXPECT_EQ(convert(g2, 0x0000FF).pixel, 0u);  // luma 54 >> 6
    EXPECT_EQ(convert(g2, 0x00FF00).pixel, 2u);  // luma 182 >> 6
    g2.depth = 12;
    EXPECT_FALSE(convert(g2, 0xFFFFFF).opaque);

    _displayio_colorspace_t six = space(4);
    six.sixcolor = true;
    EXPECT_EQ(convert(six, 0xFF0000).pixel, 3u);
    EXPECT_EQ(convert(six, 0xFFFF00).pixel, 2u);
    EXPECT_EQ(convert(six, 0x00FF00).pixel, 6u);
    EXPECT_EQ(convert(six, 0x0000FF).pixel, 5u);
    EXPECT_EQ(convert(six, 0xFF00FF).pixel, 5u);  // hue 200
    EXPECT_EQ(convert(six, 0xFFFFFF).pixel, 1u);
    EXPECT_EQ(convert(six, 0x303030).pixel, 0u);
    _displayio_colorspace_t seven = space(4);
    // The same colours get other codes than with sixcolor: red is 4 instead of 3 and green 2
    // instead of 6. Orange has its own code here, 6.
    seven.sevencolor = true;
    EXPECT_EQ(convert(seven, 0xFF0000).pixel, 4u);
    EXPECT_EQ(convert(seven, 0xFF8000).pixel, 6u);
    EXPECT_EQ(convert(seven, 0xFFFF00).pixel, 5u);
    EXPECT_EQ(convert(seven, 0x00FF00).pixel, 2u);
    EXPECT_EQ(convert(seven, 0x0000FF).pixel, 3u);
    EXPECT_EQ(convert(seven, 0xFF0080).pixel, 4u);  // hue 220
    EXPECT_EQ(convert(seven, 0xC0C0C0).pixel, 1u);
}

TEST(DisplayColor, MultiColourPanels) {
    _displayio_colorspace_t tri = space(1);
    tri.tricolor = true;
    tri.tricolor_hue = 0;
    // One colour is converted once for each plane, and grayscale selects the plane. Red gives 0
    // here, its luma being 19, and 1 in the colour plane; white gives 1 and then 0.
    tri.grayscale = true;  // the black-and-white plane
    EXPECT_EQ(convert(tri, 0xFFFFFF).pixel, 1u);
    EXPECT_EQ(convert(tri, 0xFF0000).pixel, 0u);
    EXPECT_EQ(convert(tri, 0x0000FF).pixel, 0u);  // luma 54
    EXPECT_EQ(convert(tri, 0xFF00E0).pixel, 0u);  // hue 207: outside ±10 and below 220 difference
    tri.grayscale = false;                        // the colour plane
    EXPECT_EQ(convert(tri, 0xFFFFFF).pixel, 0u);
    EXPECT_EQ(convert(tri, 0xFF0000).pixel, 1u);
    EXPECT_EQ(convert(tri, 0xFF0010).pixel, 1u);  // hue 236: wraps to within 10
    EXPECT_EQ(convert(tri, 0xFF4000).pixel, 1u);  // hue 10: the edge of the band
    EXPECT_EQ(convert(tri, 0xFF4800).pixel, 0u);  // hue 11: just outside
    // The hue is that of red, but so small a chroma counts as grey and stays out of the colour
    // plane.
    EXPECT_EQ(convert(tri, 0x888080).pixel, 0u);  // chroma 8

    _displayio_colorspace_t four = space(2);
    four.fourcolor = true;
    four.tricolor_hue = 0;
    // Hue 40 is yellow. Codes 2 and 3 stand for the two hues; blue matches neither and falls back
    // to black or white by its luma of 54, giving 0.
    four.fourcolor_hue = 40;
    EXPECT_EQ(convert(four, 0x000000).pixel, 0u);
    EXPECT_EQ(convert(four, 0xFFFFFF).pixel, 1u);
    EXPECT_EQ(convert(four, 0xFF0000).pixel, 2u);
    EXPECT_EQ(convert(four, 0xFFFF00).pixel, 3u);
    EXPECT_EQ(convert(four, 0x0000FF).pixel, 0u);
}

TEST(DisplayColor, Dither) {
    _displayio_colorspace_t s16 = space(16);
    // Red noise at (0, 0) is 163 & 7 = 3: 5 + 3 reaches the next 5-bit step.
    EXPECT_EQ(convert(s16, 0x050000).pixel, 0u);
    // 8 >> 3 = 1 in the red field, which starts at bit 11, makes 0x0800.
    EXPECT_EQ(convert(s16, 0x050000, true, 0, 0).pixel, 0x0800u);
    // Saturation at 255.
    EXPECT_EQ(convert(s16, 0xFFFFFF, true, 7, 3).pixel, 0xFFFFu);
    // Depth 8 masks the noise to nothing; depth 1 to seven bits.
    EXPECT_EQ(convert(space(8), 0x000000, true, 0, 0).pixel, 0u);
    _displayio_colorspace_t g1 = space(1);
    g1.grayscale = true;
    g1.grayscale_bit = 7;
    // 0x505050 has luma 80; red noise 163 & 127 = 35 lifts red to 115, and
    // green (noise(33, 0) = 244 & 127 = 116) to 196: luma (115*19 + 196*182 +
    // blue*54) / 255 passes 128.
    EXPECT_EQ(convert(g1, 0x505050).pixel, 0u);
    // Red and green alone already give 37857 / 255 = 148, so the result does not depend on the
    // blue noise. Without dither luma 80 stays below 128.
    EXPECT_EQ(convert(g1, 0x505050, true, 0, 0).pixel, 1u);
}

class DisplayBitmap : public kv_test::InterpreterTest {};

TEST_F(DisplayBitmap, DirtyAreaIsReportedOnceAndClipped) {
    // A failing ASSERT inside the lambda only leaves the lambda. No exception is returned then, so
    // the check for one after the call fails too.
    kv_obj_t r = kv_test::run_catching([] {
        displayio_bitmap_t b{};
        // The object lives on the stack and not on the interpreter's heap, so its type has to be
        // set by hand.
        b.base.type = &displayio_bitmap_type;
        common_hal_displayio_bitmap_construct(&b, 50, 20, 4);
        displayio_area_t *a = displayio_bitmap_get_refresh_areas(&b, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->x1, 0);
        EXPECT_EQ(a->x2, 50);
        EXPECT_EQ(a->y2, 20);
        displayio_bitmap_finish_refresh(&b);
        EXPECT_EQ(displayio_bitmap_get_refresh_areas(&b, nullptr), nullptr);
        common_hal_displayio_bitmap_set_pixel(&b, 3, 4, 7);
        a = displayio_bitmap_get_refresh_areas(&b, nullptr);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->x1 == 3 && a->y1 == 4 && a->x2 == 4 && a->y2 == 5);
        // Reading the area did not clear it, so the box grows to hold both pixels: x 3 to 11 and y
        // 1 to 5.
        common_hal_displayio_bitmap_set_pixel(&b, 10, 1, 2);
        EXPECT_TRUE(b.dirty_area.x1 == 3 && b.dirty_area.y1 == 1 && b.dirty_area.x2 == 11 && b.dirty_area.y2 == 5);
        displayio_bitmap_finish_refresh(&b);
        // Entirely beside the bitmap: nothing to redraw.
        displayio_area_t off = {110, 0, 100, 20, nullptr};
        displayio_bitmap_set_dirty_area(&b, &off);
        EXPECT_EQ(displayio_bitmap_get_refresh_areas(&b, nullptr), nullptr);
        // Reversed corners are put in order and clipped.
        displayio_area_t rev = {60, 30, 45, 15, nullptr};
        displayio_bitmap_set_dirty_area(&b, &rev);
        EXPECT_TRUE(b.dirty_area.x1 == 45 && b.dirty_area.y1 == 15 && b.dirty_area.x2 == 50 && b.dirty_area.y2 == 20);
        // Pixels outside are ignored and read as 0.
        common_hal_displayio_bitmap_set_pixel(&b, 50, 0, 3);
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&b, 50, 0), 0u);
        // Finishing a refresh forgets the dirty area but leaves the pixel values alone.
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&b, 3, 4), 7u);
        common_hal_displayio_bitmap_deinit(&b);
        // A read-only bitmap over caller storage refuses writes and reports nothing.
        uint32_t words[2] = {0x000000F0u, 0};
        displayio_bitmap_t ro{};
        ro.base.type = &displayio_bitmap_type;
        common_hal_displayio_bitmap_construct_from_buffer(&ro, 8, 1, 1, words, true);
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&ro, 0, 0), 1u);
        EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(&ro, 4, 0), 0u);
        EXPECT_EQ(displayio_bitmap_get_refresh_areas(&ro, nullptr), nullptr);
        // This write raises the RuntimeError checked below and so must stay the last statement:
        // nothing after it in the lambda would run.
        common_hal_displayio_bitmap_set_pixel(&ro, 0, 0, 0);
    });
    ASSERT_NE(r, KV_OBJ_NULL);
    EXPECT_TRUE(kv_obj_is_type(r, &kv_type_RuntimeError));
}

}  // namespace
