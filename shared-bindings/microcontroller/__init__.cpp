// The microcontroller module: the processor, its pins, reset and interrupt
// masking.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/nvm/ByteArray.h"
#include "shared-bindings/util/enum.h"

namespace {

// The object carries no state beyond its type. Each property getter ignores self and asks the port
// directly.
struct processor_obj_t {
    kv_obj_base_t base;
};

}  // namespace

extern const processor_obj_t mcu_cpu_obj;

namespace {

// The printer is given the module's name because the enum object does not supply it here.
void reset_reason_print(const kv_print_t *print, kv_obj_t o, kv_print_kind_t) {
    ot_enum_print_in(print, KV_QSTR_microcontroller, o);
}
void run_mode_print(const kv_print_t *print, kv_obj_t o, kv_print_kind_t) {
    ot_enum_print_in(print, KV_QSTR_microcontroller, o);
}

}  // namespace

// Type, dict and members form a circle: the type points to its dict, the dict to the members, and
// each member to the type. Declaring the dict first breaks it.
extern const kv_obj_dict_t reset_reason_locals;
KV_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, KV_QSTR_ResetReason, KV_TYPE_FLAG_NONE, print, reset_reason_print,
                         locals_dict, &reset_reason_locals);
// The same circle exists for RunMode, so its dict is declared ahead as well.
extern const kv_obj_dict_t run_mode_locals;
KV_DEFINE_CONST_OBJ_TYPE(mcu_run_mode_type, KV_QSTR_RunMode, KV_TYPE_FLAG_NONE, print, run_mode_print, locals_dict,
                         &run_mode_locals);

namespace {

// Each line makes one constant object tying a C enum value to its Python name. A new reason needs
// a value in the header, a member here and an entry in the table below.
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_power_on, RESET_REASON_POWER_ON, KV_QSTR_POWER_ON);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_brownout, RESET_REASON_BROWNOUT, KV_QSTR_BROWNOUT);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_software, RESET_REASON_SOFTWARE, KV_QSTR_SOFTWARE);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_deep_sleep, RESET_REASON_DEEP_SLEEP_ALARM, KV_QSTR_DEEP_SLEEP_ALARM);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_reset_pin, RESET_REASON_RESET_PIN, KV_QSTR_RESET_PIN);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_watchdog, RESET_REASON_WATCHDOG, KV_QSTR_WATCHDOG);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_unknown, RESET_REASON_UNKNOWN, KV_QSTR_UNKNOWN);
OT_ENUM_MEMBER(mcu_reset_reason_type, rr_rescue, RESET_REASON_RESCUE_DEBUG, KV_QSTR_RESCUE_DEBUG);

// The stored value is what mcu_on_next_reset() reads back and passes to the port.
OT_ENUM_MEMBER(mcu_run_mode_type, rm_uf2, RUNMODE_UF2, KV_QSTR_UF2);
OT_ENUM_MEMBER(mcu_run_mode_type, rm_normal, RUNMODE_NORMAL, KV_QSTR_NORMAL);
OT_ENUM_MEMBER(mcu_run_mode_type, rm_safe_mode, RUNMODE_SAFE_MODE, KV_QSTR_SAFE_MODE);
OT_ENUM_MEMBER(mcu_run_mode_type, rm_bootloader, RUNMODE_BOOTLOADER, KV_QSTR_BOOTLOADER);

