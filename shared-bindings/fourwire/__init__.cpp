// The fourwire module.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/fourwire/FourWire.h"

namespace {

// Builds the constant globals table of the fourwire module, which offers the module's name and the
// FourWire type, and registers the module so that an import by that name can find it.
const kv_rom_map_elem_t fourwire_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_fourwire)},
    {KV_ROM_QSTR(KV_QSTR_FourWire), KV_ROM_PTR(&fourwire_fourwire_type)},
};
KV_DEFINE_CONST_DICT(fourwire_module_globals, fourwire_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_fourwire;
const kv_obj_module_t kv_module_fourwire = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&fourwire_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_fourwire, kv_module_fourwire);
