// BMP files as pixel sources: the header is parsed once; every pixel a
// display asks for is one seek and one read of at most 4 bytes, so memory
// use does not depend on the image size.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

namespace {

constexpr int KV_EIO = 5;

// Bytes in the fixed part read first: magic, file header and the first
// fields of the information header (up to the width of a 40-byte one).
constexpr size_t FIRST_READ = 26;
// The widest information header read: 124 bytes (V5) after the 14-byte
// file header, plus the three masks after a 40-byte header.
constexpr size_t HEADER_MAX = 14 + 124;

inline uint32_t le16(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}
inline uint32_t le32(const uint8_t *p) {
    return le16(p) | le16(p + 2) << 16;
}

// Reads len bytes at offset through the stream protocol. Returns the count
// read (short at the end of the file), or -1 for an error. Never raises:
// draws call it too.
int read_at(kv_obj_t file, uint64_t offset, uint8_t *buf, size_t len) {
    const kv_stream_p_t *p = kv_get_stream(file);
    if (p == nullptr || p->read == nullptr || p->ioctl == nullptr || offset > 0x7FFFFFFF) {
        return -1;
    }
    int err = 0;
    kv_stream_seek_t s = {static_cast<kv_int_t>(offset), 0};
    if (p->ioctl(file, KV_STREAM_REQ_SEEK, reinterpret_cast<uintptr_t>(&s), &err) == KV_STREAM_ERROR) {
        return -1;
    }
    if (static_cast<uint64_t>(s.offset) != offset) {
        return 0;  // past the end
    }
    size_t got = 0;
    while (got < len) {
        kv_uint_t n = p->read(file, buf + got, len - got, &err);
        if (n == KV_STREAM_ERROR) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return static_cast<int>(got);
}

// Reads exactly len bytes at offset while opening: OSError(EIO) for a read
// error, ValueError naming file for a short read.
void read_header_part(kv_obj_t file, uint64_t offset, uint8_t *buf, size_t len) {
    int n = read_at(file, offset, buf, len);
    if (n < 0) {
        kv_raise_OSError(KV_EIO);
    }
    if (static_cast<size_t>(n) < len) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_file);
    }
}

