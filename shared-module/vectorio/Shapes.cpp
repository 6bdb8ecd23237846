// Coverage and areas of the vector shapes, in shape coordinates.
#include "shared-module/vectorio/Shapes.h"

#include "py/gc.h"
#include "py/runtime.h"

// Right and bottom edges are exclusive, so radius 3 gives -4 to 4 and includes column 3. The spare
// column and row at the left and top make the box symmetric, so mirroring does not change its
// extent.
void common_hal_vectorio_circle_get_area(kv_obj_t self_in, displayio_area_t *out_area) {
    auto *self = KV_OBJ_TO_PTR<vectorio_circle_t>(self_in);
    int32_t r = self->radius;
    *out_area = displayio_area_t{static_cast<int16_t>(-r - 1), static_cast<int16_t>(-r - 1),
                                 static_cast<int16_t>(r + 1), static_cast<int16_t>(r + 1), nullptr};
}

uint32_t common_hal_vectorio_circle_get_pixel(kv_obj_t self_in, int16_t x, int16_t y) {
    auto *self = KV_OBJ_TO_PTR<vectorio_circle_t>(self_in);
    const int32_t r = self->radius;
    const int32_t a = x < 0 ? -x : x, b = y < 0 ? -y : y;
    // Quick accept without multiplying: when a + b <= r, a * a + b * b cannot exceed r * r either.
    if (a + b <= r) {
        return self->color_index;
    }
    // Exact test, rim included. With r = 5, (3, 4) gives 25 <= 25 and is covered, while (4, 4)
    // gives 32 and is not.
    if (a <= r && b <= r && static_cast<int64_t>(a) * a + static_cast<int64_t>(b) * b <= static_cast<int64_t>(r) * r) {
        return self->color_index;
    }
    return 0;
}

void common_hal_vectorio_rectangle_get_area(kv_obj_t self_in, displayio_area_t *out_area) {
    auto *self = KV_OBJ_TO_PTR<vectorio_rectangle_t>(self_in);
    *out_area = displayio_area_t{0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
}

uint32_t common_hal_vectorio_rectangle_get_pixel(kv_obj_t self_in, int16_t x, int16_t y) {
    auto *self = KV_OBJ_TO_PTR<vectorio_rectangle_t>(self_in);
    // Half-open like the area: width 4 covers x from 0 to 3, and a zero width or height covers
    // nothing.
    if (x >= 0 && y >= 0 && x < self->width && y < self->height) {
        return self->color_index;
    }
    return 0;
}

void common_hal_vectorio_polygon_get_area(kv_obj_t self_in, displayio_area_t *out_area) {
    auto *self = KV_OBJ_TO_PTR<vectorio_polygon_t>(self_in);
    // Without points the polygon covers nothing: an empty area, not the
    // inverted starting box (which, put in order, would span the plane).
    if (self->len == 0) {
        *out_area = displayio_area_t{0, 0, 0, 0, nullptr};
        return;
    }
    // Starts inverted so that the first point sets all four edges. The largest coordinates serve
    // as exclusive edges without adding one, because get_pixel does not cover the rightmost column
    // or the bottom row of the points.
    int16_t x1 = 32767, y1 = 32767, x2 = -32768, y2 = -32768;
    for (uint16_t i = 0; i + 1 < self->len; i += 2) {
        int16_t x = self->points_list[i], y = self->points_list[i + 1];
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
    }
    *out_area = displayio_area_t{x1, y1, x2, y2, nullptr};
}

// Counts the edges that cross row y strictly to the right of the point, plus one for those running
// towards larger y and minus one for the others. For the square (0,0), (10,0), (10,10), (0,10),
// point (0, 5) has one such edge and is covered; (10, 5) has none and is not.
uint32_t common_hal_vectorio_polygon_get_pixel(kv_obj_t self_in, int16_t x, int16_t y) {
    auto *self = KV_OBJ_TO_PTR<vectorio_polygon_t>(self_in);
    if (self->len == 0) {
        return 0;
    }
    // Non-zero winding. The cross product of two 16-bit differences needs
    // more than 32 bits.
    int32_t winding = 0;
    const uint16_t n = self->len;
    for (uint16_t i = 0; i + 1 < n; i += 2) {
        int64_t x1 = self->points_list[i], y1 = self->points_list[i + 1];
        // The last point joins back to the first, so the outline is closed without repeating a
        // point.
        uint16_t j = static_cast<uint16_t>(i + 2 < n ? i + 2 : 0);
        int64_t x2 = self->points_list[j], y2 = self->points_list[j + 1];
        int64_t side = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1);
        // Each edge includes its smaller y and excludes its larger one, so a vertex shared by two
        // edges is not counted twice and horizontal edges do not count.
        if (y1 <= y) {
            if (y2 > y && side > 0) {
                winding++;
            }
        } else if (y2 <= y && side < 0) {
            winding--;
        }
    }
    return winding != 0 ? self->color_index : 0;
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, kv_obj_t points_list) {
    if (!kv_obj_is_type(points_list, &kv_type_list)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), (qstr)KV_QSTR_points, (qstr)KV_QSTR_list);
    }
    size_t n;
    kv_obj_t *items;
    kv_obj_list_get(points_list, &n, &items);
    if (n < 3) {
        kv_raise_TypeError(KV_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    // len holds two entries per point in 16 bits: 32767 points give 65534, while 32768 would wrap
    // to 0.
    if (n > 32767) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q length must be <= %d"), (qstr)KV_QSTR_points, 32767);
    }
    // The polygon has no points while they are read; an invalid item
    // leaves it so.
    self->len = 0;
    // The old block is released only after the new one is in place; if the allocation raises,
    // points_list still refers to the old block and len is 0.
    int16_t *old = self->points_list;
    self->points_list = static_cast<int16_t *>(m_malloc_without_collect(2 * n * sizeof(int16_t)));
    if (old != nullptr) {
        m_free(old);
    }
    for (size_t i = 0; i < n; i++) {
        kv_obj_t p = items[i];
        if (!kv_obj_is_type(p, &kv_type_tuple)) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), (qstr)KV_QSTR_point, (qstr)KV_QSTR_tuple);
        }
        size_t pn;
        kv_obj_t *xy;
        kv_obj_tuple_get(p, &pn, &xy);
        if (pn != 2) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be of length %d"), (qstr)KV_QSTR_point, 2);
        }
        kv_int_t x = kv_arg_validate_int_range(kv_arg_validate_type_int(xy[0], KV_QSTR_x), -32768, 32767, KV_QSTR_x);
        kv_int_t y = kv_arg_validate_int_range(kv_arg_validate_type_int(xy[1], KV_QSTR_y), -32768, 32767, KV_QSTR_y);
        self->points_list[2 * i] = static_cast<int16_t>(x);
        self->points_list[2 * i + 1] = static_cast<int16_t>(y);
    }
    // Set last, once every pair is valid, because the area and pixel functions trust len. The
    // on_dirty link is not called here.
    self->len = static_cast<uint16_t>(2 * n);
}

// Builds a new list of new tuples, so changing the result does not change the polygon.
kv_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self) {
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    for (uint16_t i = 0; i + 1 < self->len; i += 2) {
        kv_obj_t xy[2] = {KV_OBJ_NEW_SMALL_INT(self->points_list[i]), KV_OBJ_NEW_SMALL_INT(self->points_list[i + 1])};
        kv_obj_list_append(list, kv_obj_new_tuple(2, xy));
    }
    return list;
}
