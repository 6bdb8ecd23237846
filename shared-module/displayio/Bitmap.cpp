/*
 * Stores pixels packed into 32-bit words, each row starting on a new word, and remembers one
 * rectangle that covers what has changed. Setting a pixel or filling marks that rectangle first
 * and then stores; the lower-level pixel write leaves the marking to its caller. A refresh links
 * the rectangle into its list of areas, and finishing the refresh empties it. The memory is either
 * allocated here or lent by the caller, and only allocated memory is freed. A read-only bitmap
 * raises on every write and reports nothing to redraw.
 */
#include "shared-bindings/displayio/Bitmap.h"

#include <string.h>

#include "py/gc.h"
#include "py/runtime.h"

namespace {

// Works out everything that follows from the size, for bitmaps with their own or with lent memory.
// The caller has checked bits_per_value, since a zero would divide by zero below.
void construct_layout(displayio_bitmap_t *self, uint32_t width, uint32_t height, uint32_t bits_per_value) {
    self->width = static_cast<uint16_t>(width);
    self->height = static_cast<uint16_t>(height);
    // Whole words per row, rounded up: 10 pixels of 4 bits are 40 bits and take 2 words.
    self->stride = static_cast<uint16_t>((width * bits_per_value + 31) / 32);
    self->bits_per_value = static_cast<uint8_t>(bits_per_value);
    self->x_shift = 0;
    self->x_mask = 0;
    if (bits_per_value < 8) {
        uint32_t values_per_byte = 8 / bits_per_value;
        // Counts up to log2 of the values per byte: at 2 bits there are 4, so the shift ends at 2
        // and the mask is 3. Pixel 5 is then in byte 1, at place 1.
        while ((1u << self->x_shift) < values_per_byte) {
            self->x_shift++;
        }
        self->x_mask = values_per_byte - 1;
    }
    // Shifting 1 by 32 would be undefined, so wide pixels get a fixed mask. The paths for 32 bits
    // do not use it.
    self->bitmask = bits_per_value >= 16 ? 0xffff : static_cast<uint16_t>((1u << bits_per_value) - 1);
    self->read_only = false;
    self->data_alloc = false;
    // A new bitmap is drawn whole once.
    self->dirty_area.x1 = 0;
    self->dirty_area.y1 = 0;
    self->dirty_area.x2 = static_cast<int16_t>(width);
    self->dirty_area.y2 = static_cast<int16_t>(height);
    self->dirty_area.next = nullptr;
}

// Does no range check: y must lie on the bitmap, which both callers test first.
inline uint8_t *row_bytes(const displayio_bitmap_t *self, int16_t y) {
    return reinterpret_cast<uint8_t *>(self->data + static_cast<size_t>(y) * self->stride);
}

// The leftmost pixel sits in the highest bits of its byte. At 2 bits per value, x 0 has shift 6,
// and x 5 is place 1 with shift 4.
inline uint32_t sub_byte_shift(const displayio_bitmap_t *self, int16_t x) {
    uint32_t values_per_byte = 8u / self->bits_per_value;
    return self->bits_per_value * (values_per_byte - (static_cast<uint32_t>(x) & self->x_mask) - 1);
}

}  // namespace

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    common_hal_displayio_bitmap_construct_from_buffer(self, width, height, bits_per_value, nullptr, false);
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only) {
    // Lets through 1, 2, 4, 8, 16 and 32. Below 8 the size must divide a byte, so that no pixel
    // straddles two bytes.
    if (bits_per_value == 0 || (bits_per_value < 8 && 8 % bits_per_value != 0) ||
        (bits_per_value > 8 && bits_per_value != 16 && bits_per_value != 32)) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("Invalid bits per value"));
    }
    construct_layout(self, width, height, bits_per_value);
    if (data != nullptr) {
        self->data = data;
        self->read_only = read_only;
        return;
    }
    // Pixel words hold no object pointers: the collector need not scan them.
    size_t words = static_cast<size_t>(self->stride) * height;
    // A bitmap without pixels still gets one word, because null data means deinited.
    self->data = static_cast<uint32_t *>(m_malloc_without_collect(kv_array_bytes<uint32_t>(words ? words : 1)));
    memset(self->data, 0, words * sizeof(uint32_t));
    self->data_alloc = true;
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    // Lent memory is left to its owner. Clearing the flag below also keeps a second call from
    // freeing twice.
    if (self->data_alloc) {
        m_free(self->data);
    }
    self->data = nullptr;
    self->data_alloc = false;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) {
    return self->data == nullptr;
}

uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self) {
    return self->width;
}
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self) {
    return self->height;
}
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self) {
    return self->bits_per_value;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    // Reading outside the bitmap gives 0 instead of an error, just as writing there is ignored.
    if (x < 0 || x >= self->width || y < 0 || y >= self->height) {
        return 0;
    }
    const uint8_t *row = row_bytes(self, y);
    uint8_t bpv = self->bits_per_value;
    if (bpv < 8) {
        uint8_t b = row[x >> self->x_shift];
        return (b >> sub_byte_shift(self, x)) & self->bitmask;
    }
    if (bpv == 8) {
        return row[x];
    }
    if (bpv == 16) {
        return reinterpret_cast<const uint16_t *>(row)[x];
    }
    return reinterpret_cast<const uint32_t *>(row)[x];
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    // Tested before the range, so a read-only bitmap raises even for a pixel outside it.
    if (self->read_only) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Read-only"));
    }
    if (x < 0 || x >= self->width || y < 0 || y >= self->height) {
        return;
    }
    uint8_t *row = row_bytes(self, y);
    uint8_t bpv = self->bits_per_value;
    if (bpv < 8) {
        uint32_t shift = sub_byte_shift(self, x);
        uint8_t &b = row[x >> self->x_shift];
        // Clears only the bits of this pixel and puts in the value cut to its width, so neighbours
        // in the same byte survive.
        b = static_cast<uint8_t>((b & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
    } else if (bpv == 8) {
        row[x] = static_cast<uint8_t>(value);
    } else if (bpv == 16) {
        reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(value);
    } else {
        reinterpret_cast<uint32_t *>(row)[x] = value;
    }
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    if (self->read_only) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Read-only"));
    }
    displayio_area_t area = *dirty_area;
    displayio_area_canon(&area);
    // The new area is merged with what is still waiting to be drawn, then cut to the bitmap. One
    // rectangle is all that is kept, so two far corners mark everything between them.
    displayio_area_union(&area, &self->dirty_area, &area);
    displayio_area_t whole = {0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
    if (!displayio_area_compute_overlap(&whole, &area, &self->dirty_area)) {
        // Nothing of it lies on the bitmap: no pixel to redraw.
        self->dirty_area.x1 = self->dirty_area.x2 = 0;
        self->dirty_area.y1 = self->dirty_area.y2 = 0;
    }
}

void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    displayio_area_t a = {x, y, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), nullptr};
    // Marking comes before the write and raises on a read-only bitmap, so nothing is stored in
    // that case.
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    displayio_area_t a = {0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    uint32_t word = 0;
    uint32_t v = value & self->bitmask;
    if (self->bits_per_value == 32) {
        word = value;
    } else {
        // Repeats the value until the word is full: at 4 bits, value 5 gives 0x55555555 after 8
        // rounds. 32 bits are handled apart because shifting a word by its whole width is
        // undefined.
        for (uint32_t i = 0; i < 32 / self->bits_per_value; i++) {
            word = (word << self->bits_per_value) | v;
        }
    }
    size_t words = static_cast<size_t>(self->stride) * self->height;
    for (size_t i = 0; i < words; i++) {
        self->data[i] = word;
    }
}

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    // The list runs through the bitmap's own rectangle, so the returned pointer is good only as
    // long as the bitmap is.
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Equal x edges are enough to make the area empty; y may keep its old values.
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}
