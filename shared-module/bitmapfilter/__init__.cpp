// The filters of bitmapfilter, in integer fixed point (16 fractional bits).
// A stored 16-bit value holds an RGB565 colour with its two bytes exchanged,
// so every read swaps to the colour and every write swaps back.
#include "shared-bindings/bitmapfilter/__init__.h"

#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/kvport.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"

namespace {

// Its own inverse, so one function serves reads and writes: 0xF800 becomes 0x00F8 and back.
inline uint16_t swap16(uint32_t v) {
    return static_cast<uint16_t>(((v & 0xff) << 8) | ((v >> 8) & 0xff));
}

// The row offset is added before the cast, because stride counts in elements of data's own type
// and not in pixels.
inline uint16_t *row16(displayio_bitmap_t *bitmap, int y) {
    return reinterpret_cast<uint16_t *>(bitmap->data + static_cast<size_t>(y) * bitmap->stride);
}

inline uint32_t colour_at(displayio_bitmap_t *bitmap, int x, int y) {
    return swap16(row16(bitmap, y)[x]);
}

inline void store_colour(displayio_bitmap_t *bitmap, int x, int y, uint32_t colour) {
    row16(bitmap, y)[x] = swap16(colour);
}

// A non-zero mask pixel protects the bitmap pixel at the same place; with no mask, nothing is
// protected.
inline bool masked(displayio_bitmap_t *mask, int x, int y) {
    return mask != nullptr &&
           common_hal_displayio_bitmap_get_pixel(mask, static_cast<int16_t>(x), static_cast<int16_t>(y)) != 0;
}

inline int red5(uint32_t c) {
    return static_cast<int>((c >> 11) & 31);
}
inline int green6(uint32_t c) {
    return static_cast<int>((c >> 5) & 63);
}
inline int blue5(uint32_t c) {
    return static_cast<int>(c & 31);
}
// Repeats the top bits in the low ones so that the full range is reached: 31 gives 255, where a
// plain shift would stop at 248.
inline int expand5(int c) {
    return (c << 3) | (c >> 2);
}
inline int expand6(int g) {
    return (g << 2) | (g >> 4);
}
// The weights add up to 128, so the shift by 7 keeps the result in 0..255, with white giving
// exactly 255. The false-colour filter uses it as an index into 256 entries and depends on this.
inline int luminance(uint32_t c) {
    return (38 * expand5(red5(c)) + 75 * expand6(green6(c)) + 15 * expand5(blue5(c))) >> 7;
}
// Takes 64 bits so that large sums are limited before they are narrowed.
inline int clamp(int64_t v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : static_cast<int>(v);
}
// Each channel must already be within its width; a larger value would spill into its neighbour.
inline uint32_t pack565(int r, int g, int b) {
    return static_cast<uint32_t>((r << 11) | (g << 5) | b);
}

// Filters change pixels behind the bitmap's back: the whole bitmap is redrawn
// (this also refuses a read-only bitmap before anything changes).
void mark_all_dirty(displayio_bitmap_t *bitmap) {
    displayio_area_t all = {0, 0, static_cast<int16_t>(bitmap->width), static_cast<int16_t>(bitmap->height), nullptr};
    displayio_bitmap_set_dirty_area(bitmap, &all);
}

// The convolution's rows of results, kept between calls and grown as needed
// outside the collected heap.
uint16_t *scratchpad = nullptr;
// Size in bytes. It returns to 0 after a failed allocation, so the next call tries again.
size_t scratchpad_size = 0;

uint16_t *scratch(size_t bytes) {
    if (bytes > scratchpad_size) {
        // The old rows are not needed, so the block is freed before the larger one is requested;
        // that avoids holding both. Callers must treat the contents as undefined.
        port_free(scratchpad);
        scratchpad = static_cast<uint16_t *>(port_malloc(bytes));
        scratchpad_size = scratchpad == nullptr ? 0 : bytes;
        if (scratchpad == nullptr) {
            m_malloc_fail(bytes);
        }
    }
    return scratchpad;
}

}  // namespace

