// Native bitmap operations. Pixels go through the bitmap's pixel writer
// (which skips positions outside the bitmap and refuses read-only ones);
// every operation reports the rectangle it changed to the bitmap's dirty
// area. None allocates per pixel.
#include "shared-bindings/bitmaptools/__init__.h"

#include <math.h>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"

namespace {

inline int32_t min32(int32_t a, int32_t b) {
    return a < b ? a : b;
}
inline int32_t max32(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// A 32-bit bitmap is handled apart because shifting a 32-bit one by 32 is undefined in C++. An
// 8-bit bitmap gives (1 << 8) - 1 = 255.
inline uint32_t value_mask(const displayio_bitmap_t *b) {
    return b->bits_per_value >= 32 ? 0xFFFFFFFFu : (1u << b->bits_per_value) - 1;
}

inline uint32_t get(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return common_hal_displayio_bitmap_get_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// The range test runs on the 32-bit coordinates, before they are narrowed to int16_t. The line and
// circle code relies on it, since both step through positions outside the bitmap without clipping
// them first.
inline void put(displayio_bitmap_t *b, int32_t x, int32_t y, uint32_t v) {
    if (x < 0 || y < 0 || x >= b->width || y >= b->height) {
        return;
    }
    displayio_bitmap_write_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y), v);
}

// Marks (x1, y1)-(x2, y2) dirty, clipped by the bitmap; an empty rectangle
// marks nothing.
void mark(displayio_bitmap_t *b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The rectangle is half-open: x2 and y2 lie one past the last changed pixel, so callers
    // holding inclusive bounds add 1. The clamp also keeps the later int16_t casts in range.
    x1 = max32(x1, 0);
    y1 = max32(y1, 0);
    x2 = min32(x2, b->width);
    y2 = min32(y2, b->height);
    // A rectangle wholly outside turns inside out when clamped. With a width of 10, columns 12 to
    // 15 become x1 = 12 and x2 = 10, which is caught here.
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    displayio_area_t a = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                          static_cast<int16_t>(y2), nullptr};
    displayio_bitmap_set_dirty_area(b, &a);
}

void mark_all(displayio_bitmap_t *b) {
    mark(b, 0, 0, b->width, b->height);
}

// Lines with 32-bit arithmetic: end points anywhere in the 16-bit range
// never overflow the error term.
void line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value) {
    // Vertical and horizontal lines include both end points and clip their range before looping,
    // so a long line costs no more than the bitmap's height or width.
    if (x1 == x2) {
        if (y1 > y2) {
            int32_t t = y1;
            y1 = y2;
            y2 = t;
        }
        if (x1 < 0 || x1 >= dest->width) {
            return;
        }
        for (int32_t y = max32(y1, 0); y <= min32(y2, dest->height - 1); y++) {
            put(dest, x1, y, value);
        }
        return;
    }
    if (y1 == y2) {
        if (x1 > x2) {
            int32_t t = x1;
            x1 = x2;
            x2 = t;
        }
        if (y1 < 0 || y1 >= dest->height) {
            return;
        }
        for (int32_t x = max32(x1, 0); x <= min32(x2, dest->width - 1); x++) {
            put(dest, x, y1, value);
        }
        return;
    }
    // A line steeper than 45 degrees has its axes exchanged, so that the loop steps along the
    // longer axis and leaves no gaps. The exchange is undone when each pixel is put.
    int32_t adx = x2 > x1 ? x2 - x1 : x1 - x2;
    int32_t ady = y2 > y1 ? y2 - y1 : y1 - y2;
    bool steep = ady > adx;
    if (steep) {
        int32_t t = x1;
        x1 = y1;
        y1 = t;
        t = x2;
        x2 = y2;
        y2 = t;
    }
    // The loop below only counts x upwards, so the end points are ordered by x. Both coordinates
    // move together to keep the line the same.
    if (x1 > x2) {
        int32_t t = x1;
        x1 = x2;
        x2 = t;
        t = y1;
        y1 = y2;
        y2 = t;
    }
    int32_t dx = x2 - x1;
    int32_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
    // The error starts at half of dx, which centres the steps. For (0,0) to (4,2), dx = 4, dy = 2
    // and err = 2: the pixels are (0,0), (1,0), (2,1), (3,1), (4,2), with y moving each time err
    // drops to -2.
    int32_t err = dx / 2;
    int32_t ystep = y1 < y2 ? 1 : -1;
    int32_t y = y1;
    for (int32_t x = x1; x <= x2; x++) {
        if (steep) {
            put(dest, y, x, value);
        } else {
            put(dest, x, y, value);
        }
        err -= dy;
        // One correction is enough because dy is never larger than dx after the axis exchange, so
        // err returns to the range 0 to dx - 1.
        if (err < 0) {
            y += ystep;
            err += dx;
        }
    }
}

}  // namespace

