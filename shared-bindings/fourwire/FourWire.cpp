// fourwire.FourWire: argument checks and Python names. The object lives in
// the display-bus slot.
#include "shared-bindings/fourwire/FourWire.h"

#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/util/buffer.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/background_callback.h"

namespace {

// Lets Python create a display bus over SPI and send commands on it. The constructor checks its
// arguments, claims a display-bus slot and builds the object there; reset and send take that
// object and forward to the shared bus routines. A send runs as one transaction: begin, command
// byte, data bytes, end.
fourwire_fourwire_obj_t *as_fourwire(kv_obj_t o) {
    return KV_OBJ_TO_PTR<fourwire_fourwire_obj_t>(o);
}

kv_obj_t fourwire_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_spi_bus, ARG_command, ARG_chip_select, ARG_reset, ARG_baudrate, ARG_polarity, ARG_phase };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_spi_bus, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_command, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_chip_select, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_reset, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_baudrate, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 24000000}},
        {KV_QSTR_polarity, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_phase, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
    };
    kv_arg_val_t vals[7];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    kv_obj_t spi = kv_arg_validate_type(vals[ARG_spi_bus].u_obj, &busio_spi_type, KV_QSTR_spi_bus);
    // The lower bound of 1 refuses zero and negative rates before the cast to uint32_t below,
    // where -1 would become a huge rate.
    kv_int_t baudrate = kv_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, KV_QSTR_baudrate);
    kv_int_t polarity = kv_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, KV_QSTR_polarity);
    kv_int_t phase = kv_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, KV_QSTR_phase);
    // Claimed after the argument checks, so a bad baudrate, polarity or phase raises without
    // taking a slot.
    fourwire_fourwire_obj_t *self = &allocate_display_bus_or_raise()->fourwire_bus;
    common_hal_fourwire_fourwire_construct(self, KV_OBJ_TO_PTR<busio_spi_obj_t>(spi), vals[ARG_command].u_obj,
                                           vals[ARG_chip_select].u_obj, vals[ARG_reset].u_obj, uint32_t(baudrate),
                                           uint8_t(polarity), uint8_t(phase));
    // Typed last: a construction that raised leaves the slot free.
    self->base.type = &fourwire_fourwire_type;
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t fourwire_reset(kv_obj_t self_in) {
    // False means that the bus has no reset pin, and the caller gets a RuntimeError instead of a
    // reset that silently does nothing.
    if (!common_hal_fourwire_fourwire_reset(self_in)) {
        kv_raise_RuntimeError_varg(KV_ERROR_TEXT("No %q pin"), KV_QSTR_reset);
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(fourwire_reset_obj, fourwire_reset);

kv_obj_t fourwire_send(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_command, ARG_data, ARG_toggle_every_byte };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_command, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_data, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_toggle_every_byte, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 3, allowed, vals);
    kv_obj_t self = pos[0];
    // A null bus marks a deinitialized object; the test comes before any transfer could use the
    // pointer.
    if (as_fourwire(self)->bus == nullptr) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q is deinitialized"), KV_QSTR_FourWire);
    }
    uint8_t command = uint8_t(kv_arg_validate_int_range(vals[ARG_command].u_int, 0, 255, KV_QSTR_command));
    kv_buffer_info_t buf;
    // Fetched before the transaction begins, and the other checks also come earlier, so an
    // argument that raises cannot leave the bus held.
    kv_get_buffer_raise(vals[ARG_data].u_obj, &buf, KV_BUFFER_READ);
    display_chip_select_behavior_t cs =
        vals[ARG_toggle_every_byte].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // Begin returns false while the bus cannot be taken. Running pending events and background
    // work between tries lets other work go on during the wait, which a bare loop would block.
    while (!common_hal_fourwire_fourwire_begin_transaction(self)) {
        kv_handle_pending(true);
        background_callback_run_all();
    }
    // The command goes first as a single byte marked DISPLAY_COMMAND, then the buffer marked
    // DISPLAY_DATA; both use the same chip select behaviour.
    common_hal_fourwire_fourwire_send(self, DISPLAY_COMMAND, cs, &command, 1);
    common_hal_fourwire_fourwire_send(self, DISPLAY_DATA, cs, static_cast<const uint8_t *>(buf.buf), uint32_t(buf.len));
    common_hal_fourwire_fourwire_end_transaction(self);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(fourwire_send_obj, 1, fourwire_send);

const kv_rom_map_elem_t fourwire_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_reset), KV_ROM_PTR(&fourwire_reset_obj)},
    {KV_ROM_QSTR(KV_QSTR_send), KV_ROM_PTR(&fourwire_send_obj)},
};
KV_DEFINE_CONST_DICT(fourwire_locals, fourwire_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, KV_QSTR_FourWire, KV_TYPE_FLAG_NONE, make_new, fourwire_make_new,
                         locals_dict, &fourwire_locals);
