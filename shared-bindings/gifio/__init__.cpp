// The gifio module: GifWriter and OnDiskGif.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/util/deinit.h"
#include "shared-module/gifio/GifWriter.h"
#include "shared-module/gifio/OnDiskGif.h"

namespace {

// ---- GifWriter ---------------------------------------------------------------

gifio_gifwriter_t *as_writer(kv_obj_t o) {
    // Unlike as_gif this makes no check for a closed object. add_frame makes its own check, while
    // deinit and __exit__ hand the record on whatever its state.
    return KV_OBJ_TO_PTR<gifio_gifwriter_t>(o);
}

// A path (an object of type str itself) opened with mode, else the object.
kv_obj_t open_if_path(kv_obj_t file, qstr mode, bool *opened) {
    *opened = kv_obj_is_qstr(file) || kv_obj_is_exact_type(file, &kv_type_str);
    // Strings may be interned and held as a qstr instead of a str object, which is why the flag
    // needs both tests. It also tells the caller whether the file was opened here or was passed in
    // already open.
    if (!*opened) {
        return file;
    }
    kv_obj_t args[2] = {file, KV_OBJ_NEW_QSTR(mode)};
    return kv_vfs_open(2, args, nullptr);
}

kv_obj_t gifwriter_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_file, ARG_width, ARG_height, ARG_colorspace, ARG_loop, ARG_dither };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_file, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_INT | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_height, KV_ARG_INT | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_colorspace, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_loop, KV_ARG_BOOL, {.u_bool = true}},
        {KV_QSTR_dither, KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[6];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    // Validated before the file is opened: mode wb creates or truncates the file, so a wrong
    // colorspace must raise before an existing file loses its contents.
    kv_obj_t cs = kv_arg_validate_type(vals[ARG_colorspace].u_obj, &displayio_colorspace_type, KV_QSTR_colorspace);
    auto colorspace = static_cast<displayio_colorspace_t>(KV_OBJ_TO_PTR<displayio_colorspace_obj_t>(cs)->value);
    bool own_file;
    kv_obj_t file = open_if_path(vals[ARG_file].u_obj, KV_QSTR_wb, &own_file);
    auto *self = kv_obj_malloc<gifio_gifwriter_t>(type);
    // Both pointers are cleared before construct runs, so the record does not carry leftover
    // memory as a file or a data pointer if construct raises early.
    self->file = KV_OBJ_NULL;
    self->data = nullptr;
    // own_file is true only when a path was opened above; a file object that the caller passed in
    // is reported as not owned.
    shared_module_gifio_gifwriter_construct(self, file, int(vals[ARG_width].u_int), int(vals[ARG_height].u_int),
                                            colorspace, vals[ARG_loop].u_bool, vals[ARG_dither].u_bool, own_file);
    return KV_OBJ_FROM_PTR(self);
}

// Adds one frame from the raw bytes of any readable buffer. The delay arrives in seconds and is
// handed on in hundredths of a second.
kv_obj_t gifwriter_add_frame(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_delay };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_delay, KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    gifio_gifwriter_t *self = as_writer(pos_args[0]);
    // Comes before the parsing, so a closed writer is reported even when the arguments are wrong
    // as well.
    shared_module_gifio_gifwriter_check_for_deinit(self);
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 2, allowed, vals);
    // The delay is parsed as an object so that ints and floats both work. Its default is null,
    // which no Python caller can pass, so a null here means the argument was left out and 0.1 s is
    // used.
    kv_float_t delay =
        vals[ARG_delay].u_obj == KV_OBJ_NULL ? kv_float_t(0.1f) : kv_obj_get_float(vals[ARG_delay].u_obj);
    // Negated so that NaN, for which every ordered comparison is false, is refused along with
    // negative values. A delay of 0 is allowed.
    if (!(delay >= 0)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be >= %d"), (qstr)KV_QSTR_delay, 0);
    }
    // 655 s is 65500 hundredths and still fits in 16 unsigned bits, whose largest value is 65535;
    // 656 s would give 65600. The count then travels as int16_t with the same bits: 400 s is 40000
    // and arrives as -25536, so it has to be read back as unsigned.
    if (delay > 655) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be <= %d"), (qstr)KV_QSTR_delay, 655);
    }
    kv_buffer_info_t bufinfo;
    if (!kv_get_buffer(vals[ARG_bitmap].u_obj, &bufinfo, KV_BUFFER_READ)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be a readable buffer"), (qstr)KV_QSTR_bitmap);
    }
    // Hundredths, truncated; the small bias keeps a delay such as 0.1, whose
    // stored float falls an ulp short, at 10 rather than 9.
    shared_module_gifio_gifwriter_add_frame(self, &bufinfo, int16_t(uint16_t(float(delay) * 100.0f + 0.001f)));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(gifwriter_add_frame_obj, 2, gifwriter_add_frame);

