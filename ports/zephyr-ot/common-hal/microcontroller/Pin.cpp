// The processor's 30 pins, all on GPIO controller 0, and the module
// microcontroller.pin that names them. This port does not track pin use.
#include "ports/zephyr-ot/common-hal/microcontroller/Pin.h"

#include "ports/zephyr-ot/platform/gpio.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"

// Defines one constant object for each pin, the table that names them for scripts, and the
// functions that put pins back to plain inputs. The table serves twice: as the module's dictionary
// and, indexed by pin number, as the source of a pin's name. A bit mask, never_reset_pins, carries
// state between the reset functions: common_hal_never_reset_pin sets a pin's bit, reset_all_pins
// passes over pins whose bit is set, and reset_pin clears the bit again.
const mcu_pin_obj_t pin_P_00 = {{&mcu_pin_type}, &gpio0_device, 0};
const mcu_pin_obj_t pin_P_01 = {{&mcu_pin_type}, &gpio0_device, 1};
const mcu_pin_obj_t pin_P_02 = {{&mcu_pin_type}, &gpio0_device, 2};
const mcu_pin_obj_t pin_P_03 = {{&mcu_pin_type}, &gpio0_device, 3};
const mcu_pin_obj_t pin_P_04 = {{&mcu_pin_type}, &gpio0_device, 4};
const mcu_pin_obj_t pin_P_05 = {{&mcu_pin_type}, &gpio0_device, 5};
const mcu_pin_obj_t pin_P_06 = {{&mcu_pin_type}, &gpio0_device, 6};
const mcu_pin_obj_t pin_P_07 = {{&mcu_pin_type}, &gpio0_device, 7};
const mcu_pin_obj_t pin_P_08 = {{&mcu_pin_type}, &gpio0_device, 8};
const mcu_pin_obj_t pin_P_09 = {{&mcu_pin_type}, &gpio0_device, 9};
const mcu_pin_obj_t pin_P_10 = {{&mcu_pin_type}, &gpio0_device, 10};
const mcu_pin_obj_t pin_P_11 = {{&mcu_pin_type}, &gpio0_device, 11};
const mcu_pin_obj_t pin_P_12 = {{&mcu_pin_type}, &gpio0_device, 12};
const mcu_pin_obj_t pin_P_13 = {{&mcu_pin_type}, &gpio0_device, 13};
const mcu_pin_obj_t pin_P_14 = {{&mcu_pin_type}, &gpio0_device, 14};
const mcu_pin_obj_t pin_P_15 = {{&mcu_pin_type}, &gpio0_device, 15};
const mcu_pin_obj_t pin_P_16 = {{&mcu_pin_type}, &gpio0_device, 16};
const mcu_pin_obj_t pin_P_17 = {{&mcu_pin_type}, &gpio0_device, 17};
const mcu_pin_obj_t pin_P_18 = {{&mcu_pin_type}, &gpio0_device, 18};
const mcu_pin_obj_t pin_P_19 = {{&mcu_pin_type}, &gpio0_device, 19};
const mcu_pin_obj_t pin_P_20 = {{&mcu_pin_type}, &gpio0_device, 20};
const mcu_pin_obj_t pin_P_21 = {{&mcu_pin_type}, &gpio0_device, 21};
const mcu_pin_obj_t pin_P_22 = {{&mcu_pin_type}, &gpio0_device, 22};
const mcu_pin_obj_t pin_P_23 = {{&mcu_pin_type}, &gpio0_device, 23};
const mcu_pin_obj_t pin_P_24 = {{&mcu_pin_type}, &gpio0_device, 24};
const mcu_pin_obj_t pin_P_25 = {{&mcu_pin_type}, &gpio0_device, 25};
const mcu_pin_obj_t pin_P_26 = {{&mcu_pin_type}, &gpio0_device, 26};
const mcu_pin_obj_t pin_P_27 = {{&mcu_pin_type}, &gpio0_device, 27};
const mcu_pin_obj_t pin_P_28 = {{&mcu_pin_type}, &gpio0_device, 28};
const mcu_pin_obj_t pin_P_29 = {{&mcu_pin_type}, &gpio0_device, 29};

