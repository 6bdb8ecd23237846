// The microcontroller module on this port: processor facts, reset and the
// next start's mode. Interrupt masking lives with the port's supervisor
// services (ports/zephyr-ot/supervisor/port.cpp).
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objmodule.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/subsystems.h"

KV_REGISTER_MODULE(KV_QSTR_microcontroller, kv_module_microcontroller);

void common_hal_mcu_delay_us(uint32_t) {}

void common_hal_mcu_on_next_reset(mcu_runmode_t mode) {
    if (mode == RUNMODE_SAFE_MODE) {
        safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC);
    }
}

void common_hal_mcu_reset() {
    filesystem_flush();
    reset_cpu();
}

uint32_t common_hal_mcu_processor_get_frequency() {
    return 125000000;
}
float common_hal_mcu_processor_get_temperature() {
    return 0.0f;
}
float common_hal_mcu_processor_get_voltage() {
    return 3.3f;
}
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason() {
    return RESET_REASON_UNKNOWN;
}