kv_obj_t gifwriter_deinit(kv_obj_t self_in) {
    shared_module_gifio_gifwriter_deinit(as_writer(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(gifwriter_deinit_obj, gifwriter_deinit);

kv_obj_t gifwriter_exit(size_t, const kv_obj_t *args) {
    // The exception details are ignored and None is returned, so an exception raised inside the
    // with block carries on once the writer is closed.
    return gifwriter_deinit(args[0]);
}
// Exactly four arguments, as the with statement passes them: the object, then the exception's
// type, value and traceback.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gifwriter_exit_obj, 4, 4, gifwriter_exit);

// __enter__ is the identity function, so the with statement binds the writer itself and a closed
// one is noticed only at add_frame.
const kv_rom_map_elem_t gifwriter_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&kv_identity_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&gifwriter_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&gifwriter_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR_add_frame), KV_ROM_PTR(&gifwriter_add_frame_obj)},
};
KV_DEFINE_CONST_DICT(gifwriter_locals, gifwriter_locals_table);

// ---- OnDiskGif -----------------------------------------------------------------

gifio_ondiskgif_t *as_gif(kv_obj_t o) {
    // The property getters, next_frame and __enter__ all go through this check, so using a closed
    // GIF raises before the record is read any further. New accessors should use it too; only
    // deinit and __exit__ go round it.
    auto *self = KV_OBJ_TO_PTR<gifio_ondiskgif_t>(o);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

kv_obj_t ondiskgif_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_filename, ARG_use_palette };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_filename, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_use_palette, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    bool opened;
    kv_obj_t file = open_if_path(vals[ARG_filename].u_obj, KV_QSTR_rb, &opened);
    // Made after the open, because only then is the type known, and it covers both routes: a path
    // on a file system that is not FAT is refused just like a foreign stream object. The code that
    // follows can therefore count on a FAT file.
    if (!kv_obj_is_type(file, &kv_type_vfs_fat_fileio)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q, not %q"), (qstr)KV_QSTR_file,
                                (qstr)KV_QSTR_FileIO, (qstr)kv_obj_get_type(file)->name);
    }
    auto *self = kv_obj_malloc<gifio_ondiskgif_t>(type);
    // Null until construct fills them in, so an exception during construction does not leave stale
    // pointers in the record.
    self->bitmap = nullptr;
    self->palette = nullptr;
    common_hal_gifio_ondiskgif_construct(self, file, vals[ARG_use_palette].u_bool);
    return KV_OBJ_FROM_PTR(self);
}

// Shared by duration, the two delay limits and next_frame, which all come in whole milliseconds.
// The division is done in floating point to keep the fraction: 1250 gives 1.25, where an integer
// division would give 1.
kv_obj_t ms_to_seconds(int32_t ms) {
    return kv_obj_new_float(kv_float_t(float(ms) / 1000.0f));
}

