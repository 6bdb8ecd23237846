// Arbitrary bytes as a GIF file through the decoder: every frame played
// (twice round the animation, so disposal and the restart run too), every
// line drawn checked against the canvas, never a read outside the input or
// the decoder's record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/gif/gif.h"

namespace {

const uint8_t *input;
GIFIMAGE gif;

int32_t read_file(GIFFILE *f, uint8_t *buf, int32_t len) {
    int32_t left = f->iSize - f->iPos;
    if (len > left) {
        len = left;
    }
    if (len <= 0) {
        return 0;
    }
    memcpy(buf, input + f->iPos, size_t(len));
    f->iPos += len;
    return len;
}

int32_t seek_file(GIFFILE *f, int32_t pos) {
    f->iPos = pos < 0 ? 0 : pos > f->iSize ? f->iSize : pos;
    return f->iPos;
}

volatile uint32_t sink;

void draw(GIFDRAW *d) {
    if (d->iX < 0 || d->iWidth <= 0 || d->iX + d->iWidth > gif.iCanvasWidth || d->iY + d->y < 0 ||
        d->iY + d->y >= gif.iCanvasHeight) {
        fprintf(stderr, "line outside the canvas: x %d width %d row %d\n", d->iX, d->iWidth, d->iY + d->y);
        abort();
    }
    uint32_t sum = 0;
    for (int i = 0; i < d->iWidth; i++) {
        sum += d->pPalette[d->pPixels[i]] + d->pPalette24[3 * d->pPixels[i] + 2];
    }
    sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input = data;
    GIF_begin(&gif, GIF_PALETTE_RGB565_BE);
    gif.pfnRead = read_file;
    gif.pfnSeek = seek_file;
    gif.pfnDraw = draw;
    gif.GIFFile.iSize = int32_t(size);
    if (!GIF_init(&gif)) {
        return 0;
    }
    GIFINFO info;
    GIF_getInfo(&gif, &info);
    int frames = info.iFrameCount < 64 ? info.iFrameCount : 64;
    for (int i = 0; i < 2 * frames + 1; i++) {
        int delay;
        GIF_playFrame(&gif, &delay, nullptr);
    }
    return 0;
}
