// The epaperdisplay module.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"

namespace {

// Makes the epaperdisplay module importable: its globals table holds the module name and the
// EPaperDisplay type, a const dict wraps the table, and the module object built on that dict is
// registered under the same name.
const kv_rom_map_elem_t epaperdisplay_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_epaperdisplay)},
    {KV_ROM_QSTR(KV_QSTR_EPaperDisplay), KV_ROM_PTR(&epaperdisplay_epaperdisplay_type)},
};
KV_DEFINE_CONST_DICT(epaperdisplay_module_globals, epaperdisplay_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_epaperdisplay;
const kv_obj_module_t kv_module_epaperdisplay = {{&kv_type_module},
                                                 const_cast<kv_obj_dict_t *>(&epaperdisplay_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_epaperdisplay, kv_module_epaperdisplay);
