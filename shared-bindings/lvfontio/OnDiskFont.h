// lvfontio.OnDiskFont.
#pragma once

#include "shared-module/lvfontio/OnDiskFont.h"

extern const kv_obj_type_t lvfontio_ondiskfont_type;

// A font made from Python (use_gc_allocator) raises ValueError when the file
// cannot be opened or lacks a section and MemoryError when its tables do not
// fit; the supervisor's font (port heap) never raises and is left closed.
void common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *file_path, uint16_t max_glyphs,
                                              bool use_gc_allocator);
// The first cache cell of the glyph (taking a reference), or -1 when the font
// cannot supply it; is_full_width tells whether it spans two cells.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width);
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot);
void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height);
displayio_bitmap_t *common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self);
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self);
bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self);
