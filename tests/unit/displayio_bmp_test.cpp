// OnDiskBitmap against the BMP files of independent tools
// (testdata/bmp): a checker script run in the interpreter compares every
// file's values, colour table and drawn colours with its manifest entry.
// The files are handed to the reader as in-memory streams, which is what
// the reader sees of a FAT file too (seek and read).
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "py/compile.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "test_support.h"

namespace {

// Runs display scripts in the interpreter and checks what they draw and report. Five C++ functions
// are stored as globals in dict_main and give scripts raw BMP values, drawn rows, a group's
// refresh areas and a bitmap's dirty area. The manifest test puts the listed files into that dict
// and runs the checker script there; the other tests pass source text to run_script and compare
// the string left in `result`. Calling render or dirty ends the pending refresh, so the order of
// calls in a script decides which areas are reported.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened adds nothing here, so the result is an empty string. The tests
    // rely on that to tell that test data is absent.
    s << in.rdbuf();
    return s.str();
}

kv_obj_t bmp_open(kv_obj_t data) {
    // Calling the type object builds the BytesIO, just as a script would with io.BytesIO(data).
    kv_obj_t stream = kv_call_function_1(KV_OBJ_FROM_PTR(&kv_type_bytesio), data);
    auto *self = kv_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(self, stream);
    return KV_OBJ_FROM_PTR(self);
}
KV_DEFINE_CONST_FUN_OBJ_1(bmp_open_obj, bmp_open);

// Returns the value stored for a pixel, before any colour lookup; a script turns it into a colour
// by indexing the bitmap's pixel_shader with it.
kv_obj_t bmp_pixel(kv_obj_t odb, kv_obj_t x, kv_obj_t y) {
    return kv_obj_new_int_from_uint(common_hal_displayio_ondiskbitmap_get_pixel(
        KV_OBJ_TO_PTR<displayio_ondiskbitmap_t>(odb), static_cast<int32_t>(kv_obj_get_int(x)),
        static_cast<int32_t>(kv_obj_get_int(y))));
}
KV_DEFINE_CONST_FUN_OBJ_3(bmp_pixel_obj, bmp_pixel);

