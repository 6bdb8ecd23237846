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
#include "shared-bindings/lvfontio/OnDiskFont.h"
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
constexpr size_t FONT_PATH_ROOM = 128;

// Where the terminal's pieces go on a display: what decides whether a
// running terminal can stay as it is.
struct terminal_layout_t {
    bool disk_font;
    char font_path[FONT_PATH_ROOM];  // of the on-disk font
    uint16_t glyph_width;
    uint16_t glyph_height;
    uint16_t scale;
    uint16_t columns;
    uint16_t area_rows;
    uint16_t bar_cells;  // 0: no status bar
    int16_t bar_x;
    int16_t bar_y;
    int16_t area_x;
    int16_t area_y;
};
terminal_layout_t current_layout;

bool same_layout(const terminal_layout_t &a, const terminal_layout_t &b) {
    return a.disk_font == b.disk_font && (!a.disk_font || strcmp(a.font_path, b.font_path) == 0) &&
           a.glyph_width == b.glyph_width && a.glyph_height == b.glyph_height && a.scale == b.scale &&
           a.columns == b.columns && a.area_rows == b.area_rows && a.bar_cells == b.bar_cells && a.bar_x == b.bar_x &&
           a.bar_y == b.bar_y && a.area_x == b.area_x && a.area_y == b.area_y;
}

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

#if OSTREL_HAVE_DRIVE
// An on-disk font and the path it was opened with (the font keeps a pointer
// to it), in the port heap.
struct disk_font_block_t {
    lvfontio_ondiskfont_t font;
    char path[FONT_PATH_ROOM];
};
// The terminal's on-disk font while it uses one.
disk_font_block_t *disk_font;
// Glyph sizes beyond these are refused (the layout's numbers are 16-bit).
constexpr uint16_t MAX_GLYPH_SIDE = 255;

// Where an on-disk terminal font would be: the settings' path, else the
// default file; false when the drive holds no file system.
bool choose_disk_font_path(char *path) {
    if (!filesystem_present()) {
        return false;
    }
    bool quoted = false;
    // Read quietly: nothing is printed while the terminal is laid out.
    if (settings_get_buf_terminated("OSTREL_TERMINAL_FONT", path, FONT_PATH_ROOM, &quoted) == SETTINGS_OK && quoted &&
        path[0] != '\0') {
        return true;
    }
    strcpy(path, "/fonts/terminal.lvfontbin");
    return true;
}

void close_font_block(disk_font_block_t *block) {
    if (block != nullptr) {
        common_hal_lvfontio_ondiskfont_deinit(&block->font);
        port_free(block);
    }
}

// The font at path with a cache of max_glyphs cells, or null when it is
// absent, unreadable or of an unusable size.
disk_font_block_t *open_font_block(const char *path, uint32_t max_glyphs) {
    if (max_glyphs == 0 || max_glyphs > 0xffff) {
        return nullptr;
    }
    auto *block = static_cast<disk_font_block_t *>(port_malloc(sizeof(disk_font_block_t)));
    if (block == nullptr) {
        return nullptr;
    }
    memset(block, 0, sizeof(*block));
    block->font.base.type = &lvfontio_ondiskfont_type;
    strcpy(block->path, path);
    lvfontio_ondiskfont_t *font = &block->font;
    common_hal_lvfontio_ondiskfont_construct(font, block->path, static_cast<uint16_t>(max_glyphs), false);
    uint16_t w = 0, h = 0;
    displayio_bitmap_t *bitmap = nullptr;
    if (!common_hal_lvfontio_ondiskfont_deinited(font)) {
        common_hal_lvfontio_ondiskfont_get_dimensions(font, &w, &h);
        bitmap = common_hal_lvfontio_ondiskfont_get_bitmap(font);
    }
    if (w == 0 || h == 0 || w > MAX_GLYPH_SIDE || h > MAX_GLYPH_SIDE || bitmap == nullptr || bitmap->width < w ||
        bitmap->height < h) {
        close_font_block(block);
        return nullptr;
    }
    return block;
}

terminal_font_t block_font(disk_font_block_t *block) {
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(&block->font, &w, &h);
    return {KV_OBJ_FROM_PTR(&block->font), common_hal_lvfontio_ondiskfont_get_bitmap(&block->font), w, h};
}

// The glyph size of the font at path, read from the open terminal font
// when it is that one, else by opening the file once.
bool probe_disk_font(const char *path, uint16_t *w, uint16_t *h) {
    disk_font_block_t *block = disk_font;
    if (block == nullptr || strcmp(block->path, path) != 0) {
        block = open_font_block(path, 1);
    }
    if (block == nullptr) {
        return false;
    }
    terminal_font_t f = block_font(block);
    *w = f.glyph_width;
    *h = f.glyph_height;
    if (block != disk_font) {
        close_font_block(block);
    }
    return true;
}
#endif

