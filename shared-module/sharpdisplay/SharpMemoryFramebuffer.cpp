// SharpMemoryFramebuffer: the panel memory, the swap that sends the changed
// rows, and keeping the bus and chip select across program runs.
#include "shared-bindings/sharpdisplay/SharpMemoryFramebuffer.h"

#include <string.h>

#include "py/gc.h"
#include "py/kvport.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"

namespace {

constexpr uint8_t SHARP_WRITE = 0x80;
constexpr uint8_t JDI_WRITE = 0x90;
// Toggled on every swap: the panel's alternating common voltage.
constexpr uint8_t VCOM_BIT = 0x40;

uint8_t reversed_bits(uint8_t b) {
    b = uint8_t((b & 0xf0) >> 4 | (b & 0x0f) << 4);
    b = uint8_t((b & 0xcc) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xaa) >> 1 | (b & 0x55) << 1);
    return b;
}

sharpdisplay_framebuffer_obj_t *as_sharp(kv_obj_t o) {
    return KV_OBJ_TO_PTR<sharpdisplay_framebuffer_obj_t>(o);
}

uint32_t pending_bytes(const sharpdisplay_framebuffer_obj_t *self) {
    return (self->height + 7u) / 8;
}

// Rows changed in a frame the bus was too busy to send: kept after the
// panel memory until a swap sends them.
uint8_t *pending_rows(sharpdisplay_framebuffer_obj_t *self) {
    return static_cast<uint8_t *>(self->bufinfo.buf) + self->bufinfo.len;
}

void fb_get_bufinfo(kv_obj_t self, kv_buffer_info_t *bufinfo) {
    common_hal_sharpdisplay_framebuffer_get_bufinfo(as_sharp(self), bufinfo);
}
void fb_swapbuffers(kv_obj_t self, uint8_t *dirty_rows) {
    sharpdisplay_framebuffer_swapbuffers(as_sharp(self), dirty_rows);
}
void fb_deinit(kv_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(as_sharp(self));
}
int fb_get_width(kv_obj_t self) {
    return as_sharp(self)->width;
}
int fb_get_height(kv_obj_t self) {
    return as_sharp(self)->height;
}
int fb_get_color_depth(kv_obj_t self) {
    return as_sharp(self)->jdi_display ? 4 : 1;
}
bool fb_get_grayscale(kv_obj_t self) {
    return !as_sharp(self)->jdi_display;
}
int fb_get_first_pixel_offset(kv_obj_t) {
    return 2;
}
bool fb_true(kv_obj_t) {
    return true;
}
int fb_get_row_stride(kv_obj_t self) {
    return int(sharpdisplay_framebuffer_row_stride(as_sharp(self)->width, as_sharp(self)->jdi_display));
}

}  // namespace

const framebuffer_p_t sharpdisplay_framebuffer_proto = {
    KV_QSTR_protocol_framebuffer,
    fb_get_bufinfo,
    fb_swapbuffers,
    fb_deinit,
    fb_get_width,
    fb_get_height,
    nullptr,  // bytes per cell: the default
    fb_get_color_depth,
    fb_get_first_pixel_offset,
    fb_get_grayscale,
    nullptr,  // frames per second: the default
    fb_true,  // pixels share a byte within a row
    fb_true,  // the first pixel in a byte's highest bit, the first on the wire
    nullptr,
    fb_get_row_stride,
    nullptr,
    nullptr,
};

uint32_t sharpdisplay_framebuffer_row_stride(uint16_t width, bool jdi_display) {
    return (jdi_display ? (width + 1u) / 2 : (width + 7u) / 8) + 2;
}

uint32_t sharpdisplay_framebuffer_memory_length(uint16_t width, uint16_t height, bool jdi_display) {
    return uint32_t(height) * sharpdisplay_framebuffer_row_stride(width, jdi_display) + 2;
}

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, busio_spi_obj_t *spi,
                                                   const mcu_pin_obj_t *chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display) {
    self->bus = spi;
    self->width = width;
    self->height = height;
    self->baudrate = baudrate;
    self->jdi_display = jdi_display;
    self->full_refresh = true;
    self->bufinfo.buf = nullptr;
    self->bufinfo.len = 0;
    self->chip_select.base.type = &digitalio_digitalinout_type;
    common_hal_digitalio_digitalinout_construct(&self->chip_select, chip_select);
    // The panel's select is active high: idle low, so that other devices on
    // the bus are never clocked into it.
    common_hal_digitalio_digitalinout_switch_to_output(&self->chip_select, false, DRIVE_MODE_PUSH_PULL);
    common_hal_never_reset_pin(chip_select);
    kv_buffer_info_t unused;
    common_hal_sharpdisplay_framebuffer_get_bufinfo(self, &unused);
}

