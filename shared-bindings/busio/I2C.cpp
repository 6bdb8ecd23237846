// busio.I2C's Python face. Buses come from the board; constructing one from
// pins is not supported on this port.
#include "shared-bindings/busio/I2C.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/buffer.h"

namespace {

busio_i2c_obj_t *as_i2c(kv_obj_t o) {
    return KV_OBJ_TO_PTR<busio_i2c_obj_t>(o);
}

busio_i2c_obj_t *locked(kv_obj_t o) {
    busio_i2c_obj_t *self = as_i2c(o);
    if (!common_hal_busio_i2c_has_lock(self)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

void check(uint8_t err) {
    if (err != 0) {
        kv_raise_OSError(err);
    }
}

uint16_t checked_address(kv_int_t a) {
    return uint16_t(kv_arg_validate_int_range(a, 0, 0x7f, KV_QSTR_address));
}

kv_obj_t i2c_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_scl, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_sda, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_frequency, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 100000}},
        {KV_QSTR_timeout, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 255}},
    };
    kv_arg_val_t vals[4];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_scl].u_obj, KV_QSTR_scl);
    validate_obj_is_free_pin(vals[ARG_sda].u_obj, KV_QSTR_sda);
    kv_raise_NotImplementedError(KV_ERROR_TEXT("Use board.I2C(): this board's buses are fixed"));
}

kv_obj_t i2c_deinit(kv_obj_t self_in) {
    common_hal_busio_i2c_deinit(as_i2c(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(i2c_deinit_obj, i2c_deinit);

kv_obj_t i2c_enter(kv_obj_t self_in) {
    return self_in;
}
KV_DEFINE_CONST_FUN_OBJ_1(i2c_enter_obj, i2c_enter);

kv_obj_t i2c_exit(size_t, const kv_obj_t *args) {
    return i2c_deinit(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2c_exit_obj, 4, 4, i2c_exit);

kv_obj_t i2c_try_lock(kv_obj_t self_in) {
    return kv_obj_new_bool(common_hal_busio_i2c_try_lock(as_i2c(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(i2c_try_lock_obj, i2c_try_lock);

kv_obj_t i2c_unlock(kv_obj_t self_in) {
    common_hal_busio_i2c_unlock(as_i2c(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(i2c_unlock_obj, i2c_unlock);

kv_obj_t i2c_probe(kv_obj_t self_in, kv_obj_t addr_in) {
    busio_i2c_obj_t *self = locked(self_in);
    return kv_obj_new_bool(common_hal_busio_i2c_probe(self, uint8_t(checked_address(kv_obj_get_int(addr_in)))));
}
KV_DEFINE_CONST_FUN_OBJ_2(i2c_probe_obj, i2c_probe);

kv_obj_t i2c_scan(kv_obj_t self_in) {
    busio_i2c_obj_t *self = locked(self_in);
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    for (uint8_t addr = 0x08; addr <= 0x77; addr++) {
        if (common_hal_busio_i2c_probe(self, addr)) {
            kv_obj_list_append(list, KV_OBJ_NEW_SMALL_INT(addr));
        }
    }
    return list;
}
KV_DEFINE_CONST_FUN_OBJ_1(i2c_scan_obj, i2c_scan);

// One transfer's arguments: address, buffer and the start/end slice of it
// (writable for a read).
struct i2c_transfer_args_t {
    busio_i2c_obj_t *self;
    uint16_t addr;
    slice_bytes_t s;
};

i2c_transfer_args_t transfer_args(size_t n_args, const kv_obj_t *pos, kv_map_t *kw, bool into) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_address, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
    };
    busio_i2c_obj_t *self = locked(pos[0]);
    kv_arg_val_t vals[4];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 4, allowed, vals);
    uint16_t addr = checked_address(vals[ARG_address].u_int);
    return {self, addr, buffer_slice(vals[ARG_buffer].u_obj, vals[ARG_start].u_int, vals[ARG_end].u_int, into)};
}

kv_obj_t i2c_readfrom_into(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    i2c_transfer_args_t a = transfer_args(n_args, pos, kw, true);
    slice_bytes_t s = a.s;
    if (s.elements == 0) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q length must be >= %d"), (qstr)KV_QSTR_buffer, 1);
    }
    check(common_hal_busio_i2c_read(a.self, a.addr, s.buf, s.len));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(i2c_readfrom_into_obj, 1, i2c_readfrom_into);

kv_obj_t i2c_writeto(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    i2c_transfer_args_t a = transfer_args(n_args, pos, kw, false);
    slice_bytes_t s = a.s;
    check(common_hal_busio_i2c_write(a.self, a.addr, s.buf, s.len));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_obj, 1, i2c_writeto);

kv_obj_t i2c_writeto_then_readfrom(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_address, ARG_out, ARG_in, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_address, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_out_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_in_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_out_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_out_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
        {KV_QSTR_in_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_in_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
    };
    busio_i2c_obj_t *self = locked(pos[0]);
    kv_arg_val_t vals[7];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 7, allowed, vals);
    uint16_t addr = checked_address(vals[ARG_address].u_int);
    slice_bytes_t out = buffer_slice(vals[ARG_out].u_obj, vals[ARG_out_start].u_int, vals[ARG_out_end].u_int, false);
    slice_bytes_t in = buffer_slice(vals[ARG_in].u_obj, vals[ARG_in_start].u_int, vals[ARG_in_end].u_int, true);
    if (in.elements == 0) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q length must be >= %d"), (qstr)KV_QSTR_in_buffer, 1);
    }
    check(common_hal_busio_i2c_write_read(self, addr, out.buf, out.len, in.buf, in.len));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(i2c_writeto_then_readfrom_obj, 1, i2c_writeto_then_readfrom);

const kv_rom_map_elem_t i2c_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&i2c_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&i2c_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&i2c_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&i2c_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_probe), KV_ROM_PTR(&i2c_probe_obj)},
    {KV_ROM_QSTR(KV_QSTR_scan), KV_ROM_PTR(&i2c_scan_obj)},
    {KV_ROM_QSTR(KV_QSTR_try_lock), KV_ROM_PTR(&i2c_try_lock_obj)},
    {KV_ROM_QSTR(KV_QSTR_unlock), KV_ROM_PTR(&i2c_unlock_obj)},
    {KV_ROM_QSTR(KV_QSTR_readfrom_into), KV_ROM_PTR(&i2c_readfrom_into_obj)},
    {KV_ROM_QSTR(KV_QSTR_writeto), KV_ROM_PTR(&i2c_writeto_obj)},
    {KV_ROM_QSTR(KV_QSTR_writeto_then_readfrom), KV_ROM_PTR(&i2c_writeto_then_readfrom_obj)},
};
KV_DEFINE_CONST_DICT(i2c_locals, i2c_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, KV_QSTR_I2C, KV_TYPE_FLAG_NONE, make_new, i2c_make_new, locals_dict,
                         &i2c_locals);
