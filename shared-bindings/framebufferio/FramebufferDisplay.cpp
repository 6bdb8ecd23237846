// framebufferio.FramebufferDisplay: argument checks and Python names. The
// object lives in the display slot.
#include "shared-bindings/framebufferio/FramebufferDisplay.h"

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-module/displayio/__init__.h"

namespace {

// Exposes a display that draws from a frame buffer to Python: the wrappers unpack and check
// arguments, turn bad values and failed calls into Python exceptions, and leave the work to the
// common_hal functions. Construction runs in a fixed order: arguments are checked, a display slot
// is taken, the record is built, and its type is written at the end. Later calls cast the object
// straight to that record, so methods and properties share its state. The function and property
// objects are gathered in one locals table, which the type definition at the end points to.
framebufferio_framebufferdisplay_obj_t *as_display(kv_obj_t o) {
    return KV_OBJ_TO_PTR<framebufferio_framebufferdisplay_obj_t>(o);
}

// The new object is not allocated on the heap: it is the framebuffer_display member of a display
// slot, and the pointer handed back to Python points into that slot. With no slot to be had,
// allocate_display_or_raise raises.
kv_obj_t fbdisplay_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_framebuffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_rotation, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_auto_refresh, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    kv_int_t rotation = vals[ARG_rotation].u_int;
    // The remainder takes the sign of the dividend, so negative multiples pass as well: -90 % 90
    // is 0, while 45 and -45 both raise.
    if (rotation % 90 != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    kv_obj_t framebuffer = vals[ARG_framebuffer].u_obj;
    // Checked before the slot is taken: a refused frame buffer leaves it free.
    kv_proto_get_or_throw(KV_QSTR_protocol_framebuffer, framebuffer);
    framebufferio_framebufferdisplay_obj_t *self = &allocate_display_or_raise()->framebuffer_display;
    // Folds the angle to 0, 90, 180 or 270 before the cast to uint16_t, which would wrap a
    // negative value. 450 becomes 90; -90 is still -90 after the remainder and becomes 270 once
    // 360 is added.
    rotation %= 360;
    if (rotation < 0) {
        rotation += 360;
    }
    common_hal_framebufferio_framebufferdisplay_construct(self, framebuffer, uint16_t(rotation),
                                                          vals[ARG_auto_refresh].u_bool);
    // Typed last: a construction that raised leaves the slot free.
    self->base.type = &framebufferio_framebufferdisplay_type;
    return KV_OBJ_FROM_PTR(self);
}

// Turns two rates in frames per second into periods in milliseconds, which is what the common_hal
// refresh expects, and returns its bool to Python. pos[0] is the display itself, so parsing starts
// one argument later.
kv_obj_t fbdisplay_refresh(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_target_frames_per_second, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_minimum_frames_per_second, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 2, allowed, vals);
    uint32_t target = FRAMEBUFFERIO_NO_FRAME_LIMIT;
    // None leaves the target without a limit. Otherwise the range 1 to 1000 rules out a division
    // by zero and keeps the period at 1 ms or more; the division rounds down, so 60 frames per
    // second gives 16 ms.
    if (vals[ARG_target_frames_per_second].u_obj != kv_const_none) {
        kv_int_t fps = kv_arg_validate_int_range(kv_obj_get_int(vals[ARG_target_frames_per_second].u_obj), 1, 1000,
                                                 KV_QSTR_target_frames_per_second);
        target = uint32_t(1000 / fps);
    }
    uint32_t maximum = FRAMEBUFFERIO_NO_FRAME_LIMIT;
    kv_int_t minimum = vals[ARG_minimum_frames_per_second].u_int;
    // Zero and negative values mean no minimum rate. Larger ones are capped at 1000 instead of
    // being refused as the target is, so that the period cannot drop to 0: 3 gives 333 ms and 2000
    // gives 1 ms.
    if (minimum > 0) {
        maximum = uint32_t(1000 / (minimum > 1000 ? 1000 : minimum));
    }
    return kv_obj_new_bool(common_hal_framebufferio_framebufferdisplay_refresh(as_display(pos[0]), target, maximum));
}
KV_DEFINE_CONST_FUN_OBJ_KW(fbdisplay_refresh_obj, 1, fbdisplay_refresh);