// ksize is a radius: krn holds (2 * ksize + 1) squared weights, row by row. m and b are a
// multiplier and an offset with 16 fractional bits. Results go through a ring of rows, because the
// filter reads unfiltered neighbours from the bitmap it is changing.
void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int ksize,
                                      const int32_t *krn, int32_t m, int32_t b, bool threshold, int32_t offset,
                                      bool invert) {
    mark_all_dirty(bitmap);
    int w = bitmap->width;
    int h = bitmap->height;
    if (w == 0 || h == 0) {
        return;
    }
    int rows = ksize + 1;
    // Each row is written back only once no later row's neighbourhood needs
    // its unfiltered pixels: after row y + ksize has been computed.
    size_t row_words = static_cast<size_t>(w + 1) / 2;
    // The row length is rounded up to an even number of pixels: w = 5 gives row_words = 3, room
    // for 6. With ksize = 1 the ring has two rows, and row 2 reuses row 0's slot once row 0 has
    // been written back.
    uint16_t *ring = scratch(row_words * 2 * sizeof(uint16_t) * static_cast<size_t>(rows));
    auto ring_row = [&](int y) { return ring + static_cast<size_t>(y % rows) * row_words * 2; };
    auto write_back = [&](int y) {
        uint16_t *src = ring_row(y);
        for (int x = 0; x < w; x++) {
            // Masked pixels were never computed, so their ring entries hold leftovers; this test
            // must match the one in the main loop.
            if (!masked(mask, x, y)) {
                row16(bitmap, y)[x] = src[x];
            }
        }
    };
    for (int y = 0; y < h; y++) {
        uint16_t *out = ring_row(y);
        for (int x = 0; x < w; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            int64_t sum_r = 0;
            int64_t sum_g = 0;
            int64_t sum_b = 0;
            const int32_t *weight = krn;
            for (int j = -ksize; j <= ksize; j++) {
                // Beyond the edge the border pixels are repeated: at y = 0, j = -1 reads row 0
                // again.
                int yy = clamp(y + j, 0, h - 1);
                const uint16_t *src = row16(bitmap, yy);
                for (int i = -ksize; i <= ksize; i++) {
                    uint32_t c = swap16(src[clamp(x + i, 0, w - 1)]);
                    // The pointer moves once per kernel position, clamped ones included, so
                    // weights and positions stay in step.
                    int32_t wt = *weight++;
                    sum_r += static_cast<int64_t>(wt) * red5(c);
                    sum_g += static_cast<int64_t>(wt) * green6(c);
                    sum_b += static_cast<int64_t>(wt) * blue5(c);
                }
            }
            // With m = 65536 and b = 0 a sum of 40 stays 40 and is clamped to 31. Green adds b
            // twice because its 6-bit scale is about double that of red and blue.
            int r = clamp((b + m * sum_r) >> 16, 0, 31);
            int g = clamp((2 * static_cast<int64_t>(b) + m * sum_g) >> 16, 0, 63);
            int bl = clamp((b + m * sum_b) >> 16, 0, 31);
            uint32_t result = pack565(r, g, bl);
            if (threshold) {
                // The bitmap still holds the unfiltered pixel here, since its row has not been
                // written back. Filtered luminance 100, offset 10 and original 95 compare as 90 <
                // 95 and give white; invert swaps white and black.
                bool above = (luminance(result) - offset < luminance(colour_at(bitmap, x, y))) != invert;
                result = above ? 0xffff : 0;
            }
            out[x] = swap16(result);
        }
        if (y >= ksize) {
            write_back(y - ksize);
        }
    }
    // Writes the last ksize rows, which the loop above leaves in the ring: rows 8 and 9 for h = 10
    // and ksize = 2. A bitmap lower than ksize starts at row 0.
    for (int y = h - ksize < 0 ? 0 : h - ksize; y < h; y++) {
        write_back(y);
    }
}

// The weights form three rows of four, one row per output channel: the factors for red, green and
// blue, then a constant.
void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                    const kv_float_t weights[12]) {
    mark_all_dirty(bitmap);
    // Weights in 16.16 with the scale that carries each input's width (5 or
    // 6 bits) into the output's.
    static constexpr double scale_rb[4] = {65536, 32768, 65536, 31 * 65535.0};
    // A factor of 1 from red to green turns 31 into 62, and in the table above a factor of 1 from
    // green to red turns 63 into 31.
    static constexpr double scale_g[4] = {131072, 65536, 131072, 63 * 65535.0};
    int32_t wt[12];
    for (int i = 0; i < 12; i++) {
        // i / 4 is the output channel and i % 4 the input; only row 1 writes green.
        const double *scale = (i / 4) == 1 ? scale_g : scale_rb;
        wt[i] = static_cast<int32_t>(std::lround(static_cast<double>(weights[i]) * scale[i % 4]));
    }
    for (int y = 0; y < bitmap->height; y++) {
        for (int x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            uint32_t c = colour_at(bitmap, x, y);
            // All inputs are read before anything is stored, so every output is worked out from
            // the original pixel.
            int64_t in[3] = {red5(c), green6(c), blue5(c)};
            int64_t out[3];
            for (int o = 0; o < 3; o++) {
                const int32_t *row = wt + 4 * o;
                out[o] = (row[0] * in[0] + row[1] * in[1] + row[2] * in[2] + row[3]) >> 16;
            }
            store_colour(bitmap, x, y, pack565(clamp(out[0], 0, 31), clamp(out[1], 0, 63), clamp(out[2], 0, 31)));
        }
    }
}

