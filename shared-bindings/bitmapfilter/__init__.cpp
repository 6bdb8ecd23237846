// The bitmapfilter module: argument checks and the weight records.
#include "shared-bindings/bitmapfilter/__init__.h"

#include <cmath>

#include "py/gc.h"
#include "py/objarray.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"

namespace {

// Python entry points for filters on 16-bit bitmaps. A filter parses its arguments, validates the
// bitmap and the optional mask, turns Python numbers, functions or palettes into plain arrays and
// fixed-point values, and passes those to the shared module, which does the pixel work. It then
// returns the bitmap object it was given, or dest for a blend. The named tuple types declared
// first serve as weight records, and the mix filter recognises them by type to place their fields
// in a 3 by 4 matrix. Blending can take a table prepared beforehand, so its function need not run
// again for each blend.
constexpr qstr channel_scale_fields[] = {KV_QSTR_r, KV_QSTR_g, KV_QSTR_b};
// Field order is a contract with the index tables in bitmapfilter_mix, which go by position and
// not by name. Here the three scales come first and the three offsets after them.
constexpr qstr channel_scale_offset_fields[] = {KV_QSTR_r,     KV_QSTR_g,     KV_QSTR_b,
                                                KV_QSTR_r_add, KV_QSTR_g_add, KV_QSTR_b_add};
constexpr qstr channel_mixer_fields[] = {KV_QSTR_rr, KV_QSTR_rg, KV_QSTR_rb, KV_QSTR_gr, KV_QSTR_gg,
                                         KV_QSTR_gb, KV_QSTR_br, KV_QSTR_bg, KV_QSTR_bb};
// Unlike the scale record with offsets, this one keeps each offset at the end of its own row, so
// its fields are already in matrix order.
constexpr qstr channel_mixer_offset_fields[] = {KV_QSTR_rr, KV_QSTR_rg, KV_QSTR_rb, KV_QSTR_r_add,
                                                KV_QSTR_gr, KV_QSTR_gg, KV_QSTR_gb, KV_QSTR_g_add,
                                                KV_QSTR_br, KV_QSTR_bg, KV_QSTR_bb, KV_QSTR_b_add};
constexpr auto channel_scale_type = kv_namedtuple_type_record(KV_QSTR_ChannelScale, channel_scale_fields);
constexpr auto channel_scale_offset_type =
    kv_namedtuple_type_record(KV_QSTR_ChannelScaleOffset, channel_scale_offset_fields);
constexpr auto channel_mixer_type = kv_namedtuple_type_record(KV_QSTR_ChannelMixer, channel_mixer_fields);
constexpr auto channel_mixer_offset_type =
    kv_namedtuple_type_record(KV_QSTR_ChannelMixerOffset, channel_mixer_offset_fields);

// A bitmap argument of 16 bits per value.
displayio_bitmap_t *colour_bitmap(kv_obj_t o, qstr name) {
    kv_arg_validate_type(o, &displayio_bitmap_type, name);
    auto *bitmap = KV_OBJ_TO_PTR<displayio_bitmap_t>(o);
    // Null data marks a bitmap that was deinitialized. The type check has to come first, because
    // the cast does not verify what the object is.
    if (bitmap->data == nullptr) {
        kv_raise_ValueError(
            KV_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    if (bitmap->bits_per_value != 16) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must have %d bits per value"), name, 16);
    }
    return bitmap;
}

// None becomes a null pointer, which the shared module receives when there is no mask. Unlike
// colour_bitmap, this accepts a mask of whatever depth.
displayio_bitmap_t *mask_bitmap(kv_obj_t o) {
    if (o == kv_const_none) {
        return nullptr;
    }
    kv_arg_validate_type(o, &displayio_bitmap_type, KV_QSTR_mask);
    auto *mask = KV_OBJ_TO_PTR<displayio_bitmap_t>(o);
    if (mask->data == nullptr) {
        kv_raise_ValueError(
            KV_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
    }
    return mask;
}

// Applies a square kernel of integer weights. The weights are copied to a native array, while mul
// and add become fixed-point integers, so the shared function gets no Python objects apart from
// the bitmaps.
kv_obj_t bitmapfilter_morph(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mul, ARG_add, ARG_threshold, ARG_offset, ARG_invert, ARG_mask };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_weights, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mul, KV_ARG_OBJ, {.u_obj = kv_const_none}},
        {KV_QSTR_add, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_threshold, KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_offset, KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_invert, KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_mask, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[8];
    kv_arg_parse_all(n_args, pos_args, kw_args, 8, allowed, args);
    displayio_bitmap_t *bitmap = colour_bitmap(args[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_bitmap(args[ARG_mask].u_obj);
    size_t n;
    kv_obj_t *items;
    kv_obj_get_array(args[ARG_weights].u_obj, &n, &items);
    // Finds the largest odd k whose square fits in n. Nine items give k = 3; sixteen also stop at
    // 3, since 25 is too many, and then fail the test below because 9 is not 16. An empty list
    // fails too, as k starts at 1.
    size_t k = 1;
    while ((k + 2) * (k + 2) <= n) {
        k += 2;
    }
    if (k * k != n) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must have an odd square number of items"), (qstr)KV_QSTR_weights);
    }
    int32_t *krn = m_new<int32_t>(n);
    // 64 bits wide, so adding up many large 32-bit weights does not overflow.
    int64_t sum = 0;
    for (size_t i = 0; i < n; i++) {
        krn[i] = static_cast<int32_t>(kv_obj_get_int(items[i]));
        sum += krn[i];
    }
    // Without mul the result is normalised by the sum of the weights: 1, 2, 1, 2, 4, 2, 1, 2, 1
    // adds up to 16, so mul is 0.0625. A kernel that sums to zero uses 1 instead, which avoids
    // dividing by zero.
    kv_float_t mul = args[ARG_mul].u_obj == kv_const_none ? (sum == 0 ? 1.0f : 1.0f / static_cast<kv_float_t>(sum))
                                                          : kv_obj_get_float(args[ARG_mul].u_obj);
    kv_float_t add = kv_obj_get_float(args[ARG_add].u_obj);
    // These limits keep both conversions below within int32_t: 32767 * 65536 is 2147418112 and 500
    // * 63 * 65536 is 2064384000, against a maximum of 2147483647. Raising either limit means
    // redoing this sum.
    if (!std::isfinite(mul) || !std::isfinite(add) || std::fabs(mul) > 32767 || std::fabs(add) > 500) {
        kv_raise_ValueError(KV_ERROR_TEXT("mul or add out of range"));
    }
    // Fixed point with 16 fraction bits, so a mul of 0.0625 becomes 4096.
    int32_t m = static_cast<int32_t>(std::lround(static_cast<double>(mul) * 65536));
    // add is a fraction of full scale, with 63 as the top value, the same top as the green channel
    // in bitmapfilter_lookup. An add of 0.5 gives 31.5 * 65536 = 2064384.
    int32_t b = static_cast<int32_t>(std::lround(static_cast<double>(add) * 63 * 65536));
    // The kernel size is passed as a radius: k = 3 gives 1, and a single weight gives 0.
    shared_module_bitmapfilter_morph(bitmap, mask, static_cast<int>(k / 2), krn, m, b, args[ARG_threshold].u_bool,
                                     static_cast<int32_t>(args[ARG_offset].u_int), args[ARG_invert].u_bool);
    m_free(krn);
    return args[ARG_bitmap].u_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_morph_obj, 2, bitmapfilter_morph);

// Expands whichever weight record it is given into one matrix of twelve floats, so the shared
// function needs to handle only that form.
kv_obj_t bitmapfilter_mix(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mask };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_weights, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mask, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = colour_bitmap(args[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_bitmap(args[ARG_mask].u_obj);
    kv_obj_t w = args[ARG_weights].u_obj;
    const kv_obj_type_t *type = kv_obj_get_type(w);
    // Where each record's fields go among the three rows of (r, g, b, offset).
    static constexpr uint8_t scale_at[] = {0, 5, 10};
    // Slot = row * 4 + column, with the offset in column 3. The first three fields land on the
    // diagonal 0, 5, 10, and r_add, g_add and b_add on 3, 7 and 11.
    static constexpr uint8_t scale_offset_at[] = {0, 5, 10, 3, 7, 11};
    // Skips slots 3, 7 and 11, so the offsets stay zero for a record that has none.
    static constexpr uint8_t mixer_at[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    static constexpr uint8_t mixer_offset_at[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const uint8_t *at;
    size_t n;
    // The exact type selects the layout, so a plain tuple is refused even with a matching number
    // of items. A new record type needs its own index table and a branch here; n must equal that
    // table's length.
    if (type == kv_namedtuple_type(channel_scale_type)) {
        at = scale_at;
        n = 3;
    } else if (type == kv_namedtuple_type(channel_scale_offset_type)) {
        at = scale_offset_at;
        n = 6;
    } else if (type == kv_namedtuple_type(channel_mixer_type)) {
        at = mixer_at;
        n = 9;
    } else if (type == kv_namedtuple_type(channel_mixer_offset_type)) {
        at = mixer_offset_at;
        n = 12;
    } else {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_weights);
    }
    size_t len;
    kv_obj_t *items;
    kv_obj_tuple_get(w, &len, &items);
    // Starts at zero because shorter records fill only some slots. ChannelScale(1, 0.5, 0) sets
    // slot 0 to 1 and slot 5 to 0.5, and the cross terms and offsets remain zero.
    kv_float_t weights[12] = {};
    for (size_t i = 0; i < n && i < len; i++) {
        kv_float_t f = kv_obj_get_float(items[i]);
        // NaN needs the isfinite test, since comparing it with 1000 is false and would let it
        // through.
        if (!std::isfinite(f) || std::fabs(f) > 1000) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_weights);
        }
        weights[at[i]] = f;
    }
    shared_module_bitmapfilter_mix(bitmap, mask, weights);
    return args[ARG_bitmap].u_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_mix_obj, 2, bitmapfilter_mix);

kv_obj_t bitmapfilter_solarize(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold, ARG_mask };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_threshold, KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mask, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = colour_bitmap(args[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_bitmap(args[ARG_mask].u_obj);
    // The threshold is parsed as an object with a null default, so an omitted value can be told
    // apart from a given one and becomes 0.5. Values outside 0 to 1 are allowed, up to 1000 either
    // way.
    kv_float_t threshold =
        args[ARG_threshold].u_obj == KV_OBJ_NULL ? 0.5f : kv_obj_get_float(args[ARG_threshold].u_obj);
    if (!std::isfinite(threshold) || std::fabs(threshold) > 1000) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_threshold);
    }
    shared_module_bitmapfilter_solarize(bitmap, mask, threshold);
    return args[ARG_bitmap].u_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_solarize_obj, 1, bitmapfilter_solarize);

// One channel's curve: fun(i / top) for i = 0..top, scaled back to 0..top.
// Results outside 0..1 are clamped so that they stay in their channel.
void fill_curve(kv_obj_t fun, int8_t *table, int top) {
    for (int i = 0; i <= top; i++) {
        kv_obj_t x = kv_obj_new_float(static_cast<kv_float_t>(i) / static_cast<kv_float_t>(top));
        kv_float_t r = kv_obj_get_float(kv_call_function_1(fun, x));
        // A NaN or infinite result counts as 0. For top = 31, a result of 0.5 gives 15.5, which
        // rounds to 16.
        double v = std::isfinite(r) ? std::round(static_cast<double>(r) * top) : 0;
        // Clamped while still a double, because converting an out-of-range double to int8_t is
        // undefined. A result of 1.5 with top = 31 rounds to 47 and is stored as 31; the largest
        // top in use, 63, fits in int8_t.
        table[i] = static_cast<int8_t>(v < 0 ? 0 : v > top ? top : v);
    }
}

kv_obj_t bitmapfilter_lookup(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_lookup, ARG_mask };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_lookup, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mask, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = colour_bitmap(args[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_bitmap(args[ARG_mask].u_obj);
    kv_obj_t fun = args[ARG_lookup].u_obj;
    // A single function serves all three channels unless the tuple branch below replaces the
    // entries.
    kv_obj_t funs[3] = {fun, fun, fun};
    if (!kv_obj_is_callable(fun)) {
        // len stays 0 when the argument is not a tuple, so a wrong type and a wrong item count end
        // in the same error, and items is read only when there are three.
        size_t len = 0;
        kv_obj_t *items = nullptr;
        if (kv_obj_is_tuple_compatible(fun)) {
            kv_obj_tuple_get(fun, &len, &items);
        }
        if (len != 3) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be a function or a tuple of 3 functions"),
                                     (qstr)KV_QSTR_lookup);
        }
        for (int i = 0; i < 3; i++) {
            funs[i] = items[i];
        }
    }
    bitmapfilter_lookup_table_t table;
    // The channels have 5, 6 and 5 bits, hence tops of 31, 63 and 31. That makes 32 + 64 + 32 =
    // 128 calls into Python per lookup, whatever the bitmap's size.
    fill_curve(funs[0], table.r, 31);
    fill_curve(funs[1], table.g, 63);
    fill_curve(funs[2], table.b, 31);
    shared_module_bitmapfilter_lookup(bitmap, mask, &table);
    return args[ARG_bitmap].u_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_lookup_obj, 2, bitmapfilter_lookup);

// Converts the palette once into 256 ready pixel values, so the shared function needs no palette
// object.
kv_obj_t bitmapfilter_false_color(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_bitmap, ARG_palette, ARG_mask };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_bitmap, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_palette, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mask, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[3];
    kv_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    displayio_bitmap_t *bitmap = colour_bitmap(args[ARG_bitmap].u_obj, KV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_bitmap(args[ARG_mask].u_obj);
    kv_arg_validate_type(args[ARG_palette].u_obj, &displayio_palette_type, KV_QSTR_palette);
    auto *palette = KV_OBJ_TO_PTR<displayio_palette_t>(args[ARG_palette].u_obj);
    // The length must be exactly 256, as the loop below reads entries 0 to 255 without a further
    // check.
    if (common_hal_displayio_palette_get_len(palette) != 256) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must have %d colors"), (qstr)KV_QSTR_palette, 256);
    }
    // 512 bytes: too many for the stack.
    uint16_t *colors = m_new<uint16_t>(256);
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = common_hal_displayio_palette_get_color(palette, i);
        // Packs 8-bit channels into 5-6-5 by dropping low bits. 0xFF8040 gives red 31, green 32
        // and blue 8, which combine to 0xFC08.
        colors[i] =
            static_cast<uint16_t>((((c >> 16) & 0xff) >> 3) << 11 | (((c >> 8) & 0xff) >> 2) << 5 | ((c & 0xff) >> 3));
    }
    shared_module_bitmapfilter_false_color(bitmap, mask, colors);
    m_free(colors);
    return args[ARG_bitmap].u_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_false_color_obj, 2, bitmapfilter_false_color);

