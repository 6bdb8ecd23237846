// PNG files of the panels' pictures, and the --screenshots writer.
#pragma once

#include <string>

#include "ports/zephyr-ot/platform/devices/panel.h"

// Writes an 8-bit RGB PNG; the file appears whole (written beside and
// renamed). False with *error set.
bool panel_png_write(const char *path, const panel_picture_t &picture, std::string *error);

// The picture panel N shows now, written to path.
bool panel_screenshot(int index, const char *path, std::string *error);

// --screenshots DIR: from now on a PNG of each panel after every refresh.
// False when DIR cannot be used.
bool panel_screenshots_start(const char *dir, std::string *error);
// Writes what is pending (a burst of writes in progress counts as ended);
// called before a reset and at power-off.
void panel_screenshots_flush();
