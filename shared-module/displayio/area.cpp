/*
 * Rectangle arithmetic on 16-bit boxes: moving, ordering, joining, clipping, measuring, and
 * mirroring or transposing inside an enclosing box. The functions share no state and write only
 * through the pointers they are given. They work on the four edges and leave the next link alone,
 * so an area can be changed while it stays in a list. Union, overlap and the measurements expect
 * ordered corners, which displayio_area_canon provides.
 */
#include "shared-module/displayio/area.h"

const displayio_buffer_transform_t null_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

// The sums are made in int and cut back to 16 bits, so the caller keeps the moved edges within
// -32768..32767.
void displayio_area_shift(displayio_area_t *area, int16_t dx, int16_t dy) {
    area->x1 = static_cast<int16_t>(area->x1 + dx);
    area->y1 = static_cast<int16_t>(area->y1 + dy);
    area->x2 = static_cast<int16_t>(area->x2 + dx);
    area->y2 = static_cast<int16_t>(area->y2 + dy);
}

bool displayio_area_empty(const displayio_area_t *a) {
    return a->x1 == a->x2 || a->y1 == a->y2;
}

void displayio_area_canon(displayio_area_t *a) {
    if (a->x1 > a->x2) {
        int16_t t = a->x1;
        a->x1 = a->x2;
        a->x2 = t;
    }
    if (a->y1 > a->y2) {
        int16_t t = a->y1;
        a->y1 = a->y2;
        a->y2 = t;
    }
}

// Gives the bounding box, gaps included: (0,0)-(4,4) with (10,2)-(12,6) becomes (0,0)-(12,6).
// Empty inputs are dropped first, since an empty area at the origin would otherwise stretch the
// result to (0,0).
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, u);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, u);
        return;
    }
    u->x1 = a->x1 < b->x1 ? a->x1 : b->x1;
    u->y1 = a->y1 < b->y1 ? a->y1 : b->y1;
    u->x2 = a->x2 > b->x2 ? a->x2 : b->x2;
    u->y2 = a->y2 > b->y2 ? a->y2 : b->y2;
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *overlap) {
    int16_t x1 = a->x1 > b->x1 ? a->x1 : b->x1;
    int16_t x2 = a->x2 < b->x2 ? a->x2 : b->x2;
    // Areas that only touch share no pixel: 0..4 and 4..8 give x1 = x2 = 4. This exit leaves
    // overlap unwritten, while a miss in y is found only after its edges are stored.
    if (x1 >= x2) {
        return false;
    }
    overlap->x1 = x1;
    overlap->x2 = x2;
    overlap->y1 = a->y1 > b->y1 ? a->y1 : b->y1;
    overlap->y2 = a->y2 < b->y2 ? a->y2 : b->y2;
    return overlap->y1 < overlap->y2;
}

uint16_t displayio_area_width(const displayio_area_t *area) {
    return static_cast<uint16_t>(area->x2 - area->x1);
}

uint16_t displayio_area_height(const displayio_area_t *area) {
    return static_cast<uint16_t>(area->y2 - area->y1);
}

uint32_t displayio_area_size(const displayio_area_t *area) {
    // Widened before the product: two uint16_t values would multiply as signed int, and 50000 *
    // 50000 does not fit in 32 signed bits.
    return static_cast<uint32_t>(displayio_area_width(area)) * displayio_area_height(area);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *original,
                                     const displayio_area_t *whole, displayio_area_t *transformed) {
    // Reflects the span inside whole: 10..30 in 0..100 becomes 70..90. The new start comes from
    // the old end, so the corners stay ordered.
    if (mirror_x) {
        transformed->x1 = static_cast<int16_t>(whole->x1 + whole->x2 - original->x2);
        transformed->x2 = static_cast<int16_t>(whole->x1 + whole->x2 - original->x1);
    } else {
        transformed->x1 = original->x1;
        transformed->x2 = original->x2;
    }
    if (mirror_y) {
        transformed->y1 = static_cast<int16_t>(whole->y1 + whole->y2 - original->y2);
        transformed->y2 = static_cast<int16_t>(whole->y1 + whole->y2 - original->y1);
    } else {
        transformed->y1 = original->y1;
        transformed->y2 = original->y2;
    }
    // Runs on the mirrored values, so the mirror flags refer to the axes before the swap. Offsets
    // are taken from whole's corner: with the corner at (5,10), x 7..9 and y 20..30 become x
    // 15..25 and y 12..14.
    if (transpose_xy) {
        int16_t y1 = transformed->y1;
        int16_t y2 = transformed->y2;
        transformed->y1 = static_cast<int16_t>(transformed->x1 - whole->x1 + whole->y1);
        transformed->y2 = static_cast<int16_t>(transformed->x2 - whole->x1 + whole->y1);
        transformed->x1 = static_cast<int16_t>(y1 - whole->y1 + whole->x1);
        transformed->x2 = static_cast<int16_t>(y2 - whole->y1 + whole->x1);
    }
}
