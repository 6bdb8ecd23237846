// The members every vector shape shares: each finds the shape's
// VectorShape through the draw protocol.
#include "shared-bindings/vectorio/VectorShape.h"

#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

namespace {

// Asks the object's draw protocol for its inner VectorShape, so the members below work without
// knowing how a given shape is laid out. The protocol pointer is used at once, so these members
// belong only in types that provide one.
vectorio_vector_shape_t *shape_of(kv_obj_t self) {
    const displayio_draw_protocol_t *p = displayio_draw_protocol_of(self);
    return KV_OBJ_TO_PTR<vectorio_vector_shape_t>(p->draw_get_protocol_self(self));
}

kv_obj_t get_x(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(shape_of(self)->x);
}
KV_DEFINE_CONST_FUN_OBJ_1(get_x_obj, get_x);
kv_obj_t set_x(kv_obj_t self, kv_obj_t v) {
    vectorio_vector_shape_t *s = shape_of(self);
    // The comparison uses the full integer, before any narrowing: with x at 0, a value of 65536
    // counts as different and then fails the range check instead of passing for 0.
    kv_int_t x = kv_arg_validate_type_int(v, KV_QSTR_x);
    // Setting the present value skips the setter; that value came from a 16-bit field, so it needs
    // no range check.
    if (x != s->x) {
        common_hal_vectorio_vector_shape_set_x(s, vectorio_coordinate(v, KV_QSTR_x));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_x_obj, set_x);

kv_obj_t get_y(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(shape_of(self)->y);
}
KV_DEFINE_CONST_FUN_OBJ_1(get_y_obj, get_y);
kv_obj_t set_y(kv_obj_t self, kv_obj_t v) {
    vectorio_vector_shape_t *s = shape_of(self);
    kv_int_t y = kv_arg_validate_type_int(v, KV_QSTR_y);
    // Same order as for x: type check, comparison at full width, then range check.
    if (y != s->y) {
        common_hal_vectorio_vector_shape_set_y(s, vectorio_coordinate(v, KV_QSTR_y));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_y_obj, set_y);

kv_obj_t get_location(kv_obj_t self) {
    vectorio_vector_shape_t *s = shape_of(self);
    // Each read builds a new tuple, a snapshot that does not follow later moves.
    kv_obj_t xy[2] = {KV_OBJ_NEW_SMALL_INT(s->x), KV_OBJ_NEW_SMALL_INT(s->y)};
    return kv_obj_new_tuple(2, xy);
}
KV_DEFINE_CONST_FUN_OBJ_1(get_location_obj, get_location);
kv_obj_t set_location(kv_obj_t self, kv_obj_t v) {
    vectorio_vector_shape_t *s = shape_of(self);
    // Only a tuple is taken; a list of two integers raises TypeError.
    if (!kv_obj_is_type(v, &kv_type_tuple)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), (qstr)KV_QSTR_location, (qstr)KV_QSTR_tuple);
    }
    size_t n;
    kv_obj_t *items;
    kv_obj_tuple_get(v, &n, &items);
    if (n != 2) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be of length %d"), (qstr)KV_QSTR_location, 2);
    }
    kv_int_t x = kv_arg_validate_type_int(items[0], KV_QSTR_x);
    kv_int_t y = kv_arg_validate_type_int(items[1], KV_QSTR_y);
    // Both are checked before either changes.
    int16_t nx = x != s->x ? vectorio_coordinate(items[0], KV_QSTR_x) : s->x;
    // For (5, 40000) this raises while x still has its old value, so a failed assignment never
    // moves the shape halfway.
    int16_t ny = y != s->y ? vectorio_coordinate(items[1], KV_QSTR_y) : s->y;
    common_hal_vectorio_vector_shape_set_x(s, nx);
    common_hal_vectorio_vector_shape_set_y(s, ny);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_location_obj, set_location);

kv_obj_t get_hidden(kv_obj_t self) {
    return kv_obj_new_bool(shape_of(self)->hidden);
}
KV_DEFINE_CONST_FUN_OBJ_1(get_hidden_obj, get_hidden);
kv_obj_t set_hidden(kv_obj_t self, kv_obj_t v) {
    // Any object is accepted and judged by its Python truth value.
    common_hal_vectorio_vector_shape_set_hidden(shape_of(self), kv_obj_is_true(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_hidden_obj, set_hidden);

kv_obj_t get_pixel_shader(kv_obj_t self) {
    return shape_of(self)->pixel_shader;
}
KV_DEFINE_CONST_FUN_OBJ_1(get_pixel_shader_obj, get_pixel_shader);
kv_obj_t set_pixel_shader(kv_obj_t self, kv_obj_t v) {
    // The check runs while the argument is evaluated, so a rejected shader leaves the old one in
    // place.
    common_hal_vectorio_vector_shape_set_pixel_shader(shape_of(self), vectorio_checked_shader(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(set_pixel_shader_obj, set_pixel_shader);

kv_obj_t contains(kv_obj_t self, kv_obj_t x, kv_obj_t y) {
    // Coordinates outside the 16-bit range raise ValueError; they do not simply answer False.
    return kv_obj_new_bool(common_hal_vectorio_vector_shape_contains(shape_of(self), vectorio_coordinate(x, KV_QSTR_x),
                                                                     vectorio_coordinate(y, KV_QSTR_y)));
}

}  // namespace

// The properties stand outside the unnamed namespace because the shapes' locals tables in other
// files refer to them; the getters and setters they wrap stay private here. The last argument,
// None, leaves the property without a deleter.
KV_DEFINE_CONST_PROPERTY(vectorio_vector_shape_x_obj, KV_ROM_PTR(&get_x_obj), KV_ROM_PTR(&set_x_obj), kv_const_none);
KV_DEFINE_CONST_PROPERTY(vectorio_vector_shape_y_obj, KV_ROM_PTR(&get_y_obj), KV_ROM_PTR(&set_y_obj), kv_const_none);
KV_DEFINE_CONST_PROPERTY(vectorio_vector_shape_location_obj, KV_ROM_PTR(&get_location_obj),
                         KV_ROM_PTR(&set_location_obj), kv_const_none);
KV_DEFINE_CONST_PROPERTY(vectorio_vector_shape_hidden_obj, KV_ROM_PTR(&get_hidden_obj), KV_ROM_PTR(&set_hidden_obj),
                         kv_const_none);
KV_DEFINE_CONST_PROPERTY(vectorio_vector_shape_pixel_shader_obj, KV_ROM_PTR(&get_pixel_shader_obj),
                         KV_ROM_PTR(&set_pixel_shader_obj), kv_const_none);
KV_DEFINE_CONST_FUN_OBJ_3(vectorio_vector_shape_contains_obj, contains);

kv_obj_t vectorio_checked_shader(kv_obj_t shader) {
    // None is neither type, so a shape cannot have its shader cleared through this check.
    if (!kv_obj_is_type(shader, &displayio_palette_type) && !kv_obj_is_type(shader, &displayio_colorconverter_type)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported %q type"), (qstr)KV_QSTR_pixel_shader);
    }
    return shader;
}

int16_t vectorio_coordinate(kv_obj_t v, qstr name) {
    // The type check comes first, so a non-integer gives TypeError and an integer out of range
    // ValueError. After both, the cast cannot lose bits: 40000 raises instead of turning into
    // -25536.
    return static_cast<int16_t>(kv_arg_validate_int_range(kv_arg_validate_type_int(v, name), -32768, 32767, name));
}
