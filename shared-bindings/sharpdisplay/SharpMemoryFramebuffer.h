// sharpdisplay.SharpMemoryFramebuffer.
#pragma once

#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

extern const kv_obj_type_t sharpdisplay_framebuffer_type;

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   const mcu_pin_obj_t *chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display);
// Builds the memory on first use (MemoryError naming its size when the port
// heap has no room).
void common_hal_sharpdisplay_framebuffer_get_bufinfo(sharpdisplay_framebuffer_obj_t *self, kv_buffer_info_t *bufinfo);
void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self);
