// Vector shapes as layers: computed per pixel at draw time, no pixel
// storage. The screen area follows the parent's transform; a move keeps
// the area left behind until the next finished refresh.
#include "shared-module/vectorio/VectorShape.h"

#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

namespace {

vectorio_vector_shape_t *as_shape(kv_obj_t o) {
    return KV_OBJ_TO_PTR<vectorio_vector_shape_t>(o);
}

// Only the width is tested, so the all-zero area serves as the mark for nothing left behind.
inline bool is_empty(const displayio_area_t *a) {
    return a->x1 == a->x2;
}

// Null for any other shader; callers then skip the palette's refresh bookkeeping.
displayio_palette_t *palette_of(const vectorio_vector_shape_t *self) {
    if (kv_obj_is_obj(self->pixel_shader) && kv_obj_get_type(self->pixel_shader) == &displayio_palette_type) {
        return KV_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader);
    }
    return nullptr;
}

// The shape's area in display coordinates: the transform's steps scale
// the position; the shape itself is drawn at one display pixel per shape
// pixel.
void screen_area(vectorio_vector_shape_t *self, displayio_area_t *out) {
    // Works in 32 bits until the end, so mirroring and offsets are computed before the result is
    // narrowed to 16 bits.
    displayio_area_t a;
    self->ishape.get_area(self->ishape.shape, &a);
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int32_t x1 = a.x1, y1 = a.y1, x2 = a.x2, y2 = a.y2;
    int32_t x_off, y_off;
    // With transposed axes the shape's y runs along display x, so dx scales and mirrors y, and dy
    // does the same for x. The edges are swapped over after mirroring.
    if (t->transpose_xy) {
        x_off = t->x + t->dx * self->y;
        y_off = t->y + t->dy * self->x;
        if (t->dx < 1) {
            y1 = 1 - y1;
            y2 = 1 - y2;
            x_off -= 1;
        }
        if (t->dy < 1) {
            x1 = 1 - x1;
            x2 = 1 - x2;
            y_off -= 1;
        }
        int32_t t1 = x1, t2 = x2;
        x1 = y1;
        x2 = y2;
        y1 = t1;
        y2 = t2;
    } else {
        x_off = t->x + t->dx * self->x;
        y_off = t->y + t->dy * self->y;
        // A mirrored axis turns edge e into 1 - e, and the offset loses one, so the net effect is
        // -e. A span of 0 to 4 becomes 1 to -3 and, once ordered and shifted, -4 to 0. This must
        // agree with the mirroring in to_shape, or pixels would fall outside the area.
        if (t->dx < 1) {
            x1 = 1 - x1;
            x2 = 1 - x2;
            x_off -= 1;
        }
        if (t->dy < 1) {
            y1 = 1 - y1;
            y2 = 1 - y2;
            y_off -= 1;
        }
    }
    // Mirroring reverses the edges; the drawing loops and overlap tests need the smaller one
    // first.
    if (x1 > x2) {
        int32_t s = x1;
        x1 = x2;
        x2 = s;
    }
    if (y1 > y2) {
        int32_t s = y1;
        y1 = y2;
        y2 = s;
    }
    out->x1 = static_cast<int16_t>(x1 + x_off);
    out->y1 = static_cast<int16_t>(y1 + y_off);
    out->x2 = static_cast<int16_t>(x2 + x_off);
    out->y2 = static_cast<int16_t>(y2 + y_off);
}

// Display position to shape coordinates, in 16-bit arithmetic.
void to_shape(const vectorio_vector_shape_t *self, int16_t X, int16_t Y, int16_t *sx, int16_t *sy) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    if (!t->transpose_xy) {
        *sx = static_cast<int16_t>(X - t->x - self->x * t->dx);
        *sy = static_cast<int16_t>(Y - t->y - self->y * t->dy);
        if (t->dx <= 0) {
            *sx = static_cast<int16_t>(-*sx - 1);
        }
        if (t->dy <= 0) {
            *sy = static_cast<int16_t>(-*sy - 1);
        }
    } else {
        *sx = static_cast<int16_t>(Y - t->y - self->x * t->dy);
        *sy = static_cast<int16_t>(X - t->x - self->y * t->dx);
        if (t->dx <= 0) {
            *sy = static_cast<int16_t>(-*sy - 1);
        }
        if (t->dy <= 0) {
            *sx = static_cast<int16_t>(-*sx - 1);
        }
    }
}

void dirty_event(kv_obj_t self) {
    common_hal_vectorio_vector_shape_set_dirty(self);
}

}  // namespace