// The corners may come in either order, and the larger x and y are exclusive. Corners (5,2) and
// (1,4) fill columns 1 to 4 and rows 2 and 3.
void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                        uint32_t value) {
    int32_t ax = min32(x1, x2), bx = max32(x1, x2), ay = min32(y1, y2), by = max32(y1, y2);
    ax = max32(ax, 0);
    ay = max32(ay, 0);
    bx = min32(bx, dest->width);
    by = min32(by, dest->height);
    // The bounds are already clipped to the bitmap here, so the loops below visit only real
    // positions and can call the writer directly.
    mark(dest, ax, ay, bx, by);
    for (int32_t y = ay; y < by; y++) {
        for (int32_t x = ax; x < bx; x++) {
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
        }
    }
}

void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color) {
    // The changed pixels' bounding box is marked, so a grid showing the
    // bitmap redraws what changed.
    int32_t x1 = dest->width, y1 = dest->height, x2 = -1, y2 = -1;
    for (int32_t x = 0; x < dest->width; x++) {
        for (int32_t y = 0; y < dest->height; y++) {
            // Each position is tested once, so a pixel that has just received new_color is not
            // looked at again.
            if (get(dest, x, y) == old_color) {
                displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), new_color);
                x1 = min32(x1, x);
                y1 = min32(y1, y);
                x2 = max32(x2, x);
                y2 = max32(y2, y);
            }
        }
    }
    // The box starts inside out, with x2 at -1, so the first match sets all four sides. If x2 is
    // still -1, nothing matched and nothing is marked. The + 1 turns the inclusive box into the
    // half-open one that mark takes.
    if (x2 >= 0) {
        mark(dest, x1, y1, x2 + 1, y2 + 1);
    }
}

// Draws without touching the dirty area, so a caller has to report the change itself. The
// common_hal variant below marks the area and then draws the same line.
void bitmaptools_draw_line(displayio_bitmap_t *dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint32_t value) {
    line(dest, x1, y1, x2, y2, value);
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                      uint32_t value) {
    // The line includes both end points, hence the + 1 on the far side. The sum is done in 32
    // bits, so an end point at 32767 does not wrap.
    mark(dest, min32(x1, x2), min32(y1, y2), max32(x1, x2) + 1, max32(y1, y2) + 1);
    line(dest, x1, y1, x2, y2, value);
}

// Reads element i as a signed number, so a single byte 0xFF yields -1. The wider sizes are copied
// with memcpy because the data need not be aligned for them. Sizes other than 1 and 2 are read as
// 4 bytes.
int32_t bitmaptools_ith(const void *data, size_t i, int element_size) {
    switch (element_size) {
        case 1:
            return static_cast<const int8_t *>(data)[i];
        case 2: {
            int16_t v;
            __builtin_memcpy(&v, static_cast<const uint8_t *>(data) + 2 * i, 2);
            return v;
        }
        default: {
            int32_t v;
            __builtin_memcpy(&v, static_cast<const uint8_t *>(data) + 4 * i, 4);
            return v;
        }
    }
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const void *xs, const void *ys, size_t points_len,
                                         int point_size, uint32_t value, bool close) {
    // With no points there is no box to mark, and the closing segment would index points_len - 1,
    // which wraps around for an unsigned zero.
    if (points_len == 0) {
        return;
    }
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
    for (size_t i = 0; i < points_len; i++) {
        // Coordinates are cut to 16 bits here exactly as px and py do for drawing, so the marked
        // box matches the drawn lines even for 4-byte elements: 65537 counts as 1 in both places.
        int32_t x = static_cast<int16_t>(bitmaptools_ith(xs, i, point_size));
        int32_t y = static_cast<int16_t>(bitmaptools_ith(ys, i, point_size));
        x1 = min32(x1, x);
        y1 = min32(y1, y);
        x2 = max32(x2, x);
        y2 = max32(y2, y);
    }
    mark(dest, x1, y1, x2 + 1, y2 + 1);
    auto px = [&](size_t i) { return static_cast<int16_t>(bitmaptools_ith(xs, i, point_size)); };
    auto py = [&](size_t i) { return static_cast<int16_t>(bitmaptools_ith(ys, i, point_size)); };
    // Writing the test as i + 1 < points_len avoids a subtraction on an unsigned count. A single
    // point has no segment here; with close set, the line from the point to itself draws one
    // pixel.
    for (size_t i = 0; i + 1 < points_len; i++) {
        line(dest, px(i), py(i), px(i + 1), py(i + 1), value);
    }
    if (close) {
        line(dest, px(points_len - 1), py(points_len - 1), px(0), py(0), value);
    }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int16_t x, int16_t y, int16_t radius,
                                        uint32_t value) {
    const int32_t xc = x, yc = y, r = radius;
    // A negative radius gives an empty rectangle and also fails the loop test at once, so nothing
    // is marked or drawn. A radius of 0 draws just the centre.
    mark(dest, xc - r, yc - r, xc + r + 1, yc + r + 1);
    // 32-bit decision value: a radius near the 16-bit limit would overflow
    // a 16-bit one.
    int32_t px = 0, py = r, d = 3 - 2 * r;
    // One eighth of the circle is walked, from the point straight below the centre to the
    // diagonal, and each step is mirrored into eight pixels. Mirrored positions may coincide,
    // which merely writes the same value again.
    while (py >= px) {
        put(dest, xc + px, yc + py, value);
        put(dest, xc - px, yc + py, value);
        put(dest, xc + px, yc - py, value);
        put(dest, xc - px, yc - py, value);
        put(dest, xc + py, yc + px, value);
        put(dest, xc - py, yc + px, value);
        put(dest, xc + py, yc - px, value);
        put(dest, xc - py, yc - px, value);
        // A positive d moves py inwards by one; otherwise only px advances. For r = 3, d starts at
        // -3 and the steps are (0,3), (1,3), (2,2), with d going to 3, 5 and 15; then px = 3
        // exceeds py = 1 and the loop ends.
        if (d > 0) {
            d += 4 * (px - py) + 10;
            py--;
        } else {
            d += 4 * px + 6;
        }
        px++;
    }
}

