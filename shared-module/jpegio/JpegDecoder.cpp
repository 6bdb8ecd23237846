// jpegio.JpegDecoder: the JPEG decoder's input and output callbacks.
#include "shared-module/jpegio/JpegDecoder.h"

#include <cstring>

#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"

namespace {

// Skipped stream bytes are read into this much stack, within a frame's
// 512-byte budget.
constexpr size_t SKIP_SCRATCH = 256;

jpegio_jpegdecoder_obj_t *owner(JDEC *jd) {
    return static_cast<jpegio_jpegdecoder_obj_t *>(jd->device);
}

// Works on what is left of the buffer: a request beyond its end is cut to the remaining bytes, and
// the short count tells the decoder so. A null dest skips, which in memory only moves the
// position.
size_t buffer_input(JDEC *jd, uint8_t *dest, size_t length) {
    jpegio_jpegdecoder_obj_t *self = owner(jd);
    size_t n = length < self->bufinfo.len ? length : self->bufinfo.len;
    if (dest != nullptr) {
        memcpy(dest, self->bufinfo.buf, n);
    }
    // bufinfo itself is the read position, so decoding consumes it. A new pass over the same data
    // needs set_source_buffer to fill it again.
    self->bufinfo.buf = static_cast<uint8_t *>(self->bufinfo.buf) + n;
    self->bufinfo.len -= n;
    return n;
}

size_t file_read(kv_obj_t stream, uint8_t *dest, size_t length) {
    int error = 0;
    kv_uint_t got = kv_stream_rw(stream, dest, length, &error, KV_STREAM_XFER_READ);
    // The exception unwinds straight through the decoder's own frames; the jump callback pushed by
    // prepare or decode_into then drops the source.
    if (error != 0) {
        kv_raise_OSError(error);
    }
    return size_t(got);
}

// Skipping reads and discards (a stream source is never sought).
size_t file_input(JDEC *jd, uint8_t *dest, size_t length) {
    jpegio_jpegdecoder_obj_t *self = owner(jd);
    if (dest != nullptr) {
        return file_read(self->data_obj, dest, length);
    }
    uint8_t scratch[SKIP_SCRATCH];
    size_t left = length;
    while (left > 0) {
        // A skip of 600 bytes takes reads of 256, 256 and 88. Only what was really read is
        // subtracted, so short reads simply cost more rounds.
        size_t got = file_read(self->data_obj, scratch, left < SKIP_SCRATCH ? left : SKIP_SCRATCH);
        // Zero bytes means the stream has ended; without this break the loop would spin forever.
        if (got == 0) {
            break;
        }
        left -= got;
    }
    return length;
}

// The part of a decoded rectangle inside the source limits goes to the
// destination with the limits' corner at (x, y); skipped indexes, clipping
// to the destination and its dirty area as a blit does them.
int bitmap_output(JDEC *jd, void *pixels, JRECT *rect) {
    jpegio_jpegdecoder_obj_t *self = owner(jd);
    displayio_bitmap_t *dest = self->dest;
    // Both edges of the rectangle are inclusive, hence the + 1: left 16 and right 31 make 16
    // columns.
    const int w = rect->right - rect->left + 1;
    const int h = rect->bottom - rect->top + 1;
    // The limits are moved into the rectangle's own coordinates, with x2 and y2 exclusive. For a
    // rectangle from 16 to 31 and limits 20 to 28, sx1 is 4 and sx2 is 12, so 8 columns are kept.
    int sx1 = self->lim.x1 - rect->left, sy1 = self->lim.y1 - rect->top;
    int sx2 = self->lim.x2 - rect->left, sy2 = self->lim.y2 - rect->top;
    sx2 = sx2 < w ? sx2 : w;
    sy2 = sy2 < h ? sy2 : h;
    int dx = self->x, dy = self->y;
    // The rectangle starts right of the limits' left edge, so it lands further into the
    // destination. With left 32 and lim.x1 20, sx1 is -12 and dx becomes x + 12.
    if (sx1 < 0) {
        dx = self->x - sx1;
        sx1 = 0;
    }
    if (sy1 < 0) {
        dy = self->y - sy1;
        sy1 = 0;
    }
    // Nothing of this rectangle is wanted. Returning 1 tells the decoder to go on, as later
    // rectangles may still overlap the limits.
    if (sx2 <= sx1 || sy2 <= sy1) {
        return 1;
    }
    int ex = dx + sx2 - sx1, ey = dy + sy2 - sy1;
    displayio_area_t area = {int16_t(dx), int16_t(dy), int16_t(ex < dest->width ? ex : dest->width),
                             int16_t(ey < dest->height ? ey : dest->height), nullptr};
    // The area covers the whole clipped rectangle, even where the skip indexes leave single pixels
    // untouched.
    displayio_bitmap_set_dirty_area(dest, &area);
    const uint16_t *src = static_cast<const uint16_t *>(pixels);
    // Whole rows can be copied only when no pixel has to be tested and the destination stores 16
    // bits per pixel, the size of a source pixel.
    const bool plain = self->skip_source_index_none && self->skip_dest_index_none && dest->bits_per_value == 16;
    for (int sy = sy1; sy < sy2; sy++) {
        int ty = dy + sy - sy1;
        if (ty < 0 || ty >= dest->height) {
            continue;
        }
        int x0 = dx, n = sx2 - sx1, s0 = sx1;
        if (x0 < 0) {
            s0 -= x0;
            n += x0;
            x0 = 0;
        }
        // With a destination 100 wide, x0 96 and n 16, four pixels remain. When x0 is already past
        // the edge n turns negative, and the test below drops the row.
        if (x0 + n > dest->width) {
            n = dest->width - x0;
        }
        if (n <= 0) {
            continue;
        }
        // Source rows are w pixels apart, the full width of the rectangle, however few of them
        // survive the clipping.
        const uint16_t *row = src + sy * w + s0;
        if (plain) {
            uint16_t *out = reinterpret_cast<uint16_t *>(dest->data + size_t(ty) * dest->stride) + x0;
            memcpy(out, row, size_t(n) * 2);
            continue;
        }
        for (int i = 0; i < n; i++) {
            uint32_t v = row[i];
            if (!self->skip_source_index_none && v == self->skip_source_index) {
                continue;
            }
            // This looks at what the bitmap holds now, so pixels already equal to the skip index
            // are kept and the others are overwritten.
            if (!self->skip_dest_index_none &&
                common_hal_displayio_bitmap_get_pixel(dest, int16_t(x0 + i), int16_t(ty)) == self->skip_dest_index) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, int16_t(x0 + i), int16_t(ty), v);
        }
    }
    return 1;
}

