// displayio.OnDiskBitmap: a BMP file of a FAT volume as a tile-grid source.
#include "shared-bindings/displayio/OnDiskBitmap.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace {

// Lets Python create an OnDiskBitmap from a path or an open file and read its width, height and
// pixel shader. The constructor settles the file object first, then allocates the native struct
// and hands both to the construct function, which parses the header. The three attributes are
// read-only properties that fetch what construction produced, and the locals table at the end
// gives them their Python names.
displayio_ondiskbitmap_t *as_odb(kv_obj_t o) {
    return KV_OBJ_TO_PTR<displayio_ondiskbitmap_t>(o);
}

kv_obj_t ondiskbitmap_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // Exactly one positional argument is taken, and keywords are refused, so args[0] can be read
    // below without a further check.
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    kv_obj_t file = args[0];
    if (kv_obj_is_str(file)) {
        // Mode "rb" opens the path for reading as raw bytes. The empty keyword map is there
        // because kv_vfs_open takes one even when no keyword is given.
        kv_obj_t open_args[2] = {file, KV_OBJ_NEW_QSTR(KV_QSTR_rb)};
        kv_map_t no_kw;
        kv_map_init(&no_kw, 0);
        file = kv_vfs_open(2, open_args, &no_kw);
    }
    // Pixels are read straight from the FAT file record at draw time.
    if (!kv_obj_is_type(file, &kv_type_vfs_fat_fileio)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported %q type"), (qstr)KV_QSTR_file);
    }
    // Allocation waits until the file is accepted. A header error raised by construct leaves
    // through here, so Python never receives a half-built object.
    auto *self = kv_obj_malloc<displayio_ondiskbitmap_t>(type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t ondiskbitmap_get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_width(as_odb(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_width_obj, ondiskbitmap_get_width);
// The two kv_const_none entries stand where a setter and a deleter would go, which makes the
// property read-only.
KV_DEFINE_CONST_PROPERTY(ondiskbitmap_width_obj, KV_ROM_PTR(&ondiskbitmap_get_width_obj), kv_const_none, kv_const_none);

kv_obj_t ondiskbitmap_get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_height(as_odb(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_height_obj, ondiskbitmap_get_height);
KV_DEFINE_CONST_PROPERTY(ondiskbitmap_height_obj, KV_ROM_PTR(&ondiskbitmap_get_height_obj), kv_const_none,
                         kv_const_none);

kv_obj_t ondiskbitmap_get_pixel_shader(kv_obj_t self) {
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(as_odb(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_pixel_shader_obj, ondiskbitmap_get_pixel_shader);
KV_DEFINE_CONST_PROPERTY(ondiskbitmap_pixel_shader_obj, KV_ROM_PTR(&ondiskbitmap_get_pixel_shader_obj), kv_const_none,
                         kv_const_none);

const kv_rom_map_elem_t ondiskbitmap_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&ondiskbitmap_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&ondiskbitmap_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_pixel_shader), KV_ROM_PTR(&ondiskbitmap_pixel_shader_obj)},
};
KV_DEFINE_CONST_DICT(ondiskbitmap_locals, ondiskbitmap_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, KV_QSTR_OnDiskBitmap, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, ondiskbitmap_make_new, locals_dict, &ondiskbitmap_locals);
