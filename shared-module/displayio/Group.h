// A group of layers (tile grids and groups) with a position, scale and
// visibility handed down to its members.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t {
    kv_obj_base_t base;
    kv_obj_t members;                                 // a list, bottom layer first
    displayio_buffer_transform_t absolute_transform;  // handed to members
    displayio_area_t dirty_area;                      // uncovered by removed members
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;
};

void displayio_group_construct(displayio_group_t *self, kv_obj_t members, uint32_t scale, int16_t x, int16_t y);
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent_transform);
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_group_finish_refresh(displayio_group_t *self);
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
