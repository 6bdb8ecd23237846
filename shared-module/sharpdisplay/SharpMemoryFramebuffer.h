// The frame buffer of Sharp memory LCDs (1 bit a pixel) and JDI colour
// memory LCDs (4 bits a pixel) on SPI: the memory is the panel's whole
// transfer, command byte and line addresses included, so a swap sends rows
// straight out of it.
#pragma once

#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"

struct sharpdisplay_framebuffer_obj_t {
    kv_obj_base_t base;
    busio_spi_obj_t *bus;  // the SPI object in use
    // The SPI object, when the one given lived on the interpreter's heap.
    alignas(8) uint8_t inline_bus[BUSIO_SPI_OBJ_ROOM];
    digitalio_digitalinout_obj_t chip_select;
    kv_buffer_info_t bufinfo;  // the panel memory (port heap), then the pending-row bits
    uint16_t width;
    uint16_t height;
    uint32_t baudrate;
    bool full_refresh;  // send every row on the next swap
    bool jdi_display;
};

// Row stride and memory length of a panel: (W + 7) / 8 + 2 (Sharp) or
// (W + 1) / 2 + 2 (JDI) bytes a row, H rows plus the command byte and a
// final zero byte.
uint32_t sharpdisplay_framebuffer_row_stride(uint16_t width, bool jdi_display);
uint32_t sharpdisplay_framebuffer_memory_length(uint16_t width, uint16_t height, bool jdi_display);

// dirty_rows: bit r % 8 of byte r / 8 for each row r that changed.
void sharpdisplay_framebuffer_swapbuffers(sharpdisplay_framebuffer_obj_t *self, uint8_t *dirty_rows);
void common_hal_sharpdisplay_framebuffer_reset(sharpdisplay_framebuffer_obj_t *self);
void common_hal_sharpdisplay_framebuffer_collect_ptrs(kv_obj_t self);

extern const framebuffer_p_t sharpdisplay_framebuffer_proto;