// Draws the group's rectangle row by row at 32 bits per pixel.
kv_obj_t render(size_t n_args, const kv_obj_t *args) {
    (void)n_args;
    // The arguments are the group, then x1, y1, x2 and y2, with the end corner exclusive. The
    // function object below fixes the count at five, so n_args needs no check.
    auto *root = KV_OBJ_TO_PTR<displayio_group_t>(args[0]);
    // No offset, unit steps, scale 1 and no mirroring or transposing, so the script's coordinates
    // are the root group's own pixels.
    static const displayio_buffer_transform_t identity = {0, 0, 1, 1, 1, 0, 0, false, false, false};
    displayio_group_update_transform(root, &identity);
    _displayio_colorspace_t cs{};
    // At depth 32 a pixel takes one whole buffer word and keeps its RGB888 value, so buffer[x]
    // below can be compared with a palette colour directly.
    cs.depth = 32;
    auto x1 = static_cast<int16_t>(kv_obj_get_int(args[1])), y1 = static_cast<int16_t>(kv_obj_get_int(args[2]));
    auto x2 = static_cast<int16_t>(kv_obj_get_int(args[3])), y2 = static_cast<int16_t>(kv_obj_get_int(args[4]));
    kv_obj_t rows = kv_obj_new_list(0, nullptr);
    for (int16_t y = y1; y < y2; y++) {
        displayio_area_t band = {x1, y, x2, static_cast<int16_t>(y + 1), nullptr};
        // Four mask words hold 128 bits, one per pixel, to match the 128 buffer words, so x2 - x1
        // must not exceed 128. Both are cleared for each row; a pixel no layer covers therefore
        // reads as 0.
        uint32_t mask[4] = {};
        uint32_t buffer[128] = {};
        displayio_group_fill_area(root, &cs, &band, mask, buffer);
        kv_obj_t row = kv_obj_new_list(0, nullptr);
        for (int x = 0; x < x2 - x1; x++) {
            kv_obj_list_append(row, kv_obj_new_int_from_uint(buffer[x]));
        }
        kv_obj_list_append(rows, row);
    }
    // Ends the refresh for the whole group, however small the drawn rectangle was. Scripts use a 1
    // x 1 render just for this, so that the next refresh_areas reports later changes only.
    displayio_group_finish_refresh(root);
    return rows;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(render_obj, 5, 5, render);

// The areas the group reports for redrawing, as (x1, y1, x2, y2) tuples.
kv_obj_t refresh_areas(kv_obj_t group) {
    kv_obj_t out = kv_obj_new_list(0, nullptr);
    // Walks the linked list of areas, starting from an empty tail. Nothing is cleared here: the
    // same changes stay pending until render finishes the refresh.
    for (displayio_area_t *a = displayio_group_get_refresh_areas(KV_OBJ_TO_PTR<displayio_group_t>(group), nullptr);
         a != nullptr; a = a->next) {
        kv_obj_t t[4] = {KV_OBJ_NEW_SMALL_INT(a->x1), KV_OBJ_NEW_SMALL_INT(a->y1), KV_OBJ_NEW_SMALL_INT(a->x2),
                         KV_OBJ_NEW_SMALL_INT(a->y2)};
        kv_obj_list_append(out, kv_obj_new_tuple(4, t));
    }
    return out;
}
KV_DEFINE_CONST_FUN_OBJ_1(refresh_areas_obj, refresh_areas);

// A bitmap's dirty area as (x1, y1, x2, y2), or None when empty; then
// forgotten, as after a refresh.
kv_obj_t dirty(kv_obj_t bitmap) {
    auto *b = KV_OBJ_TO_PTR<displayio_bitmap_t>(bitmap);
    displayio_area_t *a = displayio_bitmap_get_refresh_areas(b, nullptr);
    kv_obj_t r = kv_const_none;
    if (a != nullptr) {
        // The corners are copied into a tuple before the finish call below, which clears the dirty
        // area.
        kv_obj_t t[4] = {KV_OBJ_NEW_SMALL_INT(a->x1), KV_OBJ_NEW_SMALL_INT(a->y1), KV_OBJ_NEW_SMALL_INT(a->x2),
                         KV_OBJ_NEW_SMALL_INT(a->y2)};
        r = kv_obj_new_tuple(4, t);
    }
    displayio_bitmap_finish_refresh(b);
    return r;
}
KV_DEFINE_CONST_FUN_OBJ_1(dirty_obj, dirty);

// Makes the functions callable from scripts by bare name. It has to run before the script does,
// and both callers run it inside run_catching, so an exception raised while storing is caught as
// well.
void install_natives() {
    kv_obj_t globals = KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main));
    kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("bmp_open")), KV_OBJ_FROM_PTR(&bmp_open_obj));
    kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("bmp_pixel")), KV_OBJ_FROM_PTR(&bmp_pixel_obj));
    kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("render")), KV_OBJ_FROM_PTR(&render_obj));
    kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("refresh_areas")), KV_OBJ_FROM_PTR(&refresh_areas_obj));
    kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("dirty")), KV_OBJ_FROM_PTR(&dirty_obj));
}

// Runs source with the natives; the value of its `result` afterwards.
std::string run_script(const std::string &source) {
    std::string out;
    // The lambda captures by reference so that it can fill out; if the script raises, out is left
    // empty and the exception object is returned instead.
    kv_obj_t exc = kv_test::run_catching([&] {
        install_natives();
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, source.data(), source.size(), 0);
        // The same dict serves as globals and locals, so a top-level assignment to `result` lands
        // where the lookup below finds it.
        kv_parse_compile_execute(lex, KV_PARSE_FILE_INPUT, &KV_STATE_VM(dict_main), &KV_STATE_VM(dict_main));
        kv_obj_t r =
            kv_obj_dict_get(KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main)), KV_OBJ_NEW_QSTR(qstr_from_str("result")));
        // The script has to leave a string in `result`, which is why the scripts here end in
        // repr(...) or a word such as 'same'.
        out = kv_obj_str_get_str(r);
    });
    if (exc != KV_OBJ_NULL) {
        // Turning the exception into text lets the caller's EXPECT_EQ show it as the actual value
        // in place of the expected result.
        return "raised " + kv_test::exception_text(exc);
    }
    return out;
}

