// The displayio module: pixel sources, colour machinery, layers, and the
// release of the display slots.
#include "shared-module/displayio/__init__.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"

namespace {

// Builds the displayio module that Python code imports: a read-only table maps names to type
// objects and one function, a const dict wraps the table, and the module object points at the dict
// before being registered under its name. The function forwards to the shared release routine for
// the display slots and hands None back to the caller.
kv_obj_t displayio_release_displays() {
    common_hal_displayio_release_displays();
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

const kv_rom_map_elem_t displayio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_displayio)},
    {KV_ROM_QSTR(KV_QSTR_Bitmap), KV_ROM_PTR(&displayio_bitmap_type)},
    {KV_ROM_QSTR(KV_QSTR_ColorConverter), KV_ROM_PTR(&displayio_colorconverter_type)},
    {KV_ROM_QSTR(KV_QSTR_Colorspace), KV_ROM_PTR(&displayio_colorspace_type)},
    {KV_ROM_QSTR(KV_QSTR_Group), KV_ROM_PTR(&displayio_group_type)},
    {KV_ROM_QSTR(KV_QSTR_OnDiskBitmap), KV_ROM_PTR(&displayio_ondiskbitmap_type)},
    {KV_ROM_QSTR(KV_QSTR_Palette), KV_ROM_PTR(&displayio_palette_type)},
    {KV_ROM_QSTR(KV_QSTR_TileGrid), KV_ROM_PTR(&displayio_tilegrid_type)},
    {KV_ROM_QSTR(KV_QSTR_release_displays), KV_ROM_PTR(&displayio_release_displays_obj)},
};
KV_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_displayio;
// The module's globals field takes a non-const dict pointer, hence the cast; the dict itself is
// const, so nothing may write through this pointer.
const kv_obj_module_t kv_module_displayio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&displayio_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_displayio, kv_module_displayio);
