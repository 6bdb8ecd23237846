// The supervisor terminal: console text drawn on the display under a
// one-line status bar. Everything here is static or in the port heap, so the
// terminal keeps working between program runs, when no collected heap
// exists.
#include "supervisor/shared/display.h"

#include <cstring>

#include "py/kvport.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/fontio/builtin_font.h"
#include "supervisor/shared/subsystems.h"
#if OSTREL_HAVE_DRIVE
#include "supervisor/settings.h"
#endif

namespace {

// Light text on black.
_displayio_color_t terminal_colors[2] = {
    {0x000000, nullptr, 0, 0, false, false},
    {0xffffff, nullptr, 0, 0, false, false},
};
displayio_palette_t terminal_palette = {{&displayio_palette_type}, terminal_colors, 2, false, false};

displayio_tilegrid_t status_bar_grid = {{&displayio_tilegrid_type}};
displayio_tilegrid_t scroll_area_grid = {{&displayio_tilegrid_type}};
terminalio_terminal_obj_t supervisor_terminal = {{&terminalio_terminal_type}};

// Both grids' tile entries, status bar first; null while stopped.
uint8_t *tile_block;

// The splash group's member list lives outside the collected heap, like the
// group itself.
kv_obj_t splash_items[2];
kv_obj_list_t splash_members = {{&kv_type_list}, 2, 0, splash_items};

// Pixels at the status bar's left left free (room for a logo).
constexpr uint16_t STATUS_BAR_LEFT_MARGIN = 13;
// The status bar's bottom edge, in unscaled pixels.
constexpr int16_t STATUS_BAR_BOTTOM = 12;
// Terminals at most this many columns wide at scale 1 keep scale 1.
constexpr uint16_t SCALE_ONE_MAX_COLUMNS = 120;
constexpr kv_int_t MAX_SCALE = 127;

struct terminal_font_t {
    kv_obj_t font;
    displayio_bitmap_t *bitmap;
    uint16_t glyph_width;
    uint16_t glyph_height;
};

terminal_font_t builtin_font() {
    return {KV_OBJ_FROM_PTR(&fontio_builtin_font), fontio_builtin_font.bitmap, fontio_builtin_font.width,
            fontio_builtin_font.height};
}

// The terminal's font: an on-disk font when the settings name one (or the
// default file exists) and it opens with a glyph cache of cache_entries
// slots outside the collected heap; else the built-in font. On-disk fonts
// are opened here and nowhere else; until that font type is part of the
// build, the built-in font is used.
terminal_font_t open_terminal_font(uint32_t cache_entries) {
    (void)cache_entries;
    return builtin_font();
}

// The glyph size of the font the terminal will use, read before the layout
// is known (an on-disk font is opened once just to read it).
terminal_font_t probe_terminal_font() {
    return builtin_font();
}

kv_int_t terminal_scale(uint16_t width_px, uint16_t glyph_width) {
    kv_int_t scale = width_px / glyph_width <= SCALE_ONE_MAX_COLUMNS ? 1 : 2;
#if OSTREL_HAVE_DRIVE
    kv_int_t setting;
    // Quiet: no console output while the terminal is being laid out.
    if (settings_get_int_quiet("OSTREL_TERMINAL_SCALE", &setting) == SETTINGS_OK && setting >= 1 &&
        setting <= MAX_SCALE) {
        scale = setting;
    }
#endif
    return scale;
}

void set_splash_scale(uint32_t scale) {
    // The splash group refuses changes from programs, not from here.
    ostrel_splash.readonly = false;
    common_hal_displayio_group_set_scale(&ostrel_splash, scale);
    ostrel_splash.readonly = true;
}

void set_splash_members(size_t count) {
    splash_members.len = count;
    splash_items[0] = KV_OBJ_FROM_PTR(&scroll_area_grid);
    splash_items[1] = KV_OBJ_FROM_PTR(&status_bar_grid);
    // Already shown (a display rotated): the new grids take the transform
    // the display handed down.
    if (ostrel_splash.in_group) {
        for (size_t i = 0; i < count; i++) {
            displayio_tilegrid_update_transform(KV_OBJ_TO_PTR<displayio_tilegrid_t>(splash_items[i]),
                                                &ostrel_splash.absolute_transform);
        }
    }
}

}  // namespace