// The blend table's buffer: 4096 bytes, writable when it is to be filled.
uint8_t *blend_table(kv_obj_t table, kv_uint_t flags) {
    kv_buffer_info_t info;
    // The length is read only if a buffer was obtained, since info is not filled in otherwise. It
    // must match exactly, so a larger buffer is refused as well.
    if (!kv_get_buffer(table, &info, flags) || info.len != BITMAPFILTER_BLEND_TABLE_SIZE) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be a buffer of %d bytes"), (qstr)KV_QSTR_table,
                                (int)BITMAPFILTER_BLEND_TABLE_SIZE);
    }
    return static_cast<uint8_t *>(info.buf);
}

// Shared by bitmapfilter_blend_precompute and bitmapfilter_blend. None asks for a new bytearray,
// while a supplied buffer is filled and the same object is handed back, so a caller can reuse its
// storage.
kv_obj_t precompute(kv_obj_t fun, kv_obj_t table) {
    if (table == kv_const_none) {
        table = kv_obj_new_bytearray_of_zeros(BITMAPFILTER_BLEND_TABLE_SIZE);
    }
    uint8_t *buf = blend_table(table, KV_BUFFER_WRITE);
    shared_module_bitmapfilter_blend_precompute(fun, buf);
    return table;
}

kv_obj_t bitmapfilter_blend_precompute(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_lookup, ARG_table };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_lookup, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_table, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[2];
    kv_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, args);
    return precompute(args[ARG_lookup].u_obj, args[ARG_table].u_obj);
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_precompute_obj, 1, bitmapfilter_blend_precompute);

