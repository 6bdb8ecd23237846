// busdisplay.BusDisplay: argument checks and Python names. The object lives
// in the display slot.
#include "shared-bindings/busdisplay/BusDisplay.h"

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-module/displayio/__init__.h"

namespace {

busdisplay_busdisplay_obj_t *as_display(kv_obj_t o) {
    return KV_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(o);
}

uint16_t command_or_none(kv_obj_t o, qstr name) {
    return uint16_t(kv_arg_validate_int_range(kv_obj_get_int(o), 0, 256, name));
}

kv_obj_t busdisplay_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum {
        ARG_display_bus,
        ARG_init_sequence,
        ARG_width,
        ARG_height,
        ARG_colstart,
        ARG_rowstart,
        ARG_rotation,
        ARG_color_depth,
        ARG_grayscale,
        ARG_pixels_in_byte_share_row,
        ARG_bytes_per_cell,
        ARG_reverse_pixels_in_byte,
        ARG_reverse_bytes_in_word,
        ARG_set_column_command,
        ARG_set_row_command,
        ARG_write_ram_command,
        ARG_backlight_pin,
        ARG_brightness_command,
        ARG_brightness,
        ARG_single_byte_bounds,
        ARG_data_as_commands,
        ARG_auto_refresh,
        ARG_native_frames_per_second,
        ARG_backlight_on_high,
        ARG_SH1107_addressing,
        ARG_backlight_pwm_frequency,
        ARG_count
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_display_bus, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_init_sequence, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_height, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_colstart, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_rowstart, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_rotation, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_color_depth, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 16}},
        {KV_QSTR_grayscale, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_pixels_in_byte_share_row, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
        {KV_QSTR_bytes_per_cell, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 1}},
        {KV_QSTR_reverse_pixels_in_byte, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_reverse_bytes_in_word, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
        {KV_QSTR_set_column_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0x2A}},
        {KV_QSTR_set_row_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0x2B}},
        {KV_QSTR_write_ram_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0x2C}},
        {KV_QSTR_backlight_pin, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_brightness_command, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_SMALL_INT(256)}},
        {KV_QSTR_brightness, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_SMALL_INT(1)}},
        {KV_QSTR_single_byte_bounds, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_data_as_commands, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_auto_refresh, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
        {KV_QSTR_native_frames_per_second, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 60}},
        {KV_QSTR_backlight_on_high, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
        {KV_QSTR_SH1107_addressing, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_backlight_pwm_frequency, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 50000}},
    };
    static_assert(sizeof(allowed) / sizeof(allowed[0]) == ARG_count);
    kv_arg_val_t vals[ARG_count];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, ARG_count, allowed, vals);

    busdisplay_construct_args_t a;
    a.bus = vals[ARG_display_bus].u_obj;
    kv_buffer_info_t seq;
    kv_get_buffer_raise(vals[ARG_init_sequence].u_obj, &seq, KV_BUFFER_READ);
    if (!displayio_sequence_is_whole(static_cast<const uint8_t *>(seq.buf), uint32_t(seq.len), false)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q ends inside a command"), KV_QSTR_init_sequence);
    }
    a.init_sequence = static_cast<const uint8_t *>(seq.buf);
    a.init_sequence_len = uint32_t(seq.len);
    a.width = uint16_t(kv_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, KV_QSTR_width));
    a.height = uint16_t(kv_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, KV_QSTR_height));
    a.colstart = int16_t(kv_arg_validate_int_range(vals[ARG_colstart].u_int, -32768, 32767, KV_QSTR_colstart));
    a.rowstart = int16_t(kv_arg_validate_int_range(vals[ARG_rowstart].u_int, -32768, 32767, KV_QSTR_rowstart));
    kv_int_t rotation = vals[ARG_rotation].u_int;
    if (rotation % 90 != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    rotation %= 360;
    a.rotation = uint16_t(rotation < 0 ? rotation + 360 : rotation);
    kv_int_t depth = vals[ARG_color_depth].u_int;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), KV_QSTR_color_depth);
    }
    a.color_depth = uint16_t(depth);
    a.grayscale = vals[ARG_grayscale].u_bool;
    a.pixels_in_byte_share_row = vals[ARG_pixels_in_byte_share_row].u_bool;
    a.bytes_per_cell =
        uint8_t(kv_arg_validate_int_range(vals[ARG_bytes_per_cell].u_int, 1, 255, KV_QSTR_bytes_per_cell));
    a.reverse_pixels_in_byte = vals[ARG_reverse_pixels_in_byte].u_bool;
    a.reverse_bytes_in_word = vals[ARG_reverse_bytes_in_word].u_bool;
    a.set_column_command =
        uint8_t(kv_arg_validate_int_range(vals[ARG_set_column_command].u_int, 0, 255, KV_QSTR_set_column_command));
    a.set_row_command =
        uint8_t(kv_arg_validate_int_range(vals[ARG_set_row_command].u_int, 0, 255, KV_QSTR_set_row_command));
    a.write_ram_command =
        uint8_t(kv_arg_validate_int_range(vals[ARG_write_ram_command].u_int, 0, 255, KV_QSTR_write_ram_command));
    a.backlight_pin = validate_obj_is_free_pin_or_none(vals[ARG_backlight_pin].u_obj, KV_QSTR_backlight_pin);
    a.brightness_command = command_or_none(vals[ARG_brightness_command].u_obj, KV_QSTR_brightness_command);
    a.brightness = kv_obj_get_float(vals[ARG_brightness].u_obj);
    if (!(a.brightness >= 0 && a.brightness <= 1)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d-%d"), KV_QSTR_brightness, 0, 1);
    }
    a.single_byte_bounds = vals[ARG_single_byte_bounds].u_bool;
    a.data_as_commands = vals[ARG_data_as_commands].u_bool;
    a.auto_refresh = vals[ARG_auto_refresh].u_bool;
    a.native_frames_per_second = uint16_t(
        kv_arg_validate_int_range(vals[ARG_native_frames_per_second].u_int, 1, 1000, KV_QSTR_native_frames_per_second));
    a.backlight_on_high = vals[ARG_backlight_on_high].u_bool;
    a.SH1107_addressing = vals[ARG_SH1107_addressing].u_bool;
    if (a.SH1107_addressing && a.color_depth != 1) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q requires %q 1"), KV_QSTR_SH1107_addressing, KV_QSTR_color_depth);
    }
    if (!kv_obj_is_type(a.bus, &fourwire_fourwire_type) && !kv_obj_is_type(a.bus, &i2cdisplaybus_i2cdisplaybus_type)) {
        kv_raise_ValueError(KV_ERROR_TEXT("Unsupported display bus type"));
    }

    busdisplay_busdisplay_obj_t *self = &allocate_display_or_raise()->display;
    common_hal_busdisplay_busdisplay_construct(self, &a);
    self->base.type = &busdisplay_busdisplay_type;
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t busdisplay_refresh(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_target_frames_per_second, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_minimum_frames_per_second, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 2, allowed, vals);
    uint32_t target = BUSDISPLAY_NO_FRAME_LIMIT;
    if (vals[ARG_target_frames_per_second].u_obj != kv_const_none) {
        kv_int_t fps = kv_arg_validate_int_range(kv_obj_get_int(vals[ARG_target_frames_per_second].u_obj), 1, 1000,
                                                 KV_QSTR_target_frames_per_second);
        target = uint32_t(1000 / fps);
    }
    uint32_t maximum = BUSDISPLAY_NO_FRAME_LIMIT;
    kv_int_t minimum = vals[ARG_minimum_frames_per_second].u_int;
    if (minimum > 0) {
        maximum = uint32_t(1000 / (minimum > 1000 ? 1000 : minimum));
    }
    return kv_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(as_display(pos[0]), target, maximum));
}
KV_DEFINE_CONST_FUN_OBJ_KW(busdisplay_refresh_obj, 1, busdisplay_refresh);

