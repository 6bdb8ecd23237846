/*
 * Shows a grid of cells, each naming a tile cut from one bitmap, at a place set by the grid's own
 * position and its parent's transform. Setters store the new state and raise moved, full_change or
 * partial_change. At a refresh, displayio_tilegrid_get_refresh_areas turns those flags into a
 * linked list of display areas, displayio_tilegrid_fill_area paints the requested areas through
 * the pixel shader, and displayio_tilegrid_finish_refresh clears the flags and records what is now
 * on the display. That order matters, because the next refresh compares the current area with the
 * recorded one.
 */
#include "shared-bindings/displayio/TileGrid.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

namespace {

// The entry width follows the number of tiles in the bitmap, not the number of cells. The
// threshold matches displayio_tilegrid_tile_storage_size, so storage sized there holds the entries
// written here.
inline bool wide_entries(const displayio_tilegrid_t *self) {
    return self->tiles_in_bitmap >= 256;
}

// A small grid keeps its tile numbers in the bytes of the tiles pointer itself. In that case the
// pointer value is meaningless, so tile numbers have to be reached through this function.
inline uint8_t *tile_bytes(displayio_tilegrid_t *self) {
    return self->inline_tiles ? reinterpret_cast<uint8_t *>(&self->tiles) : self->tiles;
}

uint16_t tile_at(displayio_tilegrid_t *self, uint32_t index) {
    uint8_t *t = tile_bytes(self);
    // Copying the two bytes puts no alignment demand on the storage, which may have been supplied
    // by the caller.
    if (wide_entries(self)) {
        uint16_t v;
        __builtin_memcpy(&v, t + 2 * index, 2);
        return v;
    }
    return t[index];
}

// A grid outside a group has no transform and is measured with null_transform instead.
inline const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &null_transform;
}

// A negative dx or dy puts the far edge at the lower coordinate; swapping keeps the first edge the
// smaller one.
void order(int16_t *a, int16_t *b) {
    if (*a > *b) {
        int16_t t = *a;
        *a = *b;
        *b = t;
    }
}

template <typename T>
void swap_values(T *a, T *b) {
    T t = *a;
    *a = *b;
    *b = t;
}

// Works out the pair of display edges that depends on the grid's x. With t->x 10, t->dx 2, self->x
// 5 and a width of 16, the edges are 10 + 2 * 5 = 20 and 10 + 2 * 21 = 52. Under a transposed
// parent, x runs along the display's y axis, so the y edges are written instead.
void update_current_x(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t w = self->transpose_xy ? self->pixel_height : self->pixel_width;
    if (t->transpose_xy) {
        self->current_area.y1 = static_cast<int16_t>(t->y + t->dy * self->x);
        self->current_area.y2 = static_cast<int16_t>(t->y + t->dy * (self->x + w));
        order(&self->current_area.y1, &self->current_area.y2);
    } else {
        self->current_area.x1 = static_cast<int16_t>(t->x + t->dx * self->x);
        self->current_area.x2 = static_cast<int16_t>(t->x + t->dx * (self->x + w));
        order(&self->current_area.x1, &self->current_area.x2);
    }
}

// Writes the two edges that update_current_x leaves alone. A change of transform or of the grid's
// shape therefore needs both calls, while a move along one axis needs just the matching one.
void update_current_y(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t h = self->transpose_xy ? self->pixel_width : self->pixel_height;
    if (t->transpose_xy) {
        self->current_area.x1 = static_cast<int16_t>(t->x + t->dx * self->y);
        self->current_area.x2 = static_cast<int16_t>(t->x + t->dx * (self->y + h));
        order(&self->current_area.x1, &self->current_area.x2);
    } else {
        self->current_area.y1 = static_cast<int16_t>(t->y + t->dy * self->y);
        self->current_area.y2 = static_cast<int16_t>(t->y + t->dy * (self->y + h));
        order(&self->current_area.y1, &self->current_area.y2);
    }
}

// Equal x edges in previous_area mean that nothing of the grid is on the display. That holds after
// construction and again after a refresh in which the grid was hidden.
inline bool first_draw(const displayio_tilegrid_t *self) {
    return self->previous_area.x1 == self->previous_area.x2;
}

