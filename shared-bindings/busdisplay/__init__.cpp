// The busdisplay module.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busdisplay/BusDisplay.h"

namespace {

const kv_rom_map_elem_t busdisplay_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_busdisplay)},
    {KV_ROM_QSTR(KV_QSTR_BusDisplay), KV_ROM_PTR(&busdisplay_busdisplay_type)},
};
KV_DEFINE_CONST_DICT(busdisplay_module_globals, busdisplay_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_busdisplay;
const kv_obj_module_t kv_module_busdisplay = {{&kv_type_module},
                                              const_cast<kv_obj_dict_t *>(&busdisplay_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_busdisplay, kv_module_busdisplay);