void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int16_t x, int16_t y, uint32_t fill_color_value,
                                          uint32_t replaced_color_value, bool replaced_none) {
    // Without a given colour, the one under the start point is replaced. It has to be read before
    // the first visit, which overwrites that pixel.
    if (replaced_none) {
        replaced_color_value = get(dest, x, y);
    }
    // With equal colours a filled pixel would still look unfilled, so it would join the queue
    // again and again and the fill would not end.
    if (replaced_color_value == fill_color_value) {
        return;
    }
    // A queue of packed positions in one growing block (never an object
    // per pixel). Each pixel is written when it joins the queue, so it
    // joins at most once and the queue holds only the fill's frontier; the
    // filled region is the same 4-connected one.
    size_t cap = 64, head = 0, count = 0;
    // The block is a ring: head is the oldest entry, count the number waiting, and (head + count)
    // % cap the next free slot. Popping moves head without shifting anything.
    auto *queue = static_cast<uint32_t *>(m_malloc_without_collect(cap * sizeof(uint32_t)));
    int32_t bx1 = x, by1 = y, bx2 = x, by2 = y;
    const int32_t w = dest->width, h = dest->height;
    bool stopped = false;
    // Takes one position into the fill if it still has the replaced colour. False means only that
    // the queue could not grow; a pixel of another colour returns true. Callers check the range of
    // neighbours before calling.
    auto visit = [&](int32_t px, int32_t py) -> bool {
        if (get(dest, px, py) != replaced_color_value) {
            return true;
        }
        // Growth happens before the pixel is written. If the allocation fails, the old queue, cap
        // and the box stay as they were, and cleanup can proceed from them.
        if (count == cap) {
            auto *grown = static_cast<uint32_t *>(m_malloc_maybe_without_collect(2 * cap * sizeof(uint32_t)));
            if (grown == nullptr) {
                return false;
            }
            // Entries are copied oldest first, which straightens the ring so that head can restart
            // at 0. With cap = 64 and head = 10, entry 54 comes from slot (10 + 54) % 64 = 0.
            for (size_t i = 0; i < count; i++) {
                grown[i] = queue[(head + i) % cap];
            }
            m_free(queue);
            queue = grown;
            head = 0;
            cap *= 2;
        }
        // x takes the low 16 bits and y the high 16, so (3,2) is stored as 0x00020003. The main
        // loop splits it the same way.
        queue[(head + count) % cap] = static_cast<uint32_t>(px) | static_cast<uint32_t>(py) << 16;
        count++;
        displayio_bitmap_write_pixel(dest, static_cast<int16_t>(px), static_cast<int16_t>(py), fill_color_value);
        bx1 = min32(bx1, px);
        by1 = min32(by1, py);
        bx2 = max32(bx2, px);
        by2 = max32(by2, py);
        // Background work keeps running during a large fill; a pending
        // interrupt ends it.
        kv_background_run_if_due();
        // A pending exception only sets a flag. The loop then ends and the function goes through
        // its usual cleanup, leaving a partial fill that is freed and marked like a complete one.
        if (KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL) {
            stopped = true;
        }
        return true;
    };
    bool ok = visit(x, y);
    while (ok && !stopped && count > 0) {
        uint32_t p = queue[head];
        head = (head + 1) % cap;
        count--;
        int32_t px = static_cast<int32_t>(p & 0xFFFF), py = static_cast<int32_t>(p >> 16);
        // The four neighbours are tried in turn: up, left, right, down. Every later one first
        // checks ok and stopped, so a failure is not overwritten by a following success.
        if (py > 0) {
            ok = visit(px, py - 1);
        }
        if (ok && !stopped && px > 0) {
            ok = visit(px - 1, py);
        }
        if (ok && !stopped && px + 1 < w) {
            ok = visit(px + 1, py);
        }
        if (ok && !stopped && py + 1 < h) {
            ok = visit(px, py + 1);
        }
    }
    m_free(queue);
    // What was filled is marked in every case, so the display shows it.
    mark(dest, bx1, by1, bx2 + 1, by2 + 1);
    // The failure is reported last because m_malloc_fail raises and does not return: the queue
    // must be freed and the area marked before it. cap was left unchanged, so 2 * cap is the size
    // that was refused.
    if (!ok) {
        m_malloc_fail(2 * cap * sizeof(uint32_t));
    }
}