// A shape can feed only one VectorShape, because its on_dirty link has room for one listener. If
// that link is taken, this raises and the existing registration stays as it was.
kv_obj_t vectorio_vector_shape_make_new(kv_obj_t shape, void (*get_area)(kv_obj_t, displayio_area_t *),
                                        uint32_t (*get_pixel)(kv_obj_t, int16_t, int16_t), kv_obj_t pixel_shader,
                                        int16_t x, int16_t y, vectorio_event_t *on_dirty) {
    auto *self = kv_obj_malloc<vectorio_vector_shape_t>(&vectorio_vector_shape_type);
    self->ishape = {shape, get_area, get_pixel};
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    self->absolute_transform = &null_transform;
    self->ephemeral_dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->current_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->hidden = false;
    self->in_group = false;
    // Needs ishape, the position and the transform to be set already, as screen_area reads them
    // all. The area starts dirty, so the first refresh draws it.
    screen_area(self, &self->current_area);
    self->current_area_dirty = true;
    if (on_dirty->event != nullptr) {
        kv_raise_TypeError(KV_ERROR_TEXT("can only register one dirty event"));
    }
    on_dirty->obj = KV_OBJ_FROM_PTR(self);
    on_dirty->event = dirty_event;
    return KV_OBJ_FROM_PTR(self);
}

// Recomputes the screen area after any change. If it differs, the old area joins the one left
// behind, which grows over several moves between refreshes: a 10 wide shape going from x 0 to 5 to
// 20 leaves 0 to 15 to be repainted and has 20 to 30 as its current area. A change of colour alone
// leaves the area equal and just marks it dirty.
void common_hal_vectorio_vector_shape_set_dirty(kv_obj_t self_in) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    displayio_area_t now;
    screen_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        if (is_empty(&self->ephemeral_dirty_area)) {
            displayio_area_copy(&self->current_area, &self->ephemeral_dirty_area);
        } else {
            displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &self->ephemeral_dirty_area);
        }
        // Copies just the four edges, so the next link of current_area is kept.
        self->current_area.x1 = now.x1;
        self->current_area.y1 = now.y1;
        self->current_area.x2 = now.x2;
        self->current_area.y2 = now.y2;
    }
    self->current_area_dirty = true;
}

// Takes a display position, as to_shape undoes the absolute transform. The hidden flag is not
// consulted, so a hidden shape can still contain a point.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    int16_t sx, sy;
    to_shape(self, x, y, &sx, &sy);
    return self->ishape.get_pixel(self->ishape.shape, sx, sy) != 0;
}

// An unchanged position returns early and causes no redraw. The new value must be stored before
// set_dirty, which derives the new area from it.
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->x = x;
    common_hal_vectorio_vector_shape_set_dirty(KV_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(KV_OBJ_FROM_PTR(self));
}

// The area stays the same when hidden, but marking it dirty gets it repainted; fill_area then
// draws nothing, so what lies beneath shows.
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    common_hal_vectorio_vector_shape_set_dirty(KV_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, kv_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    common_hal_vectorio_vector_shape_set_dirty(KV_OBJ_FROM_PTR(self));
}

// Draws the part of the shape inside area, skipping pixels whose mask bit a layer drawn earlier
// has set. Returns true only when every pixel of area is now masked, whether by this shape or
// before it, so false does not mean that nothing was drawn.
bool vectorio_vector_shape_fill_area(kv_obj_t self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    // If the shape's box does not fill the requested area, some pixels are not visited, so full
    // coverage is ruled out from the start.
    bool full_coverage = displayio_area_equal(area, &overlap);
    const int32_t area_width = displayio_area_width(area);
    const kv_obj_type_t *shader_type =
        kv_obj_is_obj(self->pixel_shader) ? kv_obj_get_type(self->pixel_shader) : nullptr;
    for (int32_t Y = overlap.y1; Y < overlap.y2; Y++) {
        for (int32_t X = overlap.x1; X < overlap.x2; X++) {
            // Pixels are numbered row by row from the area's top left corner, with 32 mask bits to
            // a word. In an area 10 wide, the first pixel of row 4 is index 40: word 1, bit 8.
            int32_t index = (Y - area->y1) * area_width + (X - area->x1);
            uint32_t bit = 1u << (index & 31);
            if (mask[index >> 5] & bit) {
                continue;
            }
            int16_t sx, sy;
            to_shape(self, static_cast<int16_t>(X), static_cast<int16_t>(Y), &sx, &sy);
            uint32_t stored = self->ishape.get_pixel(self->ishape.shape, sx, sy);
            // Zero means uncovered; the mask bit stays clear so that a layer below can fill the
            // pixel.
            if (stored == 0) {
                full_coverage = false;
                continue;
            }
            // The display position doubles as the dithering position, so a
            // dithered shape draws the same on every refresh.
            displayio_input_pixel_t in = {stored - 1, static_cast<uint16_t>(X), static_cast<uint16_t>(Y),
                                          0,          static_cast<uint16_t>(X), static_cast<uint16_t>(Y)};
            // Starts opaque, so the fallback without a known shader, which writes the index itself
            // as the pixel, counts as drawn. A shader can clear the flag for a transparent colour.
            displayio_output_pixel_t out = {0, true};
            if (shader_type == &displayio_palette_type) {
                displayio_palette_get_color(KV_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &in,
                                            &out);
            } else if (shader_type == &displayio_colorconverter_type) {
                displayio_colorconverter_convert(KV_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader),
                                                 colorspace, &in, &out);
            } else {
                out.pixel = in.pixel;
            }
            if (!out.opaque) {
                full_coverage = false;
                continue;
            }
            // Claimed only for opaque pixels; setting it earlier would block the layers beneath a
            // transparent one.
            mask[index >> 5] |= bit;
            displayio_store_pixel(colorspace, buffer, index, area_width, out.pixel);
        }
    }
    return full_coverage;
}

