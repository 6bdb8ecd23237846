// fontio.Glyph: a tuple of this type, its items readable by name.
#include "shared-bindings/fontio/Glyph.h"

#include "py/objnamedtuple.h"
#include "py/runtime.h"

namespace {

constexpr size_t GLYPH_FIELDS = 8;
const qstr glyph_fields[GLYPH_FIELDS] = {KV_QSTR_bitmap, KV_QSTR_tile_index, KV_QSTR_width,   KV_QSTR_height,
                                         KV_QSTR_dx,     KV_QSTR_dy,         KV_QSTR_shift_x, KV_QSTR_shift_y};

size_t field_index(qstr name) {
    for (size_t i = 0; i < GLYPH_FIELDS; i++) {
        if (glyph_fields[i] == name) {
            return i;
        }
    }
    return GLYPH_FIELDS;
}

void glyph_print(const kv_print_t *print, kv_obj_t self, kv_print_kind_t) {
    kv_printf(print, "%q", (qstr)KV_QSTR_Glyph);
    kv_obj_attrtuple_print_helper(print, glyph_fields, KV_OBJ_TO_PTR<kv_obj_tuple_t>(self));
}

void glyph_attr(kv_obj_t self, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // read-only: the runtime raises AttributeError
    }
    size_t i = field_index(attr);
    if (i < GLYPH_FIELDS) {
        dest[0] = KV_OBJ_TO_PTR<kv_obj_tuple_t>(self)->items[i];
        return;
    }
    dest[1] = KV_OBJ_SENTINEL;  // the tuple's methods, found through the parent
}

kv_obj_t glyph_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    static const kv_arg_t allowed[GLYPH_FIELDS] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_tile_index, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_height, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_dx, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_dy, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_shift_x, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_shift_y, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t vals[GLYPH_FIELDS];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, GLYPH_FIELDS, allowed, vals);
    kv_obj_t items[GLYPH_FIELDS];
    for (size_t i = 0; i < GLYPH_FIELDS; i++) {
        items[i] = vals[i].u_obj;
    }
    return fontio_glyph_new(items);
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(fontio_glyph_type, KV_QSTR_Glyph, KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new, glyph_make_new,
                         print, glyph_print, unary_op, kv_obj_tuple_unary_op, binary_op, kv_obj_tuple_binary_op, attr,
                         glyph_attr, subscr, kv_obj_tuple_subscr, getiter, kv_obj_tuple_getiter, parent,
                         &kv_type_tuple);

kv_obj_t fontio_glyph_new(const kv_obj_t items[8]) {
    kv_obj_t t = kv_obj_new_tuple(GLYPH_FIELDS, items);
    KV_OBJ_TO_PTR<kv_obj_tuple_t>(t)->base.type = &fontio_glyph_type;
    return t;
}
