// Negative platform error codes as Python's OSError.
#pragma once

// 0 returns; otherwise the error's name (or its number) goes to the
// diagnostic console and OSError(-err) is raised.
void raise_zephyr_error(int err);