// Interpreter fixture with an 8 MiB port heap and a 4 MiB interpreter heap. The manifest test
// needs the room, since it holds the contents of all listed files in one dict at once.
class BmpFiles : public kv_test::InterpreterTest {
   protected:
    kv_test::interp_config_t config() const override {
        kv_test::interp_config_t c;
        c.port_heap_bytes = 8 * 1024 * 1024;
        c.heap_bytes = 4 * 1024 * 1024;
        return c;
    }
};

TEST_F(BmpFiles, EveryFileAsItsManifestRecords) {
    const std::string dir = std::string(OSTREL_TESTDATA_DIR) + "/bmp/";
    const std::string manifest = slurp(dir + "manifest.json");
    // Absent test data skips the test, but an absent checker script fails it below, because that
    // script belongs to the source tree.
    if (manifest.empty()) {
        GTEST_SKIP() << "no testdata/bmp";
    }
    const std::string script = slurp(std::string(KV_TEST_SOURCE_DIR) + "/tests/unit/displayio_bmp_check.py");
    ASSERT_FALSE(script.empty());
    kv_obj_t exc = kv_test::run_catching([&] {
        kv_obj_t globals = KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main));
        kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("manifest_text")),
                          kv_obj_new_str(manifest.data(), manifest.size()));
        kv_obj_t files = kv_obj_new_dict(0);
        // The manifest is parsed with the interpreter's own json.loads, only to learn the file
        // names. The script receives the unparsed text as manifest_text.
        kv_obj_t list = kv_call_function_1(
            kv_load_attr(kv_import_name(qstr_from_str("json"), kv_const_none, KV_OBJ_NEW_SMALL_INT(0)),
                         qstr_from_str("loads")),
            kv_obj_new_str(manifest.data(), manifest.size()));
        // Passing KV_OBJ_SENTINEL as the value makes this a read of the subscript, not a store.
        kv_obj_t entries = kv_obj_subscr(list, KV_OBJ_NEW_QSTR(qstr_from_str("files")), KV_OBJ_SENTINEL);
        size_t n;
        kv_obj_t *items;
        kv_obj_list_get(entries, &n, &items);
        for (size_t i = 0; i < n; i++) {
            kv_obj_t name = kv_obj_subscr(items[i], KV_OBJ_NEW_QSTR(qstr_from_str("file")), KV_OBJ_SENTINEL);
            // A file that is listed but missing arrives in the script as empty bytes, so it still
            // has an entry in `files`.
            std::string data = slurp(dir + kv_obj_str_get_str(name));
            kv_obj_dict_store(files, name,
                              kv_obj_new_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size()));
        }
        kv_obj_dict_store(globals, KV_OBJ_NEW_QSTR(qstr_from_str("files")), files);
        install_natives();
        kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, script.data(), script.size(), 0);
        kv_parse_compile_execute(lex, KV_PARSE_FILE_INPUT, &KV_STATE_VM(dict_main), &KV_STATE_VM(dict_main));
    });
    // The message after << is evaluated only when the assertion fails, so exception_text is not
    // called with a null exception.
    ASSERT_EQ(exc, KV_OBJ_NULL) << kv_test::exception_text(exc);
    kv_obj_t globals = KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main));
    kv_obj_t failures = kv_obj_dict_get(globals, KV_OBJ_NEW_QSTR(qstr_from_str("failures")));
    kv_obj_t checked = kv_obj_dict_get(globals, KV_OBJ_NEW_QSTR(qstr_from_str("checked")));
    size_t n_fail, n_checked;
    kv_obj_t *items, *unused;
    kv_obj_list_get(failures, &n_fail, &items);
    kv_obj_list_get(checked, &n_checked, &unused);
    // Reports each entry as a separate failure, so one run shows every mismatch the script
    // collected.
    for (size_t i = 0; i < n_fail; i++) {
        ADD_FAILURE() << kv_obj_str_get_str(items[i]);
    }
    // An empty failures list proves little if the script looked at nothing, so the number of
    // checked entries is pinned too. It has to follow the manifest when entries are added or
    // removed.
    EXPECT_EQ(n_checked, 47u);
}

using Sources = BmpFiles;

