// The framebufferio module: displays over frame buffers.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/framebufferio/FramebufferDisplay.h"

namespace {

// Builds the constant globals table of the framebufferio module, with its name and the
// FramebufferDisplay type, and registers the module for import.
const kv_rom_map_elem_t framebufferio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_framebufferio)},
    {KV_ROM_QSTR(KV_QSTR_FramebufferDisplay), KV_ROM_PTR(&framebufferio_framebufferdisplay_type)},
};
KV_DEFINE_CONST_DICT(framebufferio_module_globals, framebufferio_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_framebufferio;
// The cast only fits the field's type: the dict itself is constant, so nothing may be stored
// through this pointer.
const kv_obj_module_t kv_module_framebufferio = {{&kv_type_module},
                                                 const_cast<kv_obj_dict_t *>(&framebufferio_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_framebufferio, kv_module_framebufferio);
