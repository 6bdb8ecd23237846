// Colour arithmetic shared by palettes and colour converters.
#include "shared-module/displayio/colorspace.h"

namespace {

// Colours are 0xRRGGBB in a 32-bit word; the cast drops what lies above the channel, so a set top
// byte does no harm.
inline uint8_t red(uint32_t c) {
    return static_cast<uint8_t>(c >> 16);
}
inline uint8_t green(uint32_t c) {
    return static_cast<uint8_t>(c >> 8);
}
inline uint8_t blue(uint32_t c) {
    return static_cast<uint8_t>(c);
}

inline uint8_t max3(uint8_t a, uint8_t b, uint8_t c) {
    uint8_t m = a > b ? a : b;
    return m > c ? m : c;
}
inline uint8_t min3(uint8_t a, uint8_t b, uint8_t c) {
    uint8_t m = a < b ? a : b;
    return m < c ? m : c;
}

// v rounded to the 24-bit significand of a single-precision float (to
// nearest, ties to even), as an integer.
uint64_t round_to_float(uint64_t v) {
    unsigned bits = 0;
    for (uint64_t t = v; t != 0; t >>= 1) {
        bits++;
    }
    // Up to 24 bits fit the significand exactly, so nothing is rounded.
    if (bits <= 24) {
        return v;
    }
    unsigned shift = bits - 24;
    uint64_t half = 1ull << (shift - 1);
    uint64_t rest = v & ((1ull << shift) - 1);
    uint64_t kept = v >> shift;
    // half is the midpoint of the bits being dropped. On a tie the odd value goes up and the even
    // one stays: 16777217 becomes 16777216, and 16777219 becomes 16777220. If the increment
    // carries to 25 bits, the shift back still yields the right power of two.
    if (rest > half || (rest == half && (kept & 1) != 0)) {
        kept++;
    }
    return kept << shift;
}

// The noise is defined through single-precision arithmetic:
// (unsigned)((float)n31 * 2^-31 * 255). Done here in integers with the same
// two roundings, so the result is exact on every build (x87 excess precision,
// soft float) and needs no floating point on the board.
uint32_t noise_1(uint32_t n) {
    n = (n >> 13) ^ n;
    // The hash relies on unsigned arithmetic wrapping at 32 bits; the mask keeps 31 bits.
    uint32_t nn = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7fffffffu;
    // The inner rounding stands for the conversion to float, the outer one for the product with
    // 255. Scaling by 2^-31 is exact in float, so it can wait for the final shift, which also
    // truncates. The result is 0..255; 255 is reached when nn rounds up to 2^31.
    uint64_t scaled = round_to_float(round_to_float(nn) * 255u);
    return static_cast<uint32_t>(scaled >> 31);
}

// Whether hue lies within ±10 of target on the circular 0..239 scale.
bool hue_near(uint8_t target, uint8_t hue) {
    int16_t diff = static_cast<int16_t>(target - hue);
    return (diff >= -10 && diff <= 10) || diff <= -220 || diff >= 220;
}

inline uint8_t add_saturating(uint8_t c, uint32_t n) {
    // Added in 32 bits so the clamp sees the carry: 250 + 7 gives 255 instead of wrapping to 1.
    uint32_t s = c + n;
    return static_cast<uint8_t>(s > 255 ? 255 : s);
}

uint16_t swap16(uint32_t v) {
    return static_cast<uint16_t>(((v & 0xff) << 8) | ((v >> 8) & 0xff));
}

// The low bits stay zero, so white 0xFFFF becomes 0xF8FCF8, and compute_rgb565 turns it back into
// the same 565 value.
uint32_t from_565(uint32_t p, bool bgr) {
    uint32_t hi5 = (p >> 11) & 0x1f, g6 = (p >> 5) & 0x3f, lo5 = p & 0x1f;
    uint32_t r = bgr ? lo5 : hi5, b = bgr ? hi5 : lo5;
    return (r << 3) << 16 | (g6 << 2) << 8 | (b << 3);
}

// Repeats the top bits in the low ones so the full range is reached: 31 gives 255 and 16 gives
// 132.
uint32_t expand5(uint32_t c5) {
    return (c5 << 3) | (c5 >> 2);
}

uint32_t from_555(uint32_t p, bool bgr) {
    uint32_t hi5 = (p >> 10) & 0x1f, g5 = (p >> 5) & 0x1f, lo5 = p & 0x1f;
    uint32_t r = bgr ? lo5 : hi5, b = bgr ? hi5 : lo5;
    return expand5(r) << 16 | expand5(g5) << 8 | expand5(b);
}

}  // namespace

// The weights add up to 255, so a grey keeps its value and white stays 255.
uint8_t displayio_colorconverter_compute_luma(uint32_t c) {
    return static_cast<uint8_t>((red(c) * 19u + green(c) * 182u + blue(c) * 54u) / 255u);
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t c) {
    return static_cast<uint8_t>(max3(red(c), green(c), blue(c)) - min3(red(c), green(c), blue(c)));
}

