// Devices of the stand-in platform are ready from the start.
#include "ports/zephyr-ot/platform/device.h"

bool device_is_ready(const device *dev) {
    return dev != nullptr;
}
