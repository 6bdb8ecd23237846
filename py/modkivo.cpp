// The `kivo` module: helpers for code written for this interpreter.
#include "py/runtime.h"

// const(x) is x. The parser folds `name = const(value)` at compile time;
// this function serves every other use.
static kv_obj_t kivo_const(kv_obj_t value) {
    return value;
}
static KV_DEFINE_CONST_FUN_OBJ_1(kivo_const_obj, kivo_const);

static const kv_rom_map_elem_t kivo_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_kivo)},
    {KV_ROM_QSTR(KV_QSTR_const), KV_ROM_PTR(&kivo_const_obj)},
};
KV_DEFINE_CONST_DICT(kivo_module_globals, kivo_module_globals_table);

extern const kv_obj_module_t kv_module_kivo;
const kv_obj_module_t kv_module_kivo = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&kivo_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_kivo, kv_module_kivo);
