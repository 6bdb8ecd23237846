// tamsel_bus_device.i2c_device.I2CDevice: one device address on any object
// with the I2C methods, with the bus's lock held inside a with block.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/tamsel_bus_device/bus_lock.h"

extern const kv_obj_module_t kv_module_tamsel_bus_device_i2c_device;
extern const kv_obj_type_t tamsel_bus_device_i2cdevice_type;

namespace {

struct i2cdevice_obj_t {
    kv_obj_base_t base;
    kv_obj_t i2c;
    uint8_t device_address;
};

i2cdevice_obj_t *as_dev(kv_obj_t o) {
    return KV_OBJ_TO_PTR<i2cdevice_obj_t>(o);
}

kv_obj_t i2cdevice_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_i2c, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_device_address, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_probe, KV_ARG_BOOL, {.u_bool = true}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    kv_int_t addr = kv_arg_validate_int_range(vals[ARG_device_address].u_int, 0, 0x7f, KV_QSTR_device_address);
    auto *self = kv_obj_malloc<i2cdevice_obj_t>(type);
    self->i2c = vals[ARG_i2c].u_obj;
    self->device_address = uint8_t(addr);
    if (vals[ARG_probe].u_bool) {
        bus_device_lock(self->i2c);
        kv_obj_t a = KV_OBJ_NEW_SMALL_INT(addr);
        nlr_buf_t nlr;
        kv_obj_t found = kv_const_false;
        if (nlr_push(&nlr) == 0) {
            found = bus_device_call(self->i2c, KV_QSTR_probe, 1, &a, 0, nullptr);
            nlr_pop();
        } else {
            bus_device_unlock(self->i2c);
            nlr_jump(nlr.ret_val);
        }
        bus_device_unlock(self->i2c);
        if (!kv_obj_is_true(found)) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("No I2C device at address: 0x%x"), unsigned(addr));
        }
    }
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t i2cdevice_enter(kv_obj_t self_in) {
    bus_device_lock(as_dev(self_in)->i2c);
    return self_in;
}
KV_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

kv_obj_t i2cdevice_exit(size_t, const kv_obj_t *args) {
    bus_device_unlock(as_dev(args[0])->i2c);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

// Passes start and end on as keywords; an end only when one was given.
kv_obj_t forward(kv_obj_t self_in, qstr method, size_t n_args, const kv_obj_t *pos, kv_map_t *kw, size_t n_bufs) {
    static const kv_arg_t one_allowed[] = {
        {KV_QSTR_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_end, KV_ARG_KW_ONLY | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    static const kv_arg_t two_allowed[] = {
        {KV_QSTR_out_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_in_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_out_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_out_end, KV_ARG_KW_ONLY | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_in_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_in_end, KV_ARG_KW_ONLY | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    i2cdevice_obj_t *self = as_dev(self_in);
    const kv_arg_t *allowed = n_bufs == 1 ? one_allowed : two_allowed;
    size_t n_allowed = n_bufs == 1 ? 3 : 6;
    kv_arg_val_t vals[6];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, n_allowed, allowed, vals);
    kv_obj_t call_pos[3] = {KV_OBJ_NEW_SMALL_INT(self->device_address), vals[0].u_obj, vals[1].u_obj};
    kv_obj_t kws[2 * 4];
    size_t n_kw = 0;
    for (size_t i = n_bufs; i < n_allowed; i++) {
        bool is_end = (allowed[i].flags & KV_ARG_KIND_MASK) == KV_ARG_OBJ;
        kv_obj_t v = is_end ? vals[i].u_obj : KV_OBJ_NEW_SMALL_INT(vals[i].u_int);
        if (v == KV_OBJ_NULL) {
            continue;
        }
        kws[2 * n_kw] = KV_OBJ_NEW_QSTR(allowed[i].qst);
        kws[2 * n_kw + 1] = v;
        n_kw++;
    }
    bus_device_call(self->i2c, method, 1 + n_bufs, call_pos, n_kw, kws);
    return kv_const_none;
}

kv_obj_t i2cdevice_readinto(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    return forward(pos[0], KV_QSTR_readfrom_into, n_args, pos, kw, 1);
}
KV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

kv_obj_t i2cdevice_write(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    return forward(pos[0], KV_QSTR_writeto, n_args, pos, kw, 1);
}
KV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

kv_obj_t i2cdevice_write_then_readinto(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    return forward(pos[0], KV_QSTR_writeto_then_readfrom, n_args, pos, kw, 2);
}
KV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const kv_rom_map_elem_t i2cdevice_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&i2cdevice_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&i2cdevice_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&i2cdevice_readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&i2cdevice_write_obj)},
    {KV_ROM_QSTR(KV_QSTR_write_then_readinto), KV_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
KV_DEFINE_CONST_DICT(i2cdevice_locals, i2cdevice_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(tamsel_bus_device_i2cdevice_type, KV_QSTR_I2CDevice, KV_TYPE_FLAG_NONE, make_new,
                         i2cdevice_make_new, locals_dict, &i2cdevice_locals);

namespace {

const kv_rom_map_elem_t i2c_device_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_tamsel_bus_device_dot_i2c_device)},
    {KV_ROM_QSTR(KV_QSTR_I2CDevice), KV_ROM_PTR(&tamsel_bus_device_i2cdevice_type)},
};
KV_DEFINE_CONST_DICT(i2c_device_globals, i2c_device_globals_table);

}  // namespace

const kv_obj_module_t kv_module_tamsel_bus_device_i2c_device = {{&kv_type_module},
                                                                const_cast<kv_obj_dict_t *>(&i2c_device_globals)};
KV_REGISTER_MODULE(KV_QSTR_tamsel_bus_device_dot_i2c_device, kv_module_tamsel_bus_device_i2c_device);
