// The tilepalettemapper module.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Publishes the TilePaletteMapper type under the module name tilepalettemapper; the table holds
// nothing else but the name.
const kv_rom_map_elem_t tilepalettemapper_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_tilepalettemapper)},
    {KV_ROM_QSTR(KV_QSTR_TilePaletteMapper), KV_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
KV_DEFINE_CONST_DICT(tilepalettemapper_module_globals, tilepalettemapper_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_tilepalettemapper;
// The const_cast only fits the dictionary to the field's pointer type; the table itself is
// constant.
const kv_obj_module_t kv_module_tilepalettemapper = {{&kv_type_module},
                                                     const_cast<kv_obj_dict_t *>(&tilepalettemapper_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_tilepalettemapper, kv_module_tilepalettemapper);
