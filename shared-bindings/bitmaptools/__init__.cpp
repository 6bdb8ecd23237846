// The bitmaptools module: argument checks and Python names.
#include "shared-bindings/bitmaptools/__init__.h"

#include "py/binary.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/util/enum.h"

namespace {

// Bitmap arguments must be exactly bitmaps.
displayio_bitmap_t *bitmap_arg(kv_obj_t o, qstr name) {
    // The exact type test comes before the pointer conversion, which does no check of its own; any
    // other object read as a displayio_bitmap_t would yield meaningless fields.
    if (!kv_obj_is_type(o, &displayio_bitmap_type)) {
        // The cast gives the variadic call a real qstr, the type that %q reads from the argument
        // list.
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), name, (qstr)KV_QSTR_Bitmap);
    }
    displayio_bitmap_t *b = KV_OBJ_TO_PTR<displayio_bitmap_t>(o);
    // This runs before the pointer is handed back, so callers can use width, height and
    // bits_per_value at once. A bitmap of the right type that was already released raises
    // ValueError, while a wrong type raises TypeError.
    if (common_hal_displayio_bitmap_deinited(b)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q deinitialized"), (qstr)KV_QSTR_Bitmap);
    }
    return b;
}

// A value the bitmap can hold: 0 to 2^bits_per_value - 1.
uint32_t value_arg(kv_obj_t o, const displayio_bitmap_t *b, qstr name) {
    // Non-integers are turned away first, so both branches below deal only with integers and the
    // TypeError names the argument.
    if (!kv_obj_is_int(o)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q"), name, (qstr)KV_QSTR_int);
    }
    // Full-width values get their own branch because the shift below would overflow where kv_int_t
    // is 32 bits wide. Here the upper limit is whatever the unsigned conversion accepts.
    if (b->bits_per_value >= 32) {
        // A negative small int is refused explicitly so that the error carries the argument's
        // name.
        if (kv_obj_is_small_int(o) && KV_OBJ_SMALL_INT_VALUE(o) < 0) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), name);
        }
        return static_cast<uint32_t>(kv_obj_int_get_uint_checked(o));
    }
    // With 4 bits per value this gives (1 << 4) - 1 = 15, so 0 to 15 pass and 16 raises. With 1
    // bit only 0 and 1 pass.
    kv_int_t max = (static_cast<kv_int_t>(1) << b->bits_per_value) - 1;
    return static_cast<uint32_t>(kv_arg_validate_int_range(kv_obj_get_int(o), 0, max, name));
}

// Passing the name on lets the error say which argument had the wrong type. The result is not
// range checked, so callers that narrow it must do that first, as int16_arg and pair_arg do.
kv_int_t int_arg(kv_obj_t o, qstr name) {
    return kv_arg_validate_type_int(o, name);
}

// The range check precedes the cast so that the cast cannot change the value. Without it 40000
// would silently become -25536.
int16_t int16_arg(kv_obj_t o, qstr name) {
    return static_cast<int16_t>(kv_arg_validate_int_range(int_arg(o, name), -32768, 32767, name));
}

// A coordinate pair: the first in 0..size, the second None (the size) or
// from the first to the size.
void pair_arg(kv_obj_t first, kv_obj_t second, kv_int_t size, qstr name1, qstr name2, int16_t *a, int16_t *b) {
    // The first value is checked before the second because it serves as the second's lower bound.
    // With size 10, first 3 and second None the result is 3 and 10; first 3 and second 2 raises.
    // Equal values pass and describe an empty span, so callers can rely on 0 <= a <= b <= size.
    // The casts below keep the values as long as size fits in an int16_t.
    kv_int_t v1 = kv_arg_validate_int_range(int_arg(first, name1), 0, size, name1);
    kv_int_t v2 = second == kv_const_none ? size : kv_arg_validate_int_range(int_arg(second, name2), v1, size, name2);
    *a = static_cast<int16_t>(v1);
    *b = static_cast<int16_t>(v2);
}

