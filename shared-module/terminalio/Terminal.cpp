#include "shared-bindings/terminalio/Terminal.h"

#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

namespace {

constexpr uint16_t NO_GLYPH = 0xFFFF;

// The longest decimal number read as a sequence's first parameter, and the
// sequence position (counted from its ESC) after which digits stop being
// read into the second.
constexpr uint8_t FIRST_NUMBER_DIGITS = 5;
constexpr uint8_t SECOND_NUMBER_END = 12;

inline lvfontio_ondiskfont_t *disk_font(terminalio_terminal_obj_t *self) {
    return kv_obj_is_type(self->font, &lvfontio_ondiskfont_type) ? KV_OBJ_TO_PTR<lvfontio_ondiskfont_t>(self->font)
                                                                 : nullptr;
}

// An on-disk font keeps its glyphs in a cache whose slots are the tiles;
// each cell showing a glyph holds a reference to its slot, given back when
// the cell changes. A built-in font holds every glyph for good.
void release_tile(terminalio_terminal_obj_t *self, uint16_t tile) {
    lvfontio_ondiskfont_t *font = disk_font(self);
    if (font != nullptr) {
        common_hal_lvfontio_ondiskfont_release_glyph(font, tile);
    }
}

// A looked-up glyph that is not placed after all gives back its references.
void drop_glyph(terminalio_terminal_obj_t *self, uint16_t tile, bool full_width) {
    release_tile(self, tile);
    if (full_width) {
        release_tile(self, static_cast<uint16_t>(tile + 1));
    }
}

uint16_t space_tile(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid) {
    bool full_width;
    uint16_t tile = terminalio_terminal_get_glyph_index(self, grid, ' ', &full_width);
    return tile == NO_GLYPH ? 0 : tile;
}

void put_tile(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x, uint16_t y, uint16_t tile,
              bool release) {
    if (release) {
        release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, x, y));
    }
    // In range by construction: the glyph lookup checks the tile, the
    // cursor stays inside the grid.
    common_hal_displayio_tilegrid_set_tile(grid, x, y, tile);
}

void clear_cells(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t y, uint16_t from_x,
                 bool release) {
    for (uint16_t x = from_x; x < grid->width_in_tiles; x++) {
        // Given back before the space is looked up: a full cache may need
        // this very slot for the space.
        if (release) {
            release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, x, y));
        }
        common_hal_displayio_tilegrid_set_tile(grid, x, y, space_tile(self, grid));
    }
}

void clear_grid(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, bool release) {
    for (uint16_t y = 0; y < grid->height_in_tiles; y++) {
        clear_cells(self, grid, y, 0, release);
    }
}

// A column at or beyond the width continues on the next row; a row at or
// beyond the height is taken modulo the height. True when the row advanced.
bool wrap_cursor(uint16_t width, uint16_t height, uint16_t *x, uint16_t *y) {
    bool advanced = false;
    if (*x >= width) {
        *x = static_cast<uint16_t>(*x % width);
        *y = static_cast<uint16_t>(*y + 1);
        advanced = true;
    }
    if (*y >= height) {
        *y = static_cast<uint16_t>(*y % height);
    }
    return advanced;
}

// After the cursor went down a row: when it left the bottom of the
// scrolling region, the shown window moves down one row (the grid's top row
// advances; no tile is copied) and the new bottom row starts blank.
void after_row_advance(terminalio_terminal_obj_t *self) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint16_t height = grid->height_in_tiles;
    uint16_t top = grid->top_left_y;
    uint16_t below_region = static_cast<uint16_t>((static_cast<uint32_t>(top) + self->vt_scroll_end + 1) % height);
    if (self->cursor_y != below_region) {
        return;
    }
    if (self->vt_scroll_top == 0 && self->vt_scroll_end == height - 1) {
        common_hal_displayio_tilegrid_set_top_left(grid, 0, static_cast<uint16_t>((top + 1) % height));
    }
    clear_cells(self, grid, self->cursor_y, 0, true);
    self->cursor_x = 0;
}

void wrap_scroll_cursor(terminalio_terminal_obj_t *self, bool advanced) {
    displayio_tilegrid_t *grid = self->scroll_area;
    if (wrap_cursor(grid->width_in_tiles, grid->height_in_tiles, &self->cursor_x, &self->cursor_y)) {
        advanced = true;
    }
    if (advanced) {
        after_row_advance(self);
    }
}