// Six sectors of 40 steps, giving 0..239: red is 0, yellow 40, green 80, blue 160. Greys have no
// hue and return 0, the same as red, so callers check the chroma before trusting the result.
uint8_t displayio_colorconverter_compute_hue(uint32_t c) {
    int32_t r8 = red(c), g8 = green(c), b8 = blue(c);
    int32_t mx = max3(red(c), green(c), blue(c));
    int32_t ch = displayio_colorconverter_compute_chroma(c);
    if (ch == 0) {
        return 0;
    }
    int32_t hue;
    if (mx == r8) {
        hue = ((g8 - b8) * 40 / ch) % 240;
    } else if (mx == g8) {
        hue = ((b8 - r8) + 2 * ch) * 40 / ch;
    } else {
        hue = ((r8 - g8) + 4 * ch) * 40 / ch;
    }
    // Only the red sector can go negative, when blue exceeds green: magenta gives -40 and wraps to
    // 200.
    if (hue < 0) {
        hue += 240;
    }
    return static_cast<uint8_t>(hue);
}

uint16_t displayio_colorconverter_compute_rgb565(uint32_t c) {
    return static_cast<uint16_t>((red(c) >> 3) << 11 | (green(c) >> 2) << 5 | blue(c) >> 3);
}

uint8_t displayio_colorconverter_compute_rgb332(uint32_t c) {
    return static_cast<uint8_t>((red(c) >> 5) << 5 | (green(c) >> 5) << 2 | blue(c) >> 6);
}

// Keeps the top bit of each channel in bits 3, 2 and 1, with bit 0 clear: 0xFF8000 gives 12.
uint8_t displayio_colorconverter_compute_rgbd(uint32_t c) {
    return static_cast<uint8_t>((red(c) >> 7) << 3 | (green(c) >> 7) << 2 | (blue(c) >> 7) << 1);
}

// Weak colours are reduced to 0 or 1 by the top bit of their luma. The others go by hue, tested in
// rising order; the red range wraps past 239, so both ends of the scale return 3. Yellow (40)
// gives 2, green (80) 6 and blue (160) 5.
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return static_cast<uint8_t>(displayio_colorconverter_compute_luma(c) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue <= 9) {
        return 3;
    }
    if (hue <= 62) {
        return 2;
    }
    if (hue <= 126) {
        return 6;
    }
    if (hue <= 211) {
        return 5;
    }
    return 3;
}

// Uses the same hue limits as compute_sixcolor plus one at 30, which splits off orange: 0xFF8000
// has hue 20 and gives 6. The codes differ between the two functions, so their results cannot be
// exchanged.
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t c) {
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return static_cast<uint8_t>(displayio_colorconverter_compute_luma(c) >> 7);
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    if (hue <= 9) {
        return 4;
    }
    if (hue <= 30) {
        return 6;
    }
    if (hue <= 62) {
        return 5;
    }
    if (hue <= 126) {
        return 2;
    }
    if (hue <= 211) {
        return 3;
    }
    return 4;
}

// With grayscale set, a matching hue becomes 0 and other hues keep their luma. With it clear, a
// match becomes 1 and other hues 0.
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_hue,
                                               uint32_t *color) {
    // *color holds the luma value on entry; near-grey pixels (chroma at most
    // 16) never reach here.
    if (!hue_near(colorspace->tricolor_hue, pixel_hue)) {
        if (!colorspace->grayscale) {
            *color = 0;
        }
        return;
    }
    *color = colorspace->grayscale ? 0 : 1;
}

void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace, uint8_t pixel_chroma,
                                                uint8_t pixel_hue, uint32_t *color) {
    *color >>= 1;
    // The shift above leaves one luma bit at depth 2: luma 200 arrives as 3 and becomes 1.
    // Near-greys stop here, because their hue says little and could match a highlight by accident.
    if (pixel_chroma <= 16) {
        return;
    }
    if (hue_near(colorspace->tricolor_hue, pixel_hue)) {
        *color = 2;
    }
    // Tested last, so this colour wins when the hue is near both highlights.
    if (hue_near(colorspace->fourcolor_hue, pixel_hue)) {
        *color = 3;
    }
}

// Folds both coordinates into one seed, wrapping at 32 bits. The noise depends on the position
// alone, so redrawing a pixel dithers it the same way.
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    return noise_1(x + y * 0xFFFFu);
}