void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, kv_float_t threshold) {
    mark_all_dirty(bitmap);
    // Brings the threshold to the luminance scale: 0.5 becomes 128. At 1.0 it is 256, above any
    // luminance, and no pixel changes.
    int t = static_cast<int>(std::lround(static_cast<double>(threshold) * 256));
    for (int y = 0; y < bitmap->height; y++) {
        for (int x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            uint32_t c = colour_at(bitmap, x, y);
            int luma = luminance(c);
            if (luma <= t) {
                continue;
            }
            int r8 = expand5(red5(c));
            int g8 = expand6(green6(c));
            int b8 = expand5(blue5(c));
            // Mirrors the brightness at the threshold: with t = 128, luminance 200 becomes 56.
            // With t = 50 it would be -100 and is clamped to 0.
            int yy = clamp(2 * t - luma, 0, 255);
            // Colour differences of the original pixel, added back below to the mirrored
            // brightness so that the tint is kept. Each set of factors sums to zero, so a grey
            // pixel gives 0 for both.
            int u = (64 * b8 - 43 * g8 - 21 * r8) >> 7;
            int v = (64 * r8 - 54 * g8 - 10 * b8) >> 7;
            // The factors have 16 fractional bits: 91881 stands for about 1.402. Clamping to
            // 0..255 comes before the shifts that cut each channel to its stored width.
            int r = clamp(yy + ((91881 * v) >> 16), 0, 255);
            int g = clamp(yy - ((22554 * u + 46802 * v) >> 16), 0, 255);
            int bl = clamp(yy + ((116130 * u) >> 16), 0, 255);
            store_colour(bitmap, x, y, pack565(r >> 3, g >> 2, bl >> 3));
        }
    }
}

// Each channel is replaced on its own, its raw value being the index, so red and blue need 32
// entries and green 64.
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table) {
    mark_all_dirty(bitmap);
    for (int y = 0; y < bitmap->height; y++) {
        for (int x = 0; x < bitmap->width; x++) {
            if (masked(mask, x, y)) {
                continue;
            }
            uint32_t c = colour_at(bitmap, x, y);
            // The tables hold values already clamped to their channel.
            store_colour(bitmap, x, y, pack565(table->r[red5(c)], table->g[green6(c)], table->b[blue5(c)]));
        }
    }
}

void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t colors[256]) {
    mark_all_dirty(bitmap);
    for (int y = 0; y < bitmap->height; y++) {
        for (int x = 0; x < bitmap->width; x++) {
            if (!masked(mask, x, y)) {
                // The colours are given in plain RGB565 order; store_colour exchanges the bytes.
                store_colour(bitmap, x, y, colors[luminance(colour_at(bitmap, x, y))]);
            }
        }
    }
}

// Calls the Python function 4096 times so that blending itself needs only table reads. The first
// argument selects the row: entry i * 64 + j holds fun(i / 63, j / 63). An exception from the
// function leaves the table partly filled.
void shared_module_bitmapfilter_blend_precompute(kv_obj_t fun, uint8_t lookup[BITMAPFILTER_BLEND_TABLE_SIZE]) {
    for (int i = 0; i < 64; i++) {
        kv_obj_t a = kv_obj_new_float(static_cast<kv_float_t>(i * (1.0 / 63)));
        for (int j = 0; j < 64; j++) {
            kv_obj_t c = kv_obj_new_float(static_cast<kv_float_t>(j * (1.0 / 63)));
            kv_float_t r = kv_obj_get_float(kv_call_function_2(fun, a, c));
            uint8_t v;
            if (r < 0) {
                v = 0;
            } else if (r > 1) {
                v = 63;
            } else {
                // Rounds to the nearest of 64 levels: 0.5 gives 31.5 and is stored as 32. Results
                // outside 0..1 were limited above.
                v = static_cast<uint8_t>(std::lround(63 * static_cast<double>(r)));
            }
            lookup[i * 64 + j] = v;
        }
    }
}

void shared_module_bitmapfilter_blend(displayio_bitmap_t *bitmap, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t lookup[BITMAPFILTER_BLEND_TABLE_SIZE]) {
    mark_all_dirty(bitmap);
    // Widens 5 bits to 6 by repeating the lowest bit: 31 becomes 63 and 17 becomes 35. Shifting
    // right by one gives back the exact value, so a table that returns its first argument leaves
    // red and blue unchanged.
    auto six = [](int x5) { return (x5 << 1) | (x5 & 1); };
    for (int y = 0; y < bitmap->height; y++) {
        for (int x = 0; x < bitmap->width; x++) {
            uint32_t a = colour_at(src1, x, y);
            if (masked(mask, x, y)) {
                // The output is separate from the sources, so a masked pixel is filled from src1
                // and not skipped as in the other filters.
                store_colour(bitmap, x, y, a);
                continue;
            }
            uint32_t c = colour_at(src2, x, y);
            // One table with 6-bit entries serves all channels; red and blue drop the lowest bit
            // of the result, so 63 becomes 31.
            int r = lookup[six(red5(a)) * 64 + six(red5(c))] >> 1;
            int g = lookup[green6(a) * 64 + green6(c)];
            int bl = lookup[six(blue5(a)) * 64 + six(blue5(c))] >> 1;
            store_colour(bitmap, x, y, pack565(r, g & 63, bl));
        }
    }
}