// Shows the pattern the other bindings follow: parse the arguments into a[], resolve the bitmaps,
// check the rest against them, then make one common_hal call and return None. The checks raise, so
// a bad argument means that the bitmap is never handed on.
kv_obj_t fill_region(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    // The enumerators index a[], which is filled in the order of allowed[]. The enum, the table,
    // the array size and the count passed to kv_arg_parse_all must therefore change together, here
    // and in each binding below.
    enum { ARG_dest_bitmap, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x1, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y1, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x2, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y2, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_value, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t a[6];
    // Required arguments that are missing are rejected here, so the KV_OBJ_NULL defaults of
    // required entries never reach the code below.
    kv_arg_parse_all(n_args, pos_args, kw_args, 6, allowed, a);
    // The destination has to be resolved first: the coordinate limits come from its width and
    // height, and the limit for value from its bits per value.
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    int16_t x1, x2, y1, y2;
    // Each axis is checked as a pair, so x2 may equal the width but may not be less than x1.
    // Reversed corners raise rather than being swapped, unlike the clip corners of rotozoom.
    pair_arg(a[ARG_x1].u_obj, a[ARG_x2].u_obj, dest->width, KV_QSTR_x1, KV_QSTR_x2, &x1, &x2);
    pair_arg(a[ARG_y1].u_obj, a[ARG_y2].u_obj, dest->height, KV_QSTR_y1, KV_QSTR_y2, &y1, &y2);
    uint32_t value = value_arg(a[ARG_value].u_obj, dest, KV_QSTR_value);
    common_hal_bitmaptools_fill_region(dest, x1, y1, x2, y2, value);
    return kv_const_none;
}
// The 0 asks for no minimum of positional arguments, so even required ones can be given by
// keyword. The parser inside the function, not this wrapper, finds the missing ones. The other
// bindings are wrapped in the same way.
KV_DEFINE_CONST_FUN_OBJ_KW(fill_region_obj, 0, fill_region);

kv_obj_t replace_color(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_old_color, ARG_new_color };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_old_color, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_new_color, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t a[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, a);
    displayio_bitmap_t *b = bitmap_arg(a[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    // Both colours must fit the bitmap's depth, even the old one that is only searched for. Either
    // failure is reported under the name color.
    uint32_t old_color = value_arg(a[ARG_old_color].u_obj, b, KV_QSTR_color);
    uint32_t new_color = value_arg(a[ARG_new_color].u_obj, b, KV_QSTR_color);
    common_hal_bitmaptools_replace_color(b, old_color, new_color);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(replace_color_obj, 0, replace_color);

// Draws between two points that need not lie inside the bitmap: each coordinate only has to fit in
// 16 signed bits, and the points go on unclipped. This differs from fill_region, where the corners
// must lie within the bitmap's size.
kv_obj_t draw_line(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_value };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x1, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y1, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x2, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y2, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_value, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t a[6];
    kv_arg_parse_all(n_args, pos_args, kw_args, 6, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    uint32_t value = value_arg(a[ARG_value].u_obj, dest, KV_QSTR_value);
    // C++ does not fix the order in which these arguments are evaluated, so with several bad
    // coordinates it is open which one is reported. The value was checked above and is always
    // reported before them.
    common_hal_bitmaptools_draw_line(dest, int16_arg(a[ARG_x1].u_obj, KV_QSTR_x1),
                                     int16_arg(a[ARG_y1].u_obj, KV_QSTR_y1), int16_arg(a[ARG_x2].u_obj, KV_QSTR_x2),
                                     int16_arg(a[ARG_y2].u_obj, KV_QSTR_y2), value);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(draw_line_obj, 0, draw_line);

// Element size of a buffer's typecode.
size_t element_size_of(const kv_buffer_info_t &info) {
    // The '@' asks for native sizes, as in Python's struct module, so a code such as 'l' can
    // differ between platforms while 'h' is 2 bytes. The null pointer means that the alignment is
    // not wanted.
    return kv_binary_get_size('@', static_cast<char>(info.typecode), nullptr);
}

// Takes the corner points as two parallel buffers, one of x and one of y. It passes them on as raw
// pointers with a point count and an element size, so the checks here are what keeps the two
// buffers in step.
kv_obj_t draw_polygon(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_xs, ARG_ys, ARG_value, ARG_close };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_xs, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_ys, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_value, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_close, KV_ARG_BOOL, {.u_bool = true}},
    };
    kv_arg_val_t a[5];
    kv_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    kv_buffer_info_t xs, ys;
    // The buffers are borrowed, not copied: xs.buf and ys.buf point into the caller's objects and
    // are used only during this call.
    kv_get_buffer_raise(a[ARG_xs].u_obj, &xs, KV_BUFFER_READ);
    kv_get_buffer_raise(a[ARG_ys].u_obj, &ys, KV_BUFFER_READ);
    size_t size = element_size_of(xs);
    // One element size is passed on for both buffers, so an array of bytes cannot be paired with
    // an array of 16-bit values.
    if (size != element_size_of(ys)) {
        kv_raise_ValueError(KV_ERROR_TEXT("xs and ys differ in element size"));
    }
    // This has to come before the divisions by size below, as it also rules out a size of zero.
    // Only the width is tested, so any typecode of 1, 2 or 4 bytes gets through.
    if (size != 1 && size != 2 && size != 4) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_xs);
    }
    // len counts bytes, so the comparison is made in elements: 8 bytes of 2-byte values are 4
    // points. Bytes left over after the last whole element are dropped by the division.
    if (xs.len / size != ys.len / size) {
        kv_raise_ValueError(KV_ERROR_TEXT("xs and ys differ in length"));
    }
    uint32_t value = value_arg(a[ARG_value].u_obj, dest, KV_QSTR_value);
    // Only the element size goes along, not the typecode, so the drawing call cannot tell signed
    // from unsigned arrays. Unless the caller says otherwise, close is true.
    common_hal_bitmaptools_draw_polygon(dest, xs.buf, ys.buf, xs.len / size, static_cast<int>(size), value,
                                        a[ARG_close].u_bool);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(draw_polygon_obj, 0, draw_polygon);

