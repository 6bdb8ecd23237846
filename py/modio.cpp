// The io module: open and the in-memory streams.
#include "py/runtime.h"
#include "py/stream.h"

// Builds the constant globals of the io module from the open function and the two stream types,
// which it only refers to, then wraps them in a module object registered as extensible.
extern const kv_obj_fun_builtin_var_t kv_builtin_open_obj;

static const kv_rom_map_elem_t io_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_io)},
    {KV_ROM_QSTR(KV_QSTR_open), KV_ROM_PTR(&kv_builtin_open_obj)},
    {KV_ROM_QSTR(KV_QSTR_StringIO), KV_ROM_PTR(&kv_type_stringio)},
    {KV_ROM_QSTR(KV_QSTR_BytesIO), KV_ROM_PTR(&kv_type_bytesio)},
};
KV_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

const kv_obj_module_t kv_module_io = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&io_module_globals)};
KV_REGISTER_EXTENSIBLE_MODULE(KV_QSTR_io, kv_module_io);