void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int16_t x, int16_t y, int16_t x1,
                                 int16_t y1, int16_t x2, int16_t y2, uint32_t skip_source_index,
                                 bool skip_source_index_none, uint32_t skip_dest_index, bool skip_dest_index_none) {
    // The pixel writer would silently refuse a read-only bitmap, so the error is raised here,
    // before anything is marked.
    if (dest->read_only) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Read-only"));
    }
    mark(dest, x, y, min32(dest->width, x + x2 - x1), min32(dest->height, y + y2 - y1));
    // Source and destination may be the same bitmap with overlapping areas, so copying starts from
    // the side the data moves towards. Moving columns 0 to 3 right by one copies 3, 2, 1, 0; in
    // the other order column 0 would be repeated across the row.
    const bool x_reverse = x1 < x, y_reverse = y1 < y;
    const int32_t cols = x2 - x1, rows = y2 - y1;
    for (int32_t j = 0; j < rows; j++) {
        int32_t ry = y_reverse ? rows - 1 - j : j;
        int32_t dy = y + ry;
        // Destination positions outside the bitmap are dropped before the source is read, and a
        // row outside is skipped as a whole.
        if (dy < 0 || dy >= dest->height) {
            continue;
        }
        for (int32_t i = 0; i < cols; i++) {
            int32_t rx = x_reverse ? cols - 1 - i : i;
            int32_t dx = x + rx;
            if (dx < 0 || dx >= dest->width) {
                continue;
            }
            uint32_t v = get(source, x1 + rx, y1 + ry);
            // This tests what the destination holds before this copy writes the position, so
            // pixels with skip_dest_index are kept. The source test below works on the value about
            // to be copied.
            if (!skip_dest_index_none && get(dest, dx, dy) == skip_dest_index) {
                continue;
            }
            if (!skip_source_index_none && v == skip_source_index) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(dx), static_cast<int16_t>(dy), v);
        }
    }
}

void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, int element_size, int x1, int y1,
                                      int x2, int y2, bool skip_specified, uint32_t skip_value) {
    const uint32_t mask = value_mask(self);
    size_t i = 0;
    for (int y = y1; y < y2; y++) {
        // i advances together with x, also when a pixel is skipped, so the data stays in step with
        // the rectangle. The data is read as rows of x2 - x1 elements without padding.
        for (int x = x1; x < x2; x++, i++) {
            uint32_t v;
            if (element_size == 1) {
                v = static_cast<const uint8_t *>(data)[i];
            } else if (element_size == 2) {
                uint16_t h;
                __builtin_memcpy(&h, static_cast<const uint8_t *>(data) + 2 * i, 2);
                v = h;
            } else {
                __builtin_memcpy(&v, static_cast<const uint8_t *>(data) + 4 * i, 4);
            }
            // The skip value is compared with the whole element, before masking. In a 4-bit
            // bitmap, an element 0x1F does not match a skip value of 0x0F, although it is stored
            // as 0x0F.
            if (skip_specified && v == skip_value) {
                continue;
            }
            displayio_bitmap_write_pixel(self, static_cast<int16_t>(x), static_cast<int16_t>(y), v & mask);
        }
    }
    mark(self, x1, y1, x2, y2);
}