// Returns only for JDR_OK and raises for everything else. Callers must therefore finish their
// cleanup before calling it.
void check_jresult(JRESULT r) {
    switch (r) {
        case JDR_OK:
            return;
        case JDR_INTR:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Interrupted by output function"));
        case JDR_INP:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Device error or wrong termination of input stream"));
        case JDR_MEM1:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Insufficient memory pool for the image"));
        case JDR_MEM2:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Insufficient stream input buffer"));
        case JDR_PAR:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Parameter error"));
        case JDR_FMT1:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Data format error (may be broken data)"));
        case JDR_FMT2:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Right format but not supported"));
        case JDR_FMT3:
            kv_raise_RuntimeError(KV_ERROR_TEXT("Not supported JPEG standard"));
    }
    kv_raise_type(&kv_type_RuntimeError);
}

// Drops the source when a stream error or a read-only destination raises
// from inside the decoder, as after any other end of decoding.
struct close_guard_t {
    nlr_jump_callback_node_t node;  // first: the callback receives its address
    jpegio_jpegdecoder_obj_t *self;
};

// Runs either on an exception or when decode_into pops it. close leaves dest alone, so it is
// cleared here to stop the object from holding on to the bitmap.
void close_on_jump(void *ctx) {
    jpegio_jpegdecoder_obj_t *self = static_cast<close_guard_t *>(ctx)->self;
    common_hal_jpegio_jpegdecoder_close(self);
    self->dest = nullptr;
}