// A source of another type reads as 0, which still passes through the shader like an ordinary
// value.
uint32_t source_value(kv_obj_t bitmap, uint16_t x, uint16_t y) {
    if (!kv_obj_is_obj(bitmap)) {
        return 0;
    }
    const kv_obj_type_t *type = kv_obj_get_type(bitmap);
    if (type == &displayio_bitmap_type) {
        return common_hal_displayio_bitmap_get_pixel(KV_OBJ_TO_PTR<displayio_bitmap_t>(bitmap), static_cast<int16_t>(x),
                                                     static_cast<int16_t>(y));
    }
    if (type == &displayio_ondiskbitmap_type) {
        return common_hal_displayio_ondiskbitmap_get_pixel(KV_OBJ_TO_PTR<displayio_ondiskbitmap_t>(bitmap), x, y);
    }
    return 0;
}

// The palette whose changes redraw the grid: its shader, or the shader
// behind its mapper.
displayio_palette_t *palette_of(const displayio_tilegrid_t *self) {
    // Looks through a mapper to the shader behind it, so a palette change is noticed in both
    // cases. Other shaders give null and take no part in the refresh check.
    kv_obj_t shader = self->pixel_shader;
    if (kv_obj_is_obj(shader) && kv_obj_get_type(shader) == &tilepalettemapper_tilepalettemapper_type) {
        shader = KV_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(shader)->pixel_shader;
    }
    if (kv_obj_is_obj(shader) && kv_obj_get_type(shader) == &displayio_palette_type) {
        return KV_OBJ_TO_PTR<displayio_palette_t>(shader);
    }
    return nullptr;
}

// A mapper serves the grid that takes it as its shader, for good.
void bind_mapper(displayio_tilegrid_t *self) {
    if (kv_obj_is_obj(self->pixel_shader) &&
        kv_obj_get_type(self->pixel_shader) == &tilepalettemapper_tilepalettemapper_type) {
        tilepalettemapper_tilepalettemapper_bind(
            KV_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader), KV_OBJ_FROM_PTR(self));
    }
}

}  // namespace

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, kv_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                             kv_obj_t pixel_shader, uint16_t width, uint16_t height,
                                             uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile) {
    // Null storage leaves displayio_tilegrid_construct_over to choose between the bytes inside the
    // struct and a heap block.
    displayio_tilegrid_construct_over(self, bitmap, bitmap_width_in_tiles, bitmap_height_in_tiles, pixel_shader, width,
                                      height, tile_width, tile_height, x, y, default_tile, nullptr);
}

// A grid of 10 by 5 cells needs 50 bytes over a bitmap of 255 tiles, but 100 bytes over one of 256
// tiles.
size_t displayio_tilegrid_tile_storage_size(uint16_t bitmap_width_in_tiles, uint16_t bitmap_height_in_tiles,
                                            uint16_t width, uint16_t height) {
    size_t entry = static_cast<uint32_t>(bitmap_width_in_tiles) * bitmap_height_in_tiles >= 256 ? 2 : 1;
    return static_cast<size_t>(width) * height * entry;
}

// Storage that is not null must hold at least the size given by
// displayio_tilegrid_tile_storage_size and must outlive the grid, which keeps the pointer. Its old
// contents are overwritten with default_tile.
void displayio_tilegrid_construct_over(displayio_tilegrid_t *self, kv_obj_t bitmap, uint16_t bitmap_width_in_tiles,
                                       uint16_t bitmap_height_in_tiles, kv_obj_t pixel_shader, uint16_t width,
                                       uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                       uint16_t default_tile, uint8_t *storage) {
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->bitmap_width_in_tiles = bitmap_width_in_tiles;
    self->tiles_in_bitmap = static_cast<uint16_t>(bitmap_width_in_tiles * bitmap_height_in_tiles);
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    self->pixel_width = static_cast<uint16_t>(width * tile_width);
    self->pixel_height = static_cast<uint16_t>(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    uint32_t cells = static_cast<uint32_t>(width) * height;
    // wide_entries reads tiles_in_bitmap, so that field has to be set before this point.
    size_t entry = wide_entries(self) ? 2 : 1;
    // With one-byte entries, a grid of 4 by 2 cells takes 8 bytes: it fits inside an 8-byte
    // pointer but goes to the heap where pointers have 4 bytes.
    self->inline_tiles = storage == nullptr && cells * entry <= sizeof(self->tiles);
    if (storage != nullptr) {
        self->tiles = storage;
    } else if (!self->inline_tiles) {
        // Tile numbers are not pointers: an unscanned block.
        self->tiles = static_cast<uint8_t *>(m_malloc_without_collect(cells * entry));
    } else {
        self->tiles = nullptr;
    }
    // The address is taken after inline_tiles and tiles are settled, because both decide where the
    // entries live.
    uint8_t *t = tile_bytes(self);
    for (uint32_t i = 0; i < cells; i++) {
        if (entry == 2) {
            __builtin_memcpy(t + 2 * i, &default_tile, 2);
        } else {
            t[i] = static_cast<uint8_t>(default_tile);
        }
    }
    self->absolute_transform = nullptr;
    self->dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    // The empty area makes the next visible refresh a first draw, which covers the whole grid
    // without any flag being raised.
    self->previous_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->current_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    self->in_group = false;
    self->flip_x = false;
    self->flip_y = false;
    self->transpose_xy = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->rendered_hidden = false;
    // The edges depend on the position, size, transpose and transform fields, so they are computed
    // after all of these are set.
    update_current_x(self);
    update_current_y(self);
    // Binding comes last, so the mapper receives a grid whose sizes and tiles are already filled
    // in.
    bind_mapper(self);
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) {
    return self->hidden;
}

// Hiding raises no change flag: displayio_tilegrid_get_refresh_areas sees the hidden state itself
// and hands out the old area. Showing needs full_change, since the pixels have to be painted
// again.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// The parent's state has its own flag, so showing a group again does not reveal a grid that was
// hidden by itself. Drawing requires both flags to be clear.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self) {
    return self->rendered_hidden;
}