void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, kv_obj_t file, int element_size, int bits_per_pixel,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows) {
    // Marked before reading, because a read error raises from inside the loop; rows written up to
    // then are already reported.
    mark_all(self);
    const uint32_t mask = value_mask(self);
    const uint32_t w = self->width;
    const uint32_t row_bits = w * static_cast<uint32_t>(bits_per_pixel);
    const uint32_t elem_bits = 8u * static_cast<uint32_t>(element_size);
    // Each row in the stream is padded to whole elements. Ten 1-bit pixels with 4-byte elements
    // need 10 bits, which rounds up to one element, so 4 bytes are read per row.
    const uint32_t row_bytes = static_cast<uint32_t>(element_size) * ((row_bits + elem_bits - 1) / elem_bits);
    // A row is read in pieces of whole elements and whole pixels (96 is a
    // multiple of 1, 2, 3 and 4 bytes): rows of any width fit the frame.
    uint8_t chunk[96];
    for (uint32_t row = 0; row < self->height; row++) {
        // With reverse_rows, the first row of the stream goes to the bottom of the bitmap.
        const int32_t y = reverse_rows ? self->height - 1 - static_cast<int32_t>(row) : static_cast<int32_t>(row);
        for (uint32_t start = 0; start < row_bytes; start += sizeof(chunk)) {
            uint32_t n = row_bytes - start < sizeof(chunk) ? row_bytes - start : sizeof(chunk);
            int err = 0;
            kv_uint_t got = kv_stream_read_exactly(file, chunk, n, &err);
            // A failing stream raises OSError with its own code, while a stream that ends early
            // raises EOFError. The buffer is on the stack, so neither exit has anything to free.
            if (got == KV_STREAM_ERROR) {
                kv_raise_OSError(err);
            }
            if (got != n) {
                kv_raise_type(&kv_type_EOFError);
            }
            // The bytes of each element are mirrored in place before pixels are extracted; for 4
            // bytes, 0 and 3 change places, then 1 and 2. Pieces hold whole elements, so none is
            // split between two reads.
            if (swap_bytes_in_element && element_size > 1) {
                for (uint32_t e = 0; e + element_size <= n; e += element_size) {
                    for (int a = 0, b = element_size - 1; a < b; a++, b--) {
                        uint8_t t = chunk[e + a];
                        chunk[e + a] = chunk[e + b];
                        chunk[e + b] = t;
                    }
                }
            }
            // The pixels whose bits start inside this piece.
            uint32_t first = start * 8 / bits_per_pixel;
            uint32_t last = (start + n) * 8 / bits_per_pixel;
            // Stopping at w ignores the padding bits. At 24 bits a piece holds 32 pixels, so the
            // second piece (start = 96) covers pixels 32 to 63, and pixel 32 lies at byte 32 * 24
            // / 8 - 96 = 0.
            for (uint32_t x = first; x < last && x < w; x++) {
                uint32_t v;
                uint32_t at = (x * bits_per_pixel) / 8 - start;  // byte of the pixel in the piece
                switch (bits_per_pixel) {
                    case 1: {
                        // By default the first pixel is in the lowest bit of the byte; reversed,
                        // it is in the highest. The 2-bit case follows the same rule with pairs of
                        // bits.
                        uint32_t bit = reverse_pixels_in_element ? 7 - x % 8 : x % 8;
                        v = (chunk[at] >> bit) & 1;
                        break;
                    }
                    case 2: {
                        uint32_t pos = reverse_pixels_in_element ? 2 * (3 - x % 4) : 2 * (x % 4);
                        v = (chunk[at] >> pos) & 3;
                        break;
                    }
                    case 4: {
                        // Odd pixels are in the high half by default and even ones when reversed;
                        // the inequality flips the choice.
                        bool high = (x % 2 == 1) != reverse_pixels_in_element;
                        v = high ? chunk[at] >> 4 : chunk[at] & 15;
                        break;
                    }
                    case 8:
                        v = chunk[at];
                        break;
                    // 16-bit and 32-bit pixels are taken in the processor's own byte order; data
                    // stored the other way round needs swap_bytes_in_element.
                    case 16: {
                        uint16_t h;
                        __builtin_memcpy(&h, chunk + at, 2);
                        v = h;
                        break;
                    }
                    case 24:
                        // The first byte becomes the highest part, whatever the processor's byte
                        // order: 0x12, 0x34, 0x56 give 0x123456.
                        v = static_cast<uint32_t>(chunk[at]) << 16 | static_cast<uint32_t>(chunk[at + 1]) << 8 |
                            chunk[at + 2];
                        break;
                    default:
                        __builtin_memcpy(&v, chunk + at, 4);
                        break;
                }
                displayio_bitmap_write_pixel(self, static_cast<int16_t>(x), static_cast<int16_t>(y), v & mask);
            }
        }
    }
}

namespace {

// Single precision as the board computes it: where the compiler keeps
// floats in wider registers (x87 hosts), each result is rounded to a float,
// so host and board map the same pixels.
inline float sp(float x) {
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
    // The volatile store forces the value through a real float in memory, which drops the extra
    // bits a wider register would keep.
    volatile float v = x;
    return v;
#else
    return x;
#endif
}

}  // namespace