// Expands a source pixel to 0xRRGGBB. The swapped formats exchange the two bytes first; RGB888,
// like a value outside the list, passes through unchanged.
uint32_t displayio_colorconverter_convert_pixel(displayio_colorspace_t colorspace, uint32_t pixel) {
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
            return from_565(swap16(pixel), false);
        case DISPLAYIO_COLORSPACE_RGB565:
            return from_565(pixel, false);
        case DISPLAYIO_COLORSPACE_RGB555_SWAPPED:
            return from_555(swap16(pixel), false);
        case DISPLAYIO_COLORSPACE_RGB555:
            return from_555(pixel, false);
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            return from_565(swap16(pixel), true);
        case DISPLAYIO_COLORSPACE_BGR565:
            return from_565(pixel, true);
        case DISPLAYIO_COLORSPACE_BGR555_SWAPPED:
            return from_555(swap16(pixel), true);
        case DISPLAYIO_COLORSPACE_BGR555:
            return from_555(pixel, true);
        case DISPLAYIO_COLORSPACE_L8:
            // The multiplication copies the byte into all three channels: 0x80 becomes 0x808080.
            return (pixel & 0xff) * 0x010101u;
        case DISPLAYIO_COLORSPACE_RGB888:
            break;
    }
    return pixel;
}

// Turns an RGB888 pixel into the display's format: optional dither first, then the first branch
// that fits the depth and the colour flags. Depths with no conversion only clear opaque and leave
// the pixel value alone; nothing here sets opaque to true, so the caller fills it in beforehand.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input_pixel, displayio_output_pixel_t *output_color) {
    uint32_t pixel = input_pixel->pixel;
    if (dither) {
        uint8_t r = red(pixel), g = green(pixel), b = blue(pixel);
        uint32_t nr = displayio_colorconverter_dither_noise_2(input_pixel->tile_x, input_pixel->tile_y);
        // The offset of 33 gives each channel its own noise, so they do not all brighten together.
        uint32_t ng = displayio_colorconverter_dither_noise_2(input_pixel->tile_x + 33u, input_pixel->tile_y);
        uint32_t nb = displayio_colorconverter_dither_noise_2(input_pixel->tile_x, input_pixel->tile_y + 33u);
        // The masks cover the bits that 565 packing drops, three for red and blue and two for
        // green, so noise raises a channel by at most one output step.
        if (colorspace->depth == 16) {
            nr &= 0x07;
            ng &= 0x03;
            nb &= 0x07;
        } else {
            // Noise spans the bits below the kept ones: 0x0F at depth 4, 0x7F at depth 1. From
            // depth 8 up, other than 16, the mask is 0 and dithering changes nothing.
            uint32_t m = colorspace->depth < 8 ? (0xFFu >> colorspace->depth) : 0;
            nr &= m;
            ng &= m;
            nb &= m;
        }
        pixel = static_cast<uint32_t>(add_saturating(r, nr)) << 16 | static_cast<uint32_t>(add_saturating(g, ng)) << 8 |
                add_saturating(b, nb);
    }
    uint8_t depth = colorspace->depth;
    // Handled before the colour flags, which therefore have no effect at depth 16.
    if (depth == 16) {
        uint16_t packed = displayio_colorconverter_compute_rgb565(pixel);
        output_color->pixel = colorspace->reverse_bytes_in_word ? swap16(packed) : packed;
        return;
    }
    if (colorspace->tricolor || colorspace->fourcolor) {
        uint8_t luma = displayio_colorconverter_compute_luma(pixel);
        // Stores the top depth bits of the luma as the starting value that the helpers below keep
        // or replace.
        output_color->pixel = depth <= 8 ? static_cast<uint32_t>(luma >> (8 - depth)) : 0;
        uint8_t chroma = displayio_colorconverter_compute_chroma(pixel);
        uint8_t hue = displayio_colorconverter_compute_hue(pixel);
        if (colorspace->fourcolor) {
            displayio_colorconverter_compute_fourcolor(colorspace, chroma, hue, &output_color->pixel);
        } else if (chroma <= 16) {
            if (!colorspace->grayscale) {
                output_color->pixel = 0;
            }
        } else {
            displayio_colorconverter_compute_tricolor(colorspace, hue, &output_color->pixel);
        }
        return;
    }
    if (colorspace->grayscale) {
        if (depth <= 8) {
            uint8_t luma = displayio_colorconverter_compute_luma(pixel);
            // grayscale_bit picks which luma bits are kept: at depth 2 with a shift of 6, luma 200
            // gives 3.
            output_color->pixel = (static_cast<uint32_t>(luma) >> colorspace->grayscale_bit) & ((1u << depth) - 1);
            return;
        }
        if (depth == 24 || depth == 32) {
            output_color->pixel = pixel;
            return;
        }
        output_color->opaque = false;
        return;
    }
    if (depth == 24 || depth == 32) {
        output_color->pixel = pixel;
    } else if (depth == 8) {
        output_color->pixel = displayio_colorconverter_compute_rgb332(pixel);
    } else if (depth == 4) {
        // sixcolor is checked first, so it wins if both flags are set; with neither, each channel
        // is cut to one bit.
        output_color->pixel = colorspace->sixcolor     ? displayio_colorconverter_compute_sixcolor(pixel)
                              : colorspace->sevencolor ? displayio_colorconverter_compute_sevencolor(pixel)
                                                       : displayio_colorconverter_compute_rgbd(pixel);
    } else {
        output_color->opaque = false;
    }
}