// When nothing is on the display the result is false and area is left unwritten.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (first_draw(self)) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

// The pointer is kept, not a copy, so the transform must live as long as the grid uses it. A
// parent that alters the record in place has to call this again, because current_area is computed
// here and not at draw time. Null takes the grid out of its group.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *transform) {
    self->in_group = transform != nullptr;
    self->absolute_transform = transform;
    if (transform != nullptr) {
        self->moved = true;
    }
    update_current_x(self);
    update_current_y(self);
}

int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self) {
    return self->x;
}
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self) {
    return self->y;
}

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->moved = true;
    self->x = x;
    // Without a transform the edges are left as they are; displayio_tilegrid_update_transform
    // recomputes both axes when the grid joins a group.
    if (self->absolute_transform != nullptr) {
        update_current_x(self);
    }
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    // As for x, the edges wait for a transform, but the new position and the moved flag are stored
    // at once.
    if (self->absolute_transform != nullptr) {
        update_current_y(self);
    }
}

kv_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self) {
    return self->pixel_shader;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, kv_obj_t pixel_shader) {
    // A mapper that already serves a grid is refused before anything
    // changes, so this grid keeps drawing with its old shader.
    if (kv_obj_is_obj(pixel_shader) && kv_obj_get_type(pixel_shader) == &tilepalettemapper_tilepalettemapper_type &&
        KV_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(pixel_shader)->tilegrid != kv_const_none) {
        tilepalettemapper_tilepalettemapper_bind(KV_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(pixel_shader),
                                                 KV_OBJ_FROM_PTR(self));
    }
    self->pixel_shader = pixel_shader;
    self->full_change = true;
    bind_mapper(self);
}

kv_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self) {
    return self->bitmap;
}

// Tile size and tile counts stay as constructed, so the new bitmap is cut up in the same way as
// the old one.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, kv_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

uint16_t common_hal_displayio_tilegrid_get_width(displayio_tilegrid_t *self) {
    return self->width_in_tiles;
}
uint16_t common_hal_displayio_tilegrid_get_height(displayio_tilegrid_t *self) {
    return self->height_in_tiles;
}
uint16_t common_hal_displayio_tilegrid_get_tile_width(displayio_tilegrid_t *self) {
    return self->tile_width;
}
uint16_t common_hal_displayio_tilegrid_get_tile_height(displayio_tilegrid_t *self) {
    return self->tile_height;
}

// Coordinates name stored cells and are not shifted by top_left. They must lie inside the grid: in
// a grid 10 cells wide, x 3 and y 2 give entry 2 * 10 + 3 = 23.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    return tile_at(self, static_cast<uint32_t>(y) * self->width_in_tiles + x);
}