// Each cell of a grid drawn through its own table; changing one table
// redraws that cell only. Values without a table entry reach the palette
// unmapped. Expected colours worked out from the tables by hand.
TEST_F(Sources, MapperRecoloursEachCell) {
    // The grid covers x 1 to 7 with three cells of two pixels, values 0 and 1. In the first
    // drawing cell 0 has no table of its own and gives 16, 32; cell 1 maps to entries 2 and 3;
    // cell 2 maps 0 to 1 and leaves 1 as it is, hence 32 twice. Changing m[2] reports x 5 to 7
    // only. After bm[0] = 3 that value has no table entry in any cell, so it shows palette entry
    // 3, 4194304, in all of them.
    EXPECT_EQ(run_script("import displayio\n"
                         "from tilepalettemapper import TilePaletteMapper\n"
                         "pal = displayio.Palette(4)\n"
                         "for i, c in enumerate((0x000010, 0x000020, 0x300000, 0x400000)):\n"
                         "    pal[i] = c\n"
                         "bm = displayio.Bitmap(2, 1, 4)\n"
                         "bm[1] = 1\n"
                         "m = TilePaletteMapper(pal, 2)\n"
                         "g = displayio.Group()\n"
                         "grid = displayio.TileGrid(bm, pixel_shader=m, width=3, height=1, x=1)\n"
                         "g.append(grid)\n"
                         "a = refresh_areas(g)\n"
                         "m[1] = [2, 3]\n"
                         "m[2] = [1]\n"
                         "one = render(g, 0, 0, 8, 1)\n"
                         "m[2] = [3, 2]\n"
                         "b = refresh_areas(g)\n"
                         "bm[0] = 3\n"
                         "two = render(g, 0, 0, 8, 1)\n"
                         "result = repr((a, one, b, two))\n"),
              "([(1, 0, 7, 1)], "
              "[[0, 16, 32, 3145728, 4194304, 32, 32, 0]], "
              "[(5, 0, 7, 1)], "
              "[[0, 4194304, 32, 4194304, 4194304, 4194304, 3145728, 0]])");
}

// The rectangle each bitmaptools operation reports as changed, worked out
// from the operations' rules by hand.
TEST_F(Sources, BitmaptoolsMarkWhatTheyChange) {
    // step takes a lambda so that dirty runs right after the operation and its clearing separates
    // one result from the next. The first entry shows that a new bitmap starts wholly dirty. End
    // corners are exclusive: the line from (9, 1) to (3, 4) gives (3, 1, 10, 5), and the circle of
    // radius 2 about (5, 5) gives (3, 3, 8, 8). Results are clipped to 12 x 10, so the 6 x 4 blit
    // at (9, 8) reports (9, 8, 12, 10). readinto gets 120 bytes, one for each pixel.
    EXPECT_EQ(run_script("import bitmaptools as bt, displayio, io\n"
                         "b = displayio.Bitmap(12, 10, 4)\n"
                         "s = displayio.Bitmap(6, 4, 4)\n"
                         "out = [dirty(b)]\n"
                         "def step(f):\n"
                         "    f()\n"
                         "    out.append(dirty(b))\n"
                         "step(lambda: bt.fill_region(b, 2, 3, 5, 6, 1))\n"
                         "step(lambda: bt.draw_line(b, 9, 1, 3, 4, 1))\n"
                         "step(lambda: bt.draw_line(b, -5, 2, 30, 2, 1))\n"
                         "step(lambda: bt.draw_circle(b, 5, 5, 2, 2))\n"
                         "step(lambda: bt.draw_polygon(b, bytearray([1, 4, 2]), bytearray([8, 7, 5]), 1))\n"
                         "step(lambda: bt.boundary_fill(b, 0, 9, 3))\n"
                         "step(lambda: bt.boundary_fill(b, 5, 5, 3))\n"
                         "step(lambda: bt.blit(b, s, 9, 8))\n"
                         "step(lambda: bt.arrayblit(b, bytearray(6), 2, 3, 4, 6))\n"
                         "step(lambda: bt.readinto(b, io.BytesIO(bytes(120)), 8))\n"
                         "step(lambda: bt.rotozoom(b, s))\n"
                         "step(lambda: bt.replace_color(b, 0, 3))\n"
                         "result = repr(out)\n"),
              // The first fill stops at the full-width line of row 2; the
              // second fills the circle's inside; the rotated copy's box
              // includes the corners' far edge (column 9, row 7).
              "[(0, 0, 12, 10), (2, 3, 5, 6), (3, 1, 10, 5), (0, 2, 12, 3), (3, 3, 8, 8), (1, 5, 5, 9), "
              "(0, 3, 12, 10), (4, 4, 7, 7), (9, 8, 12, 10), (2, 3, 4, 6), (0, 0, 12, 10), (3, 3, 10, 8), "
              "(0, 0, 12, 10)]");
}

