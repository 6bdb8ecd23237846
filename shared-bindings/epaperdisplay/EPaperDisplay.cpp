// epaperdisplay.EPaperDisplay: argument checks and Python names. The object
// lives in the display slot.
#include "shared-bindings/epaperdisplay/EPaperDisplay.h"

#include "py/gc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busdisplay/BusDisplay.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/fourwire/FourWire.h"
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-module/displayio/__init__.h"

namespace {

// Turns Python calls on an e-paper display into checked native calls. The constructor parses its
// arguments, validates them into an argument struct, and then claims a display slot, constructs
// the object in it and sets its type. The methods and properties cast the Python object back to
// that slot object and mostly forward to the shared display routines, raising a Python error where
// a value check fails or a refresh is refused. Command sequences travel as bare pointers into
// Python buffers, so the owning objects are stored in the display beside them.
epaperdisplay_epaperdisplay_obj_t *as_display(kv_obj_t o) {
    return KV_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(o);
}

// A readable buffer holding whole records; its object is kept with it.
const uint8_t *sequence_of(kv_obj_t obj, qstr name, bool two_byte_length, uint16_t *len) {
    kv_buffer_info_t buf;
    if (!kv_get_buffer(obj, &buf, KV_BUFFER_READ)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be a buffer"), name);
    }
    // The length goes back through a uint16_t, so 65535 bytes still pass; without this check 65536
    // would be cast to 0 and the sequence would look empty.
    if (buf.len > 0xFFFF) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q too long"), name);
    }
    if (!displayio_sequence_is_whole(static_cast<const uint8_t *>(buf.buf), uint32_t(buf.len), two_byte_length)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q ends inside a command"), name);
    }
    *len = uint16_t(buf.len);
    // The result points into the caller's buffer and is not a copy, so it is usable only while
    // that object lives. Callers store the object in sequence_objs for this reason.
    return static_cast<const uint8_t *>(buf.buf);
}

// Accepts 256 as well as the byte values 0 to 255, and returns a uint16_t because 256 would not
// fit in a byte.
uint16_t command_of(kv_obj_t o, qstr name) {
    return uint16_t(kv_arg_validate_int_range(kv_obj_get_int(o), 0, 256, name));
}

