// The controller models the panels can be made of (devices/panel_*.cpp).
#pragma once

#include "ports/zephyr-ot/platform/devices/panel.h"

extern const panel_model_t panel_st7789;       // colour TFT controller, SPI
extern const panel_model_t panel_ssd1306;      // monochrome OLED controller, I2C
extern const panel_model_t panel_ssd1306_spi;  // the same on SPI
extern const panel_model_t panel_ssd1681;      // e-paper controller with a busy line, SPI
extern const panel_model_t panel_ssd1680;      // its larger-gate sibling
extern const panel_model_t panel_ls013b7dh03;  // Sharp memory LCD 128x128
extern const panel_model_t panel_ls027b7dh01;  // Sharp memory LCD 400x240
extern const panel_model_t panel_lpm013m126a;  // JDI colour memory LCD 176x176