// Gives the current area joined with any area left behind. It does not look at current_area_dirty
// and reports true even when nothing has changed.
bool vectorio_vector_shape_get_dirty_area(kv_obj_t self_in, displayio_area_t *out) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    if (is_empty(&self->ephemeral_dirty_area)) {
        displayio_area_copy(&self->current_area, out);
    } else {
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out);
    }
    return true;
}

// Keeps the pointer rather than a copy, so the transform must stay valid while the shape uses it.
// Null is replaced by null_transform, which lets the coordinate functions read it unchecked.
void vectorio_vector_shape_update_transform(kv_obj_t self_in, const displayio_buffer_transform_t *transform) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    self->absolute_transform = transform != nullptr ? transform : &null_transform;
    common_hal_vectorio_vector_shape_set_dirty(self_in);
}

// Returns the previous state, so a caller can tell whether the shape was already in a group.
bool vectorio_vector_shape_set_in_group(kv_obj_t self_in, bool in_group) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}

// Puts the areas to repaint in front of tail and returns the new head, or tail itself when there
// is nothing to do. The list nodes are the shape's own two area fields, so they must stay in place
// until the refresh is finished.
displayio_area_t *vectorio_vector_shape_get_refresh_areas(kv_obj_t self_in, displayio_area_t *tail) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    displayio_palette_t *palette = palette_of(self);
    bool redraw = self->current_area_dirty || (palette != nullptr && displayio_palette_needs_refresh(palette));
    displayio_area_t *eph = &self->ephemeral_dirty_area;
    displayio_area_t *cur = &self->current_area;
    if (redraw) {
        if (is_empty(eph)) {
            // The redraw may come from the palette alone. Setting the flag keeps finish_refresh
            // from returning early, which would leave the palette's own refresh unfinished.
            self->current_area_dirty = true;
            cur->next = tail;
            return cur;
        }
        displayio_area_t overlap, u;
        uint32_t overlap_size = displayio_area_compute_overlap(eph, cur, &overlap) ? displayio_area_size(&overlap) : 0;
        displayio_area_union(eph, cur, &u);
        uint32_t se = displayio_area_size(eph), sc = displayio_area_size(cur);
        // Pixels the bounding box adds to the two areas: a small move is
        // one rectangle, a long jump two.
        int64_t added = static_cast<int64_t>(displayio_area_size(&u)) + overlap_size - se - sc;
        // Merges when the extra pixels do not exceed the smaller area. A 10 by 10 shape moved
        // right by 2 has a union of 120 and an overlap of 80, so 0 are added and one rectangle is
        // enough. Moved by 50, the union is 600 and 400 are added, more than 100, so two are kept.
        if (added <= static_cast<int64_t>(se < sc ? se : sc)) {
            // The union is kept in the left-behind area, which covers the current one too, so a
            // single node is enough.
            eph->x1 = u.x1;
            eph->y1 = u.y1;
            eph->x2 = u.x2;
            eph->y2 = u.y2;
            eph->next = tail;
            return eph;
        }
        // The old area comes first, then the current one, then the rest of the list.
        cur->next = tail;
        eph->next = cur;
        return eph;
    }
    if (!is_empty(eph)) {
        eph->next = tail;
        return eph;
    }
    return tail;
}

// Called once the areas have been repainted: forgets the area left behind, clears the dirty flag
// and unlinks the current area from the refresh list. With nothing pending it returns before
// touching the palette.
void vectorio_vector_shape_finish_refresh(kv_obj_t self_in) {
    vectorio_vector_shape_t *self = as_shape(self_in);
    if (is_empty(&self->ephemeral_dirty_area) && !self->current_area_dirty) {
        return;
    }
    self->ephemeral_dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    self->current_area.next = nullptr;
    displayio_palette_t *palette = palette_of(self);
    if (palette != nullptr) {
        displayio_palette_finish_refresh(palette);
    }
}

// The entries are matched by position, so their order must follow the fields of
// displayio_draw_protocol_impl_t.
const displayio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol = {
    vectorio_vector_shape_fill_area,         vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform,  vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas, common_hal_vectorio_vector_shape_set_dirty,
    vectorio_vector_shape_set_in_group,
};

KV_DEFINE_CONST_OBJ_TYPE(vectorio_vector_shape_type, KV_QSTR_VectorShape, KV_TYPE_FLAG_NONE);