kv_obj_t ondiskgif_get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_width(as_gif(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_width_obj, ondiskgif_get_width);
KV_DEFINE_CONST_PROPERTY(ondiskgif_width_obj, KV_ROM_PTR(&ondiskgif_get_width_obj), kv_const_none, kv_const_none);

kv_obj_t ondiskgif_get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_gifio_ondiskgif_get_height(as_gif(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_height_obj, ondiskgif_get_height);
KV_DEFINE_CONST_PROPERTY(ondiskgif_height_obj, KV_ROM_PTR(&ondiskgif_get_height_obj), kv_const_none, kv_const_none);

kv_obj_t ondiskgif_get_bitmap(kv_obj_t self) {
    return common_hal_gifio_ondiskgif_get_bitmap(as_gif(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_bitmap_obj, ondiskgif_get_bitmap);
KV_DEFINE_CONST_PROPERTY(ondiskgif_bitmap_obj, KV_ROM_PTR(&ondiskgif_get_bitmap_obj), kv_const_none, kv_const_none);

kv_obj_t ondiskgif_get_palette(kv_obj_t self) {
    return common_hal_gifio_ondiskgif_get_palette(as_gif(self));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_palette_obj, ondiskgif_get_palette);
KV_DEFINE_CONST_PROPERTY(ondiskgif_palette_obj, KV_ROM_PTR(&ondiskgif_get_palette_obj), kv_const_none, kv_const_none);

kv_obj_t ondiskgif_get_duration(kv_obj_t self) {
    return ms_to_seconds(common_hal_gifio_ondiskgif_get_duration(as_gif(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_duration_obj, ondiskgif_get_duration);
KV_DEFINE_CONST_PROPERTY(ondiskgif_duration_obj, KV_ROM_PTR(&ondiskgif_get_duration_obj), kv_const_none, kv_const_none);

kv_obj_t ondiskgif_get_frame_count(kv_obj_t self) {
    // Makes a general int, which also holds counts beyond the range of a small int; width and
    // height use the small form.
    return kv_obj_new_int(common_hal_gifio_ondiskgif_get_frame_count(as_gif(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_frame_count_obj, ondiskgif_get_frame_count);
KV_DEFINE_CONST_PROPERTY(ondiskgif_frame_count_obj, KV_ROM_PTR(&ondiskgif_get_frame_count_obj), kv_const_none,
                         kv_const_none);

kv_obj_t ondiskgif_get_min_delay(kv_obj_t self) {
    return ms_to_seconds(common_hal_gifio_ondiskgif_get_min_delay(as_gif(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_min_delay_obj, ondiskgif_get_min_delay);
KV_DEFINE_CONST_PROPERTY(ondiskgif_min_delay_obj, KV_ROM_PTR(&ondiskgif_get_min_delay_obj), kv_const_none,
                         kv_const_none);

kv_obj_t ondiskgif_get_max_delay(kv_obj_t self) {
    return ms_to_seconds(common_hal_gifio_ondiskgif_get_max_delay(as_gif(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_max_delay_obj, ondiskgif_get_max_delay);
KV_DEFINE_CONST_PROPERTY(ondiskgif_max_delay_obj, KV_ROM_PTR(&ondiskgif_get_max_delay_obj), kv_const_none,
                         kv_const_none);

// Has the common_hal call move to the next frame and returns its millisecond result in seconds, so
// 50 comes back as 0.05 and can go straight into a sleep.
kv_obj_t ondiskgif_next_frame(kv_obj_t self) {
    return ms_to_seconds(int32_t(common_hal_gifio_ondiskgif_next_frame(as_gif(self), true)));
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_next_frame_obj, ondiskgif_next_frame);

// Casts directly and does not use as_gif, whose check would raise on a closed object. This matters
// when deinit is called inside a with block, since __exit__ then calls it a second time.
kv_obj_t ondiskgif_deinit(kv_obj_t self) {
    common_hal_gifio_ondiskgif_deinit(KV_OBJ_TO_PTR<gifio_ondiskgif_t>(self));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_deinit_obj, ondiskgif_deinit);

kv_obj_t ondiskgif_enter(kv_obj_t self) {
    // Called only for its check: entering a with block on a closed GIF raises here, before the
    // body runs.
    as_gif(self);
    return self;
}
KV_DEFINE_CONST_FUN_OBJ_1(ondiskgif_enter_obj, ondiskgif_enter);

kv_obj_t ondiskgif_exit(size_t, const kv_obj_t *args) {
    // Returns None through deinit, so an exception from the with block is not swallowed.
    return ondiskgif_deinit(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ondiskgif_exit_obj, 4, 4, ondiskgif_exit);

const kv_rom_map_elem_t ondiskgif_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&ondiskgif_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&ondiskgif_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&ondiskgif_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR_next_frame), KV_ROM_PTR(&ondiskgif_next_frame_obj)},
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&ondiskgif_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&ondiskgif_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_bitmap), KV_ROM_PTR(&ondiskgif_bitmap_obj)},
    {KV_ROM_QSTR(KV_QSTR_palette), KV_ROM_PTR(&ondiskgif_palette_obj)},
    {KV_ROM_QSTR(KV_QSTR_duration), KV_ROM_PTR(&ondiskgif_duration_obj)},
    {KV_ROM_QSTR(KV_QSTR_frame_count), KV_ROM_PTR(&ondiskgif_frame_count_obj)},
    {KV_ROM_QSTR(KV_QSTR_min_delay), KV_ROM_PTR(&ondiskgif_min_delay_obj)},
    {KV_ROM_QSTR(KV_QSTR_max_delay), KV_ROM_PTR(&ondiskgif_max_delay_obj)},
};
KV_DEFINE_CONST_DICT(ondiskgif_locals, ondiskgif_locals_table);

const kv_rom_map_elem_t gifio_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_gifio)},
    {KV_ROM_QSTR(KV_QSTR_GifWriter), KV_ROM_PTR(&gifio_gifwriter_type)},
    {KV_ROM_QSTR(KV_QSTR_OnDiskGif), KV_ROM_PTR(&gifio_ondiskgif_type)},
};
KV_DEFINE_CONST_DICT(gifio_globals, gifio_globals_table);

}  // namespace

// No accessor flag here, since the writer's table holds only functions. OnDiskGif has properties
// in its table and so needs the flag; a property added to GifWriter would call for it as well.
KV_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, KV_QSTR_GifWriter, KV_TYPE_FLAG_NONE, make_new, gifwriter_make_new,
                         locals_dict, &gifwriter_locals);
KV_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, KV_QSTR_OnDiskGif, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         ondiskgif_make_new, locals_dict, &ondiskgif_locals);

extern const kv_obj_module_t kv_module_gifio;
// The cast drops const only to fit the field; the globals dict stays constant and must not be
// written to.
const kv_obj_module_t kv_module_gifio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&gifio_globals)};
KV_REGISTER_MODULE(KV_QSTR_gifio, kv_module_gifio);
