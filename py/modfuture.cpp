// The `__future__` module: its features are always on, so importing them
// succeeds and changes nothing.
#include "py/runtime.h"

static const kv_rom_map_elem_t future_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR___future__)},
    {KV_ROM_QSTR(KV_QSTR_annotations), KV_ROM_PTR(kv_const_true)},
};
KV_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);

extern const kv_obj_module_t kv_module___future__;
const kv_obj_module_t kv_module___future__ = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&future_module_globals)};
KV_REGISTER_MODULE(KV_QSTR___future__, kv_module___future__);