// Vector shapes drawn through a scaled group over a tile grid, against a
// model of the coverage rules written in Python: shapes keep one display
// pixel per shape pixel while the group scales their positions; a
// transparent entry shows the layer below; later members cover earlier
// ones.
TEST_F(Sources, VectorShapesDrawInTheirGroup) {
    // The offsets in layers are the shapes' positions after the group's transform: the circle at
    // (4, 3) lands at 1 + 2 * 4 = 9 and 1 + 2 * 3 = 7, while its radius stays 3. The model goes
    // through the layers in append order, so the last cover wins, and a colour of None leaves the
    // value below in place. The triangle uses a winding count, in which the direction of an edge
    // decides whether points lying on it belong to the shape. A mismatch returns up to eight
    // differing positions.
    EXPECT_EQ(run_script("import displayio, vectorio\n"
                         "p = displayio.Palette(4)\n"
                         "for i, c in enumerate((0x100000, 0x200000, 0x300000, 0x400000)):\n"
                         "    p[i] = c\n"
                         "p.make_transparent(3)\n"
                         "bg = displayio.Palette(1)\n"
                         "bg[0] = 0x000077\n"
                         "root = displayio.Group()\n"
                         "root.append(displayio.TileGrid(displayio.Bitmap(24, 16, 1), pixel_shader=bg))\n"
                         "g = displayio.Group(scale=2, x=1, y=1)\n"
                         "root.append(g)\n"
                         "r = vectorio.Rectangle(pixel_shader=p, width=5, height=3, x=1, y=1, color_index=0)\n"
                         "c = vectorio.Circle(pixel_shader=p, radius=3, x=4, y=3, color_index=1)\n"
                         "t = vectorio.Polygon(pixel_shader=p, points=[(0, 0), (6, 0), (0, 5)], x=8, y=0, "
                         "color_index=2)\n"
                         "hole = vectorio.Rectangle(pixel_shader=p, width=2, height=2, x=4, y=3, color_index=3)\n"
                         "for s in (r, c, t, hole):\n"
                         "    g.append(s)\n"
                         "img = render(root, 0, 0, 24, 16)\n"
                         "def circle(x, y, R):\n"
                         "    a, b = abs(x), abs(y)\n"
                         "    return a + b <= R or (a <= R and b <= R and a * a + b * b <= R * R)\n"
                         "def tri(x, y):\n"
                         "    pts = [(0, 0), (6, 0), (0, 5)]\n"
                         "    w = 0\n"
                         "    for k in range(3):\n"
                         "        (x1, y1), (x2, y2) = pts[k], pts[(k + 1) % 3]\n"
                         "        side = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1)\n"
                         "        if y1 <= y:\n"
                         "            w += y2 > y and side > 0\n"
                         "        else:\n"
                         "            w -= y2 <= y and side < 0\n"
                         "    return w != 0\n"
                         "layers = [\n"
                         "    (3, 3, lambda x, y: 0 <= x < 5 and 0 <= y < 3, 0x100000),\n"
                         "    (9, 7, lambda x, y: circle(x, y, 3), 0x200000),\n"
                         "    (17, 1, tri, 0x300000),\n"
                         "    (9, 7, lambda x, y: 0 <= x < 2 and 0 <= y < 2, None),\n"
                         "]\n"
                         "want = []\n"
                         "for Y in range(16):\n"
                         "    row = []\n"
                         "    for X in range(24):\n"
                         "        v = 0x000077\n"
                         "        for ox, oy, cover, colour in layers:\n"
                         "            if cover(X - ox, Y - oy) and colour is not None:\n"
                         "                v = colour\n"
                         "        row.append(v)\n"
                         "    want.append(row)\n"
                         "bad = [(x, y) for y in range(16) for x in range(24) if img[y][x] != want[y][x]]\n"
                         "result = 'same' if not bad else repr(bad[:8])\n"),
              "same");
}

