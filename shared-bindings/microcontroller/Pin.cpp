/*
 * Prints pins and checks Python arguments that have to be pins. The validators build on one
 * another: the type check yields the pointer, the free check then refuses a pin in use, and the
 * last form lets None through as null. Printing and the in-use error prefer the board's name for a
 * pin and fall back on the processor's.
 */
#include "shared-bindings/microcontroller/Pin.h"

#include "py/runtime.h"

namespace {

void pin_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t) {
    const mcu_pin_obj_t *pin = KV_OBJ_TO_PTR<mcu_pin_obj_t>(self_in);
    qstr board_name = common_hal_mcu_pin_board_name(pin);
    // Name 0 means the board's table does not list the pin.
    if (board_name != 0) {
        kv_printf(print, "%q.%q", (qstr)KV_QSTR_board, board_name);
    } else {
        kv_printf(print, "%q.%q.%q", (qstr)KV_QSTR_microcontroller, (qstr)KV_QSTR_pin,
                  common_hal_mcu_pin_mcu_name(pin));
    }
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(mcu_pin_type, KV_QSTR_Pin, KV_TYPE_FLAG_NONE, print, pin_print);

const mcu_pin_obj_t *validate_obj_is_pin(kv_obj_t obj, qstr arg_name) {
    if (!kv_obj_is_type(obj, &mcu_pin_type)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)KV_QSTR_Pin,
                                (qstr)kv_obj_get_type(obj)->name);
    }
    return KV_OBJ_TO_PTR<mcu_pin_obj_t>(obj);
}

const mcu_pin_obj_t *validate_obj_is_free_pin(kv_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    assert_pin_free(pin);
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(kv_obj_t obj, qstr arg_name) {
    if (obj == kv_const_none) {
        return nullptr;
    }
    return validate_obj_is_free_pin(obj, arg_name);
}

void assert_pin_free(const mcu_pin_obj_t *pin) {
    // Null passes as free, so a caller can hand over an optional pin without testing it first.
    if (pin != nullptr && !common_hal_mcu_pin_is_free(pin)) {
        qstr name = common_hal_mcu_pin_board_name(pin);
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q in use"), name != 0 ? name : common_hal_mcu_pin_mcu_name(pin));
    }
}