// Renders one row into the caller's own buffer and returns that same object. The checks on buffer,
// colour depth, size and row all come before the mask is allocated, so none of their errors can
// leave it behind.
kv_obj_t fbdisplay_fill_row(kv_obj_t self_in, kv_obj_t y_obj, kv_obj_t buffer_obj) {
    framebufferio_framebufferdisplay_obj_t *self = as_display(self_in);
    kv_int_t y = kv_obj_get_int(y_obj);
    kv_buffer_info_t buf;
    kv_get_buffer_raise(buffer_obj, &buf, KV_BUFFER_WRITE);
    // Being writable is not enough: another object that offers a writable buffer passes the call
    // above and is still refused here.
    if (!kv_obj_is_type(buffer_obj, &kv_type_bytearray)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be a %q"), KV_QSTR_buffer, KV_QSTR_bytearray);
    }
    if (self->core.colorspace.depth != 16) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    uint16_t width = self->core.width;
    // Two 16 bit pixels share a 32 bit word and an odd last pixel takes a whole word, because the
    // row is filled as uint32_t. Width 5 needs (2 + 1) * 4 = 12 bytes although its pixels fill
    // only 10.
    size_t needed = size_t((width / 2) + (width & 1)) * 4;
    if (buf.len < needed) {
        kv_raise_ValueError(KV_ERROR_TEXT("Buffer is too small"));
    }
    if (y < 0 || y >= self->core.height) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), KV_QSTR_y);
    }
    // One word for each full 32 pixels plus one for the rest: width 33 gives 2 words and width 320
    // gives 11.
    size_t mask_words = width / 32 + 1;
    uint32_t *mask = static_cast<uint32_t *>(m_malloc_without_collect(mask_words * sizeof(uint32_t)));
    common_hal_framebufferio_framebufferdisplay_fill_row(self, uint16_t(y), static_cast<uint32_t *>(buf.buf), mask,
                                                         mask_words);
    // The mask serves this single call, so it is given back at once instead of waiting for the
    // garbage collector.
    m_free(mask);
    return buffer_obj;
}
KV_DEFINE_CONST_FUN_OBJ_3(fbdisplay_fill_row_obj, fbdisplay_fill_row);

// Accepts any number of arguments and raises AttributeError whatever they are, so a call to show
// fails as if the display had no such method.
kv_obj_t fbdisplay_show(size_t, const kv_obj_t *) {
    kv_raise_type(&kv_type_AttributeError);
}
KV_DEFINE_CONST_FUN_OBJ_VAR(fbdisplay_show_obj, 0, fbdisplay_show);