// Accepts either a function or a finished table as lookup. With a function a new table is built on
// each call, so repeated blends are cheaper with a table from blend_precompute.
kv_obj_t bitmapfilter_blend(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args) {
    enum { ARG_dest, ARG_src1, ARG_src2, ARG_lookup, ARG_mask };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_dest, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_src1, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_src2, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_lookup, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_mask, KV_ARG_OBJ, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t args[5];
    kv_arg_parse_all(n_args, pos_args, kw_args, 5, allowed, args);
    // Must follow the order of the first three argument names, because the loops below reach the
    // arguments as ARG_dest + i.
    static constexpr qstr names[3] = {KV_QSTR_dest, KV_QSTR_src1, KV_QSTR_src2};
    displayio_bitmap_t *bitmaps[3];
    // All three types are checked before the comparison below, which reads fields of the bitmaps.
    for (int i = 0; i < 3; i++) {
        kv_arg_validate_type(args[ARG_dest + i].u_obj, &displayio_bitmap_type, names[i]);
        bitmaps[i] = KV_OBJ_TO_PTR<displayio_bitmap_t>(args[ARG_dest + i].u_obj);
    }
    // Both sources are compared with dest, which also makes them match each other.
    for (int i = 1; i < 3; i++) {
        if (bitmaps[i]->width != bitmaps[0]->width || bitmaps[i]->height != bitmaps[0]->height ||
            bitmaps[i]->bits_per_value != bitmaps[0]->bits_per_value) {
            kv_raise_ValueError(KV_ERROR_TEXT("bitmap size and depth must match"));
        }
    }
    // Called only for its checks on depth and on deinitialized bitmaps; the pointers are already
    // in bitmaps. As it runs after the comparison, three matching 8-bit bitmaps get this error and
    // not the mismatch one.
    for (int i = 0; i < 3; i++) {
        colour_bitmap(args[ARG_dest + i].u_obj, names[i]);
    }
    displayio_bitmap_t *mask = mask_bitmap(args[ARG_mask].u_obj);
    kv_obj_t lookup = args[ARG_lookup].u_obj;
    // The new bytearray replaces lookup, so from here on both kinds of argument take the same path
    // through the size check.
    if (kv_obj_is_callable(lookup)) {
        lookup = precompute(lookup, kv_const_none);
    }
    const uint8_t *table = blend_table(lookup, KV_BUFFER_READ);
    shared_module_bitmapfilter_blend(bitmaps[0], bitmaps[1], bitmaps[2], mask, table);
    return args[ARG_dest].u_obj;
}
KV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_obj, 4, bitmapfilter_blend);

