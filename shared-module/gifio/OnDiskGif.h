// gifio.OnDiskGif: an animated GIF file played frame by frame into a bitmap.
#pragma once

#include "lib/gif/gif.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

struct gifio_ondiskgif_t {
    kv_obj_base_t base;
    GIFIMAGE gif;
    kv_obj_t file;               // the open binary FAT file
    displayio_bitmap_t *bitmap;  // the canvas; null after deinit
    displayio_palette_t *palette;
    int32_t duration;
    int32_t frame_count;
    int32_t min_delay;
    int32_t max_delay;
};

extern const kv_obj_type_t gifio_ondiskgif_type;

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, kv_obj_t file, bool use_palette);
// Milliseconds to wait before the next frame.
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self, bool set_dirty);
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self);
uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self);
kv_obj_t common_hal_gifio_ondiskgif_get_bitmap(gifio_ondiskgif_t *self);
kv_obj_t common_hal_gifio_ondiskgif_get_palette(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_duration(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_frame_count(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_min_delay(gifio_ondiskgif_t *self);
int32_t common_hal_gifio_ondiskgif_get_max_delay(gifio_ondiskgif_t *self);