// A cell that gave its glyph back and gets none in its place shows a space,
// never a cache slot it no longer holds.
void blank_released_cell(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x, uint16_t y) {
    bool full_width;
    uint16_t space = terminalio_terminal_get_glyph_index(self, grid, ' ', &full_width);
    if (space == NO_GLYPH) {
        return;
    }
    if (full_width) {
        release_tile(self, static_cast<uint16_t>(space + 1));
    }
    common_hal_displayio_tilegrid_set_tile(grid, x, y, space);
}

// The glyph of c for the cell at (x, y). With an on-disk font the cell's
// own glyph is given back first: the cache may hold nothing but glyphs on
// show, this cell's among them, and its slot can then take the new glyph.
// *released tells whether that happened (the cell then holds no reference).
uint16_t glyph_for_cell(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint16_t x, uint16_t y, uint32_t c,
                        bool *full_width, bool *released) {
    *released = disk_font(self) != nullptr;
    if (*released) {
        release_tile(self, common_hal_displayio_tilegrid_get_tile(grid, x, y));
    }
    uint16_t tile = terminalio_terminal_get_glyph_index(self, grid, c, full_width);
    if (tile == NO_GLYPH && *released) {
        blank_released_cell(self, grid, x, y);
    }
    return tile;
}

// Places one character at the scroll area's cursor and moves the cursor on
// (wrapping and scrolling); a character without a glyph is skipped.
void put_char(terminalio_terminal_obj_t *self, uint32_t c) {
    displayio_tilegrid_t *grid = self->scroll_area;
    bool full_width, released;
    uint16_t tile = glyph_for_cell(self, grid, self->cursor_x, self->cursor_y, c, &full_width, &released);
    if (tile == NO_GLYPH) {
        return;
    }
    if (full_width) {
        if (grid->width_in_tiles < 2) {
            drop_glyph(self, tile, true);  // can never fit
            if (released) {
                blank_released_cell(self, grid, self->cursor_x, self->cursor_y);
            }
            return;
        }
        if (self->cursor_x == grid->width_in_tiles - 1) {
            put_tile(self, grid, self->cursor_x, self->cursor_y, space_tile(self, grid), !released);
            released = false;
            self->cursor_x++;
            wrap_scroll_cursor(self, false);
        }
    }
    put_tile(self, grid, self->cursor_x, self->cursor_y, tile, !released);
    self->cursor_x++;
    if (full_width) {
        put_tile(self, grid, self->cursor_x, self->cursor_y, static_cast<uint16_t>(tile + 1), true);
        self->cursor_x++;
    }
    wrap_scroll_cursor(self, false);
}

// One character of an operating-system command: command 0 sets the title
// shown in the status bar; a title longer than the bar is cut.
void put_title_char(terminalio_terminal_obj_t *self, uint32_t c) {
    displayio_tilegrid_t *bar = self->status_bar;
    if (self->osc_command != 0 || bar == nullptr || self->status_y >= bar->height_in_tiles) {
        return;
    }
    if (self->status_x == 0 && self->status_y == 0) {
        clear_grid(self, bar, true);
    }
    bool full_width, released;
    uint16_t tile = glyph_for_cell(self, bar, self->status_x, self->status_y, c, &full_width, &released);
    if (tile == NO_GLYPH) {
        return;
    }
    uint16_t cells = full_width ? 2 : 1;
    if (self->status_x + cells > bar->width_in_tiles) {
        // Not room on this row: the glyph is given back, and tried once on
        // the next row unless it can never fit.
        drop_glyph(self, tile, full_width);
        if (released) {
            blank_released_cell(self, bar, self->status_x, self->status_y);
        }
        if (cells > bar->width_in_tiles) {
            return;
        }
        self->status_x = 0;
        self->status_y++;
        put_title_char(self, c);
        return;
    }
    put_tile(self, bar, self->status_x, self->status_y, tile, !released);
    if (full_width) {
        put_tile(self, bar, static_cast<uint16_t>(self->status_x + 1), self->status_y, static_cast<uint16_t>(tile + 1),
                 true);
    }
    self->status_x = static_cast<uint16_t>(self->status_x + cells);
    if (self->status_x >= bar->width_in_tiles) {
        self->status_x = 0;
        self->status_y++;
    }
}

void start_escape(terminalio_terminal_obj_t *self) {
    self->escape_state = TERMINALIO_ESCAPE;
    self->escape_length = 1;
}

