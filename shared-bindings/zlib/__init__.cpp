// The zlib module: decompress only.
#include "shared-bindings/zlib/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// decompress(data, wbits=0, bufsize): the buffer size is accepted for
// compatibility and ignored, the output grows as needed.
kv_obj_t zlib_decompress(size_t n_args, const kv_obj_t *args) {
    kv_int_t wbits = n_args > 1 ? kv_obj_get_int(args[1]) : 0;
    return common_hal_zlib_decompress(args[0], wbits);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 3, zlib_decompress);

const kv_rom_map_elem_t zlib_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_zlib)},
    {KV_ROM_QSTR(KV_QSTR_decompress), KV_ROM_PTR(&zlib_decompress_obj)},
};
KV_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_zlib;
const kv_obj_module_t kv_module_zlib = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&zlib_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_zlib, kv_module_zlib);