// Source point (px, py) lands on (ox, oy), turned by angle and enlarged by scale. The four source
// corners are first mapped forwards to bound the area to scan; then each destination pixel in it
// is mapped backwards to a source position, so enlarging leaves no holes.
void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *self, int16_t ox, int16_t oy, int16_t dest_clip0_x,
                                     int16_t dest_clip0_y, int16_t dest_clip1_x, int16_t dest_clip1_y,
                                     displayio_bitmap_t *source, int16_t px, int16_t py, int16_t source_clip0_x,
                                     int16_t source_clip0_y, int16_t source_clip1_x, int16_t source_clip1_y,
                                     kv_float_t angle, kv_float_t scale, uint32_t skip_index, bool skip_index_none) {
    const float s = sp(sinf(angle)), c = sp(cosf(angle));
    const float w = source->width, h = source->height;
    const float fpx = px, fpy = py, fox = ox, foy = oy;
    auto mul3 = [](float a, float b, float k) { return sp(sp(a * b) * k); };
    const float cx[4] = {
        sp(sp(-mul3(c, fpx, scale) + mul3(s, fpy, scale)) + fox),
        sp(sp(mul3(c, sp(w - fpx), scale) + mul3(s, fpy, scale)) + fox),
        sp(sp(mul3(c, sp(w - fpx), scale) - mul3(s, sp(h - fpy), scale)) + fox),
        sp(sp(-mul3(c, fpx, scale) - mul3(s, sp(h - fpy), scale)) + fox),
    };
    const float cy[4] = {
        sp(sp(-mul3(s, fpx, scale) - mul3(c, fpy, scale)) + foy),
        sp(sp(mul3(s, sp(w - fpx), scale) - mul3(c, fpy, scale)) + foy),
        sp(sp(mul3(s, sp(w - fpx), scale) + mul3(c, sp(h - fpy), scale)) + foy),
        sp(sp(-mul3(s, fpx, scale) + mul3(c, sp(h - fpy), scale)) + foy),
    };
    // The bounds start inside out, and each corner widens them. They only limit the scan: whether
    // a pixel is drawn is decided by its source position in the inner loop.
    int32_t minx = dest_clip1_x, maxx = dest_clip0_x, miny = dest_clip1_y, maxy = dest_clip0_y;
    for (int i = 0; i < 4; i++) {
        // Corners far outside the 32-bit range are as good as the limit.
        float fx = cx[i] > 1e9f ? 1e9f : cx[i] < -1e9f ? -1e9f : cx[i];
        float fy = cy[i] > 1e9f ? 1e9f : cy[i] < -1e9f ? -1e9f : cy[i];
        int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
        minx = min32(minx, ix);
        maxx = max32(maxx, ix);
        miny = min32(miny, iy);
        maxy = max32(maxy, iy);
    }
    minx = max32(minx, dest_clip0_x);
    // The clip's far edge is exclusive while maxx and maxy are inclusive, hence the - 1 here and
    // the + 1 when marking.
    maxx = min32(maxx, dest_clip1_x - 1);
    miny = max32(miny, dest_clip0_y);
    maxy = min32(maxy, dest_clip1_y - 1);
    if (minx > maxx || miny > maxy) {
        return;
    }
    mark(self, minx, miny, maxx + 1, maxy + 1);
    // These are the steps of the backward mapping: one pixel right adds dc to u and takes ds from
    // v, one row down adds ds to u and dc to v. At angle 0 and scale 2 with all origins 0, dc is
    // 0.5, so destination column 3 reads u = 1.5, source column 1.
    const float dc = sp(c / scale), ds = sp(s / scale);
    const float u_start = sp(fpx - sp(sp(fox * dc) + sp(foy * ds)));
    const float v_start = sp(fpy - sp(sp(-fox * ds) + sp(foy * dc)));
    const float clip0x = source_clip0_x, clip1x = source_clip1_x, clip0y = source_clip0_y, clip1y = source_clip1_y;
    float rowu = sp(u_start + sp(static_cast<float>(miny) * ds));
    float rowv = sp(v_start + sp(static_cast<float>(miny) * dc));
    for (int32_t y = miny; y <= maxy; y++) {
        float u = sp(rowu + sp(static_cast<float>(minx) * dc));
        float v = sp(rowv - sp(static_cast<float>(minx) * ds));
        for (int32_t x = minx; x <= maxx; x++) {
            // The test is made on the floats, before truncation, and the far clip edge is outside.
            // A NaN fails every comparison, so it draws nothing.
            if (u >= clip0x && u < clip1x && v >= clip0y && v < clip1y) {
                uint32_t value = get(source, static_cast<int32_t>(u), static_cast<int32_t>(v));
                if (skip_index_none || value != skip_index) {
                    displayio_bitmap_write_pixel(self, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
                }
            }
            // Positions are built by repeated addition, rounded by sp each time. Changing the
            // order or the rounding can move a value across a pixel edge and select another source
            // pixel.
            u = sp(u + dc);
            v = sp(v - ds);
        }
        rowu = sp(rowu + ds);
        rowv = sp(rowv + dc);
    }
}

namespace {

// Exchanges the two low bytes and drops anything above them: 0x1234 becomes 0x3412.
inline uint16_t swap16(uint32_t p) {
    return static_cast<uint16_t>((p >> 8 & 0xFF) | (p & 0xFF) << 8);
}

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The blend of two weighted channels (both present), before clamping.
inline int32_t blend(int32_t s1, int32_t s2, int32_t f1, int32_t f2, int32_t alpha, bool screen) {
    if (alpha == 0) {
        return 0;  // both weights 0: nothing to show
    }
    // Weights are in 1/256, so a and b reach 65280 and their product needs 64 bits. For channels
    // 200 and 100 with both weights 128, a = 25600 and b = 12800. The normal blend gives 25600 and
    // screen 33400; divided by alpha 192, these are 133 and 173.
    int32_t a = f1 * s1, b = f2 * s2;
    int32_t r = screen ? a + b - static_cast<int32_t>(static_cast<int64_t>(a) * b / 65536) : b + a * (256 - f2) / 256;
    return r / alpha;
}

}  // namespace

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace,
                                       kv_float_t factor1, kv_float_t factor2, bitmaptools_blendmode_t blendmode,
                                       uint32_t skip_source1_index, bool skip_source1_index_none,
                                       uint32_t skip_source2_index, bool skip_source2_index_none) {
    mark_all(dest);
    // Factors become 1/256 steps, so 0.5 is 128. alpha is the combined coverage of both layers:
    // 128 + 128 - 64 = 192. blend divides by it so that the result is not darkened by partial
    // weights.
    const int32_t f1 = static_cast<int32_t>(factor1 * 256), f2 = static_cast<int32_t>(factor2 * 256);
    const int32_t alpha = f1 + f2 - f1 * f2 / 256;
    const bool screen = blendmode == BITMAPTOOLS_BLENDMODE_SCREEN;
    const bool swapped =
        colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (int32_t y = 0; y < dest->height; y++) {
        for (int32_t x = 0; x < dest->width; x++) {
            uint32_t p1 = get(source1, x, y), p2 = get(source2, x, y);
            uint32_t out;
            if (colorspace == DISPLAYIO_COLORSPACE_L8) {
                bool k1 = !skip_source1_index_none && p1 == skip_source1_index;
                bool k2 = !skip_source2_index_none && p2 == skip_source2_index;
                int32_t r;
                // With both sources skipped, the destination pixel keeps its value. With one
                // skipped, the other is only scaled by its own weight and not divided by alpha.
                if (k1 && k2) {
                    continue;
                } else if (k1) {
                    r = static_cast<int32_t>(p2) * f2 / 256;
                } else if (k2) {
                    r = static_cast<int32_t>(p1) * f1 / 256;
                } else {
                    r = blend(static_cast<int32_t>(p1), static_cast<int32_t>(p2), f1, f2, alpha, screen);
                }
                out = static_cast<uint32_t>(clamp(r, 0, 255));
            } else {
                // Swapping comes before the skip tests, so the skip indexes are compared with
                // values in unswapped order. The result is swapped back before it is written.
                if (swapped) {
                    p1 = swap16(p1);
                    p2 = swap16(p2);
                }
                bool k1 = !skip_source1_index_none && p1 == skip_source1_index;
                bool k2 = !skip_source2_index_none && p2 == skip_source2_index;
                if (k1 && k2) {
                    continue;
                }
                if (k1 || k2) {
                    // One source: its 5-6-5 fields scaled by its weight,
                    // each kept within its field.
                    uint32_t p = k1 ? p2 : p1;
                    int32_t f = k1 ? f2 : f1;
                    int32_t r5 = clamp(static_cast<int32_t>(p >> 11 & 0x1F) * f / 256, 0, 0x1F);
                    int32_t g6 = clamp(static_cast<int32_t>(p >> 5 & 0x3F) * f / 256, 0, 0x3F);
                    int32_t b5 = clamp(static_cast<int32_t>(p & 0x1F) * f / 256, 0, 0x1F);
                    out = static_cast<uint32_t>(r5 << 11 | g6 << 5 | b5);
                } else {
                    // The 5-6-5 fields are widened by shifting, so a full 5-bit field becomes 248,
                    // and the packing below drops the low bits again. The top and bottom fields
                    // get identical treatment, so BGR layouts need no exchange of red and blue.
                    int32_t r = clamp(blend(static_cast<int32_t>(p1 >> 8 & 0xF8), static_cast<int32_t>(p2 >> 8 & 0xF8),
                                            f1, f2, alpha, screen),
                                      0, 255);
                    int32_t g = clamp(blend(static_cast<int32_t>(p1 >> 3 & 0xFC), static_cast<int32_t>(p2 >> 3 & 0xFC),
                                            f1, f2, alpha, screen),
                                      0, 255);
                    int32_t b = clamp(blend(static_cast<int32_t>(p1 << 3 & 0xFF), static_cast<int32_t>(p2 << 3 & 0xFF),
                                            f1, f2, alpha, screen),
                                      0, 255);
                    out = static_cast<uint32_t>((r << 8 & 0xF800) | (g << 3 & 0x07E0) | (b >> 3));
                }
                if (swapped) {
                    out = swap16(out);
                }
            }
            displayio_bitmap_write_pixel(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), out);
        }
    }
}

