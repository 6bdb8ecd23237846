// sdcardio.SDCard's Python face: a block device of 512-byte blocks.
#include "shared-bindings/sdcardio/SDCard.h"

#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"

namespace {

constexpr size_t BLOCK = 512;

sdcardio_sdcard_obj_t *checked(kv_obj_t self_in) {
    sdcardio_sdcard_obj_t *self = KV_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in);
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

void check_result(int r) {
    if (r < 0) {
        kv_raise_OSError(-r);
    }
}

// The buffer's whole blocks; anything but a multiple of 512 bytes is an
// error.
size_t block_count(const kv_buffer_info_t &info) {
    if (info.len % BLOCK != 0) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("Buffer length must be a multiple of %d, not %d"),
                          int(BLOCK), int(info.len));
    }
    return info.len / BLOCK;
}

kv_obj_t sdcard_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_spi, ARG_cs, ARG_baudrate };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_spi, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_cs, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_baudrate, KV_ARG_INT, {.u_int = 8000000}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    if (!kv_obj_is_type(vals[ARG_spi].u_obj, &busio_spi_type)) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be of type %q"), KV_QSTR_spi, KV_QSTR_SPI);
    }
    const mcu_pin_obj_t *cs = validate_obj_is_free_pin(vals[ARG_cs].u_obj, KV_QSTR_cs);
    if (vals[ARG_baudrate].u_int <= 0) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q must be positive"), KV_QSTR_baudrate);
    }
    sdcardio_sdcard_obj_t *self =
        static_cast<sdcardio_sdcard_obj_t *>(m_malloc_with_finaliser(sizeof(sdcardio_sdcard_obj_t)));
    self->base.type = type;
    self->bus = nullptr;
    common_hal_sdcardio_sdcard_construct(self, KV_OBJ_TO_PTR<busio_spi_obj_t>(vals[ARG_spi].u_obj), cs,
                                         uint32_t(vals[ARG_baudrate].u_int));
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t sdcard_count(kv_obj_t self_in) {
    return kv_obj_new_int_from_uint(common_hal_sdcardio_sdcard_get_blockcount(checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(sdcard_count_obj, sdcard_count);

kv_obj_t sdcard_deinit(kv_obj_t self_in) {
    common_hal_sdcardio_sdcard_deinit(KV_OBJ_TO_PTR<sdcardio_sdcard_obj_t>(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(sdcard_deinit_obj, sdcard_deinit);

kv_obj_t sdcard_readblocks(kv_obj_t self_in, kv_obj_t start_block, kv_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked(self_in);
    uint32_t start = uint32_t(kv_obj_get_int(start_block));
    kv_buffer_info_t info;
    kv_get_buffer_raise(buf, &info, KV_BUFFER_WRITE);
    size_t n = block_count(info);
    if (n > 0) {
        check_result(common_hal_sdcardio_sdcard_readblocks(self, start, static_cast<uint8_t *>(info.buf), n));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(sdcard_readblocks_obj, sdcard_readblocks);

kv_obj_t sdcard_writeblocks(kv_obj_t self_in, kv_obj_t start_block, kv_obj_t buf) {
    sdcardio_sdcard_obj_t *self = checked(self_in);
    uint32_t start = uint32_t(kv_obj_get_int(start_block));
    kv_buffer_info_t info;
    kv_get_buffer_raise(buf, &info, KV_BUFFER_READ);
    size_t n = block_count(info);
    if (n > 0) {
        check_result(common_hal_sdcardio_sdcard_writeblocks(self, start, static_cast<const uint8_t *>(info.buf), n));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(sdcard_writeblocks_obj, sdcard_writeblocks);

kv_obj_t sdcard_sync(kv_obj_t self_in) {
    check_result(common_hal_sdcardio_sdcard_sync(checked(self_in)));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(sdcard_sync_obj, sdcard_sync);

const kv_rom_map_elem_t sdcard_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_count), KV_ROM_PTR(&sdcard_count_obj)},
    {KV_ROM_QSTR(KV_QSTR_readblocks), KV_ROM_PTR(&sdcard_readblocks_obj)},
    {KV_ROM_QSTR(KV_QSTR_writeblocks), KV_ROM_PTR(&sdcard_writeblocks_obj)},
    {KV_ROM_QSTR(KV_QSTR_sync), KV_ROM_PTR(&sdcard_sync_obj)},
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&sdcard_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&sdcard_deinit_obj)},
};
KV_DEFINE_CONST_DICT(sdcard_locals, sdcard_locals_table);

const kv_rom_map_elem_t sdcardio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_sdcardio)},
    {KV_ROM_QSTR(KV_QSTR_SDCard), KV_ROM_PTR(&sdcardio_sdcard_type)},
};
KV_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(sdcardio_sdcard_type, KV_QSTR_SDCard, KV_TYPE_FLAG_NONE, make_new, sdcard_make_new,
                         locals_dict, &sdcard_locals);

const kv_obj_module_t kv_module_sdcardio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&sdcardio_module_globals)};
