// The virtual file system. What the interpreter core asks of it (import
// stat, the file byte reader, open, the compiled-module loader) is declared
// in py/kvport.h; the board's virtual file system and the host program's
// folder mount both provide those functions, so callers do not change when
// the backend does.
#pragma once

#include "py/kvport.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/reader.h"
