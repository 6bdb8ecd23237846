// The sharpdisplay module: memory LCD frame buffers.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/sharpdisplay/SharpMemoryFramebuffer.h"

namespace {

const kv_rom_map_elem_t sharpdisplay_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_sharpdisplay)},
    {KV_ROM_QSTR(KV_QSTR_SharpMemoryFramebuffer), KV_ROM_PTR(&sharpdisplay_framebuffer_type)},
};
KV_DEFINE_CONST_DICT(sharpdisplay_module_globals, sharpdisplay_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_sharpdisplay;
const kv_obj_module_t kv_module_sharpdisplay = {{&kv_type_module},
                                                const_cast<kv_obj_dict_t *>(&sharpdisplay_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_sharpdisplay, kv_module_sharpdisplay);
