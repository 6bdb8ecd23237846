// Compiled-module files (.kvy): a module's interned strings, constants and
// raw codes, loaded without the compiler. The board only loads them; the
// host program writes them (ostrel compile).
#pragma once

#include "py/emitglue.h"
#include "py/reader.h"

// Reads one file into cm; cm->context is supplied by the caller (the module
// being loaded, with room for its tables). The reader is closed on success
// and on error. Malformed or truncated input raises ValueError.
void kv_raw_code_load(kv_reader_t *reader, kv_compiled_module_t *cm);
void kv_raw_code_load_file(qstr filename, kv_compiled_module_t *cm);