// Plain text and control characters.
void put_text(terminalio_terminal_obj_t *self, uint32_t c) {
    switch (c) {
        case 8:
            if (self->cursor_x > 0) {
                self->cursor_x--;
            }
            return;
        case 9:
            for (int i = 0; i < 4; i++) {
                put_char(self, ' ');
            }
            return;
        case 10:
            self->cursor_y++;
            wrap_scroll_cursor(self, true);
            return;
        case 13:
            self->cursor_x = 0;
            return;
        case 27:
            start_escape(self);
            return;
        default:
            if (c >= 0x20) {
                put_char(self, c);
            }
            return;
    }
}

// The final character of ESC [ ...: the few commands understood.
void run_csi(terminalio_terminal_obj_t *self, uint32_t c) {
    displayio_tilegrid_t *grid = self->scroll_area;
    uint32_t n = self->escape_n;
    switch (c) {
        case 'D':
            self->cursor_x = static_cast<uint16_t>(n >= self->cursor_x ? 0 : self->cursor_x - n);
            break;
        case 'H': {
            uint32_t row = n == 0 ? 0 : n - 1;
            uint32_t col = self->escape_m == 0 ? 0 : self->escape_m - 1;
            if (row >= grid->height_in_tiles) {
                row = grid->height_in_tiles - 1u;
            }
            if (col >= grid->width_in_tiles) {
                col = grid->width_in_tiles - 1u;
            }
            self->cursor_x = static_cast<uint16_t>(col);
            self->cursor_y = static_cast<uint16_t>((grid->top_left_y + row) % grid->height_in_tiles);
            break;
        }
        case 'J':
            if (n == 2) {
                common_hal_displayio_tilegrid_set_top_left(grid, 0, 0);
                self->cursor_x = 0;
                self->cursor_y = 0;
                clear_grid(self, grid, true);
            }
            break;
        case 'K':
            clear_cells(self, grid, self->cursor_y, self->cursor_x, true);
            break;
        default:
            break;  // other commands are not supported: skipped
    }
}

void put_sequence_char(terminalio_terminal_obj_t *self, uint32_t c) {
    if (self->escape_length < 255) {
        self->escape_length++;
    }
    bool digit = c >= '0' && c <= '9';
    if (self->escape_opener == '[' && self->escape_length == 3 && c == '?') {
        self->escape_state = TERMINALIO_CSI_SKIP;
        return;
    }
    if (digit) {
        // Digits beyond the limits still belong to the sequence; they only
        // stop adding to the number (which so never overflows).
        if (!self->escape_second && self->escape_digits < FIRST_NUMBER_DIGITS) {
            self->escape_n = self->escape_n * 10 + (c - '0');
            self->escape_digits++;
        } else if (self->escape_second && self->escape_length <= SECOND_NUMBER_END) {
            self->escape_m = self->escape_m * 10 + (c - '0');
        }
        return;
    }
    if (c == ';') {
        if (self->escape_second) {
            return;  // parameters beyond the second are ignored
        }
        if (self->escape_opener == ']') {
            self->in_osc_command = true;
            self->osc_command = static_cast<uint16_t>(self->escape_n > 0xffff ? 0xffff : self->escape_n);
            self->escape_state = TERMINALIO_TEXT;
            return;
        }
        self->escape_second = true;
        return;
    }
    // The final character: the sequence ends here. A control character
    // (ESC too) ends it and still acts.
    self->escape_state = TERMINALIO_TEXT;
    if (c < 0x20) {
        put_text(self, c);
    } else if (self->escape_opener == '[') {
        run_csi(self, c);
    }
}

void put_code_point(terminalio_terminal_obj_t *self, uint32_t c) {
    switch (self->escape_state) {
        case TERMINALIO_TEXT:
            if (!self->in_osc_command) {
                put_text(self, c);
            } else if (c == 27) {
                self->escape_state = TERMINALIO_OSC_ESCAPE;
            } else {
                put_title_char(self, c);
            }
            return;
        case TERMINALIO_OSC_ESCAPE:
            if (c == 27) {
                return;  // a repeated ESC still waits for its '\'
            }
            self->escape_state = TERMINALIO_TEXT;
            if (c == '\\') {
                self->in_osc_command = false;
                self->status_x = 0;
                self->status_y = 0;
            } else {
                put_title_char(self, c);  // the lone ESC is dropped
            }
            return;
        case TERMINALIO_ESCAPE:
            self->escape_state = TERMINALIO_TEXT;
            if (c == '[' || c == ']') {
                self->escape_state = TERMINALIO_CSI;
                self->escape_opener = static_cast<uint8_t>(c);
                self->escape_length = 2;
                self->escape_digits = 0;
                self->escape_second = false;
                self->escape_n = 0;
                self->escape_m = 0;
            } else if (c < 0x20) {
                put_text(self, c);  // a control character ends the sequence and still acts
            }
            // Any other character after ESC is a two-character sequence: skipped.
            return;
        case TERMINALIO_CSI:
            put_sequence_char(self, c);
            return;
        case TERMINALIO_CSI_SKIP:
            if (!(c >= '0' && c <= '9') && c != ';') {
                self->escape_state = TERMINALIO_TEXT;
                if (c < 0x20) {
                    put_text(self, c);
                }
            }
            return;
    }
}

}  // namespace

