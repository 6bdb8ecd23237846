// terminalio.Terminal: a stream that draws text into tile grids.
#pragma once

#include "shared-module/terminalio/Terminal.h"

extern const kv_obj_type_t terminalio_terminal_type;