void common_hal_sharpdisplay_framebuffer_get_bufinfo(sharpdisplay_framebuffer_obj_t *self, kv_buffer_info_t *bufinfo) {
    if (self->width == 0) {
        // Deinitialised (the record is cleared): no memory to draw into.
        bufinfo->buf = nullptr;
        bufinfo->len = 0;
        bufinfo->typecode = 'B';
        return;
    }
    if (self->bufinfo.buf == nullptr) {
        uint32_t stride = sharpdisplay_framebuffer_row_stride(self->width, self->jdi_display);
        uint32_t len = sharpdisplay_framebuffer_memory_length(self->width, self->height, self->jdi_display);
        auto *memory = static_cast<uint8_t *>(port_malloc(len + (self->height + 7u) / 8));
        if (memory == nullptr) {
            kv_raise_msg_varg(&kv_type_MemoryError, KV_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                              unsigned(len));
        }
        memset(memory, 0, len + (self->height + 7u) / 8);
        memory[0] = self->jdi_display ? JDI_WRITE : SHARP_WRITE;
        for (uint32_t r = 0; r < self->height; r++) {
            // Line addresses count from 1; the Sharp panel reads them least
            // significant bit first.
            uint8_t address = uint8_t(r + 1);
            memory[1 + r * stride] = self->jdi_display ? address : reversed_bits(address);
        }
        self->bufinfo.buf = memory;
        self->bufinfo.len = len;
        self->bufinfo.typecode = 'B';
        self->full_refresh = true;
    }
    *bufinfo = self->bufinfo;
}

void sharpdisplay_framebuffer_swapbuffers(sharpdisplay_framebuffer_obj_t *self, uint8_t *dirty_rows) {
    uint8_t *pending = pending_rows(self);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        // Busy: this frame's rows wait for the next swap (the memory keeps
        // the picture; only the transfer is postponed).
        for (uint32_t i = 0; i < pending_bytes(self); i++) {
            pending[i] = uint8_t(pending[i] | dirty_rows[i]);
        }
        return;
    }
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    common_hal_digitalio_digitalinout_set_value(&self->chip_select, true);
    uint8_t *memory = static_cast<uint8_t *>(self->bufinfo.buf);
    memory[0] ^= VCOM_BIT;
    common_hal_busio_spi_write(self->bus, memory, 1);
    uint32_t stride = sharpdisplay_framebuffer_row_stride(self->width, self->jdi_display);
    for (uint32_t r = 0; r < self->height; r++) {
        uint8_t bit = uint8_t(1u << (r % 8));
        if (self->full_refresh || ((dirty_rows[r / 8] | pending[r / 8]) & bit) != 0) {
            common_hal_busio_spi_write(self->bus, memory + 1 + r * stride, stride);
        }
    }
    static const uint8_t trailer[2] = {0, 0};
    common_hal_busio_spi_write(self->bus, trailer, self->jdi_display ? 2 : 1);
    common_hal_digitalio_digitalinout_set_value(&self->chip_select, false);
    common_hal_busio_spi_unlock(self->bus);
    memset(pending, 0, pending_bytes(self));
    self->full_refresh = false;
}

void common_hal_sharpdisplay_framebuffer_reset(sharpdisplay_framebuffer_obj_t *self) {
    if (self->bus != nullptr && gc_ptr_on_heap(self->bus)) {
        self->bus = common_hal_busio_spi_move(self->bus, self->inline_bus);
    }
}

void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self) {
    if (self->base.type != &sharpdisplay_framebuffer_type) {
        return;
    }
    if (self->bus == reinterpret_cast<busio_spi_obj_t *>(self->inline_bus)) {
        common_hal_busio_spi_deinit(self->bus);
    }
    const mcu_pin_obj_t *pin = self->chip_select.pin;
    common_hal_digitalio_digitalinout_deinit(&self->chip_select);
    if (pin != nullptr) {
        reset_pin(pin);
    }
    port_free(self->bufinfo.buf);
    // Cleared and typed as none: the slot is free, and the program's name for
    // the object now refers to something inert rather than a typeless record.
    memset(self, 0, sizeof(*self));
    self->base.type = &kv_type_NoneType;
}

void common_hal_sharpdisplay_framebuffer_collect_ptrs(kv_obj_t self) {
    gc_collect_root(reinterpret_cast<void **>(&as_sharp(self)->bus), 1);
}