// Only members listed here can be reached from Python as attributes of ResetReason.
const kv_rom_map_elem_t reset_reason_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_POWER_ON), KV_ROM_PTR(&rr_power_on)},
    {KV_ROM_QSTR(KV_QSTR_BROWNOUT), KV_ROM_PTR(&rr_brownout)},
    {KV_ROM_QSTR(KV_QSTR_SOFTWARE), KV_ROM_PTR(&rr_software)},
    {KV_ROM_QSTR(KV_QSTR_DEEP_SLEEP_ALARM), KV_ROM_PTR(&rr_deep_sleep)},
    {KV_ROM_QSTR(KV_QSTR_RESET_PIN), KV_ROM_PTR(&rr_reset_pin)},
    {KV_ROM_QSTR(KV_QSTR_WATCHDOG), KV_ROM_PTR(&rr_watchdog)},
    {KV_ROM_QSTR(KV_QSTR_UNKNOWN), KV_ROM_PTR(&rr_unknown)},
    {KV_ROM_QSTR(KV_QSTR_RESCUE_DEBUG), KV_ROM_PTR(&rr_rescue)},
};
const kv_rom_map_elem_t run_mode_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_UF2), KV_ROM_PTR(&rm_uf2)},
    {KV_ROM_QSTR(KV_QSTR_NORMAL), KV_ROM_PTR(&rm_normal)},
    {KV_ROM_QSTR(KV_QSTR_SAFE_MODE), KV_ROM_PTR(&rm_safe_mode)},
    {KV_ROM_QSTR(KV_QSTR_BOOTLOADER), KV_ROM_PTR(&rm_bootloader)},
};

}  // namespace

// These definitions sit outside the unnamed namespace so that they are the same objects as the
// extern declarations above. Inside it they would be separate ones, and the types would point to
// dicts that are never defined.
KV_DEFINE_CONST_DICT(reset_reason_locals, reset_reason_locals_table);
KV_DEFINE_CONST_DICT(run_mode_locals, run_mode_locals_table);

namespace {

// Processor properties.
kv_obj_t processor_get_frequency(kv_obj_t) {
    // The port returns a uint32_t, whose full range does not fit a small int on a 32-bit platform,
    // so the general unsigned conversion is used.
    return kv_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
KV_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
// The two None values stand for the missing setter and deleter, so the property is read-only. The
// other processor properties follow the same pattern.
KV_DEFINE_CONST_PROPERTY(processor_frequency_obj, KV_OBJ_FROM_PTR(&processor_get_frequency_obj), kv_const_none,
                         kv_const_none);

// The port's number is turned into the matching member object: 5, for example, gives
// ResetReason.WATCHDOG.
kv_obj_t processor_get_reset_reason(kv_obj_t) {
    return ot_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
KV_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
KV_DEFINE_CONST_PROPERTY(processor_reset_reason_obj, KV_OBJ_FROM_PTR(&processor_get_reset_reason_obj), kv_const_none,
                         kv_const_none);

// The port is asked on every read; nothing is cached at this level.
kv_obj_t processor_get_temperature(kv_obj_t) {
    return kv_obj_new_float(common_hal_mcu_processor_get_temperature());
}
KV_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
KV_DEFINE_CONST_PROPERTY(processor_temperature_obj, KV_OBJ_FROM_PTR(&processor_get_temperature_obj), kv_const_none,
                         kv_const_none);

// The buffer size must agree with the array length in the port function's declaration. All 32
// bytes are returned, in a new bytearray that has to be a copy because raw ends with this call.
kv_obj_t processor_get_uid(kv_obj_t) {
    uint8_t raw[32];
    common_hal_mcu_processor_get_uid(raw);
    return kv_obj_new_bytearray(sizeof(raw), raw);
}
KV_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
KV_DEFINE_CONST_PROPERTY(processor_uid_obj, KV_OBJ_FROM_PTR(&processor_get_uid_obj), kv_const_none, kv_const_none);

kv_obj_t processor_get_voltage(kv_obj_t) {
    return kv_obj_new_float(common_hal_mcu_processor_get_voltage());
}
KV_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
KV_DEFINE_CONST_PROPERTY(processor_voltage_obj, KV_OBJ_FROM_PTR(&processor_get_voltage_obj), kv_const_none,
                         kv_const_none);

const kv_rom_map_elem_t processor_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_frequency), KV_ROM_PTR(&processor_frequency_obj)},
    {KV_ROM_QSTR(KV_QSTR_reset_reason), KV_ROM_PTR(&processor_reset_reason_obj)},
    {KV_ROM_QSTR(KV_QSTR_temperature), KV_ROM_PTR(&processor_temperature_obj)},
    {KV_ROM_QSTR(KV_QSTR_uid), KV_ROM_PTR(&processor_uid_obj)},
    {KV_ROM_QSTR(KV_QSTR_voltage), KV_ROM_PTR(&processor_voltage_obj)},
};
KV_DEFINE_CONST_DICT(processor_locals, processor_locals_table);

}  // namespace