kv_obj_t busdisplay_fill_row(kv_obj_t self_in, kv_obj_t y_obj, kv_obj_t buffer_obj) {
    busdisplay_busdisplay_obj_t *self = as_display(self_in);
    kv_int_t y = kv_obj_get_int(y_obj);
    kv_buffer_info_t buf;
    kv_get_buffer_raise(buffer_obj, &buf, KV_BUFFER_WRITE);
    if (self->core.colorspace.depth != 16) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    uint16_t width = self->core.width;
    size_t needed = size_t((width / 2) + (width & 1)) * 4;
    if (buf.len < needed) {
        kv_raise_ValueError(KV_ERROR_TEXT("Buffer is too small"));
    }
    if (y < 0 || y >= self->core.height) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), KV_QSTR_y);
    }
    size_t mask_words = width / 32 + 1;
    uint32_t *mask = static_cast<uint32_t *>(m_malloc_without_collect(mask_words * sizeof(uint32_t)));
    common_hal_busdisplay_busdisplay_fill_row(self, uint16_t(y), static_cast<uint32_t *>(buf.buf), mask, mask_words);
    m_free(mask);
    return buffer_obj;
}
KV_DEFINE_CONST_FUN_OBJ_3(busdisplay_fill_row_obj, busdisplay_fill_row);