namespace {

// One neighbour that receives error: its offset for a left-to-right row, and its share dl in
// 1/256.
struct dither_term_t {
    int8_t dx, dy, dl;
};

// count is how many entries of terms are used. mx is the largest sideways reach and sets the guard
// width of the error rows; it must cover every dx. dl is the share handed directly to the next
// pixel in the row.
struct bitmaptools_dither_algorithm_info_t {
    uint8_t count;
    uint8_t mx;
    uint8_t dl;
    dither_term_t terms[4];
};

// Indexed by the algorithm value, so the order must follow that enum. The first entry passes on
// 160/256 of the error; the second passes on 112 + 48 + 80 + 16 = 256, all of it apart from
// rounding. Its fourth term is filler, as count is 3.
constexpr bitmaptools_dither_algorithm_info_t dither_algorithms[] = {
    {4, 2, 32, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}},
    {3, 1, 112, {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}},
};
static_assert(sizeof(dither_algorithms) / sizeof(dither_algorithms[0]) == 2);

int16_t luminance(uint32_t p, displayio_colorspace_t cs) {
    if (cs == DISPLAYIO_COLORSPACE_L8) {
        return static_cast<int16_t>(p & 0xFF);
    }
    if (cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        p = swap16(p);
    }
    uint32_t r = p >> 8 & 0xF8, g = p >> 3 & 0xFC, b = p << 3 & 0xFF;
    // In BGR layouts the top field is blue, so the two are exchanged before the unequal weights
    // are applied.
    if (cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        uint32_t t = r;
        r = b;
        b = t;
    }
    // The weights add up to 261 because the widened fields stop at 248 and 252. White gives 65344
    // >> 8 = 255, the full range the dither threshold expects.
    return static_cast<int16_t>((78 * r + 154 * g + 29 * b) >> 8);
}

}  // namespace

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest_bitmap, displayio_bitmap_t *source_bitmap,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm) {
    const bitmaptools_dither_algorithm_info_t &info = dither_algorithms[algorithm];
    const int32_t w = source_bitmap->width, h = source_bitmap->height, mx = info.mx;
    const int32_t row_len = w + 2 * mx;
    // Three error rows (with guards on both sides) and one line of
    // decisions: one block for the whole call.
    auto *rows = static_cast<int16_t *>(m_malloc_without_collect(3 * row_len * sizeof(int16_t) + ((w + 31) & ~31)));
    // The decisions follow the error rows in the same block, one byte per pixel; putting the
    // int16_t rows first keeps them aligned.
    uint8_t *out = reinterpret_cast<uint8_t *>(rows + 3 * row_len);
    // Each pointer is moved in by mx, so indexes -mx to w + mx - 1 are valid. Error pushed past
    // either side lands in a guard and needs no range test. Three rows are enough because terms
    // reach at most two rows down.
    int16_t *row[3] = {rows + mx, rows + row_len + mx, rows + 2 * row_len + mx};
    // Fills a row with source brightness, to which error is then added in place. Rows past the
    // bottom are all zero, so error pushed down there is simply discarded.
    auto load = [&](int16_t *r, int32_t y) {
        for (int32_t i = -mx; i < w + mx; i++) {
            r[i] = 0;
        }
        if (y < h) {
            for (int32_t x = 0; x < w; x++) {
                r[x] = luminance(get(source_bitmap, x, y), colorspace);
            }
        }
    };
    load(row[0], 0);
    load(row[1], 1);
    load(row[2], 2);
    int16_t err = 0;
    for (int32_t y = 0; y < h; y++) {
        // Rows alternate in direction, and the terms are mirrored to match, so error always moves
        // to pixels not yet decided. err is carried over the row change: the next row starts
        // directly below the last pixel.
        const bool forward = y % 2 == 0;
        for (int32_t i = 0; i < w; i++) {
            int32_t x = forward ? i : w - 1 - i;
            int32_t v = row[0][x] + err;
            bool white = v > 127;
            out[x] = white;
            // The error is the difference from the shown value, 0 or 255. A brightness of 200
            // becomes white with e = -55; the second algorithm then passes -55 * 112 / 256 = -24
            // to the next pixel and -17 to the one below.
            int32_t e = white ? v - 255 : v;
            for (int t = 0; t < info.count; t++) {
                const dither_term_t &term = info.terms[t];
                int32_t tx = forward ? x + term.dx : x - term.dx;
                row[term.dy][tx] = static_cast<int16_t>(row[term.dy][tx] + e * term.dl / 256);
            }
            err = static_cast<int16_t>(e * info.dl / 256);
        }
        for (int32_t x = 0; x < w; x++) {
            // A 16-bit bitmap gets 0xFFFF for white; other depths get the value 1. Black is 0 in
            // both cases.
            uint32_t v = dest_bitmap->bits_per_value == 16 ? (out[x] ? 0xFFFF : 0) : out[x];
            displayio_bitmap_write_pixel(dest_bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y), v);
        }
        // The rows rotate by pointer, and the finished one is reloaded for y + 3, which is two
        // below the next y. Each source row is thus read before the row with the same number is
        // written, so source and destination may be one bitmap.
        int16_t *freed = row[0];
        row[0] = row[1];
        row[1] = row[2];
        row[2] = freed;
        load(row[2], y + 3);
    }
    m_free(rows);
    mark_all(dest_bitmap);
}