kv_obj_t epaperdisplay_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum {
        ARG_display_bus,
        ARG_start_sequence,
        ARG_stop_sequence,
        ARG_width,
        ARG_height,
        ARG_ram_width,
        ARG_ram_height,
        ARG_colstart,
        ARG_rowstart,
        ARG_rotation,
        ARG_set_column_window_command,
        ARG_set_row_window_command,
        ARG_set_current_column_command,
        ARG_set_current_row_command,
        ARG_write_black_ram_command,
        ARG_black_bits_inverted,
        ARG_write_color_ram_command,
        ARG_color_bits_inverted,
        ARG_highlight_color,
        ARG_highlight_color2,
        ARG_refresh_display_command,
        ARG_refresh_time,
        ARG_busy_pin,
        ARG_busy_state,
        ARG_seconds_per_frame,
        ARG_always_toggle_chip_select,
        ARG_grayscale,
        ARG_advanced_color_epaper,
        ARG_spectra6,
        ARG_two_byte_sequence_length,
        ARG_start_up_time,
        ARG_address_little_endian,
        ARG_count
    };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_display_bus, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_start_sequence, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_stop_sequence, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_width, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_height, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_ram_width, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_ram_height, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_colstart, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_rowstart, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_rotation, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_set_column_window_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = DISPLAY_NO_COMMAND}},
        {KV_QSTR_set_row_window_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = DISPLAY_NO_COMMAND}},
        {KV_QSTR_set_current_column_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = DISPLAY_NO_COMMAND}},
        {KV_QSTR_set_current_row_command, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = DISPLAY_NO_COMMAND}},
        {KV_QSTR_write_black_ram_command, KV_ARG_INT | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_int = 0}},
        {KV_QSTR_black_bits_inverted, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_write_color_ram_command, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_color_bits_inverted, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_highlight_color, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_highlight_color2, KV_ARG_INT | KV_ARG_KW_ONLY, {.u_int = 0}},
        {KV_QSTR_refresh_display_command, KV_ARG_OBJ | KV_ARG_KW_ONLY | KV_ARG_REQUIRED, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_refresh_time, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_SMALL_INT(40)}},
        {KV_QSTR_busy_pin, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_busy_state, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = true}},
        {KV_QSTR_seconds_per_frame, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_SMALL_INT(180)}},
        {KV_QSTR_always_toggle_chip_select, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_grayscale, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_advanced_color_epaper, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_spectra6, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_two_byte_sequence_length, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
        {KV_QSTR_start_up_time, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = KV_OBJ_NEW_SMALL_INT(0)}},
        {KV_QSTR_address_little_endian, KV_ARG_BOOL | KV_ARG_KW_ONLY, {.u_bool = false}},
    };
    // The ARG_ names index vals, so they must follow the order of the rows above. This catches a
    // row added to only one of the two lists, but it compares counts alone: two swapped rows would
    // still compile and feed the wrong values to the checks below.
    static_assert(sizeof(allowed) / sizeof(allowed[0]) == ARG_count);
    kv_arg_val_t vals[ARG_count];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, ARG_count, allowed, vals);

    epaperdisplay_construct_args_t a;
    a.bus = vals[ARG_display_bus].u_obj;
    // Read before the sequences, because the record check in sequence_of needs to know whether
    // lengths take one byte or two.
    a.two_byte_sequence_length = vals[ARG_two_byte_sequence_length].u_bool;
    a.start_sequence = sequence_of(vals[ARG_start_sequence].u_obj, KV_QSTR_start_sequence, a.two_byte_sequence_length,
                                   &a.start_sequence_len);
    a.stop_sequence = sequence_of(vals[ARG_stop_sequence].u_obj, KV_QSTR_stop_sequence, a.two_byte_sequence_length,
                                  &a.stop_sequence_len);
    a.width = uint16_t(kv_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, KV_QSTR_width));
    a.height = uint16_t(kv_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, KV_QSTR_height));
    a.ram_width = uint16_t(kv_arg_validate_int_range(vals[ARG_ram_width].u_int, 1, 65535, KV_QSTR_ram_width));
    a.ram_height = uint16_t(kv_arg_validate_int_range(vals[ARG_ram_height].u_int, 1, 65535, KV_QSTR_ram_height));
    a.colstart = int16_t(kv_arg_validate_int_range(vals[ARG_colstart].u_int, -32768, 32767, KV_QSTR_colstart));
    a.rowstart = int16_t(kv_arg_validate_int_range(vals[ARG_rowstart].u_int, -32768, 32767, KV_QSTR_rowstart));
    kv_int_t rotation = vals[ARG_rotation].u_int;
    // Unlike the rotation setter, which rounds down, construction refuses an angle that is not a
    // multiple of 90: 45 raises, while 450 and -90 pass. The remainder test also works for
    // negative angles, since -90 % 90 is 0.
    if (rotation % 90 != 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    rotation %= 360;
    // C++ remainders keep the sign of the left side, so -90 stays -90 after the modulo and becomes
    // 270 here, while 450 has already become 90. The stored value is thus 0, 90, 180 or 270.
    a.rotation = uint16_t(rotation < 0 ? rotation + 360 : rotation);
    // The four addressing commands default to DISPLAY_NO_COMMAND and the default passes through
    // the same check, so that constant must lie within 0 to 256. Left-out commands would otherwise
    // raise.
    a.set_column_window_command = uint16_t(kv_arg_validate_int_range(vals[ARG_set_column_window_command].u_int, 0, 256,
                                                                     KV_QSTR_set_column_window_command));
    a.set_row_window_command = uint16_t(
        kv_arg_validate_int_range(vals[ARG_set_row_window_command].u_int, 0, 256, KV_QSTR_set_row_window_command));
    a.set_current_column_command = uint16_t(kv_arg_validate_int_range(vals[ARG_set_current_column_command].u_int, 0,
                                                                      256, KV_QSTR_set_current_column_command));
    a.set_current_row_command = uint16_t(
        kv_arg_validate_int_range(vals[ARG_set_current_row_command].u_int, 0, 256, KV_QSTR_set_current_row_command));
    a.write_black_ram_command = uint16_t(
        kv_arg_validate_int_range(vals[ARG_write_black_ram_command].u_int, 0, 255, KV_QSTR_write_black_ram_command));
    a.black_bits_inverted = vals[ARG_black_bits_inverted].u_bool;
    // None is compared first, since command_of converts its argument to an integer. It is stored
    // as DISPLAY_NO_COMMAND; an integer must lie within 0 to 256.
    a.write_color_ram_command =
        vals[ARG_write_color_ram_command].u_obj == kv_const_none
            ? DISPLAY_NO_COMMAND
            : command_of(vals[ARG_write_color_ram_command].u_obj, KV_QSTR_write_color_ram_command);
    a.color_bits_inverted = vals[ARG_color_bits_inverted].u_bool;
    a.highlight_color =
        uint32_t(kv_arg_validate_int_range(vals[ARG_highlight_color].u_int, 0, 0xFFFFFF, KV_QSTR_highlight_color));
    a.highlight_color2 =
        uint32_t(kv_arg_validate_int_range(vals[ARG_highlight_color2].u_int, 0, 0xFFFFFF, KV_QSTR_highlight_color2));

    kv_obj_t refresh = vals[ARG_refresh_display_command].u_obj;
    kv_obj_t refresh_obj = refresh;
    kv_int_t refresh_command;
    // The refresh command may be a single integer or a full sequence. An integer is turned into a
    // record with no data, so the display code handles just one form: 0x12 becomes the bytes 0x12
    // 0x00, or 0x12 0x00 0x00 with two-byte lengths.
    if (kv_obj_get_int_maybe(refresh, &refresh_command)) {
        refresh_command = kv_arg_validate_int_range(refresh_command, 0, 255, KV_QSTR_refresh_display_command);
        uint16_t len = a.two_byte_sequence_length ? 3 : 2;
        uint8_t *seq = static_cast<uint8_t *>(m_malloc_without_collect(len));
        seq[0] = uint8_t(refresh_command);
        seq[1] = 0;
        if (len == 3) {
            seq[2] = 0;
        }
        a.refresh_sequence = seq;
        a.refresh_sequence_len = len;
        // The new buffer has no Python owner, so its own address goes into sequence_objs later to
        // stand in for one and keep the memory referenced.
        refresh_obj = KV_OBJ_FROM_PTR(seq);
    } else {
        kv_buffer_info_t buf;
        // Testing the buffer here first gives a wrong type or an oversized buffer the "Invalid"
        // message; sequence_of would report them in other words. What remains for it is the
        // whole-record check.
        if (!kv_get_buffer(refresh, &buf, KV_BUFFER_READ) || buf.len > 0xFFFF) {
            kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), KV_QSTR_refresh_display_command);
        }
        a.refresh_sequence =
            sequence_of(refresh, KV_QSTR_refresh_display_command, a.two_byte_sequence_length, &a.refresh_sequence_len);
    }
    a.refresh_time = kv_obj_get_float(vals[ARG_refresh_time].u_obj);
    a.busy_pin = validate_obj_is_free_pin_or_none(vals[ARG_busy_pin].u_obj, KV_QSTR_busy_pin);
    a.busy_state = vals[ARG_busy_state].u_bool;
    a.seconds_per_frame = kv_obj_get_float(vals[ARG_seconds_per_frame].u_obj);
    a.always_toggle_chip_select = vals[ARG_always_toggle_chip_select].u_bool;
    a.grayscale = vals[ARG_grayscale].u_bool;
    a.acep = vals[ARG_advanced_color_epaper].u_bool;
    a.spectra6 = vals[ARG_spectra6].u_bool;
    a.start_up_time = kv_obj_get_float(vals[ARG_start_up_time].u_obj);
    a.address_little_endian = vals[ARG_address_little_endian].u_bool;
    // Times the panel's 16- and 32-bit millisecond fields can hold.
    if (!(a.refresh_time >= 0 && a.refresh_time <= 65.0f)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), KV_QSTR_refresh_time);
    }
    // Written as a negated range test so that NaN is refused too: each comparison with NaN is
    // false, and the negation turns that into an error. The limit of 65 seconds is 65000 ms, below
    // the 16-bit maximum of 65535.
    if (!(a.start_up_time >= 0 && a.start_up_time <= 65.0f)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), KV_QSTR_start_up_time);
    }
    // 4000000 seconds is 4000000000 ms, which still fits below the 32-bit maximum of 4294967295.
    if (!(a.seconds_per_frame >= 0 && a.seconds_per_frame <= 4000000.0f)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), KV_QSTR_seconds_per_frame);
    }
    if (!kv_obj_is_type(a.bus, &fourwire_fourwire_type) && !kv_obj_is_type(a.bus, &i2cdisplaybus_i2cdisplaybus_type)) {
        kv_raise_ValueError(KV_ERROR_TEXT("Unsupported display bus type"));
    }

    // Claimed only after the checks above have passed, so a bad argument raises without touching a
    // display slot. The object is part of that slot rather than a separate heap allocation.
    epaperdisplay_epaperdisplay_obj_t *self = &allocate_display_or_raise()->epaper_display;
    common_hal_epaperdisplay_epaperdisplay_construct(self, &a);
    // Construction received bare pointers, so the owners are recorded here: index 0 for start, 1
    // for stop and 2 for refresh. update_refresh_mode later replaces index 0 alone.
    self->sequence_objs[0] = vals[ARG_start_sequence].u_obj;
    self->sequence_objs[1] = vals[ARG_stop_sequence].u_obj;
    self->sequence_objs[2] = refresh_obj;
    self->base.type = &epaperdisplay_epaperdisplay_type;
    return KV_OBJ_FROM_PTR(self);
}