void close_disk_font() {
#if OSTREL_HAVE_DRIVE
    close_font_block(disk_font);
    disk_font = nullptr;
#endif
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

// The layout for a display of width_px x height_px with glyphs of gw x gh;
// false when the grids would not fit the 16-bit pixel coordinates.
bool plan_layout(terminal_layout_t *l, uint16_t width_px, uint16_t height_px, uint16_t gw, uint16_t gh) {
    kv_int_t scale = terminal_scale(width_px, gw);
    uint32_t columns = width_px / (gw * scale);
    uint32_t rows = height_px / (gh * scale);
    columns = columns < 1 ? 1 : columns;
    rows = rows < 2 ? 2 : rows;
    if (columns * gw > 32767 || rows * gh > 32767) {
        return false;
    }
    int32_t logical_width = width_px / scale;
    int32_t logical_height = height_px / scale;
    int32_t bar_room = logical_width - STATUS_BAR_LEFT_MARGIN;
    l->glyph_width = gw;
    l->glyph_height = gh;
    l->scale = static_cast<uint16_t>(scale);
    l->columns = static_cast<uint16_t>(columns);
    l->area_rows = static_cast<uint16_t>(rows - 1);
    l->bar_cells = bar_room > 0 ? static_cast<uint16_t>(bar_room / gw) : 0;
    l->bar_x = static_cast<int16_t>(logical_width - l->bar_cells * gw);
    l->bar_y = static_cast<int16_t>(STATUS_BAR_BOTTOM - gh);
    l->area_x = static_cast<int16_t>(logical_width - l->columns * gw);
    l->area_y = static_cast<int16_t>(logical_height - gh * l->area_rows);
    return true;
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
    // Already shown (a display rotated or reset): the grids take the
    // transform the display hands down.
    if (ostrel_splash.in_group) {
        for (size_t i = 0; i < count; i++) {
            displayio_tilegrid_update_transform(KV_OBJ_TO_PTR<displayio_tilegrid_t>(splash_items[i]),
                                                &ostrel_splash.absolute_transform);
        }
    }
}

// Builds both grids and the terminal for layout l over font f.
bool build_terminal(const terminal_layout_t &l, const terminal_font_t &f) {
    uint16_t tiles_wide = static_cast<uint16_t>(f.bitmap->width / l.glyph_width);
    uint16_t tiles_high = static_cast<uint16_t>(f.bitmap->height / l.glyph_height);
    size_t bar_bytes =
        l.bar_cells > 0 ? displayio_tilegrid_tile_storage_size(tiles_wide, tiles_high, l.bar_cells, 1) : 0;
    size_t area_bytes = displayio_tilegrid_tile_storage_size(tiles_wide, tiles_high, l.columns, l.area_rows);
    tile_block = static_cast<uint8_t *>(port_malloc(bar_bytes + area_bytes));
    if (tile_block == nullptr) {
        return false;
    }
    set_splash_scale(l.scale);
    kv_obj_t bitmap = KV_OBJ_FROM_PTR(f.bitmap), palette = KV_OBJ_FROM_PTR(&terminal_palette);
    if (l.bar_cells > 0) {
        displayio_tilegrid_construct_over(&status_bar_grid, bitmap, tiles_wide, tiles_high, palette, l.bar_cells, 1,
                                          l.glyph_width, l.glyph_height, l.bar_x, l.bar_y, 0, tile_block);
    }
    displayio_tilegrid_construct_over(&scroll_area_grid, bitmap, tiles_wide, tiles_high, palette, l.columns,
                                      l.area_rows, l.glyph_width, l.glyph_height, l.area_x, l.area_y, 0,
                                      tile_block + bar_bytes);
    common_hal_terminalio_terminal_construct(&supervisor_terminal, &scroll_area_grid, f.font,
                                             l.bar_cells > 0 ? &status_bar_grid : nullptr);
    set_splash_members(l.bar_cells > 0 ? 2 : 1);
    return true;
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
    terminal_layout_t want{};
    uint16_t gw = fontio_builtin_font.width, gh = fontio_builtin_font.height;
#if OSTREL_HAVE_DRIVE
    want.disk_font = choose_disk_font_path(want.font_path) && probe_disk_font(want.font_path, &gw, &gh);
#endif
    if (!plan_layout(&want, width_px, height_px, gw, gh)) {
        supervisor_stop_terminal();
        return;
    }
    // The same layout as the running terminal's (a display reset after a
    // program run): the text on it stays.
    if (supervisor_terminal_started() && same_layout(want, current_layout)) {
        set_splash_scale(want.scale);
        set_splash_members(splash_members.len);
        return;
    }
    supervisor_stop_terminal();
    terminal_font_t font = builtin_font();
#if OSTREL_HAVE_DRIVE
    if (want.disk_font) {
        disk_font = open_font_block(want.font_path, static_cast<uint32_t>(want.columns) * (want.area_rows + 1));
        if (disk_font != nullptr && block_font(disk_font).glyph_width == gw &&
            block_font(disk_font).glyph_height == gh) {
            font = block_font(disk_font);
        } else {
            // Gone or changed since the probe: the built-in font, laid out
            // for its own size.
            close_disk_font();
            want.disk_font = false;
            if (!plan_layout(&want, width_px, height_px, font.glyph_width, font.glyph_height)) {
                return;
            }
        }
    }
#endif
    if (!build_terminal(want, font)) {
        close_disk_font();
        return;
    }
    current_layout = want;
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
    close_disk_font();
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
