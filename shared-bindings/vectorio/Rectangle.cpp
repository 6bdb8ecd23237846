// vectorio.Rectangle.
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/vectorio/VectorShape.h"
#include "shared-module/vectorio/Shapes.h"

// A namespace-scope const has internal linkage in C++ unless it was first declared extern; this
// declaration lets the module's table in another file link to the type.
extern const kv_obj_type_t vectorio_rectangle_type;

namespace {

vectorio_rectangle_t *as_rect(kv_obj_t o) {
    return KV_OBJ_TO_PTR<vectorio_rectangle_t>(o);
}

// Hands the drawing side the inner VectorShape instead of the rectangle. The shared members in
// VectorShape.cpp call this same function to find the position, shader and hidden flag.
kv_obj_t rect_protocol_self(kv_obj_t self) {
    return as_rect(self)->draw_protocol_instance;
}

const displayio_draw_protocol_t rect_draw_protocol = {KV_QSTR_protocol_draw, rect_protocol_self,
                                                      &vectorio_vector_shape_draw_protocol};

// Checks every ranged argument before allocating, so a bad one raises with no half-built rectangle
// left behind. The rectangle keeps only its size and colour index; position and shader go to the
// VectorShape made at the end.
kv_obj_t rect_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_pixel_shader, ARG_width, ARG_height, ARG_x, ARG_y, ARG_color_index };
    // x and y are taken as plain objects so that vectorio_coordinate makes both the type and the
    // range check. pixel_shader is required although it can be given only by keyword.
    static const kv_arg_t allowed[] = {
        {KV_QSTR_pixel_shader, KV_ARG_OBJ | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_INT | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_height, KV_ARG_INT | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_x, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_y, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_color_index, KV_ARG_INT, {.u_int = 0}},
    };
    kv_arg_val_t a[6];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, a);
    kv_obj_t shader = vectorio_checked_shader(a[ARG_pixel_shader].u_obj);
    kv_int_t width = kv_arg_validate_int_range(a[ARG_width].u_int, 1, 32767, KV_QSTR_width);
    kv_int_t height = kv_arg_validate_int_range(a[ARG_height].u_int, 1, 32767, KV_QSTR_height);
    int16_t x = vectorio_coordinate(a[ARG_x].u_obj, KV_QSTR_x);
    int16_t y = vectorio_coordinate(a[ARG_y].u_obj, KV_QSTR_y);
    auto *self = kv_obj_malloc<vectorio_rectangle_t>(type);
    self->width = static_cast<uint16_t>(width);
    self->height = static_cast<uint16_t>(height);
    // The index is stored one higher than the caller's: 3 is kept as 4. The getter takes the one
    // off and the setter adds it again, so the three places must change together.
    self->color_index = static_cast<uint16_t>(a[ARG_color_index].u_int + 1);
    // The next call receives this object, so both fields get defined values before it runs.
    self->on_dirty = {KV_OBJ_NULL, nullptr};
    self->draw_protocol_instance = kv_const_none;
    // Links the two objects both ways: the shape gets the rectangle with its area and pixel
    // callbacks, and the rectangle keeps the shape. The address of on_dirty goes along too; the
    // setters below pass that same field to vectorio_shape_changed.
    self->draw_protocol_instance =
        vectorio_vector_shape_make_new(KV_OBJ_FROM_PTR(self), common_hal_vectorio_rectangle_get_area,
                                       common_hal_vectorio_rectangle_get_pixel, shader, x, y, &self->on_dirty);
    return KV_OBJ_FROM_PTR(self);
}

// A new size is taken as a 16-bit signed value's magnitude.
uint16_t magnitude(kv_obj_t v) {
    // -20 gives 20, and 40000 wraps to -25536 and gives 25536. The negation is done in 32 bits
    // because -32768 has no positive counterpart in int16_t; it gives 32768.
    auto r = static_cast<int16_t>(kv_obj_get_int(v));
    return static_cast<uint16_t>(r < 0 ? -static_cast<int32_t>(r) : r);
}

kv_obj_t get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(as_rect(self)->width);
}
KV_DEFINE_CONST_FUN_OBJ_1(get_width_obj, get_width);
kv_obj_t set_width(kv_obj_t self_in, kv_obj_t v) {
    vectorio_rectangle_t *self = as_rect(self_in);
    self->width = magnitude(v);
    // Comes after the store, so that anything reading the rectangle in response sees the new
    // width.
    vectorio_shape_changed(&self->on_dirty);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_width_obj, set_width);
KV_DEFINE_CONST_PROPERTY(width_obj, KV_ROM_PTR(&get_width_obj), KV_ROM_PTR(&set_width_obj), kv_const_none);

kv_obj_t get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(as_rect(self)->height);
}
KV_DEFINE_CONST_FUN_OBJ_1(get_height_obj, get_height);
kv_obj_t set_height(kv_obj_t self_in, kv_obj_t v) {
    vectorio_rectangle_t *self = as_rect(self_in);
    self->height = magnitude(v);
    vectorio_shape_changed(&self->on_dirty);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_height_obj, set_height);
KV_DEFINE_CONST_PROPERTY(height_obj, KV_ROM_PTR(&get_height_obj), KV_ROM_PTR(&set_height_obj), kv_const_none);

kv_obj_t get_color_index(kv_obj_t self) {
    // Undoes the offset of one; the 16-bit cast makes a stored 0 read as 65535 and not as -1.
    return KV_OBJ_NEW_SMALL_INT(static_cast<uint16_t>(as_rect(self)->color_index - 1));
}
KV_DEFINE_CONST_FUN_OBJ_1(get_color_index_obj, get_color_index);
kv_obj_t set_color_index(kv_obj_t self_in, kv_obj_t v) {
    vectorio_rectangle_t *self = as_rect(self_in);
    // Applies the constructor's offset of one and keeps the low 16 bits.
    self->color_index = static_cast<uint16_t>(kv_obj_get_int(v) + 1);
    vectorio_shape_changed(&self->on_dirty);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_color_index_obj, set_color_index);
KV_DEFINE_CONST_PROPERTY(color_index_obj, KV_ROM_PTR(&get_color_index_obj), KV_ROM_PTR(&set_color_index_obj),
                         kv_const_none);

// Only the size and colour entries belong to this file. The others are the shared objects, which
// work here because the type carries a draw protocol leading to its VectorShape.
const kv_rom_map_elem_t rect_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&height_obj)},
    {KV_ROM_QSTR(KV_QSTR_color_index), KV_ROM_PTR(&color_index_obj)},
    {KV_ROM_QSTR(KV_QSTR_x), KV_ROM_PTR(&vectorio_vector_shape_x_obj)},
    {KV_ROM_QSTR(KV_QSTR_y), KV_ROM_PTR(&vectorio_vector_shape_y_obj)},
    {KV_ROM_QSTR(KV_QSTR_location), KV_ROM_PTR(&vectorio_vector_shape_location_obj)},
    {KV_ROM_QSTR(KV_QSTR_hidden), KV_ROM_PTR(&vectorio_vector_shape_hidden_obj)},
    {KV_ROM_QSTR(KV_QSTR_pixel_shader), KV_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)},
    {KV_ROM_QSTR(KV_QSTR_contains), KV_ROM_PTR(&vectorio_vector_shape_contains_obj)},
};
KV_DEFINE_CONST_DICT(rect_locals, rect_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, KV_QSTR_Rectangle, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         rect_make_new, protocol, &rect_draw_protocol, locals_dict, &rect_locals);
