// The fontio module: font types shared by the text drawing modules.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/fontio/Glyph.h"

namespace {

// Makes the fontio module importable: its globals table holds the module name and the BuiltinFont
// and Glyph types, and a const dict built on it goes into the module object that is registered
// under that name.
const kv_rom_map_elem_t fontio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_fontio)},
    {KV_ROM_QSTR(KV_QSTR_BuiltinFont), KV_ROM_PTR(&fontio_builtinfont_type)},
    {KV_ROM_QSTR(KV_QSTR_Glyph), KV_ROM_PTR(&fontio_glyph_type)},
};
KV_DEFINE_CONST_DICT(fontio_module_globals, fontio_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_fontio;
const kv_obj_module_t kv_module_fontio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&fontio_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_fontio, kv_module_fontio);