// The shared routine reports a refused refresh by returning false, which becomes a RuntimeError
// here. Callers can read time_to_refresh first to learn how long to wait.
kv_obj_t epaperdisplay_refresh(kv_obj_t self) {
    if (!common_hal_epaperdisplay_epaperdisplay_refresh(as_display(self))) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Refresh too soon"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_refresh_obj, epaperdisplay_refresh);

kv_obj_t epaperdisplay_update_refresh_mode(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_start_sequence, ARG_seconds_per_frame };
    // Leaving out seconds_per_frame sets it to 180 again; the value given at construction is not
    // kept.
    static const kv_arg_t allowed[] = {
        {KV_QSTR_start_sequence, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_seconds_per_frame, KV_ARG_OBJ, {.u_obj = KV_OBJ_NEW_SMALL_INT(180)}},
    };
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 2, allowed, vals);
    epaperdisplay_epaperdisplay_obj_t *self = as_display(pos[0]);
    uint16_t len;
    // The length format was fixed at construction, so the new sequence must use the one the
    // display already has.
    const uint8_t *seq =
        sequence_of(vals[ARG_start_sequence].u_obj, KV_QSTR_start_sequence, self->two_byte_sequence_length, &len);
    kv_float_t spf = kv_obj_get_float(vals[ARG_seconds_per_frame].u_obj);
    // Same limits as in the constructor, tested before the display is changed, so a bad value
    // leaves both old settings in force.
    if (!(spf >= 0 && spf <= 4000000.0f)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q out of range"), KV_QSTR_seconds_per_frame);
    }
    epaperdisplay_epaperdisplay_change_refresh_mode_parameters(self, seq, len, spf);
    self->sequence_objs[0] = vals[ARG_start_sequence].u_obj;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(epaperdisplay_update_refresh_mode_obj, 1, epaperdisplay_update_refresh_mode);

