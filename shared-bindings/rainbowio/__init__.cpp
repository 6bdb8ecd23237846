// The rainbowio module: colorwheel(n).
#include "shared-bindings/rainbowio/__init__.h"

#include <cmath>

#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Lets Python ask for a colour on the wheel: the position is taken as a float, checked against a
// range, and passed to the shared colorwheel function.
kv_obj_t rainbowio_colorwheel(kv_obj_t n) {
    kv_float_t pos = kv_obj_get_float(n);
    // Beyond the range of a 32-bit count of turns the wrap is meaningless.
    if (!std::isfinite(pos) || pos >= 1e9f || pos <= -1e9f) {
        kv_raise_ValueError(KV_ERROR_TEXT("position out of range"));
    }
    // A 24-bit colour fits a small int, so no integer object is allocated.
    return KV_OBJ_NEW_SMALL_INT(colorwheel(pos));
}
KV_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const kv_rom_map_elem_t rainbowio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_rainbowio)},
    {KV_ROM_QSTR(KV_QSTR_colorwheel), KV_ROM_PTR(&rainbowio_colorwheel_obj)},
};
KV_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_rainbowio;
const kv_obj_module_t kv_module_rainbowio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&rainbowio_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_rainbowio, kv_module_rainbowio);
