// A packed two-dimensional array of small unsigned values with a dirty
// rectangle.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    kv_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;  // stride words per row; null after deinit
    uint16_t stride;
    uint8_t bits_per_value;
    uint8_t x_shift;              // log2 of values per byte (0 from 8 bits up)
    size_t x_mask;                // values per byte - 1
    displayio_area_t dirty_area;  // empty when x1 == x2
    uint16_t bitmask;
    bool read_only;
    bool data_alloc;
};

// The refresh side: links the dirty area in front of tail (unless empty or
// read-only) and returns the new head; finish forgets it.
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
// Raises RuntimeError on a read-only bitmap.
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
// Stores without marking dirty; raises RuntimeError on a read-only bitmap.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