// The areas shapes report: a first draw, small and long moves, hiding,
// a group scale, and removal from the group.
TEST_F(Sources, VectorShapesReportWhatChanged) {
    // Each step records the areas and then renders one pixel to end the refresh, so an idle step
    // gives an empty list. Moving x from 5 to 7 reports one box around both places, (5, 5, 17,
    // 15); the jump to 57 reports two boxes. Setting either palette entry redraws the visible
    // shape. In the scaled group the position (10, 5) doubles to (20, 10) but the size stays 3 x
    // 2, giving (20, 10, 23, 12). The same step also reports the place r was removed from.
    EXPECT_EQ(run_script("import displayio, vectorio\n"
                         "p = displayio.Palette(2)\n"
                         "root = displayio.Group()\n"
                         "r = vectorio.Rectangle(pixel_shader=p, width=10, height=10, x=5, y=5)\n"
                         "root.append(r)\n"
                         "out = []\n"
                         "def step():\n"
                         "    out.append(refresh_areas(root))\n"
                         "    render(root, 0, 0, 1, 1)\n"
                         "step()\n"
                         "step()\n"
                         "r.x = 7\n"
                         "step()\n"
                         "r.x = 57\n"
                         "step()\n"
                         "r.x = 58\n"
                         "r.y = 6\n"
                         "step()\n"
                         "r.hidden = True\n"
                         "step()\n"
                         "r.hidden = False\n"
                         "p[1] = 0xFFFFFF\n"
                         "step()\n"
                         "p[0] = 0x123456\n"
                         "step()\n"
                         "g = displayio.Group(scale=2)\n"
                         "root.remove(r)\n"
                         "root.append(g)\n"
                         "s = vectorio.Rectangle(pixel_shader=p, width=3, height=2, x=10, y=5)\n"
                         "g.append(s)\n"
                         "step()\n"
                         "g.remove(s)\n"
                         "step()\n"
                         "step()\n"
                         "result = repr(out)\n"),
              // A long jump reports the area left first; a shape that
              // joins a scaled group also reports where it stood before
              // it had the group's transform.
              "[[(5, 5, 15, 15)], [], [(5, 5, 17, 15)], [(7, 5, 17, 15), (57, 5, 67, 15)], [(57, 5, 68, 16)], "
              "[(58, 6, 68, 16)], [(58, 6, 68, 16)], [(58, 6, 68, 16)], "
              "[(10, 5, 13, 7), (20, 10, 23, 12), (58, 6, 68, 16)], [(20, 10, 23, 12)], []]");
}

// The drawn pixels of a BMP through a tile grid with tiles, flips and a
// group scale, against the same image drawn from the values by hand rules.
TEST_F(Sources, OnDiskBitmapAsTileSource) {
    const std::string dir = std::string(OSTREL_TESTDATA_DIR) + "/bmp/";
    std::string data = slurp(dir + "gm_4bit_11x5.bmp");
    if (data.empty()) {
        GTEST_SKIP() << "no testdata/bmp";
    }
    std::string hex;
    // Hex digits let arbitrary bytes, such as zeros, quotes and line ends, sit inside the script's
    // string literal. The loop variable is unsigned so that c >> 4 stays within 0 to 15: 0x4d
    // becomes "4d".
    for (unsigned char c : data) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // Two 11 x 5 tiles at scale 2 fill 44 x 10 pixels. x // 2 undoes the scale, % 11 finds the
    // column inside a tile and 10 - column applies the flip: x 0 and 1 show column 10, x 21 shows
    // column 0 and x 22 starts again at column 10. Both cells show the same tile, so the order of
    // the cells does not affect the result.
    EXPECT_EQ(
        run_script("import displayio\n"
                   "odb = bmp_open(bytes.fromhex('" +
                   hex +
                   "'))\n"
                   "p = odb.pixel_shader\n"
                   "vals = [[p[bmp_pixel(odb, x, y)] for x in range(11)] for y in range(5)]\n"
                   "g = displayio.Group(scale=2)\n"
                   "t = displayio.TileGrid(odb, pixel_shader=p, width=2, height=1, tile_width=11, tile_height=5)\n"
                   "t.flip_x = True\n"
                   "g.append(t)\n"
                   "img = render(g, 0, 0, 44, 10)\n"
                   "want = [[vals[y // 2][10 - (x // 2) % 11] for x in range(44)] for y in range(10)]\n"
                   "result = 'same' if img == want else repr(img[:2])\n"),
        "same");
}

}  // namespace
