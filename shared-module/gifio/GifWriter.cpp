// gifio.GifWriter: header, colour tables, frames of uncompressed LZW codes.
#include "shared-module/gifio/GifWriter.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/util/deinit.h"

namespace {

// Turns frames of pixels into a GIF stream in which every code takes one byte. Construction checks
// the stream and the colour space, sizes one working buffer and sends the header; each added frame
// is then built in that buffer and sent, and closing sends the trailer. The helpers append to data
// at cur, and flush_data empties it. Stream errors are only recorded while bytes are being
// produced; the public functions raise them after flushing.
constexpr size_t HEADER_BYTES = 13 + 128 * 3 + 19;
// Each block opens with a clear code, so the decoder's table restarts at 130 and 126 codes add at
// most 125 entries, up to 254. That keeps the code width at 8 bits; a longer run between clears
// would push it to 9.
constexpr size_t CODES_PER_BLOCK = 126;

void handle_error(int error) {
    if (error != 0) {
        kv_raise_OSError(error);
    }
}

void flush_data(gifio_gifwriter_t *self) {
    if (self->cur == 0) {
        return;
    }
    // A failed write still empties the buffer: its bytes are dropped and the error waits for
    // handle_error.
    int error = 0;
    self->file_proto->write(self->file, self->data, self->cur, &error);
    if (error != 0) {
        self->error = error;
    }
    self->cur = 0;
}

// The buffer holds a whole frame; bytes a failed frame left waiting go out
// first when they would not leave room.
void write_data(gifio_gifwriter_t *self, const void *bytes, size_t n) {
    if (self->cur + n > self->size) {
        flush_data(self);
    }
    memcpy(self->data + self->cur, bytes, n);
    self->cur += n;
}

void write_byte(gifio_gifwriter_t *self, uint8_t b) {
    write_data(self, &b, 1);
}

void write_u16(gifio_gifwriter_t *self, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    write_data(self, b, 2);
}

// Spreads 0..3 over the full byte range: 0, 85, 170, 255.
uint8_t level2(unsigned v) {
    return uint8_t((510 * v + 3) / 6);  // trunc((255 v + 1.5) / 3)
}
// The three-bit counterpart: 0, 36, 73, 109, 146, 182, 219, 255.
uint8_t level3(unsigned v) {
    return uint8_t((510 * v + 7) / 14);  // trunc((255 v + 3.5) / 7)
}

void write_colour_table(gifio_gifwriter_t *self) {
    for (unsigned i = 0; i < 128; i++) {
        uint8_t rgb[3];
        if (self->colorspace == DISPLAYIO_COLORSPACE_L8) {
            rgb[0] = rgb[1] = rgb[2] = uint8_t((510 * i + 127) / 254);  // trunc((255 i + 63.5) / 127)
        } else {
            // The index is split 2-3-2 from the top, exactly as index_of packs it, so the two must
            // change together. Entry 96 has hi 3, mid 0 and lo 0: (255, 0, 0), or (0, 0, 255) for
            // the BGR spaces, whose top bits hold blue.
            uint8_t hi = level2(i >> 5), mid = level3((i >> 2) & 7), lo = level2(i & 3);
            bool bgr = self->colorspace == DISPLAYIO_COLORSPACE_BGR565 ||
                       self->colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
            rgb[0] = bgr ? lo : hi;
            rgb[1] = mid;
            rgb[2] = bgr ? hi : lo;
        }
        write_data(self, rgb, 3);
    }
}

// Thresholds stay below one output step (64 for two-bit channels, 32 for the three-bit one), so
// dithering lowers a channel by at most one level.
constexpr uint8_t rb_bayer[4][4] = {{0, 33, 8, 42}, {50, 16, 58, 25}, {12, 46, 4, 37}, {63, 29, 54, 21}};
constexpr uint8_t g_bayer[4][4] = {{0, 16, 4, 20}, {24, 8, 28, 12}, {6, 22, 2, 18}, {31, 14, 26, 10}};

// Keeps bits 15-14, 10-8 and 4-3, the top of each 5-6-5 field: 0xF800 gives 3 << 5 = 96.
inline uint8_t index_of(uint16_t p) {
    return uint8_t(((p >> 14) << 5) | ((p >> 6) & 0x1C) | ((p >> 3) & 3));
}

inline uint8_t dithered_index_of(uint16_t p, int x, int y) {
    int r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p << 3) & 0xF8;
    // Red 160 stays at level 2 for thresholds up to 32 and drops to level 1 from 33, where 127 is
    // left.
    r -= rb_bayer[x & 3][y & 3];
    g -= g_bayer[x & 3][(y + 2) & 3];
    b -= rb_bayer[(x + 2) & 3][y & 3];
    // Without the clamp a negative value would pass the masks below as a high level.
    r = r < 0 ? 0 : r;
    g = g < 0 ? 0 : g;
    b = b < 0 ? 0 : b;
    return uint8_t(((r >> 1) & 0x60) | ((g >> 3) & 0x1C) | (b >> 6));
}

}  // namespace

