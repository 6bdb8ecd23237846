// The three vector shapes. color_index holds the index plus one (16 bits):
// 0 is reserved for "not covered", so index 65535 draws nothing.
#pragma once

#include "shared-module/vectorio/VectorShape.h"

struct vectorio_circle_t {
    kv_obj_base_t base;
    uint16_t radius;
    uint16_t color_index;
    vectorio_event_t on_dirty;
    kv_obj_t draw_protocol_instance;
};

struct vectorio_rectangle_t {
    kv_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t color_index;
    vectorio_event_t on_dirty;
    kv_obj_t draw_protocol_instance;
};

struct vectorio_polygon_t {
    kv_obj_base_t base;
    int16_t *points_list;  // x, y pairs; an unscanned block
    uint16_t len;          // twice the number of points
    uint16_t color_index;
    vectorio_event_t on_dirty;
    kv_obj_t draw_protocol_instance;
};

void common_hal_vectorio_circle_get_area(kv_obj_t self, displayio_area_t *out_area);
uint32_t common_hal_vectorio_circle_get_pixel(kv_obj_t self, int16_t x, int16_t y);
void common_hal_vectorio_rectangle_get_area(kv_obj_t self, displayio_area_t *out_area);
uint32_t common_hal_vectorio_rectangle_get_pixel(kv_obj_t self, int16_t x, int16_t y);
void common_hal_vectorio_polygon_get_area(kv_obj_t self, displayio_area_t *out_area);
uint32_t common_hal_vectorio_polygon_get_pixel(kv_obj_t self, int16_t x, int16_t y);
// Replaces the points from a list of (x, y) tuples; raises on an invalid
// list or item, which leaves the polygon without points.
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, kv_obj_t points_list);
kv_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self);

// Calls the shape's on_dirty link, when set.
inline void vectorio_shape_changed(vectorio_event_t *on_dirty) {
    if (on_dirty->event != nullptr) {
        on_dirty->event(on_dirty->obj);
    }
}
