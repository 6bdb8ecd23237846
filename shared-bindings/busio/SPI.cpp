// busio.SPI's Python face. Buses come from the board; constructing one from
// pins is not supported on this port.
#include "shared-bindings/busio/SPI.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/buffer.h"

namespace {

// Carries Python calls on an SPI bus to the port's common_hal functions. A transfer takes one
// path: locked() checks the lock, the arguments are parsed, buffer_slice turns a buffer with its
// start and end into a pointer and length, the port moves the bytes, and check() turns a false
// result into an exception. Scripts must therefore succeed with try_lock before they configure the
// bus, move data or read the frequency, while deinit, try_lock and unlock make no such test here.
// The constructor ends in an exception on each path, so bus objects come from the board.
busio_spi_obj_t *as_spi(kv_obj_t o) {
    return KV_OBJ_TO_PTR<busio_spi_obj_t>(o);
}

// Raises unless the bus lock is held, so callers can use the returned pointer at once. They call
// it before parsing arguments, which means a missing lock is reported ahead of a bad argument.
busio_spi_obj_t *locked(kv_obj_t o) {
    busio_spi_obj_t *self = as_spi(o);
    if (!common_hal_busio_spi_has_lock(self)) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// A pending exception goes first: a keyboard interrupt that cut the transfer short is raised as
// itself, and only without one does the failure become OSError 5 (EIO).
void check(bool ok) {
    if (!ok) {
        kv_handle_pending(true);
        kv_raise_OSError(5);
    }
}

// Checks the arguments as a working constructor would, then refuses. A wrong pin or a missing data
// pin gets its own error before the general one about fixed buses.
kv_obj_t spi_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_clock, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_MOSI, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_MISO, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_half_duplex, KV_ARG_KW_ONLY | KV_ARG_BOOL, {.u_bool = false}},
    };
    kv_arg_val_t vals[4];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 4, allowed, vals);
    validate_obj_is_free_pin(vals[ARG_clock].u_obj, KV_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[ARG_MOSI].u_obj, KV_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[ARG_MISO].u_obj, KV_QSTR_MISO);
    // One data line is enough to get past this test; SPI(clock) alone leaves both as None and
    // raises here.
    if (mosi == nullptr && miso == nullptr) {
        kv_raise_ValueError(KV_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    kv_raise_NotImplementedError(KV_ERROR_TEXT("Use board.SPI(): this board's buses are fixed"));
}

// Serves deinit(), __exit__ and __del__, so it can run more than once for the same object, for
// example at the end of a with block and again on collection. It does not ask for the lock.
kv_obj_t spi_deinit(kv_obj_t self_in) {
    common_hal_busio_spi_deinit(as_spi(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(spi_deinit_obj, spi_deinit);

// Entering a with block does not take the lock; the body still has to call try_lock.
kv_obj_t spi_enter(kv_obj_t self_in) {
    return self_in;
}
KV_DEFINE_CONST_FUN_OBJ_1(spi_enter_obj, spi_enter);

// The four arguments are self and the exception type, value and traceback. The last three are
// ignored, and the None result lets an exception from the with body carry on.
kv_obj_t spi_exit(size_t, const kv_obj_t *args) {
    return spi_deinit(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spi_exit_obj, 4, 4, spi_exit);

// Reports a busy bus as False instead of raising, so scripts can loop until it returns True.
kv_obj_t spi_try_lock(kv_obj_t self_in) {
    return kv_obj_new_bool(common_hal_busio_spi_try_lock(as_spi(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(spi_try_lock_obj, spi_try_lock);

kv_obj_t spi_unlock(kv_obj_t self_in) {
    common_hal_busio_spi_unlock(as_spi(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(spi_unlock_obj, spi_unlock);

// Settings left out go back to their defaults and do not keep their earlier values:
// configure(polarity=1) followed by configure(baudrate=1000000) passes polarity 0 to the port.
kv_obj_t spi_configure(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_baudrate, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 100000}},
        {KV_QSTR_polarity, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_phase, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_bits, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked(pos[0]);
    kv_arg_val_t vals[4];
    // pos[0] is the bus itself, so parsing starts one argument later with one fewer to count.
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 4, allowed, vals);
    kv_int_t baud = kv_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, KV_QSTR_baudrate);
    // The ranges are checked before the casts to uint8_t below; otherwise a phase of 256 would be
    // cut to 0 and accepted.
    kv_int_t polarity = kv_arg_validate_int_range(vals[ARG_polarity].u_int, 0, 1, KV_QSTR_polarity);
    kv_int_t phase = kv_arg_validate_int_range(vals[ARG_phase].u_int, 0, 1, KV_QSTR_phase);
    kv_int_t bits = kv_arg_validate_int_range(vals[ARG_bits].u_int, 8, 9, KV_QSTR_bits);
    common_hal_busio_spi_configure(self, uint32_t(baud), uint8_t(polarity), uint8_t(phase), uint8_t(bits));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(spi_configure_obj, 1, spi_configure);

kv_obj_t spi_write(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
    };
    busio_spi_obj_t *self = locked(pos[0]);
    kv_arg_val_t vals[3];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 3, allowed, vals);
    // The default start of 0 and the very large default end select the whole buffer. The last
    // argument is false because the bytes are only read; the receiving methods pass true.
    slice_bytes_t s = buffer_slice(vals[0].u_obj, vals[1].u_int, vals[2].u_int, false);
    // An empty slice returns None without reaching the port, though the lock was still needed to
    // get this far.
    if (s.len > 0) {
        check(common_hal_busio_spi_write(self, s.buf, s.len));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(spi_write_obj, 1, spi_write);

kv_obj_t spi_readinto(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
        {KV_QSTR_write_value, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
    };
    busio_spi_obj_t *self = locked(pos[0]);
    kv_arg_val_t vals[4];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 4, allowed, vals);
    slice_bytes_t s = buffer_slice(vals[0].u_obj, vals[1].u_int, vals[2].u_int, true);
    // write_value is sent as a single byte, so anything outside 0 to 255 is refused before the
    // transfer starts, even when the slice is empty.
    kv_int_t wv = kv_arg_validate_int_range(vals[3].u_int, 0, 255, KV_QSTR_write_value);
    if (s.len > 0) {
        check(common_hal_busio_spi_read(self, s.buf, s.len, uint8_t(wv)));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(spi_readinto_obj, 1, spi_readinto);

kv_obj_t spi_write_readinto(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_out_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_in_buffer, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_out_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_out_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
        {KV_QSTR_in_start, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 0}},
        {KV_QSTR_in_end, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = KV_SMALL_INT_MAX}},
    };
    busio_spi_obj_t *self = locked(pos[0]);
    kv_arg_val_t vals[6];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 6, allowed, vals);
    // vals follows the order of allowed: 0 and 1 are the buffers, 2 and 3 bound the output, 4 and
    // 5 bound the input.
    slice_bytes_t out = buffer_slice(vals[0].u_obj, vals[2].u_int, vals[3].u_int, false);
    slice_bytes_t in = buffer_slice(vals[1].u_obj, vals[4].u_int, vals[5].u_int, true);
    // SPI clocks one byte in for each byte out, and the port takes a single length for both. A
    // 4-byte out_buffer with an 8-byte in_buffer raises here unless in_end=4 or a similar bound
    // makes the slices match.
    if (out.len != in.len) {
        kv_raise_ValueError(KV_ERROR_TEXT("buffer slices must be of equal length"));
    }
    if (out.len > 0) {
        check(common_hal_busio_spi_transfer(self, out.buf, in.buf, out.len));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(spi_write_readinto_obj, 1, spi_write_readinto);

kv_obj_t spi_get_frequency(kv_obj_t self_in) {
    return kv_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(locked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(spi_get_frequency_obj, spi_get_frequency);
// With no setter or deleter given, frequency is read-only; the rate is changed through configure.
// Reading it needs the lock too.
KV_DEFINE_CONST_PROPERTY(spi_frequency_obj, KV_OBJ_FROM_PTR(&spi_get_frequency_obj), kv_const_none, kv_const_none);

const kv_rom_map_elem_t spi_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&spi_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___del__), KV_ROM_PTR(&spi_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&spi_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&spi_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_configure), KV_ROM_PTR(&spi_configure_obj)},
    {KV_ROM_QSTR(KV_QSTR_try_lock), KV_ROM_PTR(&spi_try_lock_obj)},
    {KV_ROM_QSTR(KV_QSTR_unlock), KV_ROM_PTR(&spi_unlock_obj)},
    {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&spi_readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&spi_write_obj)},
    {KV_ROM_QSTR(KV_QSTR_write_readinto), KV_ROM_PTR(&spi_write_readinto_obj)},
    {KV_ROM_QSTR(KV_QSTR_frequency), KV_ROM_PTR(&spi_frequency_obj)},
};
KV_DEFINE_CONST_DICT(spi_locals, spi_locals_table);

}  // namespace

// The accessor flag goes with the frequency property in the locals table, whose getter has to run
// on attribute access.
KV_DEFINE_CONST_OBJ_TYPE(busio_spi_type, KV_QSTR_SPI, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, spi_make_new,
                         locals_dict, &spi_locals);
