// A scene of nested groups and tile grids rendered into a pixel buffer,
// compared with the image an independent model of the layer rules draws
// (displayio_render_reference.py beside this file prints the table), and
// the dirty areas the scene reports after changes.
#include <gtest/gtest.h>
#include <string.h>

#include "py/compile.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Group.h"
#include "test_support.h"

namespace {

const char *const scene_source =
    "import displayio\n"
    "bg = displayio.TileGrid(displayio.Bitmap(12, 10, 2), pixel_shader=displayio.Palette(1))\n"
    "bg.pixel_shader[0] = 0x202020\n"
    "bmA = displayio.Bitmap(4, 2, 8)\n"
    "for i in range(8):\n"
    "    bmA[i] = i\n"
    "pA = displayio.Palette(8)\n"
    "for i in range(8):\n"
    "    pA[i] = (i * 32) << 16 | (255 - i * 32) << 8 | (i * 16)\n"
    "pA.make_transparent(3)\n"
    "A = displayio.TileGrid(bmA, pixel_shader=pA, width=3, height=1, tile_width=2, tile_height=2, x=1, y=1)\n"
    "A[1] = 1\n"
    "A.flip_x = True\n"
    "bmB = displayio.Bitmap(3, 2, 4)\n"
    "for i, v in enumerate((1, 0, 2, 3, 1, 0)):\n"
    "    bmB[i] = v\n"
    "pB = displayio.Palette(4)\n"
    "for i, c in enumerate((0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF)):\n"
    "    pB[i] = c\n"
    "pB.make_transparent(0)\n"
    "B = displayio.TileGrid(bmB, pixel_shader=pB)\n"
    "B.transpose_xy = True\n"
    "B.flip_y = True\n"
    "G2 = displayio.Group(scale=2, x=6, y=2)\n"
    "G2.append(B)\n"
    "C = displayio.TileGrid(displayio.Bitmap(12, 10, 2), pixel_shader=displayio.Palette(1))\n"
    "C.pixel_shader[0] = 0xFFFF00\n"
    "C.hidden = True\n"
    "root = displayio.Group()\n"
    "for layer in (bg, A, G2, C):\n"
    "    root.append(layer)\n";

static const uint16_t expected[10][12] = {
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104},
    {0x2104, 0x26E2, 0x07E0, 0x2104, 0x45E4, 0x26E2, 0x07E0, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104},
    {0x2104, 0xA2EA, 0x83E8, 0xE0EE, 0xC1EC, 0xA2EA, 0xFFFF, 0xFFFF, 0x07E0, 0x07E0, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0xFFFF, 0xFFFF, 0x07E0, 0x07E0, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x07E0, 0x07E0, 0x2104, 0x2104, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x07E0, 0x07E0, 0x2104, 0x2104, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x001F, 0x001F, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x001F, 0x001F, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104},
    {0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104, 0x2104},
};

class DisplayRender : public kv_test::InterpreterTest {
   protected:
    void SetUp() override {
        kv_test::InterpreterTest::SetUp();
        colorspace = _displayio_colorspace_t{};
        colorspace.depth = 16;
    }
    void run(const char *source) {
        kv_obj_t exc = kv_test::run_catching([source] {
            kv_obj_dict_t *globals = &KV_STATE_VM(dict_main);
            kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, source, strlen(source), 0);
            kv_parse_compile_execute(lex, KV_PARSE_FILE_INPUT, globals, globals);
        });
        ASSERT_EQ(exc, KV_OBJ_NULL);
    }
    displayio_group_t *root() {
        kv_obj_t r = kv_obj_dict_get(KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main)), KV_OBJ_NEW_QSTR(qstr_from_str("root")));
        return KV_OBJ_TO_PTR<displayio_group_t>(r);
    }
    // Renders the area into image (panel coordinates, panel_width wide) in
    // bands of rows_per_band rows, as a display refresh does.
    void render(const displayio_area_t &area, int rows_per_band, uint16_t *image, int panel_width) {
        for (int16_t y = area.y1; y < area.y2; y = static_cast<int16_t>(y + rows_per_band)) {
            displayio_area_t band = {area.x1, y, area.x2,
                                     static_cast<int16_t>(std::min<int>(y + rows_per_band, area.y2)), nullptr};
            uint32_t mask[16] = {};
            uint16_t buffer[256] = {};
            displayio_group_fill_area(root(), &colorspace, &band, mask, reinterpret_cast<uint32_t *>(buffer));
            int w = displayio_area_width(&band);
            for (int yy = band.y1; yy < band.y2; yy++) {
                for (int xx = band.x1; xx < band.x2; xx++) {
                    image[yy * panel_width + xx] = buffer[(yy - band.y1) * w + (xx - band.x1)];
                }
            }
        }
    }
    _displayio_colorspace_t colorspace;
    displayio_buffer_transform_t transform;
};

