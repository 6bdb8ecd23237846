// FramebufferDisplay over a frame buffer that offers only the required
// protocol functions: the defaults it then uses, what a refresh writes into
// the memory and the dirty rows it reports, also turned a quarter.
#include <gtest/gtest.h>

#include <cstring>

#include "py/obj.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/framebufferio/FramebufferDisplay.h"
#include "shared-module/displayio/__init__.h"
#include "test_support.h"

namespace {

// The two sizes differ, so swapped axes show up in the checks, and 12 is no multiple of 8, so the
// row bitmap ends in a partly used byte.
constexpr int W = 20, H = 12;
// Two bytes per pixel and no gap between rows: pixel (x, y) of the panel starts at byte y * 40 + x
// * 2.
uint8_t memory[W * H * 2];
uint8_t last_dirty[8];
int swaps;

struct plain_fb_t {
    kv_obj_base_t base;
};

void fb_get_bufinfo(kv_obj_t, kv_buffer_info_t *info) {
    info->buf = memory;
    info->len = sizeof(memory);
    info->typecode = 'B';
}
void fb_swapbuffers(kv_obj_t, uint8_t *dirty) {
    // Copies a fixed 8 bytes whatever the panel height, so the caller's bitmap must be at least
    // that long although 12 rows fill only 12 bits.
    memcpy(last_dirty, dirty, sizeof(last_dirty));
    swaps++;
}
void fb_deinit(kv_obj_t) {}
int fb_width(kv_obj_t) {
    return W;
}
int fb_height(kv_obj_t) {
    return H;
}

// Members after the listed ones are zero-initialised, so a function pointer among them is null;
// that is how this frame buffer leaves the optional functions out.
const framebuffer_p_t plain_proto = {
    KV_QSTR_protocol_framebuffer, fb_get_bufinfo, fb_swapbuffers, fb_deinit, fb_width, fb_height};

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(plain_fb_type, KV_QSTR_protocol_framebuffer, KV_TYPE_FLAG_NONE, protocol, &plain_proto);

namespace {

plain_fb_t plain_fb = {{&plain_fb_type}};

class FramebufferDisplayTest : public kv_test::InterpreterTest {
   protected:
    void TearDown() override {
        // Displays go first, before the base class takes down the interpreter whose objects they
        // refer to.
        common_hal_displayio_release_displays();
        kv_test::InterpreterTest::TearDown();
    }
    framebufferio_framebufferdisplay_obj_t *make(uint16_t rotation) {
        framebufferio_framebufferdisplay_obj_t *d = nullptr;
        // A raise becomes a failed expectation instead of leaving the test body; d stays null if
        // the allocation itself raised.
        kv_obj_t exc = kv_test::run_catching([&] {
            d = &allocate_display_or_raise()->framebuffer_display;
            common_hal_framebufferio_framebufferdisplay_construct(d, KV_OBJ_FROM_PTR(&plain_fb), rotation, false);
            // The type is set last, so a slot whose construction raised does not get it here.
            d->base.type = &framebufferio_framebufferdisplay_type;
        });
        EXPECT_EQ(exc, KV_OBJ_NULL);
        return d;
    }
    // A group with one white pixel at logical (x, y).
    displayio_group_t *dot(int x, int y, int w, int h) {
        displayio_group_t *g = nullptr;
        kv_obj_t exc = kv_test::run_catching([&] {
            g = kv_obj_malloc<displayio_group_t>(&displayio_group_type);
            common_hal_displayio_group_construct(g, 1, 0, 0);
            // The third argument allows two pixel values, 0 and 1; only value 1 is given a colour
            // below.
            kv_obj_t args[3] = {KV_OBJ_NEW_SMALL_INT(w), KV_OBJ_NEW_SMALL_INT(h), KV_OBJ_NEW_SMALL_INT(2)};
            kv_obj_t bitmap = kv_call_function_n_kw(KV_OBJ_FROM_PTR(&displayio_bitmap_type), 3, 0, args);
            kv_obj_t two = KV_OBJ_NEW_SMALL_INT(2);
            kv_obj_t palette = kv_call_function_n_kw(KV_OBJ_FROM_PTR(&displayio_palette_type), 1, 0, &two);
            kv_obj_subscr(palette, KV_OBJ_NEW_SMALL_INT(1), KV_OBJ_NEW_SMALL_INT(0xffffff));
            kv_obj_t index[2] = {KV_OBJ_NEW_SMALL_INT(x), KV_OBJ_NEW_SMALL_INT(y)};
            kv_obj_subscr(bitmap, kv_obj_new_tuple(2, index), KV_OBJ_NEW_SMALL_INT(1));
            kv_obj_t kw[2] = {KV_OBJ_NEW_QSTR(KV_QSTR_pixel_shader), palette};
            // Keyword arguments follow the positional ones as name and value pairs, so one
            // positional and one keyword argument take three array entries.
            kv_obj_t grid_args[3] = {bitmap, kw[0], kw[1]};
            kv_obj_t grid = kv_call_function_n_kw(KV_OBJ_FROM_PTR(&displayio_tilegrid_type), 1, 1, grid_args);
            common_hal_displayio_group_insert(g, 0, grid);
        });
        EXPECT_EQ(exc, KV_OBJ_NULL);
        return g;
    }
};

TEST_F(FramebufferDisplayTest, RequiredFunctionsOnlyGiveTheDefaults) {
    framebufferio_framebufferdisplay_obj_t *d = make(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->core.colorspace.depth, 16);
    EXPECT_FALSE(d->core.colorspace.grayscale);
    EXPECT_EQ(d->core.colorspace.bytes_per_cell, 2);
    EXPECT_EQ(d->row_stride, W * 2);
    EXPECT_EQ(d->first_pixel_offset, 0);
    EXPECT_EQ(d->native_frames_per_second, 60);
    // With no brightness functions in the protocol, the getter answers -1 and the setter reports
    // failure.
    EXPECT_EQ(common_hal_framebufferio_framebufferdisplay_get_brightness(d), -1.0f);
    EXPECT_FALSE(common_hal_framebufferio_framebufferdisplay_set_brightness(d, 0.5f));
}

TEST_F(FramebufferDisplayTest, RefreshWritesPixelsAndReportsPanelRows) {
    memset(memory, 0, sizeof(memory));
    // The counter and the memory are shared by the tests, so each refresh test resets them before
    // it makes its display.
    swaps = 0;
    framebufferio_framebufferdisplay_obj_t *d = make(0);
    ASSERT_TRUE(common_hal_framebufferio_framebufferdisplay_set_root_group(d, dot(3, 5, W, H)));
    // The caught exception is not looked at; a refresh that raised before swapping fails the count
    // below.
    kv_test::run_catching([&] { common_hal_framebufferio_framebufferdisplay_refresh(d, 0xffffffff, 0xffffffff); });
    ASSERT_EQ(swaps, 1);
    uint16_t px;
    // Logical (3, 5) without rotation is byte 5 * 40 + 3 * 2 = 206. White has both bytes 0xff, so
    // the check does not depend on byte order.
    memcpy(&px, memory + 5 * W * 2 + 3 * 2, 2);
    EXPECT_EQ(px, 0xffff);
    // The whole panel was new: every row reported.
    EXPECT_EQ(last_dirty[0], 0xff);
    // Rows 8 to 11 are the low four bits of the second byte.
    EXPECT_EQ(last_dirty[1], 0x0f);
}

TEST_F(FramebufferDisplayTest, QuarterTurnCountsPanelRows) {
    memset(memory, 0, sizeof(memory));
    swaps = 0;
    framebufferio_framebufferdisplay_obj_t *d = make(90);
    EXPECT_EQ(d->core.width, H);
    EXPECT_EQ(d->core.height, W);
    // The bitmap takes the logical size, 12 wide and 20 high, to cover the turned display.
    displayio_group_t *g = dot(0, 0, H, W);
    ASSERT_TRUE(common_hal_framebufferio_framebufferdisplay_set_root_group(d, g));
    kv_test::run_catching([&] { common_hal_framebufferio_framebufferdisplay_refresh(d, 0xffffffff, 0xffffffff); });
    ASSERT_EQ(swaps, 1);
    // Logical (0, 0) at a quarter turn is the panel's right end of row 0.
    uint16_t px;
    // The last pixel of row 0 starts at byte 19 * 2 = 38, since the memory keeps its panel layout
    // when the display is turned.
    memcpy(&px, memory + (W - 1) * 2, 2);
    EXPECT_EQ(px, 0xffff);
    // 12 panel rows (the logical width), not 20.
    EXPECT_EQ(last_dirty[0], 0xff);
    EXPECT_EQ(last_dirty[1], 0x0f);
    // Counting 20 logical rows instead would give 0xff, 0xff, 0x0f, so this byte and the one
    // before it tell the two apart.
    EXPECT_EQ(last_dirty[2], 0x00);
}

}  // namespace
