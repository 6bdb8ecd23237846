// The terminalio module: the text terminal and the built-in font.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/fontio/builtin_font.h"

namespace {

// Publishes the terminal type and a ready-made font object under the module name terminalio. FONT
// is an instance, not a type, so scripts can pass it straight to the Terminal constructor.
const kv_rom_map_elem_t terminalio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_terminalio)},
    {KV_ROM_QSTR(KV_QSTR_Terminal), KV_ROM_PTR(&terminalio_terminal_type)},
    {KV_ROM_QSTR(KV_QSTR_FONT), KV_ROM_PTR(&fontio_builtin_font)},
};
KV_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_terminalio;
const kv_obj_module_t kv_module_terminalio = {{&kv_type_module},
                                              const_cast<kv_obj_dict_t *>(&terminalio_module_globals)};
// Ties the module object to the name used in import statements.
KV_REGISTER_MODULE(KV_QSTR_terminalio, kv_module_terminalio);
