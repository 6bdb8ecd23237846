// Arbitrary bytes written to a terminal over the built-in font, in pieces
// whose sizes the input chooses (so escape sequences and UTF-8 characters
// are cut anywhere): malformed and unfinished sequences, huge numbers,
// invalid UTF-8. After every piece the cursors must lie inside their grids
// and every cell must hold a tile of the font. A crash, a hang or a
// sanitizer report is a finding.
#include <cstdlib>

#include "py/runtime.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/fontio/builtin_font.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint16_t COLUMNS = 7;
constexpr uint16_t ROWS = 4;
constexpr uint16_t BAR = 5;

uint8_t area_tiles[COLUMNS * ROWS];
uint8_t bar_tiles[BAR];
displayio_tilegrid_t area = {{&displayio_tilegrid_type}};
displayio_tilegrid_t bar = {{&displayio_tilegrid_type}};
terminalio_terminal_obj_t terminal = {{&terminalio_terminal_type}};

void check_grid(const displayio_tilegrid_t *g) {
    for (uint16_t y = 0; y < g->height_in_tiles; y++) {
        for (uint16_t x = 0; x < g->width_in_tiles; x++) {
            if (common_hal_displayio_tilegrid_get_tile(const_cast<displayio_tilegrid_t *>(g), x, y) >=
                FONTIO_BUILTIN_FONT_GLYPHS) {
                abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kv_obj_t bitmap = KV_OBJ_FROM_PTR(fontio_builtin_font.bitmap);
    // The grids are never drawn: any object serves as their colour source.
    kv_obj_t shader = KV_OBJ_FROM_PTR(&fontio_builtin_font);
    // The first input byte picks whether there is a status bar.
    bool with_bar = size > 0 && (data[0] & 1) != 0;
    displayio_tilegrid_construct_over(&area, bitmap, FONTIO_BUILTIN_FONT_GLYPHS, 1, shader, COLUMNS, ROWS, 6, 12, 0, 12,
                                      0, area_tiles);
    displayio_tilegrid_construct_over(&bar, bitmap, FONTIO_BUILTIN_FONT_GLYPHS, 1, shader, BAR, 1, 6, 12, 0, 0, 0,
                                      bar_tiles);
    common_hal_terminalio_terminal_construct(&terminal, &area, KV_OBJ_FROM_PTR(&fontio_builtin_font),
                                             with_bar ? &bar : nullptr);
    size_t i = size > 0 ? 1 : 0;
    while (i < size) {
        // A piece: its length from one byte (1..16), then that many bytes.
        size_t n = 1 + (data[i] & 15);
        i++;
        if (n > size - i) {
            n = size - i;
        }
        if (common_hal_terminalio_terminal_write(&terminal, data + i, n) != n) {
            abort();
        }
        i += n;
        if (terminal.cursor_x >= COLUMNS || terminal.cursor_y >= ROWS || terminal.status_y > 1 ||
            terminal.status_x >= BAR || area.top_left_y >= ROWS) {
            abort();
        }
    }
    check_grid(&area);
    check_grid(&bar);
    return 0;
}
