// Arbitrary bytes as a JPEG file through the decoder at the scale the first
// byte picks: an error code or the image, every rectangle inside the scaled
// image and every pixel of it readable; never a read outside the input or
// the work pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/jpeg/jpeg.h"

namespace {

const uint8_t *input;
size_t input_left;
int out_w, out_h;
volatile uint32_t sink;

size_t read_input(JDEC *, uint8_t *buf, size_t n) {
    n = n < input_left ? n : input_left;
    if (buf != nullptr) {
        memcpy(buf, input, n);
    }
    input += n;
    input_left -= n;
    return n;
}

int output(JDEC *, void *pixels, JRECT *r) {
    if (r->left > r->right || r->top > r->bottom || r->right >= out_w || r->bottom >= out_h) {
        fprintf(stderr, "rectangle %d..%d x %d..%d outside %dx%d\n", r->left, r->right, r->top, r->bottom, out_w,
                out_h);
        abort();
    }
    const uint16_t *p = static_cast<const uint16_t *>(pixels);
    uint32_t sum = 0;
    for (int i = 0; i < (r->right - r->left + 1) * (r->bottom - r->top + 1); i++) {
        sum += p[i];
    }
    sink = sum;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static uint8_t pool[3500];
    static JDEC jd;
    uint8_t scale = data[0] & 3;
    input = data + 1;
    input_left = size - 1;
    if (jd_prepare(&jd, read_input, pool, sizeof(pool), nullptr) != JDR_OK) {
        return 0;
    }
    int div = 1 << scale;
    out_w = (jd.width + div - 1) / div;
    out_h = (jd.height + div - 1) / div;
    // Huge frames decode as long as their data lasts; keep a run short.
    if (uint32_t(jd.width) * jd.height > 1024u * 1024u) {
        return 0;
    }
    jd_decomp(&jd, output, scale);
    return 0;
}
