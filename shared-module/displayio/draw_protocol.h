// The layer protocol for drawables other than tile grids and groups (the
// vector shapes): a type's protocol slot holds a displayio_draw_protocol_t;
// draw_get_protocol_self gives the object the operations work on.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_draw_protocol_impl_t {
    // Draws into the band as a tile grid does (mask bit set for every pixel
    // written); true when every pixel of area was covered.
    bool (*draw_fill_area)(kv_obj_t self, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                           uint32_t *mask, uint32_t *buffer);
    // The area the layer occupies on the display (to erase it when
    // removed); true when it has one.
    bool (*draw_get_dirty_area)(kv_obj_t self, displayio_area_t *out);
    // The parent's transform, or null when detached.
    void (*draw_update_transform)(kv_obj_t self, const displayio_buffer_transform_t *transform);
    void (*draw_finish_refresh)(kv_obj_t self);
    displayio_area_t *(*draw_get_refresh_areas)(kv_obj_t self, displayio_area_t *tail);
    void (*draw_set_dirty)(kv_obj_t self);
    // Stores the flag; returns the previous one.
    bool (*draw_set_in_group)(kv_obj_t self, bool in_group);
};

struct displayio_draw_protocol_t {
    uint16_t name;  // KV_QSTR_protocol_draw
    kv_obj_t (*draw_get_protocol_self)(kv_obj_t self);
    const displayio_draw_protocol_impl_t *draw_protocol_impl;
};

// The protocol record of obj, or null when obj is no such drawable.
inline const displayio_draw_protocol_t *displayio_draw_protocol_of(kv_obj_t obj) {
    return static_cast<const displayio_draw_protocol_t *>(kv_proto_get(KV_QSTR_protocol_draw, obj));
}
