// The Python members every vector shape shares, reaching its VectorShape
// through the draw protocol, and the argument checks the shapes share.
#pragma once

#include "py/obj.h"
#include "py/objtype.h"
#include "shared-module/vectorio/VectorShape.h"

extern const kv_obj_property_t vectorio_vector_shape_x_obj;
extern const kv_obj_property_t vectorio_vector_shape_y_obj;
extern const kv_obj_property_t vectorio_vector_shape_location_obj;
extern const kv_obj_property_t vectorio_vector_shape_hidden_obj;
extern const kv_obj_property_t vectorio_vector_shape_pixel_shader_obj;
extern const kv_obj_fun_builtin_fixed_t vectorio_vector_shape_contains_obj;

// A Palette or ColorConverter, else TypeError naming pixel_shader.
kv_obj_t vectorio_checked_shader(kv_obj_t shader);
// An integer in -32768..32767 (TypeError / ValueError naming it).
int16_t vectorio_coordinate(kv_obj_t v, qstr name);
