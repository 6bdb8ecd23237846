// The nvm module: the type of microcontroller.nvm.
#include "py/objmodule.h"
#include "shared-bindings/nvm/ByteArray.h"

namespace {

// Exposes the ByteArray type as the content of the nvm module, through a constant globals table
// that the module object points to.
const kv_rom_map_elem_t nvm_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_nvm)},
    {KV_ROM_QSTR(KV_QSTR_ByteArray), KV_ROM_PTR(&nvm_bytearray_type)},
};
KV_DEFINE_CONST_DICT(nvm_module_globals, nvm_module_globals_table);

}  // namespace

const kv_obj_module_t kv_module_nvm = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&nvm_module_globals)};