kv_obj_t draw_circle(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_x, ARG_y, ARG_radius, ARG_value };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_radius, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_value, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t a[5];
    kv_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    uint32_t value = value_arg(a[ARG_value].u_obj, dest, KV_QSTR_value);
    // The limits include the width and height themselves, so the centre may sit one step past the
    // last column or row. boundary_fill is stricter because it starts from an actual pixel.
    kv_int_t x = kv_arg_validate_int_range(int_arg(a[ARG_x].u_obj, KV_QSTR_x), 0, dest->width, KV_QSTR_x);
    kv_int_t y = kv_arg_validate_int_range(int_arg(a[ARG_y].u_obj, KV_QSTR_y), 0, dest->height, KV_QSTR_y);
    // A radius of 0 is accepted. The upper limit is the int16_t maximum, not the bitmap's size, so
    // the circle may reach beyond the edges.
    kv_int_t r = kv_arg_validate_int_range(int_arg(a[ARG_radius].u_obj, KV_QSTR_radius), 0, 32767, KV_QSTR_radius);
    common_hal_bitmaptools_draw_circle(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(r),
                                       value);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(draw_circle_obj, 0, draw_circle);

// Fills outward from a start pixel. The optional replaced_color_value says which value gives way
// to the fill; when it is left out, the call is told so by a flag.
kv_obj_t boundary_fill(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_x, ARG_y, ARG_fill_color_value, ARG_replaced_color_value };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_fill_color_value, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_replaced_color_value, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t a[5];
    kv_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    uint32_t fill = value_arg(a[ARG_fill_color_value].u_obj, dest, KV_QSTR_fill_color_value);
    // A separate flag is needed because 0 is itself a valid pixel value. When it is set, the 0
    // stored in replaced is only a placeholder.
    bool none = a[ARG_replaced_color_value].u_obj == kv_const_none;
    uint32_t replaced = none ? 0 : value_arg(a[ARG_replaced_color_value].u_obj, dest, KV_QSTR_replaced_color_value);
    // The start must be an existing pixel, hence the minus one: in a bitmap 10 wide, x may be 0 to
    // 9.
    kv_int_t x = kv_arg_validate_int_range(int_arg(a[ARG_x].u_obj, KV_QSTR_x), 0, dest->width - 1, KV_QSTR_x);
    kv_int_t y = kv_arg_validate_int_range(int_arg(a[ARG_y].u_obj, KV_QSTR_y), 0, dest->height - 1, KV_QSTR_y);
    common_hal_bitmaptools_boundary_fill(dest, static_cast<int16_t>(x), static_cast<int16_t>(y), fill, replaced, none);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(boundary_fill_obj, 0, boundary_fill);