// Passes self as the decoder's device pointer, which owner turns back into the object inside the
// callbacks. The guard lives in this frame, so it has to be popped before the function returns.
void prepare(jpegio_jpegdecoder_obj_t *self, jd_input_t input, int *width, int *height) {
    close_guard_t guard = {{}, self};
    nlr_push_jump_callback(&guard.node, close_on_jump);
    JRESULT r = jd_prepare(&self->decoder, input, self->workspace, sizeof(self->workspace), self);
    // Popped without being run: after a good header the source must stay, because decode_into
    // continues reading from it.
    nlr_pop_jump_callback(false);
    if (r != JDR_OK) {
        common_hal_jpegio_jpegdecoder_close(self);
        check_jresult(r);
    }
    *width = self->decoder.width;
    *height = self->decoder.height;
}

}  // namespace

// A null data_obj is the "nothing opened" state that decode_into tests for.
void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self) {
    self->data_obj = KV_OBJ_NULL;
    self->bufinfo = kv_buffer_info_t{};
    self->dest = nullptr;
}

// Only forgets the source; the stream itself is not closed and stays its owner's business. Calling
// it again changes nothing.
void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_obj_t *self) {
    self->data_obj = KV_OBJ_NULL;
    self->bufinfo = kv_buffer_info_t{};
}

// The buffer info is emptied so that nothing of an earlier buffer source is kept; file_input reads
// through data_obj alone.
void common_hal_jpegio_jpegdecoder_set_source_file(jpegio_jpegdecoder_obj_t *self, kv_obj_t file, int *width,
                                                   int *height) {
    self->data_obj = file;
    self->bufinfo = kv_buffer_info_t{};
    prepare(self, file_input, width, height);
}

// buffer_input reads through bufinfo alone; data_obj keeps a reference to the object whose memory
// bufinfo points into, and marks the source as present.
void common_hal_jpegio_jpegdecoder_set_source_buffer(jpegio_jpegdecoder_obj_t *self, kv_obj_t obj, int *width,
                                                     int *height) {
    self->data_obj = obj;
    kv_get_buffer_raise(obj, &self->bufinfo, KV_BUFFER_READ);
    prepare(self, buffer_input, width, height);
}

void common_hal_jpegio_jpegdecoder_decode_into(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap, int scale,
                                               int16_t x, int16_t y, bitmaptools_rect_t *lim,
                                               uint32_t skip_source_index, bool skip_source_index_none,
                                               uint32_t skip_dest_index, bool skip_dest_index_none) {
    // The source is dropped at the end of each decode, so a second decode without opening again
    // also ends here.
    if (self->data_obj == KV_OBJ_NULL) {
        kv_raise_RuntimeError_varg(KV_ERROR_TEXT("%q() without %q()"), (qstr)KV_QSTR_decode, (qstr)KV_QSTR_open);
    }
    self->x = uint16_t(x);
    self->y = uint16_t(y);
    self->lim = *lim;
    self->skip_source_index = skip_source_index;
    self->skip_source_index_none = skip_source_index_none;
    self->skip_dest_index = skip_dest_index;
    self->skip_dest_index_none = skip_dest_index_none;
    // bitmap_output gets no arguments beyond the decoder's, so the target, offsets, limits and
    // skip indexes all travel through self and must be set before jd_decomp starts.
    self->dest = bitmap;
    self->scale = uint8_t(scale);
    close_guard_t guard = {{}, self};
    nlr_push_jump_callback(&guard.node, close_on_jump);
    JRESULT r = jd_decomp(&self->decoder, bitmap_output, uint8_t(scale));
    // Here the callback is run as well as popped, so success, error and exception all leave the
    // object without source and destination. It comes before check_jresult because that may raise.
    nlr_pop_jump_callback(true);
    if (r != JDR_OK && r != JDR_INTR) {
        check_jresult(r);
    }
}
