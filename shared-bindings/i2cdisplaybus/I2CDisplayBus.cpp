// i2cdisplaybus.I2CDisplayBus: argument checks and Python names. The object
// lives in the display-bus slot.
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"

namespace {

kv_obj_t i2cdisplaybus_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    // The entries must stay in the order of the enum above, which indexes vals after parsing.
    static const kv_arg_t allowed[] = {
        {KV_QSTR_i2c_bus, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_device_address, KV_ARG_REQUIRED | KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_reset, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    kv_obj_t i2c = kv_arg_validate_type(vals[ARG_i2c_bus].u_obj, &busio_i2c_type, KV_QSTR_i2c_bus);
    // An I2C address has seven bits, hence 0 to 127; 128 raises, and the cast to uint16_t below
    // cannot lose anything.
    kv_int_t address = kv_arg_validate_int_range(vals[ARG_device_address].u_int, 0, 127, KV_QSTR_device_address);
    // The object is part of a display-bus slot and not a heap allocation. The argument checks come
    // first, so a bad type or address raises before a slot is asked for.
    i2cdisplaybus_i2cdisplaybus_obj_t *self = &allocate_display_bus_or_raise()->i2cdisplay_bus;
    common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, KV_OBJ_TO_PTR<busio_i2c_obj_t>(i2c), uint16_t(address),
                                                     vals[ARG_reset].u_obj);
    // The type is set only after construction has returned. If construct raises because no device
    // answers, this line is not reached and the slot is not marked as an I2CDisplayBus here.
    self->base.type = &i2cdisplaybus_i2cdisplaybus_type;
    return KV_OBJ_FROM_PTR(self);
}

// A false result from the common layer means the bus was made without a reset pin, and it becomes
// a RuntimeError.
kv_obj_t i2cdisplaybus_reset(kv_obj_t self_in) {
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(self_in)) {
        kv_raise_RuntimeError_varg(KV_ERROR_TEXT("No %q pin"), KV_QSTR_reset);
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_reset_obj, i2cdisplaybus_reset);

// Sends one command byte and then the data within a single transaction. All argument checks come
// before the transaction begins, since an exception raised after that would skip the call that
// ends it.
kv_obj_t i2cdisplaybus_send(kv_obj_t self, kv_obj_t command_obj, kv_obj_t data_obj) {
    if (KV_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(self)->bus == nullptr) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q is deinitialized"), KV_QSTR_I2CDisplayBus);
    }
    // The range check precedes the narrowing, so 256 raises and does not wrap to 0.
    uint8_t command = uint8_t(kv_arg_validate_int_range(kv_obj_get_int(command_obj), 0, 255, KV_QSTR_command));
    kv_buffer_info_t buf;
    kv_get_buffer_raise(data_obj, &buf, KV_BUFFER_READ);
    // A busy bus is waited for, not reported. Pending work is handled on each turn, so an
    // interrupt from the keyboard can raise out of the loop, and at that point no transaction is
    // open. Background callbacks run too, so the rest of the system keeps going during the wait.
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(self)) {
        kv_handle_pending(true);
        background_callback_run_all();
    }
    // The command and its parameters, each as a command byte.
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &command, 1);
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED,
                                                static_cast<const uint8_t *>(buf.buf), uint32_t(buf.len));
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(self);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_send_obj, i2cdisplaybus_send);

const kv_rom_map_elem_t i2cdisplaybus_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_reset), KV_ROM_PTR(&i2cdisplaybus_reset_obj)},
    {KV_ROM_QSTR(KV_QSTR_send), KV_ROM_PTR(&i2cdisplaybus_send_obj)},
};
KV_DEFINE_CONST_DICT(i2cdisplaybus_locals, i2cdisplaybus_locals_table);

}  // namespace

// Methods are found through the locals dict; make_new is what runs when Python calls the type.
KV_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, KV_QSTR_I2CDisplayBus, KV_TYPE_FLAG_NONE, make_new,
                         i2cdisplaybus_make_new, locals_dict, &i2cdisplaybus_locals);
