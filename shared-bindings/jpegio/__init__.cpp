// The jpegio module: JpegDecoder.
#include "extmod/vfs.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-module/jpegio/JpegDecoder.h"

namespace {

// The cast checks nothing; self must already be a JpegDecoder.
jpegio_jpegdecoder_obj_t *as_decoder(kv_obj_t o) {
    return KV_OBJ_TO_PTR<jpegio_jpegdecoder_obj_t>(o);
}

// The constructor takes no arguments, positional or keyword. The image source is supplied later
// through open().
kv_obj_t jpegdecoder_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *) {
    kv_arg_check_num(n_args, n_kw, 0, 0, false);
    auto *self = kv_obj_malloc<jpegio_jpegdecoder_obj_t>(type);
    common_hal_jpegio_jpegdecoder_construct(self);
    return KV_OBJ_FROM_PTR(self);
}

// Accepts a path, a binary stream or a readable buffer, hands it to the decoder and returns the
// image size as a (width, height) tuple.
kv_obj_t jpegdecoder_open(kv_obj_t self_in, kv_obj_t data_source) {
    jpegio_jpegdecoder_obj_t *self = as_decoder(self_in);
    // A string may be an interned qstr or a str object, so both forms are tested. Paths are
    // replaced by an open file here, before the stream and buffer tests below look at data_source.
    if (kv_obj_is_qstr(data_source) || kv_obj_is_exact_type(data_source, &kv_type_str)) {
        // The mode has to be binary, because the test below turns away text streams.
        kv_obj_t args[2] = {data_source, KV_OBJ_NEW_QSTR(KV_QSTR_rb)};
        data_source = kv_vfs_open(2, args, nullptr);
    }
    int width, height;
    const kv_stream_p_t *proto = kv_get_stream(data_source);
    kv_buffer_info_t bufinfo;
    // The stream test comes first, so an object offering both a stream and a buffer is read as a
    // stream. A text stream falls through to the buffer test and raises TypeError if it has no
    // buffer either.
    if (proto != nullptr && proto->read != nullptr && !proto->is_text) {
        common_hal_jpegio_jpegdecoder_set_source_file(self, data_source, &width, &height);
    } else if (kv_get_buffer(data_source, &bufinfo, KV_BUFFER_READ)) {
        // bufinfo only proves that a buffer can be had; the decoder is given the object itself.
        common_hal_jpegio_jpegdecoder_set_source_buffer(self, data_source, &width, &height);
    } else {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q, %q, or %q, not %q"), (qstr)KV_QSTR_data_source,
                                (qstr)KV_QSTR_str, (qstr)KV_QSTR_BytesIO, (qstr)KV_QSTR_ReadableBuffer,
                                (qstr)kv_obj_get_type(data_source)->name);
    }
    // Whichever set_source call ran has filled in width and height; the failing branch raises and
    // never gets here.
    kv_obj_t size[2] = {KV_OBJ_NEW_SMALL_INT(width), KV_OBJ_NEW_SMALL_INT(height)};
    return kv_obj_new_tuple(2, size);
}
KV_DEFINE_CONST_FUN_OBJ_2(jpegdecoder_open_obj, jpegdecoder_open);

// A coordinate pair against a size: the first 0 to size, the second None
// (the size) or first to size.
void checked_pair(kv_obj_t first_in, kv_obj_t second_in, int size, qstr first_name, qstr second_name, int16_t *first,
                  int16_t *second) {
    // The end value is allowed: with size 100, first may be 100, which leaves an empty range.
    kv_int_t a = kv_arg_validate_int_range(kv_arg_validate_type_int(first_in, first_name), 0, size, first_name);
    kv_int_t b = size;
    if (second_in != kv_const_none) {
        // The lower bound is a, not 0, so the pair can never be reversed. With size 100 and first
        // 20, None gives 20 to 100, a second of 20 gives an empty range, and 10 raises.
        b = kv_arg_validate_int_range(kv_arg_validate_type_int(second_in, second_name), a, size, second_name);
    }
    *first = int16_t(a);
    *second = int16_t(b);
}