// Finds where a stored cell appears after the top_left shift, the inverse of the lookup in
// displayio_tilegrid_fill_area. With 10 columns and top_left_x 3, stored column 1 gives (1 - 3) %
// 10 = -2, then 8 after the correction; drawing column 8 reads (8 + 3) % 10 = 1 again.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    int32_t tx = (static_cast<int32_t>(x) - self->top_left_x) % self->width_in_tiles;
    // The remainder takes the sign of the left operand, so a cell before top_left comes out
    // negative and needs one more width added.
    if (tx < 0) {
        tx += self->width_in_tiles;
    }
    int32_t ty = (static_cast<int32_t>(y) - self->top_left_y) % self->height_in_tiles;
    if (ty < 0) {
        ty += self->height_in_tiles;
    }
    // The rectangle is in the grid's own pixels, before flips, transposition and scale.
    // displayio_tilegrid_get_refresh_areas applies those later.
    displayio_area_t cell = {static_cast<int16_t>(tx * self->tile_width), static_cast<int16_t>(ty * self->tile_height),
                             static_cast<int16_t>((tx + 1) * self->tile_width),
                             static_cast<int16_t>((ty + 1) * self->tile_height), nullptr};
    // dirty_area has a meaning here only while partial_change is set; otherwise it holds leftovers
    // from an earlier refresh, which must be replaced and not joined.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &cell, &self->dirty_area);
    } else {
        displayio_area_copy(&cell, &self->dirty_area);
    }
    self->partial_change = true;
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile_index) {
    // The check precedes the write, so a rejected number leaves the grid unchanged. A bitmap of 16
    // tiles accepts 0 to 15.
    if (tile_index >= self->tiles_in_bitmap) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d-%d"), (qstr)KV_QSTR_tile, 0,
                                 (int)self->tiles_in_bitmap - 1);
    }
    uint32_t index = static_cast<uint32_t>(y) * self->width_in_tiles + x;
    uint8_t *t = tile_bytes(self);
    if (wide_entries(self)) {
        __builtin_memcpy(t + 2 * index, &tile_index, 2);
    } else {
        // The narrowing loses nothing: one-byte entries are used below 256 tiles, and the check
        // above has limited the number to that range.
        t[index] = static_cast<uint8_t>(tile_index);
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self) {
    return self->flip_x;
}
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self) {
    return self->flip_y;
}
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self) {
    return self->transpose_xy;
}