displayio_group_t ostrel_splash = {
    {&displayio_group_type},
    KV_OBJ_FROM_PTR(&splash_members),
    {0, 0, 1, 1, 1, 0, 0, false, false, false},
    {0, 0, 0, 0, nullptr},
    0,
    0,
    1,
    false,
    false,
    false,
    false,
    true,
};

void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    supervisor_stop_terminal();
    terminal_font_t probe = probe_terminal_font();
    uint16_t gw = probe.glyph_width, gh = probe.glyph_height;
    kv_int_t scale = terminal_scale(width_px, gw);
    uint32_t columns = width_px / (gw * scale);
    uint32_t rows = height_px / (gh * scale);
    columns = columns < 1 ? 1 : columns;
    rows = rows < 2 ? 2 : rows;
    uint32_t total = columns * rows;
    // Grid sizes and positions are 16-bit.
    if (columns * gw > 32767 || rows * gh > 32767) {
        return;
    }
    set_splash_scale(static_cast<uint32_t>(scale));

    terminal_font_t font = open_terminal_font(total);
    if (font.glyph_width != gw || font.glyph_height != gh) {
        font = builtin_font();  // the opened font differs from the probed one: keep the layout sound
        gw = font.glyph_width;
        gh = font.glyph_height;
    }
    uint16_t tiles_wide = static_cast<uint16_t>(font.bitmap->width / gw);
    uint16_t tiles_high = static_cast<uint16_t>(font.bitmap->height / gh);

    int32_t logical_width = width_px / scale;
    int32_t logical_height = height_px / scale;
    int32_t bar_room = logical_width - STATUS_BAR_LEFT_MARGIN;
    uint16_t bar_cells = bar_room > 0 ? static_cast<uint16_t>(bar_room / gw) : 0;
    uint16_t area_rows = static_cast<uint16_t>(rows - 1);

    size_t bar_bytes = bar_cells > 0 ? displayio_tilegrid_tile_storage_size(tiles_wide, tiles_high, bar_cells, 1) : 0;
    size_t area_bytes =
        displayio_tilegrid_tile_storage_size(tiles_wide, tiles_high, static_cast<uint16_t>(columns), area_rows);
    tile_block = static_cast<uint8_t *>(port_malloc(bar_bytes + area_bytes));
    if (tile_block == nullptr) {
        return;
    }

    if (bar_cells > 0) {
        displayio_tilegrid_construct_over(&status_bar_grid, KV_OBJ_FROM_PTR(font.bitmap), tiles_wide, tiles_high,
                                          KV_OBJ_FROM_PTR(&terminal_palette), bar_cells, 1, gw, gh,
                                          static_cast<int16_t>(logical_width - bar_cells * gw),
                                          static_cast<int16_t>(STATUS_BAR_BOTTOM - gh), 0, tile_block);
    }
    displayio_tilegrid_construct_over(&scroll_area_grid, KV_OBJ_FROM_PTR(font.bitmap), tiles_wide, tiles_high,
                                      KV_OBJ_FROM_PTR(&terminal_palette), static_cast<uint16_t>(columns), area_rows, gw,
                                      gh, static_cast<int16_t>(logical_width - columns * gw),
                                      static_cast<int16_t>(logical_height - gh * area_rows), 0, tile_block + bar_bytes);
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &scroll_area_grid, font.font,
                                             bar_cells > 0 ? &status_bar_grid : nullptr);
    set_splash_members(bar_cells > 0 ? 2 : 1);
}

void supervisor_stop_terminal() {
    if (tile_block == nullptr) {
        return;
    }
    supervisor_terminal.scroll_area = nullptr;
    supervisor_terminal.status_bar = nullptr;
    set_splash_members(0);
    port_free(tile_block);
    tile_block = nullptr;
}

bool supervisor_terminal_started() {
    return supervisor_terminal.scroll_area != nullptr;
}

size_t supervisor_terminal_write(const char *text, size_t length) {
    return common_hal_terminalio_terminal_write(&supervisor_terminal, reinterpret_cast<const uint8_t *>(text), length);
}

void supervisor_terminal_clear_status_line() {
    if (supervisor_terminal_started()) {
        terminalio_terminal_clear_status_bar(&supervisor_terminal);
    }
}
