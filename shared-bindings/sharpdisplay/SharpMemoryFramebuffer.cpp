// sharpdisplay.SharpMemoryFramebuffer: argument checks and Python names. The
// object lives in the display-bus slot.
#include "shared-bindings/sharpdisplay/SharpMemoryFramebuffer.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/displayio/__init__.h"

namespace {

sharpdisplay_framebuffer_obj_t *as_sharp(kv_obj_t o) {
    return KV_OBJ_TO_PTR<sharpdisplay_framebuffer_obj_t>(o);
}

kv_obj_t sharp_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_spi_bus, ARG_chip_select, ARG_width, ARG_height, ARG_baudrate, ARG_jdi_display };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_spi_bus, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_chip_select, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_height, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_baudrate, KV_ARG_INT, {.u_int = 2000000}},
        {KV_QSTR_jdi_display, KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[6];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    kv_obj_t spi = kv_arg_validate_type(vals[ARG_spi_bus].u_obj, &busio_spi_type, KV_QSTR_spi_bus);
    const mcu_pin_obj_t *cs = validate_obj_is_free_pin(vals[ARG_chip_select].u_obj, KV_QSTR_chip_select);
    // Line addresses are one byte: at most 255 rows.
    kv_int_t width = kv_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, KV_QSTR_width);
    kv_int_t height = kv_arg_validate_int_range(vals[ARG_height].u_int, 1, 255, KV_QSTR_height);
    kv_int_t baudrate = kv_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, KV_QSTR_baudrate);
    sharpdisplay_framebuffer_obj_t *self = &allocate_display_bus_or_raise()->sharp_memory_framebuffer;
    common_hal_sharpdisplay_framebuffer_construct(self, KV_OBJ_TO_PTR<busio_spi_obj_t>(spi), cs, uint32_t(baudrate),
                                                  uint16_t(width), uint16_t(height), vals[ARG_jdi_display].u_bool);
    // Typed last: a construction that raised leaves the slot free.
    self->base.type = &sharpdisplay_framebuffer_type;
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t sharp_deinit(kv_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(as_sharp(self));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(sharp_deinit_obj, sharp_deinit);

int sharp_get_buffer(kv_obj_t self_in, kv_buffer_info_t *bufinfo, kv_uint_t flags) {
    sharpdisplay_framebuffer_obj_t *self = as_sharp(self_in);
    // Read only; a deinitialised frame buffer has no memory.
    if ((flags & KV_BUFFER_WRITE) != 0 || self->base.type != &sharpdisplay_framebuffer_type) {
        return 1;
    }
    common_hal_sharpdisplay_framebuffer_get_bufinfo(self, bufinfo);
    return 0;
}

const kv_rom_map_elem_t sharp_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&sharp_deinit_obj)},
};
KV_DEFINE_CONST_DICT(sharp_locals, sharp_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(sharpdisplay_framebuffer_type, KV_QSTR_SharpMemoryFramebuffer, KV_TYPE_FLAG_NONE, make_new,
                         sharp_make_new, buffer, sharp_get_buffer, protocol, &sharpdisplay_framebuffer_proto,
                         locals_dict, &sharp_locals);