void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x) {
    if (self->flip_x != flip_x) {
        self->flip_x = flip_x;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y) {
    if (self->flip_y != flip_y) {
        self->flip_y = flip_y;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose_xy) {
    if (self->transpose_xy == transpose_xy) {
        return;
    }
    self->transpose_xy = transpose_xy;
    // A square grid covers the same display area either way, so redrawing it is enough. Any other
    // shape swaps its width and height, and moved then makes the refresh cover the old area as
    // well as the new one.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_x(self);
    update_current_y(self);
    self->moved = true;
}

// The shift changes which cell appears at every position, hence the full redraw. Values beyond the
// grid size are allowed, since drawing takes them modulo the number of cells.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// The point is in the coordinates of self->x and self->y, before the parent's transform. The far
// edges are excluded: x 5 with a width of 16 covers 5 to 20.
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int16_t x, int16_t y) {
    return x >= self->x && x < self->x + self->pixel_width && y >= self->y && y < self->y + self->pixel_height;
}

// Puts the areas to repaint in front of tail and returns the new head, or tail itself when nothing
// changed. The list nodes are fields of the grid and its next pointers are rewritten here, so the
// list must be used before the next call. The cases are tested from the widest change to the
// narrowest, so a move makes the finer flags irrelevant.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    bool first = first_draw(self);
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        // A hidden grid that was drawn before returns its old area so that whatever lies there is
        // painted again; one never drawn has left nothing to cover.
        if (first) {
            return tail;
        }
        self->previous_area.next = tail;
        return &self->previous_area;
    }
    if (self->moved && !first) {
        // A short move is cheaper as one joined area, a long one as two. For a grid of 16 by 16 at
        // scale 1 the limit is 2 * 256 = 512: a shift of 4 pixels joins to 20 * 16 = 320 and stays
        // one area, while a shift of 100 gives 116 * 16 = 1856 and is split.
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        if (displayio_area_size(&self->dirty_area) <= 2u * self->pixel_width * self->pixel_height) {
            self->dirty_area.next = tail;
            return &self->dirty_area;
        }
        self->previous_area.next = tail;
        self->current_area.next = &self->previous_area;
        return &self->current_area;
    }
    if (kv_obj_is_obj(self->bitmap) && kv_obj_get_type(self->bitmap) == &displayio_bitmap_type) {
        displayio_bitmap_t *bitmap = KV_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap);
        if (displayio_bitmap_get_refresh_areas(bitmap, nullptr) != nullptr) {
            if (self->tiles_in_bitmap == 1) {
                displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                self->partial_change = true;
            } else {
                // With several tiles, a changed part of the bitmap may show in many cells or in
                // none, so the whole grid is redrawn instead of tracing it.
                self->full_change = true;
            }
        }
    }
    displayio_palette_t *palette = palette_of(self);
    // One palette entry can colour pixels anywhere in the grid, so no smaller area can be named.
    if (palette != nullptr && displayio_palette_needs_refresh(palette)) {
        self->full_change = true;
    }
    if (self->full_change || first) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    if (!self->partial_change) {
        return tail;
    }
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t x = self->x, y = self->y;
    // A transposed parent runs the grid's x along the display's y, so the position is swapped to
    // match the display axes, as in update_current_x.
    if (t->transpose_xy) {
        swap_values(&x, &y);
    }
    int32_t x1 = self->dirty_area.x1, x2 = self->dirty_area.x2;
    int32_t y1 = self->dirty_area.y1, y2 = self->dirty_area.y2;
    // Flips are applied before the axes are swapped because they belong to the grid's own axes. In
    // a grid 32 pixels wide, 0 to 8 becomes 32 to 24; the reversed order is put right at the end.
    if (self->flip_x) {
        x1 = self->pixel_width - x1;
        x2 = self->pixel_width - x2;
    }
    if (self->flip_y) {
        y1 = self->pixel_height - y1;
        y2 = self->pixel_height - y2;
    }
    // Transposing both the grid and its parent cancels out, so the rectangle is swapped when just
    // one of them is transposed.
    if (self->transpose_xy != t->transpose_xy) {
        swap_values(&x1, &y1);
        swap_values(&x2, &y2);
    }
    // This rewrites dirty_area from grid pixels to display pixels in place, so it may run once per
    // refresh, before displayio_tilegrid_finish_refresh. With t->x 10, t->dx 2, x 5 and edges 32
    // and 24, the results are 84 and 68, which displayio_area_canon then puts in order.
    self->dirty_area.x1 = static_cast<int16_t>(t->x + t->dx * (x + x1));
    self->dirty_area.y1 = static_cast<int16_t>(t->y + t->dy * (y + y1));
    self->dirty_area.x2 = static_cast<int16_t>(t->x + t->dx * (x + x2));
    self->dirty_area.y2 = static_cast<int16_t>(t->y + t->dy * (y + y2));
    displayio_area_canon(&self->dirty_area);
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool first = first_draw(self);
    // A hidden grid has nothing on the display: never record an area for it,
    // or one never drawn would later be erased.
    if (self->hidden || self->hidden_by_parent) {
        self->previous_area.x2 = self->previous_area.x1;
    } else if (self->moved || first) {
        // The recorded area is what a later move or hide has to repaint. For a grid that neither
        // moved nor was new, the old record still holds.
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->moved = false;
    self->full_change = false;
    self->partial_change = false;
    displayio_palette_t *palette = palette_of(self);
    if (palette != nullptr) {
        // This clears the flag in the palette itself, as the next call does in the bitmap. Another
        // grid using the same object must have collected its refresh areas before this runs.
        displayio_palette_finish_refresh(palette);
    }
    if (kv_obj_is_obj(self->bitmap) && kv_obj_get_type(self->bitmap) == &displayio_bitmap_type) {
        displayio_bitmap_finish_refresh(KV_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap));
    }
}

