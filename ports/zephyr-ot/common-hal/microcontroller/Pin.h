// The processor's pin objects.
#pragma once

#include "shared-bindings/microcontroller/Pin.h"

extern const mcu_pin_obj_t pin_P_00;
extern const mcu_pin_obj_t pin_P_01;
extern const mcu_pin_obj_t pin_P_02;
extern const mcu_pin_obj_t pin_P_03;
extern const mcu_pin_obj_t pin_P_04;
extern const mcu_pin_obj_t pin_P_05;
extern const mcu_pin_obj_t pin_P_06;
extern const mcu_pin_obj_t pin_P_07;
extern const mcu_pin_obj_t pin_P_08;
extern const mcu_pin_obj_t pin_P_09;
extern const mcu_pin_obj_t pin_P_10;
extern const mcu_pin_obj_t pin_P_11;
extern const mcu_pin_obj_t pin_P_12;
extern const mcu_pin_obj_t pin_P_13;
extern const mcu_pin_obj_t pin_P_14;
extern const mcu_pin_obj_t pin_P_15;
extern const mcu_pin_obj_t pin_P_16;
extern const mcu_pin_obj_t pin_P_17;
extern const mcu_pin_obj_t pin_P_18;
extern const mcu_pin_obj_t pin_P_19;
extern const mcu_pin_obj_t pin_P_20;
extern const mcu_pin_obj_t pin_P_21;
extern const mcu_pin_obj_t pin_P_22;
extern const mcu_pin_obj_t pin_P_23;
extern const mcu_pin_obj_t pin_P_24;
extern const mcu_pin_obj_t pin_P_25;
extern const mcu_pin_obj_t pin_P_26;
extern const mcu_pin_obj_t pin_P_27;
extern const mcu_pin_obj_t pin_P_28;
extern const mcu_pin_obj_t pin_P_29;

// The status LED's pin keeps its level across runs: the supervisor drives it.
constexpr int MCU_STATUS_LED_PIN = 13;
// End of a run: every pin but the status LED's back to an unpulled input.
void reset_all_pins();