kv_obj_t fbdisplay_get_auto_refresh(kv_obj_t self) {
    return kv_obj_new_bool(common_hal_framebufferio_framebufferdisplay_get_auto_refresh(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_auto_refresh_obj, fbdisplay_get_auto_refresh);
kv_obj_t fbdisplay_set_auto_refresh(kv_obj_t self, kv_obj_t v) {
    // Any Python object is accepted and judged by its truth value, so 0 or None switches the
    // refresh off.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(as_display(self), kv_obj_is_true(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_auto_refresh_obj, fbdisplay_set_auto_refresh);
// The three slots are getter, setter and deleter; None in the last one means that the attribute
// cannot be deleted.
KV_DEFINE_CONST_PROPERTY(fbdisplay_auto_refresh_obj, KV_ROM_PTR(&fbdisplay_get_auto_refresh_obj),
                         KV_ROM_PTR(&fbdisplay_set_auto_refresh_obj), kv_const_none);

kv_obj_t fbdisplay_get_brightness(kv_obj_t self) {
    kv_float_t b = common_hal_framebufferio_framebufferdisplay_get_brightness(as_display(self));
    // A negative result is the marker for an unknown brightness, so it becomes an exception and
    // does not reach Python as a number.
    if (b < 0) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Brightness not adjustable"));
    }
    return kv_obj_new_float(b);
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_brightness_obj, fbdisplay_get_brightness);
kv_obj_t fbdisplay_set_brightness(kv_obj_t self, kv_obj_t v) {
    kv_float_t b = kv_obj_get_float(v);
    // The range test is negated so that NaN, which fails both comparisons, is refused too. The
    // ends 0.0 and 1.0 are allowed.
    if (!(b >= 0.0f && b <= 1.0f)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be %d-%d"), KV_QSTR_brightness, 0, 1);
    }
    if (!common_hal_framebufferio_framebufferdisplay_set_brightness(as_display(self), b)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Brightness not adjustable"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_brightness_obj, fbdisplay_set_brightness);
KV_DEFINE_CONST_PROPERTY(fbdisplay_brightness_obj, KV_ROM_PTR(&fbdisplay_get_brightness_obj),
                         KV_ROM_PTR(&fbdisplay_set_brightness_obj), kv_const_none);

kv_obj_t fbdisplay_get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_framebufferio_framebufferdisplay_get_width(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_width_obj, fbdisplay_get_width);
// None in the setter slot makes the property read-only; height and framebuffer are declared the
// same way.
KV_DEFINE_CONST_PROPERTY(fbdisplay_width_obj, KV_ROM_PTR(&fbdisplay_get_width_obj), kv_const_none, kv_const_none);

kv_obj_t fbdisplay_get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_framebufferio_framebufferdisplay_get_height(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_height_obj, fbdisplay_get_height);
KV_DEFINE_CONST_PROPERTY(fbdisplay_height_obj, KV_ROM_PTR(&fbdisplay_get_height_obj), kv_const_none, kv_const_none);

kv_obj_t fbdisplay_get_rotation(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_framebufferio_framebufferdisplay_get_rotation(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_rotation_obj, fbdisplay_get_rotation);
kv_obj_t fbdisplay_set_rotation(kv_obj_t self, kv_obj_t v) {
    kv_int_t rotation = kv_obj_get_int(v);
    if (rotation % 90 != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // The remainder brings the angle into -270 to 270, so the cast to int loses nothing. Unlike in
    // the constructor the sign is kept: -450 is passed on as -90, and 720 as 0.
    common_hal_framebufferio_framebufferdisplay_set_rotation(as_display(self), int(rotation % 360));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_rotation_obj, fbdisplay_set_rotation);
KV_DEFINE_CONST_PROPERTY(fbdisplay_rotation_obj, KV_ROM_PTR(&fbdisplay_get_rotation_obj),
                         KV_ROM_PTR(&fbdisplay_set_rotation_obj), kv_const_none);

kv_obj_t fbdisplay_get_framebuffer(kv_obj_t self) {
    return common_hal_framebufferio_framebufferdisplay_get_framebuffer(as_display(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_framebuffer_obj, fbdisplay_get_framebuffer);
KV_DEFINE_CONST_PROPERTY(fbdisplay_framebuffer_obj, KV_ROM_PTR(&fbdisplay_get_framebuffer_obj), kv_const_none,
                         kv_const_none);

kv_obj_t fbdisplay_get_root_group(kv_obj_t self) {
    return common_hal_framebufferio_framebufferdisplay_get_root_group(as_display(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(fbdisplay_get_root_group_obj, fbdisplay_get_root_group);
kv_obj_t fbdisplay_set_root_group(kv_obj_t self, kv_obj_t v) {
    displayio_group_t *group = nullptr;
    if (v != kv_const_none) {
        // The cast reaches the native Group inside an instance of a Python subclass, so such
        // subclasses are accepted. A null result means the object is no Group at all. None skips
        // this step and is passed on as a null group.
        kv_obj_t native = kv_obj_cast_to_native_base(v, &displayio_group_type);
        if (native == KV_OBJ_NULL) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q or %q"), KV_QSTR_root_group, KV_QSTR_Group,
                                    KV_QSTR_None);
        }
        group = KV_OBJ_TO_PTR<displayio_group_t>(native);
    }
    if (!common_hal_framebufferio_framebufferdisplay_set_root_group(as_display(self), group)) {
        kv_raise_ValueError(KV_ERROR_TEXT("Group already used"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(fbdisplay_set_root_group_obj, fbdisplay_set_root_group);
KV_DEFINE_CONST_PROPERTY(fbdisplay_root_group_obj, KV_ROM_PTR(&fbdisplay_get_root_group_obj),
                         KV_ROM_PTR(&fbdisplay_set_root_group_obj), kv_const_none);

const kv_rom_map_elem_t fbdisplay_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_refresh), KV_ROM_PTR(&fbdisplay_refresh_obj)},
    {KV_ROM_QSTR(KV_QSTR_fill_row), KV_ROM_PTR(&fbdisplay_fill_row_obj)},
    {KV_ROM_QSTR(KV_QSTR_show), KV_ROM_PTR(&fbdisplay_show_obj)},
    {KV_ROM_QSTR(KV_QSTR_auto_refresh), KV_ROM_PTR(&fbdisplay_auto_refresh_obj)},
    {KV_ROM_QSTR(KV_QSTR_brightness), KV_ROM_PTR(&fbdisplay_brightness_obj)},
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&fbdisplay_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&fbdisplay_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_rotation), KV_ROM_PTR(&fbdisplay_rotation_obj)},
    {KV_ROM_QSTR(KV_QSTR_framebuffer), KV_ROM_PTR(&fbdisplay_framebuffer_obj)},
    {KV_ROM_QSTR(KV_QSTR_root_group), KV_ROM_PTR(&fbdisplay_root_group_obj)},
};
KV_DEFINE_CONST_DICT(fbdisplay_locals, fbdisplay_locals_table);

}  // namespace

// The flag marks a type whose locals table holds properties and not just methods, so it has to
// stay as long as entries such as width or root_group are in the table.
KV_DEFINE_CONST_OBJ_TYPE(framebufferio_framebufferdisplay_type, KV_QSTR_FramebufferDisplay,
                         KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, fbdisplay_make_new, locals_dict,
                         &fbdisplay_locals);