// Paints the part of the grid inside area, skipping pixels whose mask bit is already set and
// setting the bit for each one it paints. The result is true when the grid spans the whole area
// and no transparent pixel was met, so nothing further needs to be drawn there.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    displayio_area_t overlap;
    // The sizes are divisors further down, so an empty grid has to leave before the loops.
    if (self->width_in_tiles == 0 || self->height_in_tiles == 0 || self->tile_width == 0 || self->tile_height == 0 ||
        self->hidden || self->hidden_by_parent ||
        !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t area_width = displayio_area_width(area);
    int32_t x_stride = 1;
    int32_t y_stride = area_width;
    bool flip_x = self->flip_x;
    bool flip_y = self->flip_y;
    // From here the work is in terms of one combined orientation: two transpositions cancel, and
    // so do a flip and a negative direction on the same axis.
    bool transposed = self->transpose_xy != t->transpose_xy;
    if (transposed) {
        swap_values(&flip_x, &flip_y);
    }
    bool reverse_x = (t->dx < 0) != flip_x;
    bool reverse_y = (t->dy < 0) != flip_y;
    // The walk goes forward through the grid while strides carry it through the buffer in the
    // right direction. For an area of 8 by 4 reversed both ways, start is 7 + 3 * 8 = 31, the last
    // pixel, with strides of -1 and -8.
    int32_t start = 0;
    if (reverse_x) {
        start += area_width - 1;
        x_stride = -1;
    }
    if (reverse_y) {
        start += (displayio_area_height(area) - 1) * y_stride;
        y_stride = -y_stride;
    }
    bool full_coverage = displayio_area_equal(area, &overlap);
    displayio_area_t transformed;
    // Maps the overlap back to the grid's orientation; taking off the corner of current_area then
    // gives ranges counted from the grid's own start, still in scaled pixels.
    displayio_area_transform_within(reverse_x, reverse_y, transposed, &overlap, &self->current_area, &transformed);
    int32_t start_x = transformed.x1 - self->current_area.x1;
    int32_t end_x = transformed.x2 - self->current_area.x1;
    int32_t start_y = transformed.y1 - self->current_area.y1;
    int32_t end_y = transformed.y2 - self->current_area.y1;
    // Counts the pixels between the edge where the walk starts and the overlap. For an area from 0
    // to 8 and an overlap from 3 to 8, that is 3 going forward and 0 in reverse.
    int32_t x_shift = reverse_x ? area->x2 - overlap.x2 : overlap.x1 - area->x1;
    int32_t y_shift = reverse_y ? area->y2 - overlap.y2 : overlap.y1 - area->y1;
    // With swapped axes, a step along the grid's x is a whole buffer row. The swap must follow the
    // computation of start, which uses the strides in display order.
    if (transposed) {
        swap_values(&x_stride, &y_stride);
        swap_values(&x_shift, &y_shift);
    }
    // The scale divides every coordinate below, so a zero is replaced by 1.
    const uint32_t scale = t->scale != 0 ? t->scale : 1;
    const kv_obj_type_t *shader_type =
        kv_obj_is_obj(self->pixel_shader) ? kv_obj_get_type(self->pixel_shader) : nullptr;
    const displayio_tilegrid_walk_t walk = {start,   x_stride, y_stride, x_shift, y_shift,
                                            start_x, end_x,    start_y,  end_y,   scale};
    // A false result comes before anything is written, so the general loop can start from an
    // untouched mask and buffer.
    if (displayio_tilegrid_fill_area_fast(self, colorspace, &walk, mask, buffer, &full_coverage)) {
        return full_coverage;
    }
    for (int32_t y = start_y; y < end_y; y++) {
        int32_t row_start = start + (y - start_y + y_shift) * y_stride;
        uint32_t local_y = static_cast<uint32_t>(y) / scale;
        uint32_t cell_y = (local_y / self->tile_height + self->top_left_y) % self->height_in_tiles;
        for (int32_t x = start_x; x < end_x; x++) {
            int32_t offset = row_start + (x - start_x + x_shift) * x_stride;
            // The mask holds 32 pixels per word: offset 37 is bit 5 of word 1.
            uint32_t bit = 1u << (offset & 31);
            if (mask[offset >> 5] & bit) {
                continue;
            }
            uint32_t local_x = static_cast<uint32_t>(x) / scale;
            // Goes from grid pixel to stored cell. With tiles 16 wide, 4 columns and top_left_x 3,
            // pixel 37 lies in shown column 2 and reads stored column (2 + 3) % 4 = 1.
            uint32_t cell_x = (local_x / self->tile_width + self->top_left_x) % self->width_in_tiles;
            uint16_t tile = tile_at(self, cell_y * self->width_in_tiles + cell_x);
            // Tiles are numbered row by row through the bitmap. With 4 tiles per row, each 16
            // wide, tile 9 is in column 1, so pixel 37 reads bitmap column 1 * 16 + 37 % 16 = 21.
            uint16_t tile_x = static_cast<uint16_t>((tile % self->bitmap_width_in_tiles) * self->tile_width +
                                                    local_x % self->tile_width);
            uint16_t tile_y = static_cast<uint16_t>((tile / self->bitmap_width_in_tiles) * self->tile_height +
                                                    local_y % self->tile_height);
            displayio_input_pixel_t in = {source_value(self->bitmap, tile_x, tile_y),
                                          static_cast<uint16_t>(local_x),
                                          static_cast<uint16_t>(local_y),
                                          static_cast<uint8_t>(tile),
                                          tile_x,
                                          tile_y};
            // opaque has to start as true, because a cached palette lookup sets just the pixel.
            displayio_output_pixel_t out = {0, true};
            if (shader_type == &tilepalettemapper_tilepalettemapper_type) {
                tilepalettemapper_tilepalettemapper_get_color(
                    KV_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self->pixel_shader), colorspace, &in, &out,
                    static_cast<uint16_t>(cell_x), static_cast<uint16_t>(cell_y));
            } else if (shader_type == &displayio_palette_type) {
                displayio_palette_get_color(KV_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &in,
                                            &out);
            } else if (shader_type == &displayio_colorconverter_type) {
                displayio_colorconverter_convert(KV_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader),
                                                 colorspace, &in, &out);
            } else {
                // Without a known shader the source value goes to the buffer unconverted.
                out.pixel = in.pixel;
            }
            // The mask bit stays clear, so a later layer can still paint this pixel.
            if (!out.opaque) {
                full_coverage = false;
                continue;
            }
            mask[offset >> 5] |= bit;
            displayio_store_pixel(colorspace, buffer, offset, area_width, out.pixel);
        }
    }
    return full_coverage;
}