TEST_F(DisplayRender, SceneMatchesTheReferenceAtEveryRotation) {
    run(scene_source);
    // Rotation 0, rendered whole and in bands of three rows.
    transform = displayio_buffer_transform_t{0, 0, 1, 1, 1, 0, 0, false, false, false};
    displayio_group_update_transform(root(), &transform);
    for (int band : {10, 3, 1}) {
        uint16_t image[120] = {};
        render(displayio_area_t{0, 0, 12, 10, nullptr}, band, image, 12);
        for (int y = 0; y < 10; y++) {
            for (int x = 0; x < 12; x++) {
                EXPECT_EQ(image[y * 12 + x], expected[y][x]) << "rotation 0 band " << band << " at " << x << "," << y;
            }
        }
    }
    // A part of the display only.
    uint16_t part[120] = {};
    render(displayio_area_t{5, 1, 9, 4, nullptr}, 3, part, 12);
    for (int y = 1; y < 4; y++) {
        for (int x = 5; x < 9; x++) {
            EXPECT_EQ(part[y * 12 + x], expected[y][x]) << "part at " << x << "," << y;
        }
    }
    // Rotation 180: both axes mirrored from the far edges.
    transform = displayio_buffer_transform_t{12, 10, -1, -1, 1, 0, 0, true, true, false};
    displayio_group_update_transform(root(), &transform);
    uint16_t turned[120] = {};
    render(displayio_area_t{0, 0, 12, 10, nullptr}, 4, turned, 12);
    for (int y = 0; y < 10; y++) {
        for (int x = 0; x < 12; x++) {
            EXPECT_EQ(turned[y * 12 + x], expected[9 - y][11 - x]) << "rotation 180 at " << x << "," << y;
        }
    }
    // Rotation 90: the panel is 10 wide and 12 tall; logical x runs down
    // the panel, logical y leftwards from the panel's right edge.
    transform = displayio_buffer_transform_t{10, 0, -1, 1, 1, 0, 0, true, false, true};
    displayio_group_update_transform(root(), &transform);
    uint16_t tall[120] = {};
    render(displayio_area_t{0, 0, 10, 12, nullptr}, 5, tall, 10);
    for (int py = 0; py < 12; py++) {
        for (int px = 0; px < 10; px++) {
            EXPECT_EQ(tall[py * 10 + px], expected[9 - px][py]) << "rotation 90 at " << px << "," << py;
        }
    }
}

// Packing of pixels below 8 bits and of 24-bit pixels, worked out by hand:
// pixel (x, y) of an 8 x 8 area is offset 8y + x.
TEST_F(DisplayRender, PackedDepths) {
    run("import displayio\n"
        "bm = displayio.Bitmap(8, 8, 2)\n"
        "for i in range(8):\n"
        "    bm[i, i] = 1\n"
        "bm[7, 0] = 1\n"
        "p = displayio.Palette(2)\n"
        "p[1] = 0xFFFFFF\n"
        "root = displayio.Group()\n"
        "root.append(displayio.TileGrid(bm, pixel_shader=p))\n"
        "wide = displayio.Group()\n"
        "cc = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)\n"
        "wb = displayio.Bitmap(2, 1, 65536)\n"
        "wb[0] = 0xF800\n"
        "wb[1] = 0x07E0\n"
        "wide.append(displayio.TileGrid(wb, pixel_shader=cc))\n");
    transform = displayio_buffer_transform_t{0, 0, 1, 1, 1, 0, 0, false, false, false};
    displayio_group_update_transform(root(), &transform);
    displayio_area_t area = {0, 0, 8, 8, nullptr};
    struct Case {
        bool share_row, reverse;
        uint8_t bytes[8];
    };
    static const Case cases[] = {
        // Bytes hold vertical runs: byte x, bit y.
        {false, false, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x81}},
        // Bytes hold rows: byte y, bit x (or 7 - x reversed).
        {true, false, {0x81, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
        {true, true, {0x81, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}},
    };
    for (const Case &c : cases) {
        _displayio_colorspace_t mono{};
        mono.depth = 1;
        mono.grayscale = true;
        mono.grayscale_bit = 7;
        mono.pixels_in_byte_share_row = c.share_row;
        mono.reverse_pixels_in_byte = c.reverse;
        uint32_t mask[2] = {};
        uint32_t buffer[2] = {};
        EXPECT_TRUE(displayio_group_fill_area(root(), &mono, &area, mask, buffer));
        EXPECT_EQ(mask[0], 0xFFFFFFFFu);
        EXPECT_EQ(mask[1], 0xFFFFFFFFu);
        EXPECT_EQ(memcmp(buffer, c.bytes, 8), 0) << c.share_row << c.reverse;
    }
    // 24 bits: three bytes per pixel, least significant first.
    kv_obj_t wide = kv_obj_dict_get(KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main)), KV_OBJ_NEW_QSTR(qstr_from_str("wide")));
    displayio_group_t *w = KV_OBJ_TO_PTR<displayio_group_t>(wide);
    displayio_group_update_transform(w, &transform);
    _displayio_colorspace_t rgb{};
    rgb.depth = 24;
    displayio_area_t row = {0, 0, 2, 1, nullptr};
    uint32_t mask[1] = {};
    uint32_t buffer[2] = {};
    EXPECT_TRUE(displayio_group_fill_area(w, &rgb, &row, mask, buffer));
    static const uint8_t expected24[6] = {0x00, 0x00, 0xF8, 0x00, 0xFC, 0x00};
    EXPECT_EQ(memcmp(buffer, expected24, 6), 0);
    EXPECT_EQ(mask[0], 3u);
}

