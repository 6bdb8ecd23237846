// A text terminal drawing a byte stream as glyph tiles: a scrolling text
// area and an optional one-line status bar, both tile grids over a font's
// glyph bitmap.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"

// Where the escape-sequence reader stands between two bytes (sequences may
// be split across writes).
enum terminalio_escape_state_t : uint8_t {
    TERMINALIO_TEXT,        // plain text
    TERMINALIO_ESCAPE,      // after ESC
    TERMINALIO_CSI,         // after ESC [ (or ESC ] before its ';')
    TERMINALIO_CSI_SKIP,    // after ESC [ ?: skipping to the final letter
    TERMINALIO_OSC_ESCAPE,  // after ESC inside an operating-system command
};

struct terminalio_terminal_obj_t {
    kv_obj_base_t base;
    kv_obj_t font;  // a fontio.BuiltinFont or an lvfontio.OnDiskFont
    // In cells of the scroll area; cursor_y is a row of the grid's storage,
    // which is a ring whose first shown row is the grid's top_left_y.
    uint16_t cursor_x;
    uint16_t cursor_y;
    displayio_tilegrid_t *scroll_area;  // null: stopped, takes no text
    displayio_tilegrid_t *status_bar;   // or null
    uint16_t status_x;
    uint16_t status_y;  // at the bar's height: the title is full, the rest dropped
    uint16_t osc_command;
    bool in_osc_command;
    uint16_t vt_scroll_top;
    uint16_t vt_scroll_end;
    // The sequence being read: its opener ('[' or ']'), its length so far
    // (counting from the ESC), the numbers and whether a ';' came.
    terminalio_escape_state_t escape_state;
    uint8_t escape_opener;
    uint8_t escape_length;
    uint8_t escape_digits;
    bool escape_second;
    uint32_t escape_n;
    uint32_t escape_m;
    // A UTF-8 character split across writes: the bits so far and the number
    // of continuation bytes still to come.
    uint32_t utf8_value;
    uint8_t utf8_pending;
};

// Clears both grids to spaces, sets the scrolling region to the whole area
// and shows the grid's storage row 1 at the top (row 0, where the cursor
// starts, is then the bottom line).
void common_hal_terminalio_terminal_construct(terminalio_terminal_obj_t *self, displayio_tilegrid_t *scroll_area,
                                              kv_obj_t font, displayio_tilegrid_t *status_bar);
// Bytes consumed: all of them, or 0 when the terminal is stopped. Never
// raises: undrawable characters are skipped.
size_t common_hal_terminalio_terminal_write(terminalio_terminal_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_terminalio_terminal_ready_to_tx(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_x(terminalio_terminal_obj_t *self);
uint16_t common_hal_terminalio_terminal_get_cursor_y(terminalio_terminal_obj_t *self);
// Blanks the status bar and puts its cursor back at the start.
void terminalio_terminal_clear_status_bar(terminalio_terminal_obj_t *self);
// The tile of code point c in the terminal's font, or 0xFFFF when the font
// has none (or the grid's bitmap has no such tile); *full_width tells a
// glyph two cells wide.
uint16_t terminalio_terminal_get_glyph_index(terminalio_terminal_obj_t *self, displayio_tilegrid_t *grid, uint32_t c,
                                             bool *full_width);
