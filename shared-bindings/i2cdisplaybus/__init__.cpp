// The i2cdisplaybus module.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

namespace {

// These are the names Python sees in the module; the class is listed by the address of its type
// object.
const kv_rom_map_elem_t i2cdisplaybus_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_i2cdisplaybus)},
    {KV_ROM_QSTR(KV_QSTR_I2CDisplayBus), KV_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
KV_DEFINE_CONST_DICT(i2cdisplaybus_module_globals, i2cdisplaybus_module_globals_table);

}  // namespace

// The extern declaration gives the const object external linkage, which C++ would otherwise deny
// it.
extern const kv_obj_module_t kv_module_i2cdisplaybus;
const kv_obj_module_t kv_module_i2cdisplaybus = {{&kv_type_module},
                                                 const_cast<kv_obj_dict_t *>(&i2cdisplaybus_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_i2cdisplaybus, kv_module_i2cdisplaybus);
