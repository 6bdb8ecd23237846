// The colour wheel in single precision.
#include "shared-bindings/rainbowio/__init__.h"

namespace {

int32_t level(kv_float_t x) {
    int32_t p = (int32_t)(3.0f * x);
    return p > 255 ? 255 : p;
}

}  // namespace

int32_t colorwheel(kv_float_t pos) {
    // Positions wrap every 256. A negative position is wrapped the same way
    // into [0, 256), which keeps every colour in range.
    if (pos >= 256.0f) {
        pos = pos - 256.0f * (kv_float_t)(uint32_t)(pos / 256.0f);
    } else if (pos < 0.0f) {
        pos = pos - 256.0f * (kv_float_t)(int32_t)(pos / 256.0f);
        if (pos < 0.0f) {
            pos += 256.0f;
        }
    }
    if (pos < 85.0f) {
        int32_t p = level(pos);
        return (255 - p) << 16 | p << 8;
    }
    if (pos < 170.0f) {
        int32_t p = level(pos - 85.0f);
        return (255 - p) << 8 | p;
    }
    int32_t p = level(pos - 170.0f);
    return p << 16 | (255 - p);
}
