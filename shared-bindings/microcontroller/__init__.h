// The microcontroller module's port functions.
#pragma once

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"

// RunMode members store these numbers, and on_next_reset() casts them back to this type.
enum mcu_runmode_t { RUNMODE_UF2 = 0, RUNMODE_NORMAL = 1, RUNMODE_SAFE_MODE = 2, RUNMODE_BOOTLOADER = 3 };

// Each value has a ResetReason member that is looked up by number, so a value added here needs one
// too.
enum mcu_reset_reason_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

// The argument is unsigned; the Python wrapper turns negative delays into 0 first.
void common_hal_mcu_delay_us(uint32_t us);
void common_hal_mcu_disable_interrupts();
void common_hal_mcu_enable_interrupts();
void common_hal_mcu_on_next_reset(mcu_runmode_t mode);
// The Python wrapper has no return statement and depends on this attribute.
[[noreturn]] void common_hal_mcu_reset();

uint32_t common_hal_mcu_processor_get_frequency();
float common_hal_mcu_processor_get_temperature();
float common_hal_mcu_processor_get_voltage();
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
// C++ does not enforce the array length, so the caller must provide all 32 bytes.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[32]);

// The module of the processor's pins, defined by the port.
extern const kv_obj_module_t mcu_pin_module;
extern const kv_obj_module_t kv_module_microcontroller;
extern const kv_obj_type_t mcu_processor_type;
extern const kv_obj_type_t mcu_reset_reason_type;
extern const kv_obj_type_t mcu_run_mode_type;
