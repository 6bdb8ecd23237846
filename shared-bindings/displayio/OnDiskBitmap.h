// displayio.OnDiskBitmap.
#pragma once

#include "shared-module/displayio/OnDiskBitmap.h"

extern const kv_obj_type_t displayio_ondiskbitmap_type;

// Parses the header of the BMP in file (any object with the stream
// protocol's read and seek; the binding admits only FAT files) and makes
// the pixel shader. Raises OSError(EIO) on a read error and ValueError on a
// malformed or unsupported header.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, kv_obj_t file);
// The value at (x, y), images being up to 65535 pixels each way: a palette
// index, or a 0x00RRGGBB colour. 0 outside the image and when the file
// cannot be read; never raises.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int32_t x, int32_t y);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
kv_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