void shared_module_gifio_gifwriter_construct(gifio_gifwriter_t *self, kv_obj_t file, int width, int height,
                                             displayio_colorspace_t colorspace, bool loop, bool dither, bool own_file) {
    self->file = file;
    self->file_proto = kv_get_stream_raise(file, KV_STREAM_OP_WRITE | KV_STREAM_OP_IOCTL);
    if (self->file_proto->is_text) {
        kv_raise_TypeError(KV_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_L8:
            self->byteswap = false;
            break;
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            self->byteswap = true;
            break;
        default:
            kv_raise_TypeError(KV_ERROR_TEXT("unsupported colorspace for GifWriter"));
    }
    self->colorspace = colorspace;
    self->width = width;
    self->height = height;
    self->dither = dither;
    self->own_file = own_file;
    self->error = 0;
    self->cur = 0;
    // Everything between two flushes: the header, or one whole frame.
    uint64_t n = uint64_t(uint16_t(width)) * uint16_t(height);
    // Extension, descriptor, code size, pixels, two bytes per block and the three closing bytes. A
    // 16 x 16 frame has 256 pixels in 3 blocks: 19 + 256 + 6 + 3 = 284, so the 416 header bytes
    // decide the size. Summing in 64 bits avoids wrapping where size_t is narrower.
    uint64_t frame = 8 + 10 + 1 + n + 2 * ((n + CODES_PER_BLOCK - 1) / CODES_PER_BLOCK) + 3;
    uint64_t size = frame > HEADER_BYTES ? frame : HEADER_BYTES;
    if (size > SIZE_MAX / 2) {
        m_malloc_fail(SIZE_MAX / 2);
    }
    self->size = size_t(size);
    self->data = static_cast<uint8_t *>(m_malloc_without_collect(self->size));

    write_data(self, "GIF89a", 6);
    write_u16(self, uint16_t(width));
    write_u16(self, uint16_t(height));
    // The low three bits of 0xF6 are 6, meaning 2^(6+1) = 128 colours, the number
    // write_colour_table emits.
    const uint8_t screen[3] = {0xF6, 0x00, 0x00};
    write_data(self, screen, 3);
    write_colour_table(self);
    if (loop) {
        // The two zero bytes after the 1 are the loop count; zero repeats forever.
        const uint8_t ext[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                 'E',  '2',  '.',  '0', 3,   1,   0,   0,   0x00};
        write_data(self, ext, sizeof(ext));
    }
    flush_data(self);
    handle_error(self->error);
}

bool shared_module_gifio_gifwriter_deinited(gifio_gifwriter_t *self) {
    return self->file == KV_OBJ_NULL;
}

void shared_module_gifio_gifwriter_check_for_deinit(gifio_gifwriter_t *self) {
    if (shared_module_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
}

void shared_module_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const kv_buffer_info_t *bufinfo, int16_t delay) {
    shared_module_gifio_gifwriter_check_for_deinit(self);
    if (delay != 0) {
        const uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x04, uint8_t(delay), uint8_t(uint16_t(delay) >> 8), 0x00, 0x00};
        write_data(self, gce, sizeof(gce));
    }
    write_byte(self, 0x2C);
    write_u16(self, 0);
    write_u16(self, 0);
    write_u16(self, uint16_t(self->width));
    write_u16(self, uint16_t(self->height));
    write_byte(self, 0x00);
    write_byte(self, 0x07);

    size_t n = size_t(uint16_t(self->width)) * uint16_t(self->height);
    bool l8 = self->colorspace == DISPLAYIO_COLORSPACE_L8;
    if (n > 0) {
        // Index of the last byte needed: 128 x 64 pixels at 16 bits end at 16383. An empty frame
        // skips this, as the subtraction would wrap.
        size_t last = (l8 ? n : 2 * n) - 1;
        // IndexError before any pixel is encoded when the buffer is short.
        kv_get_index(&kv_type_memoryview, bufinfo->len, kv_obj_new_int_from_uint(last), false);
    }
    // Frame bytes are written straight into the buffer (write_data made room
    // for a whole frame at construction).
    if (self->cur + n + 2 * ((n + CODES_PER_BLOCK - 1) / CODES_PER_BLOCK) + 3 > self->size) {
        flush_data(self);
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(bufinfo->buf);
    const uint16_t *pixels = static_cast<const uint16_t *>(bufinfo->buf);
    uint8_t *out = self->data + self->cur;
    int x = 0, y = 0;
    for (size_t i = 0; i < n;) {
        // The length byte counts the clear code too: 300 pixels give blocks of 126, 126 and 48
        // with lengths 127, 127 and 49.
        size_t k = n - i < CODES_PER_BLOCK ? n - i : CODES_PER_BLOCK;
        *out++ = uint8_t(k + 1);
        *out++ = 0x80;
        for (size_t j = 0; j < k; j++, i++) {
            if (l8) {
                *out++ = bytes[i] >> 1;
                continue;
            }
            uint16_t p;
            // Copying the two bytes works even if the caller's buffer is not aligned for uint16_t.
            memcpy(&p, pixels + i, 2);
            if (self->byteswap) {
                p = uint16_t((p >> 8) | (p << 8));
            }
            if (!self->dither) {
                *out++ = index_of(p);
                continue;
            }
            *out++ = dithered_index_of(p, x, y);
            if (++x == self->width) {
                x = 0;
                y++;
            }
        }
    }
    // cur must catch up with out before the end code is appended, or write_data would overwrite
    // the pixels.
    self->cur = size_t(out - self->data);
    const uint8_t end[3] = {0x01, 0x81, 0x00};
    write_data(self, end, 3);
    flush_data(self);
    // Since error is never reset, one failed write makes later frames raise as well.
    handle_error(self->error);
}

void shared_module_gifio_gifwriter_close(gifio_gifwriter_t *self) {
    if (shared_module_gifio_gifwriter_deinited(self)) {
        return;
    }
    write_byte(self, 0x3B);
    flush_data(self);
    int error = 0;
    // A file the writer does not own is only flushed and stays open for its owner.
    self->file_proto->ioctl(self->file, self->own_file ? KV_STREAM_REQ_CLOSE : KV_STREAM_REQ_FLUSH, 0, &error);
    // Marked closed before anything is raised, so a repeated close returns at once even after an
    // error.
    self->file = KV_OBJ_NULL;
    if (error != 0) {
        self->error = error;
    }
    m_free(self->data);
    self->data = nullptr;
    self->size = 0;
    handle_error(self->error);
}

void shared_module_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    shared_module_gifio_gifwriter_close(self);
}