// Exists just to point callers at root_group: it raises without reading its arguments. One or two
// arguments are accepted, so a call with or without a group gets this message and not an
// argument-count error.
kv_obj_t epaperdisplay_show(size_t, const kv_obj_t *) {
    kv_raise_msg(&kv_type_AttributeError, KV_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(epaperdisplay_show_obj, 1, 2, epaperdisplay_show);

kv_obj_t epaperdisplay_get_time_to_refresh(kv_obj_t self) {
    uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(as_display(self));
    if (ms == 0) {
        return kv_obj_new_float(0.0f);
    }
    // Adds 100 ms before converting to seconds, so a caller that sleeps for the result wakes after
    // the wait is over: 1 ms left gives 0.101 and 1500 ms gives 1.6. Zero was returned above
    // without this margin.
    return kv_obj_new_float(kv_float_t(ms + 100) / 1000);
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_time_to_refresh_obj, epaperdisplay_get_time_to_refresh);
// Only the getter slot is filled; the two None entries leave the property without a setter or
// deleter, so it is read-only. The same pattern serves busy, width, height and bus.
KV_DEFINE_CONST_PROPERTY(epaperdisplay_time_to_refresh_obj, KV_ROM_PTR(&epaperdisplay_get_time_to_refresh_obj),
                         kv_const_none, kv_const_none);

kv_obj_t epaperdisplay_get_busy(kv_obj_t self) {
    return kv_obj_new_bool(common_hal_epaperdisplay_epaperdisplay_get_busy(as_display(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_busy_obj, epaperdisplay_get_busy);
KV_DEFINE_CONST_PROPERTY(epaperdisplay_busy_obj, KV_ROM_PTR(&epaperdisplay_get_busy_obj), kv_const_none, kv_const_none);

kv_obj_t epaperdisplay_get_width(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(as_display(self)->core.width);
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_width_obj, epaperdisplay_get_width);
KV_DEFINE_CONST_PROPERTY(epaperdisplay_width_obj, KV_ROM_PTR(&epaperdisplay_get_width_obj), kv_const_none,
                         kv_const_none);

kv_obj_t epaperdisplay_get_height(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(as_display(self)->core.height);
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_height_obj, epaperdisplay_get_height);
KV_DEFINE_CONST_PROPERTY(epaperdisplay_height_obj, KV_ROM_PTR(&epaperdisplay_get_height_obj), kv_const_none,
                         kv_const_none);

kv_obj_t epaperdisplay_get_rotation(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(as_display(self)->core.rotation);
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_rotation_obj, epaperdisplay_get_rotation);
kv_obj_t epaperdisplay_set_rotation(kv_obj_t self, kv_obj_t v) {
    // Any multiple of 90 in effect: other angles fall into the nearest
    // lower quarter (the transform knows only quarters).
    kv_int_t r = kv_obj_get_int(v) % 360;
    // A negative angle keeps its sign through the modulo, so -45 becomes 315 here.
    if (r < 0) {
        r += 360;
    }
    // Integer division drops the remainder: 135 / 90 is 1, giving 90, and 315 / 90 is 3, giving
    // 270.
    common_hal_epaperdisplay_epaperdisplay_set_rotation(as_display(self), int(r / 90 * 90));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_rotation_obj, epaperdisplay_set_rotation);
KV_DEFINE_CONST_PROPERTY(epaperdisplay_rotation_obj, KV_ROM_PTR(&epaperdisplay_get_rotation_obj),
                         KV_ROM_PTR(&epaperdisplay_set_rotation_obj), kv_const_none);

kv_obj_t epaperdisplay_get_bus(kv_obj_t self) {
    return as_display(self)->bus.bus;
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_bus_obj, epaperdisplay_get_bus);
KV_DEFINE_CONST_PROPERTY(epaperdisplay_bus_obj, KV_ROM_PTR(&epaperdisplay_get_bus_obj), kv_const_none, kv_const_none);

kv_obj_t epaperdisplay_get_root_group(kv_obj_t self) {
    displayio_group_t *g = as_display(self)->core.current_group;
    return g != nullptr ? KV_OBJ_FROM_PTR(g) : kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_root_group_obj, epaperdisplay_get_root_group);
kv_obj_t epaperdisplay_set_root_group(kv_obj_t self, kv_obj_t v) {
    displayio_group_t *group = nullptr;
    if (v != kv_const_none) {
        // Reaches the native Group inside an instance of a Python subclass, so subclasses are
        // accepted as well. KV_OBJ_NULL means the value is no kind of Group, and it must not be
        // used as a group pointer.
        kv_obj_t native = kv_obj_cast_to_native_base(v, &displayio_group_type);
        if (native == KV_OBJ_NULL) {
            kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q or %q"), KV_QSTR_root_group, KV_QSTR_Group,
                                    KV_QSTR_None);
        }
        group = KV_OBJ_TO_PTR<displayio_group_t>(native);
    }
    common_hal_epaperdisplay_epaperdisplay_set_root_group(as_display(self), group);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_root_group_obj, epaperdisplay_set_root_group);
KV_DEFINE_CONST_PROPERTY(epaperdisplay_root_group_obj, KV_ROM_PTR(&epaperdisplay_get_root_group_obj),
                         KV_ROM_PTR(&epaperdisplay_set_root_group_obj), kv_const_none);

const kv_rom_map_elem_t epaperdisplay_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_refresh), KV_ROM_PTR(&epaperdisplay_refresh_obj)},
    {KV_ROM_QSTR(KV_QSTR_update_refresh_mode), KV_ROM_PTR(&epaperdisplay_update_refresh_mode_obj)},
    {KV_ROM_QSTR(KV_QSTR_show), KV_ROM_PTR(&epaperdisplay_show_obj)},
    {KV_ROM_QSTR(KV_QSTR_time_to_refresh), KV_ROM_PTR(&epaperdisplay_time_to_refresh_obj)},
    {KV_ROM_QSTR(KV_QSTR_busy), KV_ROM_PTR(&epaperdisplay_busy_obj)},
    {KV_ROM_QSTR(KV_QSTR_width), KV_ROM_PTR(&epaperdisplay_width_obj)},
    {KV_ROM_QSTR(KV_QSTR_height), KV_ROM_PTR(&epaperdisplay_height_obj)},
    {KV_ROM_QSTR(KV_QSTR_rotation), KV_ROM_PTR(&epaperdisplay_rotation_obj)},
    {KV_ROM_QSTR(KV_QSTR_bus), KV_ROM_PTR(&epaperdisplay_bus_obj)},
    {KV_ROM_QSTR(KV_QSTR_root_group), KV_ROM_PTR(&epaperdisplay_root_group_obj)},
};
KV_DEFINE_CONST_DICT(epaperdisplay_locals, epaperdisplay_locals_table);

}  // namespace

// The accessor flag is set because the locals include properties; the FourWire type, whose table
// holds only functions, goes without it.
KV_DEFINE_CONST_OBJ_TYPE(epaperdisplay_epaperdisplay_type, KV_QSTR_EPaperDisplay, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, epaperdisplay_make_new, locals_dict, &epaperdisplay_locals);