inline bool supported_depth(uint32_t bpp) {
    return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Loads the colour table (entry_size 4: blue, green, red, reserved; 3 for
// the 12-byte header: blue, green, red) in small stack-sized pieces.
void load_colour_table(displayio_palette_t *palette, kv_obj_t file, uint32_t offset, uint32_t count,
                       uint32_t entry_size) {
    uint8_t chunk[16 * 4];
    const uint32_t per_chunk = sizeof(chunk) / 4;
    for (uint32_t i = 0; i < count; i += per_chunk) {
        uint32_t n = count - i < per_chunk ? count - i : per_chunk;
        read_header_part(file, offset + static_cast<uint64_t>(i) * entry_size, chunk, n * entry_size);
        for (uint32_t k = 0; k < n; k++) {
            const uint8_t *e = chunk + k * entry_size;
            uint32_t colour =
                static_cast<uint32_t>(e[0]) | static_cast<uint32_t>(e[1]) << 8 | static_cast<uint32_t>(e[2]) << 16;
            if (entry_size == 4) {
                colour |= static_cast<uint32_t>(e[3]) << 24;
            }
            // The palette keeps 24-bit colours; a set reserved byte is not
            // part of the colour.
            common_hal_displayio_palette_set_color(palette, i + k, colour & 0xFFFFFF);
        }
    }
}

}  // namespace

void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, kv_obj_t file) {
    self->file = file;
    self->pixel_shader = kv_const_none;
    uint8_t h[HEADER_MAX + 12];
    __builtin_memset(h, 0, sizeof(h));
    int n = read_at(file, 0, h, FIRST_READ);
    if (n < 0) {
        kv_raise_OSError(KV_EIO);
    }
    if (static_cast<size_t>(n) < FIRST_READ || h[0] != 'B' || h[1] != 'M') {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_file);
    }
    uint32_t header_size = le32(h + 14);
    uint32_t data_offset = le32(h + 10);
    uint32_t width, height, bpp, compression = 0, colours_used = 0;
    if (header_size == 12) {
        // The OS/2 1.x header: 16-bit width and height, no compression or
        // colour count, three-byte colour-table entries.
        width = le16(h + 18);
        height = le16(h + 20);
        bpp = le16(h + 24);
    } else if (header_size == 40 || header_size == 108 || header_size == 124) {
        read_header_part(file, FIRST_READ, h + FIRST_READ, header_size - 12);
        compression = le32(h + 30);
        if (compression == 3 && header_size == 40) {
            read_header_part(file, 54, h + 54, 12);
        }
        width = le32(h + 18) & 0xFFFF;
        height = le32(h + 22) & 0xFFFF;
        bpp = le16(h + 28);
        colours_used = le32(h + 46);
    } else {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("BMP information header of %d bytes not supported"), (int)header_size);
    }
    if (compression != 0 && compression != 3) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("BMP compression %d not supported"), (int)compression);
    }
    // Other depths have no defined pixel layout (a depth of 0 would even
    // make the pixels-per-byte count undefined).
    if (!supported_depth(bpp)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_bits_per_pixel);
    }
    self->data_offset = data_offset;
    self->bitfield_compressed = compression == 3;
    self->bits_per_pixel = static_cast<uint8_t>(bpp);
    self->width = static_cast<uint16_t>(width);
    self->height = static_cast<uint16_t>(height);
    self->r_bitmask = 0;
    self->g_bitmask = 0;
    self->b_bitmask = 0;

    auto *converter = kv_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
    common_hal_displayio_colorconverter_construct(converter, false, DISPLAYIO_COLORSPACE_RGB888);
    self->pixel_shader = KV_OBJ_FROM_PTR(converter);

    if (bpp == 16) {
        if (header_size >= 56 || self->bitfield_compressed) {
            self->r_bitmask = le32(h + 54);
            self->g_bitmask = le32(h + 58);
            self->b_bitmask = le32(h + 62);
        } else {
            self->r_bitmask = 0x7C00;
            self->g_bitmask = 0x03E0;
            self->b_bitmask = 0x001F;
        }
    } else if (bpp <= 8) {
        uint32_t count = header_size >= 40 && colours_used != 0 ? colours_used : 1u << bpp;
        // A table larger than the values can address is not a table of
        // this image (and an absurd count would exhaust the heap).
        if (count > (1u << bpp)) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_file);
        }
        auto *palette = kv_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        if (count == 1) {
            common_hal_displayio_palette_construct(palette, 2, false);
            common_hal_displayio_palette_set_color(palette, 0, 0x000000);
            common_hal_displayio_palette_set_color(palette, 1, 0xFFFFFF);
        } else {
            common_hal_displayio_palette_construct(palette, count, false);
            load_colour_table(palette, file, 14 + header_size, count, header_size == 12 ? 3 : 4);
        }
        self->pixel_shader = KV_OBJ_FROM_PTR(palette);
    }
    if (bpp <= 8) {
        self->stride = (width * bpp + 31) / 32 * 4;
    } else {
        self->stride = (width * (bpp / 8) + 3) / 4 * 4;
    }
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    const uint32_t bpp = self->bits_per_pixel;
    uint64_t pos = self->data_offset + static_cast<uint64_t>(self->height - y - 1) * self->stride;
    uint32_t bytes;
    if (bpp < 8) {
        pos += static_cast<uint32_t>(x) / (8 / bpp);
        bytes = 1;
    } else {
        bytes = bpp / 8;
        pos += static_cast<uint64_t>(x) * bytes;
    }
    uint8_t b[4] = {0, 0, 0, 0};
    if (read_at(self->file, pos, b, bytes) != static_cast<int>(bytes)) {
        return 0;  // unreadable or beyond the data: missing pixels read as 0
    }
    uint32_t word = le32(b);
    if (bytes == 1) {
        if (bpp == 8) {
            return word;
        }
        uint32_t ppb = 8 / bpp;
        return (word >> (8 - bpp - bpp * (static_cast<uint32_t>(x) % ppb))) & ((1u << bpp) - 1);
    }
    if (bytes == 2) {
        uint32_t red, green;
        if (self->g_bitmask == 0x07E0) {
            red = (word & self->r_bitmask) >> 11;
            green = (word >> 5) & 0x3F;
        } else {
            red = (word & self->r_bitmask) >> 10;
            green = (word & self->g_bitmask) >> 4;
        }
        uint32_t blue = word & self->b_bitmask;
        return (red & 0xFF) << 19 | (green & 0xFF) << 10 | (blue & 0xFF) << 3;
    }
    if (bytes == 4 && self->bitfield_compressed) {
        return word & 0x00FFFFFF;
    }
    return word;
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) {
    return self->height;
}

kv_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}