// The names visible from Python. The record types are listed beside the functions because callers
// need them to build weights for mix.
const kv_rom_map_elem_t bitmapfilter_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_bitmapfilter)},
    {KV_ROM_QSTR(KV_QSTR_morph), KV_ROM_PTR(&bitmapfilter_morph_obj)},
    {KV_ROM_QSTR(KV_QSTR_mix), KV_ROM_PTR(&bitmapfilter_mix_obj)},
    {KV_ROM_QSTR(KV_QSTR_solarize), KV_ROM_PTR(&bitmapfilter_solarize_obj)},
    {KV_ROM_QSTR(KV_QSTR_false_color), KV_ROM_PTR(&bitmapfilter_false_color_obj)},
    {KV_ROM_QSTR(KV_QSTR_lookup), KV_ROM_PTR(&bitmapfilter_lookup_obj)},
    {KV_ROM_QSTR(KV_QSTR_ChannelScale), KV_ROM_PTR(&channel_scale_type)},
    {KV_ROM_QSTR(KV_QSTR_ChannelScaleOffset), KV_ROM_PTR(&channel_scale_offset_type)},
    {KV_ROM_QSTR(KV_QSTR_ChannelMixer), KV_ROM_PTR(&channel_mixer_type)},
    {KV_ROM_QSTR(KV_QSTR_ChannelMixerOffset), KV_ROM_PTR(&channel_mixer_offset_type)},
    {KV_ROM_QSTR(KV_QSTR_blend), KV_ROM_PTR(&bitmapfilter_blend_obj)},
    {KV_ROM_QSTR(KV_QSTR_blend_precompute), KV_ROM_PTR(&bitmapfilter_blend_precompute_obj)},
};
KV_DEFINE_CONST_DICT(bitmapfilter_module_globals, bitmapfilter_module_globals_table);

}  // namespace

// Declared extern first because a const object at namespace scope would otherwise have internal
// linkage.
extern const kv_obj_module_t kv_module_bitmapfilter;
// The cast only removes const to suit the type of the module's field; the dictionary itself is
// still a constant object and must not be written to.
const kv_obj_module_t kv_module_bitmapfilter = {{&kv_type_module},
                                                const_cast<kv_obj_dict_t *>(&bitmapfilter_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_bitmapfilter, kv_module_bitmapfilter);