kv_obj_t busdisplay_get_auto_refresh(kv_obj_t self) {
    return kv_obj_new_bool(common_hal_busdisplay_busdisplay_get_auto_refresh(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_auto_refresh_obj, busdisplay_get_auto_refresh);
kv_obj_t busdisplay_set_auto_refresh(kv_obj_t self, kv_obj_t v) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(as_display(self), kv_obj_is_true(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_auto_refresh_obj, busdisplay_set_auto_refresh);
KV_DEFINE_CONST_PROPERTY(busdisplay_auto_refresh_obj, KV_ROM_PTR(&busdisplay_get_auto_refresh_obj),
                         KV_ROM_PTR(&busdisplay_set_auto_refresh_obj), kv_const_none);

kv_obj_t busdisplay_get_brightness(kv_obj_t self) {
    kv_float_t b = common_hal_busdisplay_busdisplay_get_brightness(as_display(self));
    if (b < 0) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Brightness not adjustable"));
    }
    return kv_obj_new_float(b);
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_brightness_obj, busdisplay_get_brightness);
kv_obj_t busdisplay_set_brightness(kv_obj_t self, kv_obj_t v) {
    kv_float_t b = kv_obj_get_float(v);
    if (!(b >= 0 && b <= 1)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d-%d"), KV_QSTR_brightness, 0, 1);
    }
    if (!common_hal_busdisplay_busdisplay_set_brightness(as_display(self), b)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Brightness not adjustable"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_brightness_obj, busdisplay_set_brightness);
KV_DEFINE_CONST_PROPERTY(busdisplay_brightness_obj, KV_ROM_PTR(&busdisplay_get_brightness_obj),
                         KV_ROM_PTR(&busdisplay_set_brightness_obj), kv_const_none);

kv_obj_t busdisplay_get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_width(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_width_obj, busdisplay_get_width);
KV_DEFINE_CONST_PROPERTY(busdisplay_width_obj, KV_ROM_PTR(&busdisplay_get_width_obj), kv_const_none, kv_const_none);

kv_obj_t busdisplay_get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_height(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_height_obj, busdisplay_get_height);
KV_DEFINE_CONST_PROPERTY(busdisplay_height_obj, KV_ROM_PTR(&busdisplay_get_height_obj), kv_const_none, kv_const_none);

kv_obj_t busdisplay_get_rotation(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_busdisplay_busdisplay_get_rotation(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_rotation_obj, busdisplay_get_rotation);
kv_obj_t busdisplay_set_rotation(kv_obj_t self, kv_obj_t v) {
    kv_int_t rotation = kv_obj_get_int(v);
    if (rotation % 90 != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    common_hal_busdisplay_busdisplay_set_rotation(as_display(self), int(rotation % 360));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_rotation_obj, busdisplay_set_rotation);
KV_DEFINE_CONST_PROPERTY(busdisplay_rotation_obj, KV_ROM_PTR(&busdisplay_get_rotation_obj),
                         KV_ROM_PTR(&busdisplay_set_rotation_obj), kv_const_none);

kv_obj_t busdisplay_get_bus(kv_obj_t self) {
    return common_hal_busdisplay_busdisplay_get_bus(as_display(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_bus_obj, busdisplay_get_bus);
KV_DEFINE_CONST_PROPERTY(busdisplay_bus_obj, KV_ROM_PTR(&busdisplay_get_bus_obj), kv_const_none, kv_const_none);

kv_obj_t busdisplay_get_root_group(kv_obj_t self) {
    return common_hal_busdisplay_busdisplay_get_root_group(as_display(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_root_group_obj, busdisplay_get_root_group);
kv_obj_t busdisplay_set_root_group(kv_obj_t self, kv_obj_t v) {
    displayio_group_t *group = nullptr;
    if (v != kv_const_none) {
        kv_obj_t native = kv_obj_cast_to_native_base(v, &displayio_group_type);
        if (native == KV_OBJ_NULL) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q or %q"), KV_QSTR_root_group, KV_QSTR_Group,
                                    KV_QSTR_None);
        }
        group = KV_OBJ_TO_PTR<displayio_group_t>(native);
    }
    if (!common_hal_busdisplay_busdisplay_set_root_group(as_display(self), group)) {
        kv_raise_ValueError(KV_ERROR_TEXT("Group already used"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_root_group_obj, busdisplay_set_root_group);
KV_DEFINE_CONST_PROPERTY(busdisplay_root_group_obj, KV_ROM_PTR(&busdisplay_get_root_group_obj),
                         KV_ROM_PTR(&busdisplay_set_root_group_obj), kv_const_none);

const kv_rom_map_elem_t busdisplay_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_refresh), KV_ROM_PTR(&busdisplay_refresh_obj)},
    {KV_ROM_QSTR(KV_QSTR_fill_row), KV_ROM_PTR(&busdisplay_fill_row_obj)},
    {KV_ROM_QSTR(KV_QSTR_auto_refresh), KV_ROM_PTR(&busdisplay_auto_refresh_obj)},
    {KV_ROM_QSTR(KV_QSTR_brightness), KV_ROM_PTR(&busdisplay_brightness_obj)},
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&busdisplay_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&busdisplay_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_rotation), KV_ROM_PTR(&busdisplay_rotation_obj)},
    {KV_ROM_QSTR(KV_QSTR_bus), KV_ROM_PTR(&busdisplay_bus_obj)},
    {KV_ROM_QSTR(KV_QSTR_root_group), KV_ROM_PTR(&busdisplay_root_group_obj)},
};
KV_DEFINE_CONST_DICT(busdisplay_locals, busdisplay_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, KV_QSTR_BusDisplay, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         busdisplay_make_new, locals_dict, &busdisplay_locals);