// The flag makes attribute reads run the property getters in the locals dict. There is no
// make_new, so Python code cannot create a Processor and uses the ready-made cpu object.
KV_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, KV_QSTR_Processor, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &processor_locals);
// This is the object that Python sees as microcontroller.cpu.
const processor_obj_t mcu_cpu_obj = {{&mcu_processor_type}};

namespace {

// A negative delay counts as zero. Without the test, -5 would become 4294967291 as a uint32_t, a
// wait of more than 71 minutes.
kv_obj_t mcu_delay_us(kv_obj_t us_in) {
    kv_int_t us = kv_obj_get_int(us_in);
    common_hal_mcu_delay_us(us < 0 ? 0 : uint32_t(us));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// Python code must follow this with enable_interrupts(). No count of nested calls is kept at this
// level; the calls go straight to the port.
kv_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

kv_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// Only a RunMode member is accepted. A plain integer raises ValueError even if it equals a valid
// mode, so the cast below sees only values given to the members above.
kv_obj_t mcu_on_next_reset(kv_obj_t mode_in) {
    if (!kv_obj_is_type(mode_in, &mcu_run_mode_type)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_run_mode);
    }
    // RunMode.SAFE_MODE, for example, arrives at the port as 2.
    common_hal_mcu_on_next_reset(mcu_runmode_t(KV_OBJ_TO_PTR<ot_enum_obj_t>(mode_in)->value));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// There is no return statement because the port function is declared noreturn. If that ever
// changed, this function would have to return None.
kv_obj_t mcu_reset() {
    common_hal_mcu_reset();
}
KV_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// The table mixes kinds of value: cpu is the single processor object while Processor is its type,
// and pin is the module of pins while Pin is their type. The name watchdog exists but reads as
// None.
const kv_rom_map_elem_t mcu_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_microcontroller)},
    {KV_ROM_QSTR(KV_QSTR_cpu), KV_ROM_PTR(&mcu_cpu_obj)},
    {KV_ROM_QSTR(KV_QSTR_delay_us), KV_ROM_PTR(&mcu_delay_us_obj)},
    {KV_ROM_QSTR(KV_QSTR_disable_interrupts), KV_ROM_PTR(&mcu_disable_interrupts_obj)},
    {KV_ROM_QSTR(KV_QSTR_enable_interrupts), KV_ROM_PTR(&mcu_enable_interrupts_obj)},
    {KV_ROM_QSTR(KV_QSTR_on_next_reset), KV_ROM_PTR(&mcu_on_next_reset_obj)},
    {KV_ROM_QSTR(KV_QSTR_reset), KV_ROM_PTR(&mcu_reset_obj)},
    {KV_ROM_QSTR(KV_QSTR_nvm), KV_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {KV_ROM_QSTR(KV_QSTR_watchdog), kv_const_none},
    {KV_ROM_QSTR(KV_QSTR_ResetReason), KV_ROM_PTR(&mcu_reset_reason_type)},
    {KV_ROM_QSTR(KV_QSTR_RunMode), KV_ROM_PTR(&mcu_run_mode_type)},
    {KV_ROM_QSTR(KV_QSTR_Pin), KV_ROM_PTR(&mcu_pin_type)},
    {KV_ROM_QSTR(KV_QSTR_pin), KV_ROM_PTR(&mcu_pin_module)},
    {KV_ROM_QSTR(KV_QSTR_Processor), KV_ROM_PTR(&mcu_processor_type)},
};
KV_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

}  // namespace

// The extern declaration in the header gives this const object external linkage.
const kv_obj_module_t kv_module_microcontroller = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&mcu_module_globals)};
