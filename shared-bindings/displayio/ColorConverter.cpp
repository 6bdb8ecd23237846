// displayio.ColorConverter and displayio.Colorspace: argument checks and
// Python names.
#include "shared-bindings/displayio/ColorConverter.h"

#include "py/kvprint.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

displayio_colorconverter_t *as_converter(kv_obj_t o) {
    return KV_OBJ_TO_PTR<displayio_colorconverter_t>(kv_obj_cast_to_native_base(o, &displayio_colorconverter_type));
}

kv_obj_t colorconverter_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_dither, ARG_input_colorspace };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dither, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_input_colorspace,
         KV_ARG_OBJ | KV_ARG_KW_ONLY,
         {.u_rom_obj = KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_RGB888])}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    kv_obj_t cs =
        kv_arg_validate_type(vals[ARG_input_colorspace].u_obj, &displayio_colorspace_type, KV_QSTR_input_colorspace);
    auto *self = kv_obj_malloc<displayio_colorconverter_t>(type);
    common_hal_displayio_colorconverter_construct(
        self, vals[ARG_dither].u_bool,
        static_cast<displayio_colorspace_t>(KV_OBJ_TO_PTR<displayio_colorspace_obj_t>(cs)->value));
    return KV_OBJ_FROM_PTR(self);
}

uint32_t color_arg(kv_obj_t color) {
    return static_cast<uint32_t>(kv_arg_validate_type_int(color, KV_QSTR_color));
}

kv_obj_t colorconverter_convert(kv_obj_t self_in, kv_obj_t color) {
    return kv_obj_new_int_from_uint(
        common_hal_displayio_colorconverter_convert(as_converter(self_in), color_arg(color)));
}
KV_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

kv_obj_t colorconverter_make_transparent(kv_obj_t self_in, kv_obj_t color) {
    common_hal_displayio_colorconverter_make_transparent(as_converter(self_in), color_arg(color));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj, colorconverter_make_transparent);

kv_obj_t colorconverter_make_opaque(kv_obj_t self_in, kv_obj_t color) {
    common_hal_displayio_colorconverter_make_opaque(as_converter(self_in), color_arg(color));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

kv_obj_t colorconverter_get_dither(kv_obj_t self_in) {
    return kv_obj_new_bool(common_hal_displayio_colorconverter_get_dither(as_converter(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);
kv_obj_t colorconverter_set_dither(kv_obj_t self_in, kv_obj_t dither) {
    common_hal_displayio_colorconverter_set_dither(as_converter(self_in), kv_obj_is_true(dither));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);
KV_DEFINE_CONST_PROPERTY(colorconverter_dither_obj, KV_ROM_PTR(&colorconverter_get_dither_obj),
                         KV_ROM_PTR(&colorconverter_set_dither_obj), kv_const_none);

const kv_rom_map_elem_t colorconverter_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_convert), KV_ROM_PTR(&colorconverter_convert_obj)},
    {KV_ROM_QSTR(KV_QSTR_make_transparent), KV_ROM_PTR(&colorconverter_make_transparent_obj)},
    {KV_ROM_QSTR(KV_QSTR_make_opaque), KV_ROM_PTR(&colorconverter_make_opaque_obj)},
    {KV_ROM_QSTR(KV_QSTR_dither), KV_ROM_PTR(&colorconverter_dither_obj)},
};
KV_DEFINE_CONST_DICT(colorconverter_locals, colorconverter_locals_table);

void colorspace_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t) {
    auto *self = KV_OBJ_TO_PTR<displayio_colorspace_obj_t>(self_in);
    kv_printf(print, "%q.%q.%q", (qstr)KV_QSTR_displayio, (qstr)KV_QSTR_ColorSpace, (qstr)self->name);
}

// Members in the order of the Python table.
const kv_rom_map_elem_t colorspace_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_RGB888), KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_RGB888])},
    {KV_ROM_QSTR(KV_QSTR_RGB565), KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_RGB565])},
    {KV_ROM_QSTR(KV_QSTR_RGB565_SWAPPED),
     KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_RGB565_SWAPPED])},
    {KV_ROM_QSTR(KV_QSTR_RGB555), KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_RGB555])},
    {KV_ROM_QSTR(KV_QSTR_RGB555_SWAPPED),
     KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_RGB555_SWAPPED])},
    {KV_ROM_QSTR(KV_QSTR_BGR565), KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_BGR565])},
    {KV_ROM_QSTR(KV_QSTR_BGR565_SWAPPED),
     KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_BGR565_SWAPPED])},
    {KV_ROM_QSTR(KV_QSTR_BGR555), KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_BGR555])},
    {KV_ROM_QSTR(KV_QSTR_BGR555_SWAPPED),
     KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_BGR555_SWAPPED])},
    {KV_ROM_QSTR(KV_QSTR_L8), KV_ROM_PTR(&displayio_colorspace_members[DISPLAYIO_COLORSPACE_L8])},
};
KV_DEFINE_CONST_DICT(colorspace_locals, colorspace_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(displayio_colorconverter_type, KV_QSTR_ColorConverter, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, colorconverter_make_new, locals_dict, &colorconverter_locals);

KV_DEFINE_CONST_OBJ_TYPE(displayio_colorspace_type, KV_QSTR_ColorSpace, KV_TYPE_FLAG_NONE, print, colorspace_print,
                         locals_dict, &colorspace_locals);

// Indexed by displayio_colorspace_t.
const displayio_colorspace_obj_t displayio_colorspace_members[DISPLAYIO_COLORSPACE_COUNT] = {
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB888, KV_QSTR_RGB888},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565, KV_QSTR_RGB565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555, KV_QSTR_RGB555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB565_SWAPPED, KV_QSTR_RGB565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_RGB555_SWAPPED, KV_QSTR_RGB555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565, KV_QSTR_BGR565},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555, KV_QSTR_BGR555},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR565_SWAPPED, KV_QSTR_BGR565_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_BGR555_SWAPPED, KV_QSTR_BGR555_SWAPPED},
    {{&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_L8, KV_QSTR_L8},
};
