// The vectorio module: shapes drawn per pixel as layers of a group.
#include "py/objmodule.h"
#include "py/runtime.h"

// The types are defined in the shapes' own files and have no header declaration here, so these
// lines must match their definitions.
extern const kv_obj_type_t vectorio_circle_type;
extern const kv_obj_type_t vectorio_polygon_type;
extern const kv_obj_type_t vectorio_rectangle_type;

namespace {

const kv_rom_map_elem_t vectorio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_vectorio)},
    {KV_ROM_QSTR(KV_QSTR_Circle), KV_ROM_PTR(&vectorio_circle_type)},
    {KV_ROM_QSTR(KV_QSTR_Polygon), KV_ROM_PTR(&vectorio_polygon_type)},
    {KV_ROM_QSTR(KV_QSTR_Rectangle), KV_ROM_PTR(&vectorio_rectangle_type)},
};
KV_DEFINE_CONST_DICT(vectorio_module_globals, vectorio_module_globals_table);

}  // namespace

// Declared extern first because a const definition alone would be private to this file in C++.
extern const kv_obj_module_t kv_module_vectorio;
const kv_obj_module_t kv_module_vectorio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&vectorio_module_globals)};
// Ties the name used by import to the module object.
KV_REGISTER_MODULE(KV_QSTR_vectorio, kv_module_vectorio);
