// The lvfontio module: fonts in the LVGL binary format from the drive.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

namespace {

const kv_rom_map_elem_t lvfontio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_lvfontio)},
    {KV_ROM_QSTR(KV_QSTR_OnDiskFont), KV_ROM_PTR(&lvfontio_ondiskfont_type)},
};
KV_DEFINE_CONST_DICT(lvfontio_module_globals, lvfontio_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_lvfontio;
const kv_obj_module_t kv_module_lvfontio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&lvfontio_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_lvfontio, kv_module_lvfontio);
