// tamsel_bus_device.spi_device.SPIDevice: a chip select and bus settings on
// any object with the SPI methods; inside a with block the bus is locked,
// configured and the chip selected.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/tamsel_bus_device/bus_lock.h"

// Gives a device on a shared SPI bus its own transaction bracket. The constructor checks the
// arguments, stores them and sets up the chip select pin; it does not touch the bus. Entering a
// with block takes the lock, applies the stored settings and then selects the chip, and leaving
// undoes this in the opposite order. Between the two calls the bus belongs to this device, so the
// settings may differ from one device to the next. Bus access goes through the bus_lock.h helpers,
// which look up methods by name on the stored object.
extern const kv_obj_module_t kv_module_tamsel_bus_device_spi_device;
extern const kv_obj_type_t tamsel_bus_device_spidevice_type;

namespace {

struct spidevice_obj_t {
    kv_obj_base_t base;
    // Stored as passed, with no type check; an object lacking the needed methods is noticed when a
    // with block uses it, not at construction.
    kv_obj_t spi;
    kv_obj_t chip_select;  // a DigitalInOut or None
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    // Clock cycles wanted after the chip is released, 0 to 255; 0 sends nothing.
    uint8_t extra_clocks;
    // The pin level that selects the chip; its negation releases it.
    bool cs_active_value;
};

spidevice_obj_t *as_dev(kv_obj_t o) {
    return KV_OBJ_TO_PTR<spidevice_obj_t>(o);
}

// Takes the electrical level, not "selected" or "released", so callers derive it from
// cs_active_value. With None as chip select it does nothing, which lets enter and exit run the
// same steps for devices without a select pin.
void set_cs(spidevice_obj_t *self, bool level) {
    if (self->chip_select != kv_const_none) {
        kv_store_attr(self->chip_select, KV_QSTR_value, kv_obj_new_bool(level));
    }
}

kv_obj_t spidevice_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    // Entries must stay in the order of the enum above, because vals is indexed with those
    // constants; a new argument also changes the count 7 used below.
    static const kv_arg_t allowed[] = {
        {KV_QSTR_spi, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_chip_select, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_cs_active_value, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_baudrate, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 100000}},
        {KV_QSTR_polarity, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_phase, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_extra_clocks, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
    };
    kv_arg_val_t vals[7];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 7, allowed, vals);
    kv_obj_t cs = vals[ARG_chip_select].u_obj;
    // The digital pin type is recognised by its name, so that this portable
    // helper links on images without digitalio.
    if (cs != kv_const_none && kv_obj_get_type(cs)->name != KV_QSTR_DigitalInOut) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q or %q, not %q"), (qstr)KV_QSTR_chip_select,
                                (qstr)KV_QSTR_DigitalInOut, (qstr)KV_QSTR_None, (qstr)kv_obj_get_type(cs)->name);
    }
    auto *self = kv_obj_malloc<spidevice_obj_t>(type);
    self->spi = vals[ARG_spi].u_obj;
    self->chip_select = cs;
    self->cs_active_value = vals[ARG_cs_active_value].u_bool;
    // The numeric checks raise on bad input, and they run before the pin is switched to output, so
    // a refused argument leaves the pin as it was.
    self->baudrate = uint32_t(kv_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, KV_QSTR_baudrate));
    self->polarity = uint8_t(kv_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, KV_QSTR_polarity));
    self->phase = uint8_t(kv_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, KV_QSTR_phase));
    self->extra_clocks = uint8_t(kv_arg_validate_int_range(vals[ARG_extra_clocks].u_int, 0, 255, KV_QSTR_extra_clocks));
    if (cs != kv_const_none) {
        // Two slots for the looked-up method and its self, then one keyword name and its value.
        kv_obj_t call[2 + 2];
        kv_load_method(cs, KV_QSTR_switch_to_output, call);
        call[2] = KV_OBJ_NEW_QSTR(KV_QSTR_value);
        call[3] = kv_const_true;
        kv_call_method_n_kw(0, 1, call);
    }
    return KV_OBJ_FROM_PTR(self);
}

// The lock comes first because configure changes a bus others may share. The chip is selected
// last, so that a change of clock polarity happens while it is still released. The result is the
// bus object, so "with device as spi" binds the bus and not the device.
kv_obj_t spidevice_enter(kv_obj_t self_in) {
    spidevice_obj_t *self = as_dev(self_in);
    bus_device_lock(self->spi);
    // Four name and value pairs, matching the count 4 in the call below. The baud rate may need a
    // full integer object, while the other values fit small integers.
    kv_obj_t kws[8] = {
        KV_OBJ_NEW_QSTR(KV_QSTR_baudrate), kv_obj_new_int_from_uint(self->baudrate),
        KV_OBJ_NEW_QSTR(KV_QSTR_polarity), KV_OBJ_NEW_SMALL_INT(self->polarity),
        KV_OBJ_NEW_QSTR(KV_QSTR_phase),    KV_OBJ_NEW_SMALL_INT(self->phase),
        KV_OBJ_NEW_QSTR(KV_QSTR_bits),     KV_OBJ_NEW_SMALL_INT(8),
    };
    bus_device_call(self->spi, KV_QSTR_configure, 0, nullptr, 4, kws);
    set_cs(self, self->cs_active_value);
    return self->spi;
}
KV_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

// The exception details in args[1] to args[3] are ignored, and returning None lets an exception
// from the with body propagate.
kv_obj_t spidevice_exit(size_t, const kv_obj_t *args) {
    spidevice_obj_t *self = as_dev(args[0]);
    set_cs(self, !self->cs_active_value);
    if (self->extra_clocks > 0) {
        // With all bits set, the data line is driven high during the extra clocks, which are sent
        // after the chip is released.
        kv_obj_t ff = kv_obj_new_bytes(reinterpret_cast<const byte *>("\xff"), 1);
        // Clocks are sent in whole bytes, rounded up: 10 gives (10 + 7) / 8 = 2 bytes, or 16
        // clocks. The sum is computed as int, so 255 gives 32 bytes without wrapping.
        for (int i = 0; i < (self->extra_clocks + 7) / 8; i++) {
            bus_device_call(self->spi, KV_QSTR_write, 1, &ff, 0, nullptr);
        }
    }
    // Released last, since the extra clocks above still need the bus.
    bus_device_unlock(self->spi);
    return kv_const_none;
}
// Exactly four arguments: self plus the three that the with statement passes to __exit__.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

const kv_rom_map_elem_t spidevice_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&spidevice_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&spidevice_exit_obj)},
};
KV_DEFINE_CONST_DICT(spidevice_locals, spidevice_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(tamsel_bus_device_spidevice_type, KV_QSTR_SPIDevice, KV_TYPE_FLAG_NONE, make_new,
                         spidevice_make_new, locals_dict, &spidevice_locals);

namespace {

const kv_rom_map_elem_t spi_device_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_tamsel_bus_device_dot_spi_device)},
    {KV_ROM_QSTR(KV_QSTR_SPIDevice), KV_ROM_PTR(&tamsel_bus_device_spidevice_type)},
};
KV_DEFINE_CONST_DICT(spi_device_globals, spi_device_globals_table);

}  // namespace

const kv_obj_module_t kv_module_tamsel_bus_device_spi_device = {{&kv_type_module},
                                                                const_cast<kv_obj_dict_t *>(&spi_device_globals)};
KV_REGISTER_MODULE(KV_QSTR_tamsel_bus_device_dot_spi_device, kv_module_tamsel_bus_device_spi_device);