struct Rect {
    int x1, y1, x2, y2;
};

std::vector<Rect> areas_of(displayio_area_t *list) {
    std::vector<Rect> out;
    for (displayio_area_t *a = list; a != nullptr; a = a->next) {
        out.push_back({a->x1, a->y1, a->x2, a->y2});
    }
    return out;
}

std::string show(const std::vector<Rect> &v) {
    std::string s;
    for (const Rect &r : v) {
        s += "(" + std::to_string(r.x1) + "," + std::to_string(r.y1) + ")-(" + std::to_string(r.x2) + "," +
             std::to_string(r.y2) + ") ";
    }
    return s;
}

TEST_F(DisplayRender, DirtyAreasFollowChanges) {
    run(scene_source);
    transform = displayio_buffer_transform_t{0, 0, 1, 1, 1, 0, 0, false, false, false};
    displayio_group_update_transform(root(), &transform);
    // First draw: every visible grid's whole area (members are asked
    // topmost first, each prepending); the hidden one reports nothing.
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))),
              "(0,0)-(12,10) (1,1)-(7,3) (6,2)-(10,8) ");
    displayio_group_finish_refresh(root());
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "");
    // One tile of the flipped grid: cell 0 is drawn at the right end.
    run("A[0] = 1\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(5,1)-(7,3) ");
    displayio_group_finish_refresh(root());
    // A pixel of the scaled, transposed, flipped grid's bitmap: B holds one
    // tile, so only that pixel's display rectangle. Source (2, 0) flips to
    // row 1, transposes to grid column 1, row 2, and scales by 2 from (6, 2).
    run("bmB[2, 0] = 3\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(8,6)-(10,8) ");
    displayio_group_finish_refresh(root());
    // Moving by one pixel: one combined rectangle; by far: two.
    run("A.x = 2\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(1,1)-(8,3) ");
    displayio_group_finish_refresh(root());
    run("A.x = 40\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(40,1)-(46,3) (2,1)-(8,3) ");
    displayio_group_finish_refresh(root());
    // Hiding reports the old place once; showing reports the current one.
    run("A.hidden = True\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(40,1)-(46,3) ");
    displayio_group_finish_refresh(root());
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "");
    run("A.hidden = False\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(40,1)-(46,3) ");
    displayio_group_finish_refresh(root());
    // A palette change redraws the grids that use it.
    run("pB[1] = 0x123456\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(6,2)-(10,8) ");
    displayio_group_finish_refresh(root());
    // Removing a drawn member: the group reports where it was, once.
    run("root.remove(G2)\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(6,2)-(10,8) ");
    displayio_group_finish_refresh(root());
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "");
    // A hidden parent hides its members: each drawn one reports its old
    // place once; the grid that was never drawn reports nothing.
    run("root.hidden = True\n");
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "(0,0)-(12,10) (40,1)-(46,3) ");
    displayio_group_finish_refresh(root());
    EXPECT_EQ(show(areas_of(displayio_group_get_refresh_areas(root(), nullptr))), "");
}

}  // namespace
