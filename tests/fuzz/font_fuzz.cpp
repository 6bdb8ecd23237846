// Arbitrary bytes as an LVGL binary font file on a FAT volume in RAM: the
// font is opened and every glyph of a set of code points is drawn into its
// cache, taken and released, so a lying section, range, offset or bit width
// is met on the way. Any Python exception is fine; a crash, a hang or a
// sanitizer report is a finding.
#include <cstdlib>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Mounts a RAM disk at "/" (nothing else is mounted in the fuzz program),
// writes the input there and opens it as a font.
constexpr char prelude[] = R"(
import storage, lvfontio
class RAMDisk:
    def __init__(self, n):
        self.d = bytearray(n * 512)
    def readblocks(self, b, buf):
        buf[:] = self.d[b * 512:b * 512 + len(buf)]
    def writeblocks(self, b, buf):
        self.d[b * 512:b * 512 + len(buf)] = buf
    def ioctl(self, op, arg):
        return len(self.d) // 512 if op == 4 else 512 if op == 5 else 0
disk = RAMDisk(80)
storage.VfsFat.mkfs(disk)
storage.mount(storage.VfsFat(disk), "/")
with open("/font.bin", "wb") as f:
    f.write(data)
font = lvfontio.OnDiskFont("/font.bin", 24)
)";

// ASCII, Latin-1, a few full-width characters and the ends of the range.
constexpr uint32_t extra_codepoints[] = {0x3042, 0x3044, 0x4e00, 0x65e5, 0xffff, 0x10000, 0x10ffff, 0xfffffffe};

struct input_t {
    const uint8_t *data;
    size_t size;
};

void open_and_draw(void *ctx) {
    auto *in = static_cast<input_t *>(ctx);
    kv_store_global(KV_QSTR_data, kv_obj_new_bytes(in->data, in->size));
    kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, prelude, sizeof(prelude) - 1, 0);
    kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
    kv_call_function_0(kv_compile(&tree, KV_QSTR__lt_string_gt_, false));
    auto *font = KV_OBJ_TO_PTR<lvfontio_ondiskfont_t>(kv_load_global(KV_QSTR_font));
    displayio_bitmap_t *bitmap = common_hal_lvfontio_ondiskfont_get_bitmap(font);
    uint16_t w = 0;
    uint16_t h = 0;
    common_hal_lvfontio_ondiskfont_get_dimensions(font, &w, &h);
    // Two rounds: the second finds cached glyphs, takes cells over and
    // releases them again.
    for (int round = 0; round < 2; round++) {
        for (uint32_t c = 0; c < 0x180 + sizeof(extra_codepoints) / sizeof(extra_codepoints[0]); c++) {
            uint32_t cp = c < 0x180 ? c : extra_codepoints[c - 0x180];
            bool full = false;
            int16_t cell = common_hal_lvfontio_ondiskfont_cache_glyph(font, cp, &full);
            if (cell < 0) {
                continue;
            }
            // Every cell handed out lies inside the cache bitmap.
            uint32_t cells = full ? 2 : 1;
            if (uint32_t(cell + cells) * w > bitmap->width || h != bitmap->height) {
                abort();
            }
            if (round == 1 || (cp & 3) == 0) {
                common_hal_lvfontio_ondiskfont_release_glyph(font, uint32_t(cell));
            }
        }
    }
    common_hal_lvfontio_ondiskfont_deinit(font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The RAM disk holds at most about 30 KiB of file: fonts for a small
    // screen are smaller, and a small disk keeps each run quick.
    if (size > 28 * 1024) {
        return 0;
    }
    kv_fuzz::options_t opts;
    opts.port_heap_bytes = 512 * 1024;
    opts.heap_start_bytes = 64 * 1024;
    opts.step_budget = 2000000;
    kv_fuzz::start(__builtin_frame_address(0), opts);
    input_t in = {data, size};
    const kv_obj_type_t *exc_type = nullptr;
    kv_fuzz::run_native(open_and_draw, &in, &exc_type);
    kv_fuzz::stop();
    return 0;
}