void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              kv_obj_t font, displayio_tilegrid_t *status_bar) {
    self->font = font;
    self->scroll_area = scroll_area;
    self->status_bar = status_bar;
    self->cursor_x = 0;
    self->cursor_y = 0;
    self->status_x = 0;
    self->status_y = 0;
    self->osc_command = 0;
    self->in_osc_command = false;
    self->vt_scroll_top = 0;
    self->vt_scroll_end = static_cast<uint16_t>(scroll_area->height_in_tiles - 1);
    self->escape_state = TERMINALIO_TEXT;
    self->escape_opener = 0;
    self->escape_length = 0;
    self->escape_digits = 0;
    self->escape_second = false;
    self->escape_n = 0;
    self->escape_m = 0;
    self->utf8_value = 0;
    self->utf8_pending = 0;
    clear_grid(self, scroll_area, false);
    if (status_bar != nullptr) {
        clear_grid(self, status_bar, false);
    }
    common_hal_displayio_tilegrid_set_top_left(scroll_area, 0, static_cast<uint16_t>(1 % scroll_area->height_in_tiles));
}

size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len) {
    if (self->scroll_area == nullptr) {
        return 0;
    }
    for (size_t i = 0; i < len; i++) {
        uint8_t b = data[i];
        if (self->utf8_pending != 0) {
            if ((b & 0xc0) == 0x80) {
                self->utf8_value = (self->utf8_value << 6) | (b & 0x3f);
                if (--self->utf8_pending == 0) {
                    put_code_point(self, self->utf8_value);
                }
                continue;
            }
            // A character cut short: dropped, and this byte starts afresh.
            self->utf8_pending = 0;
        }
        if (b < 0x80) {
            put_code_point(self, b);
        } else if ((b & 0xe0) == 0xc0) {
            self->utf8_value = b & 0x1fu;
            self->utf8_pending = 1;
        } else if ((b & 0xf0) == 0xe0) {
            self->utf8_value = b & 0x0fu;
            self->utf8_pending = 2;
        } else if ((b & 0xf8) == 0xf0) {
            self->utf8_value = b & 0x07u;
            self->utf8_pending = 3;
        } else {
            put_code_point(self, 0xfffd);  // a byte no character starts with
        }
    }
    return len;
}

bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self) {
    return self->scroll_area != nullptr;
}

uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self) {
    return self->cursor_x;
}

uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self) {
    return self->cursor_y;
}

void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self) {
    if (self->status_bar != nullptr) {
        clear_grid(self, self->status_bar, true);
    }
    self->status_x = 0;
    self->status_y = 0;
}

uint16_t terminalio_terminal_get_glyph_index(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint32_t c,
                                             bool *full_width) {
    *full_width = false;
    uint16_t tile = NO_GLYPH;
    if (kv_obj_is_type(self->font, &fontio_builtinfont_type)) {
        tile = fontio_builtinfont_get_glyph_index(KV_OBJ_TO_PTR<fontio_builtinfont_t>(self->font), c);
    } else if (lvfontio_ondiskfont_t *font = disk_font(self)) {
        int16_t slot = common_hal_lvfontio_ondiskfont_cache_glyph(font, c, full_width);
        tile = slot < 0 ? NO_GLYPH : static_cast<uint16_t>(slot);
    }
    if (tile == NO_GLYPH) {
        *full_width = false;
        return NO_GLYPH;
    }
    // A grid over another bitmap may have fewer tiles than the font.
    if (tile >= grid->tiles_in_bitmap || (*full_width && tile + 1 >= grid->tiles_in_bitmap)) {
        drop_glyph(self, tile, *full_width);
        *full_width = false;
        return NO_GLYPH;
    }
    return tile;
}
