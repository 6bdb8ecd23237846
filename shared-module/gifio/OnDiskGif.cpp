// gifio.OnDiskGif: the GIF decoder's file and draw callbacks over a FAT file
// and a bitmap.
#include "shared-module/gifio/OnDiskGif.h"

#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"

namespace {

// Plays a GIF from a stream into a bitmap through three callbacks that the decoder calls.
// Construction installs them, measures the file, lets the decoder parse the header, and only then
// creates a bitmap of the canvas size and, if asked, a palette. Each next_frame call runs the
// decoder, which reads through GIFReadFile and GIFSeekFile and hands over lines to GIFDraw. With a
// palette the bitmap holds 8-bit indices; without one it holds 16-bit colours.
constexpr int KV_EIO = 5;

// The file's last byte is never asked for: the decoder needs none of it (it
// is the trailer, or a terminator the decoder does without).
int32_t GIFReadFile(GIFFILE *file, uint8_t *buffer, int32_t length) {
    // A request beyond the end is cut to one byte less than what is left: at position 900 of 1000,
    // asking for 255 yields 99. With one byte or none left the result is 0.
    int32_t left = file->iSize - file->iPos;
    if (length > left) {
        length = left > 0 ? left - 1 : 0;
    }
    if (length <= 0) {
        return 0;
    }
    kv_obj_t f = KV_OBJ_FROM_PTR(file->fHandle);
    int error = 0;
    kv_uint_t got = kv_get_stream(f)->read(f, buffer, kv_uint_t(length), &error);
    // Raising leaves the decoder in the middle of its work; the stream's own error code is
    // replaced by KV_EIO.
    if (got == KV_STREAM_ERROR) {
        kv_raise_OSError(KV_EIO);
    }
    // Advances by what was really read, so a short read keeps iPos in step with the stream.
    file->iPos += int32_t(got);
    return int32_t(got);
}

int32_t GIFSeekFile(GIFFILE *file, int32_t position) {
    int error = 0;
    kv_int_t pos = kv_stream_seek(KV_OBJ_FROM_PTR(file->fHandle), position, 0, &error);
    if (error != 0) {
        kv_raise_OSError(KV_EIO);
    }
    file->iPos = int32_t(pos);
    return file->iPos;
}

void GIFDraw(GIFDRAW *draw) {
    // pUser is the object that next_frame passes to GIF_playFrame.
    gifio_ondiskgif_t *self = static_cast<gifio_ondiskgif_t *>(draw->pUser);
    displayio_bitmap_t *bitmap = self->bitmap;
    if (self->palette != nullptr) {
        const uint8_t *p = draw->pPalette24;
        for (uint32_t i = 0; i < 256; i++, p += 3) {
            common_hal_displayio_palette_set_color(self->palette, i, (uint32_t(p[0]) << 16) | (p[1] << 8) | p[2]);
            // Every entry is made opaque first, which clears the transparent index an earlier
            // frame may have set.
            common_hal_displayio_palette_make_opaque(self->palette, i);
        }
        if (draw->ucHasTransparency) {
            common_hal_displayio_palette_make_transparent(self->palette, draw->ucTransparent);
        }
    }
    int width = draw->iWidth;
    // Clips to the right edge: a 20-pixel line at x 90 on a 100-pixel bitmap is cut to 10. A line
    // starting past the edge gets a width of zero or less and is dropped below.
    if (draw->iX + width > bitmap->width) {
        width = bitmap->width - draw->iX;
    }
    int row = draw->iY + draw->y;
    if (row >= bitmap->height || draw->iX >= bitmap->width || width <= 0) {
        return;
    }
    const uint8_t *src = draw->pPixels;
    if (self->palette != nullptr) {
        // The row offset is added before the cast, so stride counts elements of data; iX is added
        // after it and counts pixels. Transparent pixels are copied like the others, since the
        // palette entry carries the transparency.
        uint8_t *dst = reinterpret_cast<uint8_t *>(bitmap->data + size_t(row) * bitmap->stride) + draw->iX;
        memcpy(dst, src, size_t(width));
        return;
    }
    uint16_t *dst = reinterpret_cast<uint16_t *>(bitmap->data + size_t(row) * bitmap->stride) + draw->iX;
    const uint16_t *pal = draw->pPalette;
    if (draw->ucHasTransparency == 1) {
        uint8_t t = draw->ucTransparent;
        for (int i = 0; i < width; i++) {
            // Skipped pixels keep what earlier frames drew there.
            if (src[i] != t) {
                dst[i] = pal[src[i]];
            }
        }
        return;
    }
    for (int i = 0; i < width; i++) {
        dst[i] = pal[src[i]];
    }
}

}  // namespace

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, kv_obj_t file, bool use_palette) {
    // The palette format must match GIFDraw: three bytes per colour to fill the palette object, or
    // ready 16-bit values to store in the bitmap.
    GIF_begin(&self->gif, use_palette ? GIF_PALETTE_RGB888 : GIF_PALETTE_RGB565_BE);
    self->gif.pfnRead = GIFReadFile;
    self->gif.pfnSeek = GIFSeekFile;
    self->gif.pfnDraw = GIFDraw;
    self->file = file;
    self->gif.GIFFile.fHandle = KV_OBJ_TO_PTR<void>(file);
    int error = 0;
    // Seeking to the end gives the size; the stream must be rewound before GIF_init, which starts
    // with iPos at 0.
    kv_int_t size = kv_stream_seek(file, 0, 2, &error);
    if (error == 0) {
        kv_stream_seek(file, 0, 0, &error);
    }
    if (error != 0) {
        kv_raise_OSError(error);
    }
    self->gif.GIFFile.iSize = int32_t(size);
    self->gif.GIFFile.iPos = 0;
    // The callbacks and the file size have to be in place by now, and the canvas size used for the
    // bitmap is valid only after this succeeds.
    if (!GIF_init(&self->gif)) {
        if (self->gif.iError == GIF_TOO_WIDE) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be <= %d"), (qstr)KV_QSTR_width, GIF_MAX_WIDTH);
        }
        kv_arg_error_invalid(KV_QSTR_file);
    }
    if (use_palette) {
        displayio_palette_t *palette = kv_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 256, false);
        self->palette = palette;
    } else {
        self->palette = nullptr;
    }
    displayio_bitmap_t *bitmap = kv_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, uint32_t(self->gif.iCanvasWidth), uint32_t(self->gif.iCanvasHeight),
                                          use_palette ? 8 : 16);
    self->bitmap = bitmap;
    GIFINFO info;
    GIF_getInfo(&self->gif, &info);
    self->frame_count = info.iFrameCount;
    self->duration = info.iDuration;
    self->min_delay = info.iMinDelay;
    self->max_delay = info.iMaxDelay;
}

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self, bool set_dirty) {
    // Starts at 0 so that a call in which the decoder sets no delay returns 0.
    int delay = 0;
    int result = GIF_playFrame(&self->gif, &delay, self);
    if (result >= 0 && set_dirty) {
        // The whole canvas is marked, even if the frame changed only part of it.
        displayio_area_t area = {0, 0, int16_t(self->bitmap->width), int16_t(self->bitmap->height), nullptr};
        displayio_bitmap_set_dirty_area(self->bitmap, &area);
    }
    return uint32_t(delay);
}

