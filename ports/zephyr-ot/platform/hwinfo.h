// Hardware information: the board's device id.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Copies up to length bytes of the device id into buffer; returns the number
// of bytes copied or a negative errno. The id stays the same for one flash
// image (the chip's identity on the simulated board).
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
