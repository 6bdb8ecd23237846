// rainbowio: a colour wheel.
#pragma once

#include "py/obj.h"

// 0xRRGGBB for a position on the wheel: red at 0, green at 85, blue at 170.
int32_t colorwheel(kv_float_t pos);