void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    // Only the reference is dropped; the file is not closed here. The null check on bitmap makes a
    // second call harmless.
    self->file = KV_OBJ_NULL;
    if (self->bitmap != nullptr) {
        common_hal_displayio_bitmap_deinit(self->bitmap);
    }
    self->bitmap = nullptr;
    self->palette = nullptr;
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) {
    // The bitmap doubles as the liveness flag, so it must be set for as long as the object is
    // usable.
    return self->bitmap == nullptr;
}

uint16_t common_hal_gifio_ondiskgif_get_width(gifio_ondiskgif_t *self) {
    return uint16_t(self->gif.iCanvasWidth);
}

uint16_t common_hal_gifio_ondiskgif_get_height(gifio_ondiskgif_t *self) {
    return uint16_t(self->gif.iCanvasHeight);
}

kv_obj_t common_hal_gifio_ondiskgif_get_bitmap(gifio_ondiskgif_t *self) {
    return KV_OBJ_FROM_PTR(self->bitmap);
}

kv_obj_t common_hal_gifio_ondiskgif_get_palette(gifio_ondiskgif_t *self) {
    // None when the object was built without a palette, and also after deinit.
    return self->palette == nullptr ? kv_const_none : KV_OBJ_FROM_PTR(self->palette);
}

int32_t common_hal_gifio_ondiskgif_get_duration(gifio_ondiskgif_t *self) {
    return self->duration;
}

int32_t common_hal_gifio_ondiskgif_get_frame_count(gifio_ondiskgif_t *self) {
    return self->frame_count;
}

int32_t common_hal_gifio_ondiskgif_get_min_delay(gifio_ondiskgif_t *self) {
    return self->min_delay;
}

int32_t common_hal_gifio_ondiskgif_get_max_delay(gifio_ondiskgif_t *self) {
    return self->max_delay;
}