// Checks every argument against the target bitmap, then passes the position, the limits and the
// skip values to the decoder in one call.
kv_obj_t jpegdecoder_decode(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_scale, ARG_x, ARG_y, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_source, ARG_skip_dest };
    // The order must match the enum, which indexes vals. x2, y2 and the two skip indexes are taken
    // as objects and not ints so that None can mean "not given".
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_OBJ | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_scale, KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_x, KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_y, KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_x1, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_y1, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_x2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_y2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_source_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_dest_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    jpegio_jpegdecoder_obj_t *self = as_decoder(pos_args[0]);
    kv_arg_val_t vals[10];
    // pos_args[0] is self, so parsing starts one argument later and the count drops by one.
    kv_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 10, allowed, vals);
    kv_obj_t bitmap_in = kv_arg_validate_type(vals[ARG_bitmap].u_obj, &displayio_bitmap_type, KV_QSTR_bitmap);
    auto *bitmap = KV_OBJ_TO_PTR<displayio_bitmap_t>(bitmap_in);
    // This has to come before the bitmap's width and height are used as limits below.
    if (common_hal_displayio_bitmap_deinited(bitmap)) {
        kv_raise_ValueError(
            KV_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    int scale = int(kv_arg_validate_int_range(vals[ARG_scale].u_int, 0, 3, KV_QSTR_scale));
    int w = bitmap->width, h = bitmap->height;
    // x may equal the width and y the height. The check is made on the full integer, before it is
    // narrowed to int16_t.
    int16_t x = int16_t(kv_arg_validate_int_range(vals[ARG_x].u_int, 0, w, KV_QSTR_x));
    int16_t y = int16_t(kv_arg_validate_int_range(vals[ARG_y].u_int, 0, h, KV_QSTR_y));
    bitmaptools_rect_t lim;
    // The limits are measured against the bitmap's size, not the JPEG's. For a bitmap 160 wide and
    // 128 high, the defaults give x 0 to 160 and y 0 to 128.
    checked_pair(vals[ARG_x1].u_obj, vals[ARG_x2].u_obj, w, KV_QSTR_x1, KV_QSTR_x2, &lim.x1, &lim.x2);
    checked_pair(vals[ARG_y1].u_obj, vals[ARG_y2].u_obj, h, KV_QSTR_y1, KV_QSTR_y2, &lim.y1, &lim.y2);
    uint32_t skip_source = 0, skip_dest = 0;
    // None is carried in separate flags because 0 is itself a usable index: skip_source 0 with its
    // flag false means skip index 0, while with the flag true nothing was asked for.
    bool skip_source_none = vals[ARG_skip_source].u_obj == kv_const_none;
    bool skip_dest_none = vals[ARG_skip_dest].u_obj == kv_const_none;
    if (!skip_source_none) {
        skip_source = uint32_t(kv_obj_get_int(vals[ARG_skip_source].u_obj));
    }
    if (!skip_dest_none) {
        skip_dest = uint32_t(kv_obj_get_int(vals[ARG_skip_dest].u_obj));
    }
    common_hal_jpegio_jpegdecoder_decode_into(self, bitmap, scale, x, y, &lim, skip_source, skip_source_none, skip_dest,
                                              skip_dest_none);
    return kv_const_none;
}
// The 2 is the least number of positional arguments: self and the bitmap.
KV_DEFINE_CONST_FUN_OBJ_KW(jpegdecoder_decode_obj, 2, jpegdecoder_decode);

const kv_rom_map_elem_t jpegdecoder_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_open), KV_ROM_PTR(&jpegdecoder_open_obj)},
    {KV_ROM_QSTR(KV_QSTR_decode), KV_ROM_PTR(&jpegdecoder_decode_obj)},
};
KV_DEFINE_CONST_DICT(jpegdecoder_locals, jpegdecoder_locals_table);

const kv_rom_map_elem_t jpegio_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_jpegio)},
    {KV_ROM_QSTR(KV_QSTR_JpegDecoder), KV_ROM_PTR(&jpegio_jpegdecoder_type)},
};
KV_DEFINE_CONST_DICT(jpegio_globals, jpegio_globals_table);

}  // namespace

// The type is defined after the unnamed namespace because other files refer to it by name.
KV_DEFINE_CONST_OBJ_TYPE(jpegio_jpegdecoder_type, KV_QSTR_JpegDecoder, KV_TYPE_FLAG_NONE, make_new,
                         jpegdecoder_make_new, locals_dict, &jpegdecoder_locals);

extern const kv_obj_module_t kv_module_jpegio;
// The module structure holds a non-const dict pointer, so the const is cast away; the table itself
// is still constant and must not be written.
const kv_obj_module_t kv_module_jpegio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&jpegio_globals)};
KV_REGISTER_MODULE(KV_QSTR_jpegio, kv_module_jpegio);