// Copies a rectangle of the source to position x, y in the destination. The rectangle defaults to
// the whole source, since x1 and y1 start at 0 and a None for x2 or y2 becomes the source's size.
kv_obj_t blit(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum {
        ARG_dest_bitmap,
        ARG_source_bitmap,
        ARG_x,
        ARG_y,
        ARG_x1,
        ARG_y1,
        ARG_x2,
        ARG_y2,
        ARG_skip_source_index,
        ARG_skip_dest_index
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_source_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_y, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x1, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_y1, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_x2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_y2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_source_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_dest_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t a[10];
    kv_arg_parse_all(n_args, pos_args, kw_args, 10, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(a[ARG_source_bitmap].u_obj, KV_QSTR_source_bitmap);
    // Every source value must be representable in the destination. An 8-bit source into a 4-bit
    // destination is refused, while the reverse passes.
    if (dest->bits_per_value < source->bits_per_value) {
        kv_raise_ValueError(KV_ERROR_TEXT("dest_bitmap has fewer bits per value than source_bitmap"));
    }
    // Only the top-left corner is checked against the destination. With a destination 10 wide, x =
    // 8 and a rectangle 5 wide, the copy would end at 13, and these numbers are passed on as they
    // are.
    kv_int_t x = kv_arg_validate_int_range(int_arg(a[ARG_x].u_obj, KV_QSTR_x), 0, dest->width, KV_QSTR_x);
    kv_int_t y = kv_arg_validate_int_range(int_arg(a[ARG_y].u_obj, KV_QSTR_y), 0, dest->height, KV_QSTR_y);
    int16_t x1, x2, y1, y2;
    // These limits come from the source, whereas x and y above were measured against the
    // destination.
    pair_arg(a[ARG_x1].u_obj, a[ARG_x2].u_obj, source->width, KV_QSTR_x1, KV_QSTR_x2, &x1, &x2);
    pair_arg(a[ARG_y1].u_obj, a[ARG_y2].u_obj, source->height, KV_QSTR_y1, KV_QSTR_y2, &y1, &y2);
    kv_obj_t ss = a[ARG_skip_source_index].u_obj, sd = a[ARG_skip_dest_index].u_obj;
    // Each skip value travels with a flag that is true when nothing is to be skipped, because
    // index 0 can be a genuine choice. Note the sense of the flag: arrayblit passes the opposite
    // one.
    uint32_t skip_source = ss == kv_const_none ? 0 : static_cast<uint32_t>(kv_obj_int_get_uint_checked(ss));
    uint32_t skip_dest = sd == kv_const_none ? 0 : static_cast<uint32_t>(kv_obj_int_get_uint_checked(sd));
    common_hal_bitmaptools_blit(dest, source, static_cast<int16_t>(x), static_cast<int16_t>(y), x1, y1, x2, y2,
                                skip_source, ss == kv_const_none, skip_dest, sd == kv_const_none);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(blit_obj, 0, blit);

// Copies elements from a buffer into a rectangle of the bitmap. The buffer carries no width of its
// own, so the rectangle alone decides how many elements are needed.
kv_obj_t arrayblit(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_data, ARG_x1, ARG_y1, ARG_x2, ARG_y2, ARG_skip_index };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_data, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_x1, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_y1, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_x2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_y2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_index, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t a[7];
    kv_arg_parse_all(n_args, pos_args, kw_args, 7, allowed, a);
    displayio_bitmap_t *b = bitmap_arg(a[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    kv_buffer_info_t info;
    kv_get_buffer_raise(a[ARG_data].u_obj, &info, KV_BUFFER_READ);
    int16_t x1, x2, y1, y2;
    pair_arg(a[ARG_x1].u_obj, a[ARG_x2].u_obj, b->width, KV_QSTR_x1, KV_QSTR_x2, &x1, &x2);
    pair_arg(a[ARG_y1].u_obj, a[ARG_y2].u_obj, b->height, KV_QSTR_y1, KV_QSTR_y2, &y1, &y2);
    size_t size = element_size_of(info);
    // Must precede the division by size below, since it also excludes zero.
    if (size != 1 && size != 2 && size != 4) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_data);
    }
    // pair_arg guarantees x2 >= x1 and y2 >= y1, so neither difference is negative and the casts
    // to size_t cannot wrap. An empty rectangle needs no elements and accepts even an empty
    // buffer.
    size_t needed = static_cast<size_t>(x2 - x1) * static_cast<size_t>(y2 - y1);
    // Compares whole elements, not bytes: a 10 by 4 rectangle needs 40 elements, so 80 bytes of
    // 2-byte data are just enough. A longer buffer is accepted and the surplus is not an error.
    if (info.len / size < needed) {
        kv_raise_IndexError(KV_ERROR_TEXT("index out of range"));
    }
    kv_obj_t skip = a[ARG_skip_index].u_obj;
    uint32_t skip_value = skip == kv_const_none ? 0 : static_cast<uint32_t>(kv_obj_int_get_uint_checked(skip));
    // Here the flag is true when there is a value to skip, the reverse of the flag in blit,
    // rotozoom and alphablend. Swapping the two senses would compile without complaint.
    common_hal_bitmaptools_arrayblit(b, info.buf, static_cast<int>(size), x1, y1, x2, y2, skip != kv_const_none,
                                     skip_value);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(arrayblit_obj, 0, arrayblit);

// Loads pixels from a stream into the bitmap. The layout of the data is described wholly by the
// arguments, so the format checks are finished before the stream is handed on.
kv_obj_t readinto(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum {
        ARG_bitmap,
        ARG_file,
        ARG_bits_per_pixel,
        ARG_element_size,
        ARG_reverse_pixels_in_element,
        ARG_swap_bytes_in_element,
        ARG_reverse_rows
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_file, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_bits_per_pixel, KV_ARG_REQUIRED | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_element_size, KV_ARG_INT, {.u_int = 1}},
        {KV_QSTR_reverse_pixels_in_element, KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_swap_bytes_in_element, KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_reverse_rows, KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t a[7];
    kv_arg_parse_all(n_args, pos_args, kw_args, 7, allowed, a);
    displayio_bitmap_t *b = bitmap_arg(a[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    kv_int_t element_size = a[ARG_element_size].u_int;
    if (element_size != 1 && element_size != 2 && element_size != 4) {
        // The cast matters because %d reads an int from the variadic list, while kv_int_t may be
        // wider.
        kv_raise_ValueError_varg(KV_ERROR_TEXT("element_size must be 1, 2 or 4, not %d"), (int)element_size);
    }
    kv_int_t bpp = a[ARG_bits_per_pixel].u_int;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("bits_per_pixel must be 1, 2, 4, 8, 16, 24 or 32, not %d"), (int)bpp);
    }
    // A 24-bit pixel takes three bytes, which is not a whole number of 2- or 4-byte elements, so
    // it can only be read byte by byte.
    if (bpp == 24 && element_size != 1) {
        kv_raise_ValueError(KV_ERROR_TEXT("24 bits per pixel need element_size 1"));
    }
    // Called for its check alone, as the result is not kept: an object that cannot be read as a
    // stream raises here, before the bitmap is passed on.
    kv_get_stream_raise(a[ARG_file].u_obj, KV_STREAM_OP_READ);
    common_hal_bitmaptools_readinto(b, a[ARG_file].u_obj, static_cast<int>(element_size), static_cast<int>(bpp),
                                    a[ARG_reverse_pixels_in_element].u_bool, a[ARG_swap_bytes_in_element].u_bool,
                                    a[ARG_reverse_rows].u_bool);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(readinto_obj, 0, readinto);

// A clip corner: a two-item sequence (x, y), each clamped to 0..max.
void clip_arg(kv_obj_t o, kv_int_t dx, kv_int_t dy, kv_int_t w, kv_int_t h, kv_int_t *x, kv_int_t *y, qstr name) {
    // None selects the default corner dx, dy. rotozoom passes 0, 0 for the first corner and the
    // bitmap's size for the second, so leaving both out selects the whole bitmap.
    if (o == kv_const_none) {
        *x = dx;
        *y = dy;
        return;
    }
    // Filters out values that are not object pointers, such as small integers, before the sequence
    // is unpacked.
    if (!kv_obj_is_obj(o)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), name);
    }
    kv_obj_t *items;
    // Raises unless the sequence has exactly two items, so both reads below stay inside it.
    kv_obj_get_array_fixed_n(o, 2, &items);
    *x = kv_obj_get_int(items[0]);
    *y = kv_obj_get_int(items[1]);
    (void)w;
    (void)h;
}

// Keeps v within 0 to max, with max itself allowed. Clip corners need that, as the default second
// corner is the full width and height.
inline kv_int_t clamp_to(kv_int_t v, kv_int_t max) {
    return v < 0 ? 0 : v > max ? max : v;
}

// Turns two opposite corners, given in any order, into a rectangle with 0 <= x0 <= x1 <= w and 0
// <= y0 <= y1 <= h. Clamping after the swap cannot undo the order. For w = 100, x values of 120
// and -10 are swapped to -10 and 120, then clamped to 0 and 100.
void ordered_clip(kv_int_t *x0, kv_int_t *y0, kv_int_t *x1, kv_int_t *y1, kv_int_t w, kv_int_t h) {
    if (*x0 > *x1) {
        kv_int_t t = *x0;
        *x0 = *x1;
        *x1 = t;
    }
    // The y values are swapped independently of the x values, so a pair such as top right and
    // bottom left works too.
    if (*y0 > *y1) {
        kv_int_t t = *y0;
        *y0 = *y1;
        *y1 = t;
    }
    *x0 = clamp_to(*x0, w);
    *x1 = clamp_to(*x1, w);
    *y0 = clamp_to(*y0, h);
    *y1 = clamp_to(*y1, h);
}

// Gathers the settings for a rotated and scaled copy. Everything but the two bitmaps is optional
// and keyword only. The defaults pair the centre of the source with the centre of the destination,
// leave both clips open and use angle 0 and scale 1.
kv_obj_t rotozoom(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum {
        ARG_dest_bitmap,
        ARG_source_bitmap,
        ARG_ox,
        ARG_oy,
        ARG_dest_clip0,
        ARG_dest_clip1,
        ARG_px,
        ARG_py,
        ARG_source_clip0,
        ARG_source_clip1,
        ARG_angle,
        ARG_scale,
        ARG_skip_index
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_source_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_ox, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_oy, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_dest_clip0, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_dest_clip1, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_px, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_py, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_source_clip0, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_source_clip1, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_angle, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_scale, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t a[13];
    kv_arg_parse_all(n_args, pos_args, kw_args, 13, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(a[ARG_source_bitmap].u_obj, KV_QSTR_source_bitmap);
    if (dest->bits_per_value < source->bits_per_value) {
        kv_raise_ValueError(KV_ERROR_TEXT("dest_bitmap has fewer bits per value than source_bitmap"));
    }
    // Reads one optional coordinate: None gives the default, anything else must be an integer that
    // fits in 16 signed bits. The index i is one of the ARG_ values above.
    auto int_or = [&](int i, kv_int_t dflt, qstr name) {
        return a[i].u_obj == kv_const_none ? dflt : int16_arg(a[i].u_obj, name);
    };
    // Integer division rounds down, so a bitmap 33 wide has its default centre at 16. An explicit
    // point may lie outside the bitmap.
    kv_int_t ox = int_or(ARG_ox, dest->width / 2, KV_QSTR_ox);
    kv_int_t oy = int_or(ARG_oy, dest->height / 2, KV_QSTR_oy);
    kv_int_t px = int_or(ARG_px, source->width / 2, KV_QSTR_px);
    kv_int_t py = int_or(ARG_py, source->height / 2, KV_QSTR_py);
    kv_int_t d0x, d0y, d1x, d1y, s0x, s0y, s1x, s1y;
    clip_arg(a[ARG_dest_clip0].u_obj, 0, 0, dest->width, dest->height, &d0x, &d0y, KV_QSTR_dest_clip0);
    clip_arg(a[ARG_dest_clip1].u_obj, dest->width, dest->height, dest->width, dest->height, &d1x, &d1y,
             KV_QSTR_dest_clip1);
    clip_arg(a[ARG_source_clip0].u_obj, 0, 0, source->width, source->height, &s0x, &s0y, KV_QSTR_source_clip0);
    clip_arg(a[ARG_source_clip1].u_obj, source->width, source->height, source->width, source->height, &s1x, &s1y,
             KV_QSTR_source_clip1);
    // Has to follow all the clip_arg calls, because it needs both corners of a rectangle at once.
    // Corners outside the bitmap are pulled in here rather than refused.
    ordered_clip(&d0x, &d0y, &d1x, &d1y, dest->width, dest->height);
    ordered_clip(&s0x, &s0y, &s1x, &s1y, source->width, source->height);
    kv_float_t angle = a[ARG_angle].u_obj == kv_const_none ? 0.0f : kv_obj_get_float(a[ARG_angle].u_obj);
    kv_float_t scale = a[ARG_scale].u_obj == kv_const_none ? 1.0f : kv_obj_get_float(a[ARG_scale].u_obj);
    // A negative (or zero, or not-a-number) scale is taken as 1.
    if (!(scale > 0.0f)) {
        // The test is written as a negated comparison because every comparison with not-a-number
        // is false; a plain scale <= 0 would let that value through.
        scale = 1.0f;
    }
    kv_obj_t skip = a[ARG_skip_index].u_obj;
    uint32_t skip_index = skip == kv_const_none ? 0 : static_cast<uint32_t>(kv_obj_int_get_uint_checked(skip));
    // The narrowing casts rely on the steps above: explicit points went through int16_arg, and the
    // clip corners were clamped to the bitmap sizes.
    common_hal_bitmaptools_rotozoom(dest, static_cast<int16_t>(ox), static_cast<int16_t>(oy), static_cast<int16_t>(d0x),
                                    static_cast<int16_t>(d0y), static_cast<int16_t>(d1x), static_cast<int16_t>(d1y),
                                    source, static_cast<int16_t>(px), static_cast<int16_t>(py),
                                    static_cast<int16_t>(s0x), static_cast<int16_t>(s0y), static_cast<int16_t>(s1x),
                                    static_cast<int16_t>(s1y), angle, scale, skip_index, skip == kv_const_none);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(rotozoom_obj, 0, rotozoom);

// Blends two source bitmaps into a third. The pixels are mixed as colours, not as palette indices,
// which is why a colorspace is required and must suit the depth of the bitmaps.
kv_obj_t alphablend(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum {
        ARG_dest_bitmap,
        ARG_source_bitmap_1,
        ARG_source_bitmap_2,
        ARG_colorspace,
        ARG_factor_1,
        ARG_factor_2,
        ARG_blendmode,
        ARG_skip_source1_index,
        ARG_skip_source2_index
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_source_bitmap_1, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_source_bitmap_2, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_colorspace, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_factor_1, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_factor_2, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_blendmode, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_skip_source1_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
        {KV_QSTR_skip_source2_index, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t a[9];
    kv_arg_parse_all(n_args, pos_args, kw_args, 9, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    displayio_bitmap_t *s1 = bitmap_arg(a[ARG_source_bitmap_1].u_obj, KV_QSTR_source_bitmap_1);
    displayio_bitmap_t *s2 = bitmap_arg(a[ARG_source_bitmap_2].u_obj, KV_QSTR_source_bitmap_2);
    // All three bitmaps must agree in width, height and depth. Since the depths are equal, the
    // colorspace tests below need to look at dest only.
    if (dest->width != s1->width || dest->width != s2->width || dest->height != s1->height ||
        dest->height != s2->height || dest->bits_per_value != s1->bits_per_value ||
        dest->bits_per_value != s2->bits_per_value) {
        kv_raise_ValueError(KV_ERROR_TEXT("bitmaps differ in size or bits per value"));
    }
    // The type is verified before the object is read as a colorspace on the next line.
    kv_arg_validate_type(a[ARG_colorspace].u_obj, &displayio_colorspace_type, KV_QSTR_colorspace);
    auto cs =
        static_cast<displayio_colorspace_t>(KV_OBJ_TO_PTR<displayio_colorspace_obj_t>(a[ARG_colorspace].u_obj)->value);
    // The four 565 layouts pack a pixel into 5 + 6 + 5 = 16 bits, so the bitmaps must have exactly
    // that depth. Any colorspace other than these and L8 is refused at the end of the chain.
    if (cs == DISPLAYIO_COLORSPACE_RGB565 || cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
        cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED) {
        if (dest->bits_per_value != 16) {
            kv_raise_ValueError(KV_ERROR_TEXT("this colorspace needs bitmaps of 16 bits per value"));
        }
    } else if (cs == DISPLAYIO_COLORSPACE_L8) {
        if (dest->bits_per_value != 8) {
            kv_raise_ValueError(KV_ERROR_TEXT("L8 needs bitmaps of 8 bits per value"));
        }
    } else {
        kv_raise_ValueError(KV_ERROR_TEXT("colorspace not supported"));
    }
    // f1 must be settled first because the default of f2 depends on it: factor_1 = 0.25 alone
    // gives 0.75 for f2, and no factors give 0.5 each. If only factor_2 is given, f1 stays 0.5, so
    // the two need not add up to 1.
    kv_float_t f1 = a[ARG_factor_1].u_obj == kv_const_none ? 0.5f : kv_obj_get_float(a[ARG_factor_1].u_obj);
    kv_float_t f2 = a[ARG_factor_2].u_obj == kv_const_none ? 1.0f - f1 : kv_obj_get_float(a[ARG_factor_2].u_obj);
    bitmaptools_blendmode_t mode = BITMAPTOOLS_BLENDMODE_NORMAL;
    // Absence is marked by KV_OBJ_NULL, not None, so the normal mode applies only when the
    // argument is left out. An explicit None goes to ot_enum_value like any other object.
    if (a[ARG_blendmode].u_obj != KV_OBJ_NULL) {
        mode = static_cast<bitmaptools_blendmode_t>(
            ot_enum_value(&bitmaptools_blendmode_type, a[ARG_blendmode].u_obj, KV_QSTR_blendmode));
    }
    // The two sources have independent skip values, each with its own flag that is true when
    // nothing is to be skipped.
    kv_obj_t k1 = a[ARG_skip_source1_index].u_obj, k2 = a[ARG_skip_source2_index].u_obj;
    uint32_t skip1 = k1 == kv_const_none ? 0 : static_cast<uint32_t>(kv_obj_int_get_uint_checked(k1));
    uint32_t skip2 = k2 == kv_const_none ? 0 : static_cast<uint32_t>(kv_obj_int_get_uint_checked(k2));
    common_hal_bitmaptools_alphablend(dest, s1, s2, cs, f1, f2, mode, skip1, k1 == kv_const_none, skip2,
                                      k2 == kv_const_none);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(alphablend_obj, 0, alphablend);

// Reduces a colour or grey source to a destination of 1 or 16 bits per value. Unlike alphablend,
// it lets the depths of the two bitmaps differ, and it reports mismatches of size, depth or
// colorspace as TypeError, not ValueError.
kv_obj_t dither(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_dest_bitmap, ARG_source_bitmap, ARG_source_colorspace, ARG_algorithm };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_source_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_source_colorspace, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_algorithm, KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
    };
    kv_arg_val_t a[4];
    kv_arg_parse_all(n_args, pos_args, kw_args, 4, allowed, a);
    displayio_bitmap_t *dest = bitmap_arg(a[ARG_dest_bitmap].u_obj, KV_QSTR_dest_bitmap);
    displayio_bitmap_t *source = bitmap_arg(a[ARG_source_bitmap].u_obj, KV_QSTR_source_bitmap);
    if (dest->width != source->width || dest->height != source->height) {
        kv_raise_TypeError(KV_ERROR_TEXT("bitmaps differ in size"));
    }
    if (dest->bits_per_value != 1 && dest->bits_per_value != 16) {
        kv_raise_TypeError(KV_ERROR_TEXT("dest_bitmap must have 1 or 16 bits per value"));
    }
    kv_arg_validate_type(a[ARG_source_colorspace].u_obj, &displayio_colorspace_type, KV_QSTR_source_colorspace);
    auto cs = static_cast<displayio_colorspace_t>(
        KV_OBJ_TO_PTR<displayio_colorspace_obj_t>(a[ARG_source_colorspace].u_obj)->value);
    // Starts as false so that an unsupported colorspace, which falls to the default case, ends in
    // the same error as a supported one with the wrong depth.
    bool ok = false;
    switch (cs) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
            ok = source->bits_per_value == 16;
            break;
        case DISPLAYIO_COLORSPACE_L8:
            ok = source->bits_per_value == 8;
            break;
        default:
            break;
    }
    if (!ok) {
        kv_raise_TypeError(KV_ERROR_TEXT("source_colorspace does not fit source_bitmap"));
    }
    // Atkinson applies when the argument is left out; as with blendmode above, KV_OBJ_NULL marks
    // that case.
    bitmaptools_dither_algorithm_t algorithm = BITMAPTOOLS_DITHER_ATKINSON;
    if (a[ARG_algorithm].u_obj != KV_OBJ_NULL) {
        algorithm = static_cast<bitmaptools_dither_algorithm_t>(
            ot_enum_value(&bitmaptools_dither_algorithm_type, a[ARG_algorithm].u_obj, KV_QSTR_algorithm));
    }
    common_hal_bitmaptools_dither(dest, source, cs, algorithm);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(dither_obj, 0, dither);

// Shared by both enum types below. It supplies the module name for the printed form, and the print
// kind is left unnamed because it makes no difference here.
void enum_print(const kv_print_t *print, kv_obj_t o, kv_print_kind_t) {
    ot_enum_print_in(print, KV_QSTR_bitmaptools, o);
}

}  // namespace

// The declarations break a cycle: the members refer to their type, while each type's locals
// dictionary refers to the members. They stand outside the unnamed namespace, since inside it they
// would declare different objects.
extern const kv_obj_type_t bitmaptools_blendmode_type;
extern const kv_obj_type_t bitmaptools_dither_algorithm_type;
// Each member ties together its type, an object name, the C++ value that the bindings get back,
// and its Python name. A new mode needs a line here and an entry in the locals table below.
OT_ENUM_MEMBER(bitmaptools_blendmode_type, bitmaptools_blendmode_normal, BITMAPTOOLS_BLENDMODE_NORMAL, KV_QSTR_Normal);
OT_ENUM_MEMBER(bitmaptools_blendmode_type, bitmaptools_blendmode_screen, BITMAPTOOLS_BLENDMODE_SCREEN, KV_QSTR_Screen);
OT_ENUM_MEMBER(bitmaptools_dither_algorithm_type, bitmaptools_dither_atkinson, BITMAPTOOLS_DITHER_ATKINSON,
               KV_QSTR_Atkinson);
OT_ENUM_MEMBER(bitmaptools_dither_algorithm_type, bitmaptools_dither_floydstenberg, BITMAPTOOLS_DITHER_FLOYDSTENBERG,
               KV_QSTR_FloydStenberg);

namespace {

// Makes the members reachable as attributes of the type, as in BlendMode.Screen. The keys repeat
// the names given to the members above and should stay equal to them.
const kv_rom_map_elem_t blendmode_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_Normal), KV_ROM_PTR(&bitmaptools_blendmode_normal)},
    {KV_ROM_QSTR(KV_QSTR_Screen), KV_ROM_PTR(&bitmaptools_blendmode_screen)},
};
KV_DEFINE_CONST_DICT(blendmode_locals, blendmode_locals_table);

// Does the same for DitherAlgorithm; an algorithm without an entry here could not be reached by
// name from Python.
const kv_rom_map_elem_t dither_algorithm_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_Atkinson), KV_ROM_PTR(&bitmaptools_dither_atkinson)},
    {KV_ROM_QSTR(KV_QSTR_FloydStenberg), KV_ROM_PTR(&bitmaptools_dither_floydstenberg)},
};
KV_DEFINE_CONST_DICT(dither_algorithm_locals, dither_algorithm_locals_table);

}  // namespace

// Completes the type declared above, now that its members and dictionary exist. No constructor is
// supplied here, so Python code gets its values from the members.
KV_DEFINE_CONST_OBJ_TYPE(bitmaptools_blendmode_type, KV_QSTR_BlendMode, KV_TYPE_FLAG_NONE, print, enum_print,
                         locals_dict, &blendmode_locals);
KV_DEFINE_CONST_OBJ_TYPE(bitmaptools_dither_algorithm_type, KV_QSTR_DitherAlgorithm, KV_TYPE_FLAG_NONE, print,
                         enum_print, locals_dict, &dither_algorithm_locals);

namespace {

// This table decides what Python code sees in the module. A binding defined above stays out of
// reach until it is listed here. The two enum types are included so that callers can name the
// values for blendmode and algorithm.
const kv_rom_map_elem_t bitmaptools_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_bitmaptools)},
    {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_rotozoom), KV_ROM_PTR(&rotozoom_obj)},
    {KV_ROM_QSTR(KV_QSTR_arrayblit), KV_ROM_PTR(&arrayblit_obj)},
    {KV_ROM_QSTR(KV_QSTR_alphablend), KV_ROM_PTR(&alphablend_obj)},
    {KV_ROM_QSTR(KV_QSTR_replace_color), KV_ROM_PTR(&replace_color_obj)},
    {KV_ROM_QSTR(KV_QSTR_fill_region), KV_ROM_PTR(&fill_region_obj)},
    {KV_ROM_QSTR(KV_QSTR_boundary_fill), KV_ROM_PTR(&boundary_fill_obj)},
    {KV_ROM_QSTR(KV_QSTR_draw_line), KV_ROM_PTR(&draw_line_obj)},
    {KV_ROM_QSTR(KV_QSTR_draw_polygon), KV_ROM_PTR(&draw_polygon_obj)},
    {KV_ROM_QSTR(KV_QSTR_draw_circle), KV_ROM_PTR(&draw_circle_obj)},
    {KV_ROM_QSTR(KV_QSTR_blit), KV_ROM_PTR(&blit_obj)},
    {KV_ROM_QSTR(KV_QSTR_dither), KV_ROM_PTR(&dither_obj)},
    {KV_ROM_QSTR(KV_QSTR_BlendMode), KV_ROM_PTR(&bitmaptools_blendmode_type)},
    {KV_ROM_QSTR(KV_QSTR_DitherAlgorithm), KV_ROM_PTR(&bitmaptools_dither_algorithm_type)},
};
KV_DEFINE_CONST_DICT(bitmaptools_module_globals, bitmaptools_module_globals_table);

}  // namespace

// In C++ a const object at namespace scope is private to its source file by default; declaring it
// extern first gives the definition below external linkage.
extern const kv_obj_module_t kv_module_bitmaptools;
// The module structure holds a non-const dictionary pointer, hence the const_cast. The dictionary
// itself is constant, so nothing may write to it through this pointer.
const kv_obj_module_t kv_module_bitmaptools = {{&kv_type_module},
                                               const_cast<kv_obj_dict_t *>(&bitmaptools_module_globals)};
// Registers the module under the same name that its __name__ entry reports; the two should be
// changed together.
KV_REGISTER_MODULE(KV_QSTR_bitmaptools, kv_module_bitmaptools);
