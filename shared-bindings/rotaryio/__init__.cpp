// The rotaryio module: IncrementalEncoder.
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "shared-bindings/util/deinit.h"

namespace {

// Wraps the port's encoder in a Python class with position and divisor properties. The constructor
// checks its arguments, allocates the object and hands it to the port, which does the counting.
// Property accessors and __enter__ go through the check here, which raises once the encoder is
// released. Release comes by deinit, by leaving a with block or by the finaliser, and all three
// end in the same function.
rotaryio_incrementalencoder_obj_t *checked(kv_obj_t self_in) {
    auto *self = KV_OBJ_TO_PTR<rotaryio_incrementalencoder_obj_t>(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

kv_obj_t enc_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_pin_a, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_pin_b, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_divisor, KV_ARG_INT, {.u_int = 4}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    // Both pins are checked before the object is allocated, so a bad argument leaves no half-built
    // encoder behind.
    const mcu_pin_obj_t *a = validate_obj_is_free_pin(vals[ARG_pin_a].u_obj, KV_QSTR_pin_a);
    const mcu_pin_obj_t *b = validate_obj_is_free_pin(vals[ARG_pin_b].u_obj, KV_QSTR_pin_b);
    // Neither pin is claimed yet, so one free pin given twice passes both tests above and has to
    // be caught here.
    if (a == b) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q and %q must be different"), (qstr)KV_QSTR_pin_a,
                                 (qstr)KV_QSTR_pin_b);
    }
    kv_int_t divisor = kv_arg_validate_int_range(vals[ARG_divisor].u_int, 1, 127, KV_QSTR_divisor);
    // Finalised so that its interrupt callbacks leave the bank with it.
    auto *self = static_cast<rotaryio_incrementalencoder_obj_t *>(
        m_malloc_with_finaliser(common_hal_rotaryio_incrementalencoder_size()));
    // The type is written through the base because the struct is incomplete here; this relies on
    // the base being its first member.
    reinterpret_cast<kv_obj_base_t *>(self)->type = type;
    common_hal_rotaryio_incrementalencoder_construct(self, a, b);
    // construct takes no divisor, so it is set right after, before the object reaches Python.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, divisor);
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t enc_deinit(kv_obj_t self_in) {
    // There is no check for an earlier release: __del__ can follow an explicit deinit, so the
    // port's deinit has to accept a repeated call.
    common_hal_rotaryio_incrementalencoder_deinit(KV_OBJ_TO_PTR<rotaryio_incrementalencoder_obj_t>(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(enc_deinit_obj, enc_deinit);

kv_obj_t enc_enter(kv_obj_t self_in) {
    checked(self_in);
    return self_in;
}
KV_DEFINE_CONST_FUN_OBJ_1(enc_enter_obj, enc_enter);

// Takes self and the three exception items of __exit__. Those are ignored, and returning None lets
// an exception from the with block carry on.
kv_obj_t enc_exit(size_t, const kv_obj_t *args) {
    return enc_deinit(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(enc_exit_obj, 4, 4, enc_exit);

kv_obj_t enc_get_position(kv_obj_t self_in) {
    return kv_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(enc_get_position_obj, enc_get_position);
kv_obj_t enc_set_position(kv_obj_t self_in, kv_obj_t v) {
    common_hal_rotaryio_incrementalencoder_set_position(checked(self_in), kv_obj_get_int(v));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(enc_set_position_obj, enc_set_position);
KV_DEFINE_CONST_PROPERTY(enc_position_obj, KV_OBJ_FROM_PTR(&enc_get_position_obj),
                         KV_OBJ_FROM_PTR(&enc_set_position_obj), kv_const_none);

kv_obj_t enc_get_divisor(kv_obj_t self_in) {
    return kv_obj_new_int(common_hal_rotaryio_incrementalencoder_get_divisor(checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(enc_get_divisor_obj, enc_get_divisor);
kv_obj_t enc_set_divisor(kv_obj_t self_in, kv_obj_t v) {
    // The release check comes first, so a released encoder reports that even when the new divisor
    // is also out of range.
    auto *self = checked(self_in);
    common_hal_rotaryio_incrementalencoder_set_divisor(
        self, kv_arg_validate_int_range(kv_obj_get_int(v), 1, 127, KV_QSTR_divisor));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(enc_set_divisor_obj, enc_set_divisor);
KV_DEFINE_CONST_PROPERTY(enc_divisor_obj, KV_OBJ_FROM_PTR(&enc_get_divisor_obj), KV_OBJ_FROM_PTR(&enc_set_divisor_obj),
                         kv_const_none);

// deinit and __del__ name one function, so collection releases the encoder just as a script would.
const kv_rom_map_elem_t enc_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&enc_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&enc_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&enc_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&enc_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_position), KV_ROM_PTR(&enc_position_obj)},
    {KV_ROM_QSTR(KV_QSTR_divisor), KV_ROM_PTR(&enc_divisor_obj)},
};
KV_DEFINE_CONST_DICT(enc_locals, enc_locals_table);

const kv_rom_map_elem_t rotaryio_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_rotaryio)},
    {KV_ROM_QSTR(KV_QSTR_IncrementalEncoder), KV_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
KV_DEFINE_CONST_DICT(rotaryio_globals, rotaryio_globals_table);

}  // namespace

// The flag goes with the property objects in enc_locals, whose getters and setters run on
// attribute access.
KV_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, KV_QSTR_IncrementalEncoder,
                         KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, enc_make_new, locals_dict, &enc_locals);

const kv_obj_module_t kv_module_rotaryio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&rotaryio_globals)};
