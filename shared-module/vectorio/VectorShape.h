// The drawable behind every vector shape: position, shader, the areas it
// covers and must redraw, and the draw-protocol operations.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/draw_protocol.h"

// The shape a VectorShape draws: its area and coverage in shape
// coordinates. get_pixel gives 0 for an uncovered pixel, else the stored
// colour index (the index plus one).
struct vectorio_ishape_t {
    kv_obj_t shape;
    void (*get_area)(kv_obj_t shape, displayio_area_t *out_area);
    uint32_t (*get_pixel)(kv_obj_t shape, int16_t x, int16_t y);
};

// Called with obj whenever a shape's geometry or colour changes.
struct vectorio_event_t {
    kv_obj_t obj;
    void (*event)(kv_obj_t obj);
};

struct vectorio_vector_shape_t {
    kv_obj_base_t base;
    vectorio_ishape_t ishape;
    kv_obj_t pixel_shader;
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform;  // never null
    displayio_area_t ephemeral_dirty_area;                   // left behind; empty when x1 == x2
    displayio_area_t current_area;
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

extern const kv_obj_type_t vectorio_vector_shape_type;
extern const displayio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol;

// Makes the VectorShape of a shape and registers its dirty-marking on the
// shape's on_dirty link.
kv_obj_t vectorio_vector_shape_make_new(kv_obj_t shape, void (*get_area)(kv_obj_t, displayio_area_t *),
                                        uint32_t (*get_pixel)(kv_obj_t, int16_t, int16_t), kv_obj_t pixel_shader,
                                        int16_t x, int16_t y, vectorio_event_t *on_dirty);

void common_hal_vectorio_vector_shape_set_dirty(kv_obj_t self);
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, kv_obj_t pixel_shader);

bool vectorio_vector_shape_fill_area(kv_obj_t self, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
bool vectorio_vector_shape_get_dirty_area(kv_obj_t self, displayio_area_t *out);
void vectorio_vector_shape_update_transform(kv_obj_t self, const displayio_buffer_transform_t *transform);
void vectorio_vector_shape_finish_refresh(kv_obj_t self);
displayio_area_t *vectorio_vector_shape_get_refresh_areas(kv_obj_t self, displayio_area_t *tail);
bool vectorio_vector_shape_set_in_group(kv_obj_t self, bool in_group);
