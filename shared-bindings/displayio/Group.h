// displayio.Group.
#pragma once

#include "shared-module/displayio/Group.h"

// Declares the Python type object for a group and the functions that work on a displayio_group_t:
// set it up, read or change its visibility, scale and position, and treat its members as an
// indexed sequence of layers. Members travel as kv_obj_t, so a layer's type is not visible in
// these signatures.
extern const kv_obj_type_t displayio_group_type;

// A position must already fit int16_t when passed in, because the conversion would wrap without an
// error: 40000 would arrive as -25536.
void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
// Every setter and member change raises RuntimeError on a read-only group.
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
// Indexes are checked by the caller.
kv_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, kv_obj_t layer);
kv_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, kv_obj_t layer);
// -1 when absent.
kv_int_t common_hal_displayio_group_index(displayio_group_t *self, kv_obj_t layer);
