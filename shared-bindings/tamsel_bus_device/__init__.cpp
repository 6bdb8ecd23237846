// The tamsel_bus_device package: a built-in package holds its submodules in
// its table (they are registered under their dotted names too).
#include "py/objmodule.h"
#include "py/runtime.h"

extern const kv_obj_module_t kv_module_tamsel_bus_device;
extern const kv_obj_module_t kv_module_tamsel_bus_device_i2c_device;
extern const kv_obj_module_t kv_module_tamsel_bus_device_spi_device;

namespace {

const kv_rom_map_elem_t package_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_tamsel_bus_device)},
    {KV_ROM_QSTR(KV_QSTR_i2c_device), KV_ROM_PTR(&kv_module_tamsel_bus_device_i2c_device)},
    {KV_ROM_QSTR(KV_QSTR_spi_device), KV_ROM_PTR(&kv_module_tamsel_bus_device_spi_device)},
};
KV_DEFINE_CONST_DICT(package_globals, package_globals_table);

}  // namespace

const kv_obj_module_t kv_module_tamsel_bus_device = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&package_globals)};
KV_REGISTER_MODULE(KV_QSTR_tamsel_bus_device, kv_module_tamsel_bus_device);