namespace {

// Algorithm 1 of the bitmap on a row already found; x beyond the width
// reads 0, as does a row beyond the height (row null).
inline uint32_t row_value(const displayio_bitmap_t *b, const uint32_t *row, uint32_t x) {
    if (row == nullptr || x >= b->width) {
        return 0;
    }
    uint8_t bpv = b->bits_per_value;
    if (bpv < 8) {
        // Values narrower than a byte are packed with the leftmost in the highest bits. With 2
        // bits per value, x_shift 2 and x_mask 3, x 5 is in byte 1 and is shifted down by 2 * (3 -
        // 1) = 4.
        uint8_t byte = reinterpret_cast<const uint8_t *>(row)[x >> b->x_shift];
        return (byte >> (bpv * (b->x_mask - (x & b->x_mask)))) & b->bitmask;
    }
    if (bpv == 8) {
        return reinterpret_cast<const uint8_t *>(row)[x];
    }
    if (bpv == 16) {
        return reinterpret_cast<const uint16_t *>(row)[x];
    }
    return row[x];
}

}  // namespace

// Does the general loop's work for a bitmap drawn through an undithered palette, replacing
// divisions per pixel with counters. True means the area was handled here; whether it was fully
// covered is reported through full_coverage, which is cleared and never set.
bool displayio_tilegrid_fill_area_fast(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                       const displayio_tilegrid_walk_t *walk, uint32_t *mask, uint32_t *buffer,
                                       bool *full_coverage) {
    const uint8_t depth = colorspace->depth;
    // These depths give a pixel whole bytes of its own, so it can be stored directly; other depths
    // are left to displayio_store_pixel in the general loop.
    if ((depth != 8 && depth != 16 && depth != 24 && depth != 32) || !kv_obj_is_obj(self->bitmap) ||
        kv_obj_get_type(self->bitmap) != &displayio_bitmap_type || !kv_obj_is_obj(self->pixel_shader) ||
        kv_obj_get_type(self->pixel_shader) != &displayio_palette_type) {
        return false;
    }
    displayio_palette_t *palette = KV_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader);
    const displayio_bitmap_t *bitmap = KV_OBJ_TO_PTR<displayio_bitmap_t>(self->bitmap);
    // Dithering can give the same value different colours at different positions, which would
    // break the reuse of the last converted value.
    if (palette->dither || bitmap->data == nullptr) {
        return false;
    }
    const uint32_t scale = walk->scale;
    const uint32_t tw = self->tile_width;
    const uint32_t th = self->tile_height;
    const uint32_t per_row = self->bitmap_width_in_tiles != 0 ? self->bitmap_width_in_tiles : 1;
    for (int32_t y = walk->start_y; y < walk->end_y; y++) {
        const uint32_t local_y = static_cast<uint32_t>(y) / scale;
        const uint32_t cell_y = (local_y / th + self->top_left_y) % self->height_in_tiles;
        const uint32_t in_tile_y = local_y % th;
        const uint32_t row_cells = cell_y * self->width_in_tiles;
        // The state of x, stepped without dividing: the scale's sub-step,
        // the column inside the tile, and the grid cell.
        uint32_t local_x = static_cast<uint32_t>(walk->start_x) / scale;
        // A row may begin partway through a scaled pixel. With start_x 7 and scale 3, local_x is 2
        // and sub is 1, so two display pixels are drawn before local_x advances.
        uint32_t sub = static_cast<uint32_t>(walk->start_x) % scale;
        uint32_t in_tile_x = local_x % tw;
        uint32_t cell_x = (local_x / tw + self->top_left_x) % self->width_in_tiles;
        uint16_t tile = 0;
        uint32_t source_x0 = 0;
        uint32_t source_y = 0;
        const uint32_t *row = nullptr;
        // Neighbouring cells often show the same tile: its source is found
        // (two divisions) only when the tile changes.
        uint32_t found_tile = 0x10000;
        // The initial found_tile lies outside the 16-bit range of tile numbers, so the first call
        // always looks up its source. Later calls may return early because in_tile_y, and with it
        // the source row, is fixed for the whole row of the walk.
        auto enter_cell = [&]() {
            tile = tile_at(self, row_cells + cell_x);
            if (tile == found_tile) {
                return;
            }
            found_tile = tile;
            source_x0 = (tile % per_row) * tw;
            source_y = (tile / per_row) * th + in_tile_y;
            // A tile row below the bitmap gets a null row, which row_value reads as 0. The stride
            // here counts 32-bit words, not bytes.
            row = source_y < bitmap->height ? bitmap->data + source_y * bitmap->stride : nullptr;
        };
        enter_cell();
        // This is the general loop's offset for the first x; after it, adding x_stride per pixel
        // is enough.
        int32_t offset =
            walk->start + (y - walk->start_y + walk->y_shift) * walk->y_stride + walk->x_shift * walk->x_stride;
        uint32_t last_value = 0xFFFFFFFFu;
        displayio_output_pixel_t out = {0, true};
        for (int32_t x = walk->start_x; x < walk->end_x; x++) {
            uint32_t bit = 1u << (offset & 31);
            if (!(mask[offset >> 5] & bit)) {
                uint32_t source_x = source_x0 + in_tile_x;
                uint32_t value = row_value(bitmap, row, source_x);
                if (value != last_value) {
                    // Without dithering the colour depends on the value alone.
                    displayio_input_pixel_t in = {value,
                                                  static_cast<uint16_t>(local_x),
                                                  static_cast<uint16_t>(local_y),
                                                  static_cast<uint8_t>(tile),
                                                  static_cast<uint16_t>(source_x),
                                                  static_cast<uint16_t>(source_y)};
                    out = {0, true};
                    displayio_palette_get_color(palette, colorspace, &in, &out);
                    last_value = value;
                }
                if (!out.opaque) {
                    *full_coverage = false;
                } else {
                    mask[offset >> 5] |= bit;
                    // offset counts pixels, so each depth scales it by its own pixel size. The
                    // 24-bit case writes three separate bytes, lowest first.
                    if (depth == 16) {
                        reinterpret_cast<uint16_t *>(buffer)[offset] = static_cast<uint16_t>(out.pixel);
                    } else if (depth == 32) {
                        buffer[offset] = out.pixel;
                    } else if (depth == 24) {
                        uint8_t *b = reinterpret_cast<uint8_t *>(buffer) + 3 * offset;
                        b[0] = static_cast<uint8_t>(out.pixel);
                        b[1] = static_cast<uint8_t>(out.pixel >> 8);
                        b[2] = static_cast<uint8_t>(out.pixel >> 16);
                    } else {
                        reinterpret_cast<uint8_t *>(buffer)[offset] = static_cast<uint8_t>(out.pixel);
                    }
                }
            }
            // The offset and counters advance for masked and transparent pixels too, or the source
            // would drift away from the buffer position.
            offset += walk->x_stride;
            if (++sub == scale) {
                sub = 0;
                local_x++;
                if (++in_tile_x == tw) {
                    in_tile_x = 0;
                    // Wrapping takes the place of the modulo: with 4 columns and top_left_x 3, the
                    // cells are visited in the order 3, 0, 1, 2.
                    if (++cell_x == self->width_in_tiles) {
                        cell_x = 0;
                    }
                    // This may also run after the row's last pixel; the wrapped cell_x keeps that
                    // extra lookup inside the grid.
                    enter_cell();
                }
            }
        }
    }
    return true;
}
