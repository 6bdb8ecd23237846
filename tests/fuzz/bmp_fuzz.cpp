// Arbitrary bytes as a BMP file through OnDiskBitmap: opening gives a
// bitmap, ValueError (malformed or unsupported header), OSError or
// MemoryError; reading pixels and drawing the bitmap through a tile grid
// never raise. Never a crash or a read outside the data.
#include <cstdio>
#include <cstdlib>

#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct job_t {
    const uint8_t *data;
    size_t size;
};

void open_and_draw(void *ctx) {
    auto *j = static_cast<job_t *>(ctx);
    kv_obj_t stream = kv_call_function_1(KV_OBJ_FROM_PTR(&kv_type_bytesio), kv_obj_new_bytes(j->data, j->size));
    auto *odb = kv_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(odb, stream);
    // Corners and the first rows of whatever size the header claims.
    const int32_t w = odb->width, h = odb->height;
    volatile uint32_t sink = 0;
    for (int32_t y = -1; y < 16 && y <= h; y++) {
        for (int32_t x = -1; x < 16 && x <= w; x++) {
            sink = sink + common_hal_displayio_ondiskbitmap_get_pixel(odb, x, y);
        }
    }
    sink = sink + common_hal_displayio_ondiskbitmap_get_pixel(odb, w - 1, h - 1);
    // Sizes a tile grid accepts from Python.
    if (w == 0 || h == 0 || w > 32767 || h > 32767) {
        return;
    }
    // Drawn as a tile grid at the depths the panels use.
    auto *grid = kv_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(grid, KV_OBJ_FROM_PTR(odb), 1, 1, odb->pixel_shader, 1, 1,
                                            static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 0);
    auto *root = kv_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(root, 1, 0, 0);
    common_hal_displayio_group_insert(root, 0, KV_OBJ_FROM_PTR(grid));
    static const displayio_buffer_transform_t identity = {0, 0, 1, 1, 1, 0, 0, false, false, false};
    displayio_group_update_transform(root, &identity);
    for (uint8_t depth : {16, 1, 32}) {
        _displayio_colorspace_t cs{};
        cs.depth = depth;
        displayio_area_t area = {0, 0, 8, 4, nullptr};
        uint32_t mask[2] = {};
        uint32_t buffer[32] = {};
        displayio_group_fill_area(root, &cs, &area, mask, buffer);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_fuzz::start(__builtin_frame_address(0));
    job_t job = {data, size};
    const kv_obj_type_t *t = nullptr;
    if (kv_fuzz::run_native(open_and_draw, &job, &t) == kv_fuzz::OUTCOME_EXCEPTION && t != &kv_type_ValueError &&
        t != &kv_type_OSError && t != &kv_type_MemoryError) {
        fprintf(stderr, "OnDiskBitmap raised %s\n", qstr_str(t->name));
        abort();
    }
    kv_fuzz::stop();
    return 0;
}