namespace {

// Row order matters: row 0 is the module's own name, so pin n has to sit in row n + 1, where
// common_hal_mcu_pin_mcu_name looks for it. A row inserted or moved would give pins wrong names.
const kv_rom_map_elem_t mcu_pin_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_pin)}, {KV_ROM_QSTR(KV_QSTR_P_00), KV_ROM_PTR(&pin_P_00)},
    {KV_ROM_QSTR(KV_QSTR_P_01), KV_ROM_PTR(&pin_P_01)},        {KV_ROM_QSTR(KV_QSTR_P_02), KV_ROM_PTR(&pin_P_02)},
    {KV_ROM_QSTR(KV_QSTR_P_03), KV_ROM_PTR(&pin_P_03)},        {KV_ROM_QSTR(KV_QSTR_P_04), KV_ROM_PTR(&pin_P_04)},
    {KV_ROM_QSTR(KV_QSTR_P_05), KV_ROM_PTR(&pin_P_05)},        {KV_ROM_QSTR(KV_QSTR_P_06), KV_ROM_PTR(&pin_P_06)},
    {KV_ROM_QSTR(KV_QSTR_P_07), KV_ROM_PTR(&pin_P_07)},        {KV_ROM_QSTR(KV_QSTR_P_08), KV_ROM_PTR(&pin_P_08)},
    {KV_ROM_QSTR(KV_QSTR_P_09), KV_ROM_PTR(&pin_P_09)},        {KV_ROM_QSTR(KV_QSTR_P_10), KV_ROM_PTR(&pin_P_10)},
    {KV_ROM_QSTR(KV_QSTR_P_11), KV_ROM_PTR(&pin_P_11)},        {KV_ROM_QSTR(KV_QSTR_P_12), KV_ROM_PTR(&pin_P_12)},
    {KV_ROM_QSTR(KV_QSTR_P_13), KV_ROM_PTR(&pin_P_13)},        {KV_ROM_QSTR(KV_QSTR_P_14), KV_ROM_PTR(&pin_P_14)},
    {KV_ROM_QSTR(KV_QSTR_P_15), KV_ROM_PTR(&pin_P_15)},        {KV_ROM_QSTR(KV_QSTR_P_16), KV_ROM_PTR(&pin_P_16)},
    {KV_ROM_QSTR(KV_QSTR_P_17), KV_ROM_PTR(&pin_P_17)},        {KV_ROM_QSTR(KV_QSTR_P_18), KV_ROM_PTR(&pin_P_18)},
    {KV_ROM_QSTR(KV_QSTR_P_19), KV_ROM_PTR(&pin_P_19)},        {KV_ROM_QSTR(KV_QSTR_P_20), KV_ROM_PTR(&pin_P_20)},
    {KV_ROM_QSTR(KV_QSTR_P_21), KV_ROM_PTR(&pin_P_21)},        {KV_ROM_QSTR(KV_QSTR_P_22), KV_ROM_PTR(&pin_P_22)},
    {KV_ROM_QSTR(KV_QSTR_P_23), KV_ROM_PTR(&pin_P_23)},        {KV_ROM_QSTR(KV_QSTR_P_24), KV_ROM_PTR(&pin_P_24)},
    {KV_ROM_QSTR(KV_QSTR_P_25), KV_ROM_PTR(&pin_P_25)},        {KV_ROM_QSTR(KV_QSTR_P_26), KV_ROM_PTR(&pin_P_26)},
    {KV_ROM_QSTR(KV_QSTR_P_27), KV_ROM_PTR(&pin_P_27)},        {KV_ROM_QSTR(KV_QSTR_P_28), KV_ROM_PTR(&pin_P_28)},
    {KV_ROM_QSTR(KV_QSTR_P_29), KV_ROM_PTR(&pin_P_29)},
};
KV_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);

}  // namespace

// The cast only fits the field's non-const pointer type; the dictionary itself is constant and
// must not be written through it.
const kv_obj_module_t mcu_pin_module = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&mcu_pin_globals)};

// Takes the key of the pin's row and not a stored name: pin number 5 reads row 6, whose key is
// P_05.
qstr common_hal_mcu_pin_mcu_name(const mcu_pin_obj_t *pin) {
    return qstr(KV_OBJ_QSTR_VALUE(mcu_pin_globals_table[pin->number + 1].key));
}

// Says yes for a pin that another object already uses, since claim_pin keeps no record; callers
// cannot detect a conflict with it.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) {
    return true;
}
namespace {
// Pins kept through the reset at the end of a run (a display's control
// lines and backlight).
uint32_t never_reset_pins;
}  // namespace

// Bit n stands for pin n, so pin 5 adds 0x20. The hardware is not touched, and the bit holds over
// any number of runs until reset_pin clears it.
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    never_reset_pins |= 1u << pin->number;
}
// Empty to match common_hal_mcu_pin_is_free; drivers such as the rotary encoder still call it
// after taking their pins.
void claim_pin(const mcu_pin_obj_t *) {}
// Clearing the bit puts the pin back under reset_all_pins. The pin then becomes an input with no
// pull, which also ends any output drive or pull-up its last user had set.
void reset_pin(const mcu_pin_obj_t *pin) {
    never_reset_pins &= ~(1u << pin->number);
    gpio_pin_configure(&gpio0_device, gpio_pin_t(pin->number), GPIO_INPUT);
}

void reset_all_pins() {
    // The pin count must not pass 32, the width of the mask that is tested by shifting. With only
    // pin 5 kept, the mask is 0x20 and the loop leaves pins 5 and 13 as they are.
    for (int n = 0; n < GPIO_PIN_COUNT; n++) {
        if (n != MCU_STATUS_LED_PIN && !(never_reset_pins & (1u << n))) {
            gpio_pin_configure(&gpio0_device, gpio_pin_t(n), GPIO_INPUT);
        }
    }
}
