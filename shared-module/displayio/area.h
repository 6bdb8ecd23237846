// Rectangles (half-open) and the layer-to-display transform.
#pragma once

#include <stdint.h>

// With exclusive ends the width is x2 - x1, and neighbouring areas can share an edge value without
// sharing a pixel.
struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;              // exclusive
    int16_t y2;              // exclusive
    displayio_area_t *next;  // for building lists of areas
};

// null_transform fills this struct by position, so a field added, removed or moved here needs the
// same change there.
struct displayio_buffer_transform_t {
    uint16_t x;
    uint16_t y;
    int8_t dx;
    int8_t dy;
    uint8_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};

// Position (0, 0), unit steps, no flags: the transform of a detached layer.
extern const displayio_buffer_transform_t null_transform;

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy);
bool displayio_area_empty(const displayio_area_t *a);
void displayio_area_canon(displayio_area_t *a);
// Each edge of u depends only on the same edge of a and b, so u may be either input.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u);
// Use overlap only when the result is true; after false it may be partly written.
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *overlap);
uint16_t displayio_area_width(const displayio_area_t *area);
uint16_t displayio_area_height(const displayio_area_t *area);
uint32_t displayio_area_size(const displayio_area_t *area);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
// transformed must be a separate object from original and whole, which are still read after the
// first edges are written.
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *original,
                                     const displayio_area_t *whole, displayio_area_t *transformed);
