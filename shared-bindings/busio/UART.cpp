// busio.UART's Python face: a stream (read, readinto, readline, readlines,
// write) with the receive queue's fill level, timeouts and the baud rate.
// The USB serial ports (usb_cdc.Serial) share these methods.
#include "shared-bindings/busio/UART.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/busio/UART_methods.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/deinit.h"

namespace {

// Gives the port's UART object its Python methods, properties and stream protocol. Reads meet in
// uart_stream_read, which read and readinto call directly and the generic stream helpers reach
// through busio_uart_stream_p; writes go through uart_stream_write in the same table. Most entry
// points first pass busio_uart_checked, which raises on a deinitialised object, but deinit,
// __exit__ and connected do not. Timeouts cross to the port as seconds, with a negative number
// standing for None. The constructor checks its pins and numeric settings, then raises
// NotImplementedError, so it yields no object.
kv_obj_t uart_make_new(const kv_obj_type_t *, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_tx, ARG_rx, ARG_baudrate, ARG_bits, ARG_parity, ARG_stop, ARG_timeout, ARG_receiver_buffer_size };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_tx, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_rx, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_baudrate, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 9600}},
        {KV_QSTR_bits, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 8}},
        {KV_QSTR_parity, KV_ARG_KW_ONLY | KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_stop, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 1}},
        {KV_QSTR_timeout, KV_ARG_KW_ONLY | KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
        {KV_QSTR_receiver_buffer_size, KV_ARG_KW_ONLY | KV_ARG_INT, {.u_int = 64}},
    };
    kv_arg_val_t vals[8];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 8, allowed, vals);
    const mcu_pin_obj_t *tx = validate_obj_is_free_pin_or_none(vals[ARG_tx].u_obj, KV_QSTR_tx);
    const mcu_pin_obj_t *rx = validate_obj_is_free_pin_or_none(vals[ARG_rx].u_obj, KV_QSTR_rx);
    // A port that only sends or only receives is acceptable, so just the case with neither pin is
    // refused.
    if (tx == nullptr && rx == nullptr) {
        kv_raise_ValueError(KV_ERROR_TEXT("tx and rx cannot both be None"));
    }
    if (vals[ARG_baudrate].u_int <= 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("baudrate must be positive"));
    }
    if (vals[ARG_bits].u_int != 7 && vals[ARG_bits].u_int != 8) {
        kv_raise_ValueError(KV_ERROR_TEXT("bits must be 7 or 8"));
    }
    if (vals[ARG_stop].u_int != 1 && vals[ARG_stop].u_int != 2) {
        kv_raise_ValueError(KV_ERROR_TEXT("stop must be 1 or 2"));
    }
    if (vals[ARG_receiver_buffer_size].u_int <= 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("receiver_buffer_size must be positive"));
    }
    kv_raise_NotImplementedError(KV_ERROR_TEXT("Use board.UART(): this board's buses are fixed"));
}

kv_obj_t uart_deinit(kv_obj_t self_in) {
    common_hal_busio_uart_deinit(KV_OBJ_TO_PTR<busio_uart_obj_t>(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_deinit_obj, uart_deinit);

// The check makes a with statement on a deinitialised port fail on entry instead of at the first
// read or write in its body.
kv_obj_t uart_enter(kv_obj_t self_in) {
    busio_uart_checked(self_in);
    return self_in;
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_enter_obj, uart_enter);

// Goes straight to uart_deinit without the deinitialised check, so a with body that already called
// deinit() gets no such error from here. Returning None lets an exception from the body propagate.
kv_obj_t uart_exit(size_t, const kv_obj_t *args) {
    return uart_deinit(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(uart_exit_obj, 4, 4, uart_exit);

kv_obj_t uart_get_baudrate(kv_obj_t self_in) {
    return kv_obj_new_int_from_uint(common_hal_busio_uart_get_baudrate(busio_uart_checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_get_baudrate_obj, uart_get_baudrate);

kv_obj_t uart_set_baudrate(kv_obj_t self_in, kv_obj_t value) {
    busio_uart_obj_t *self = busio_uart_checked(self_in);
    kv_int_t baud = kv_obj_get_int(value);
    // The sign test must come first: the cast would turn -1 into 4294967295 before the port saw
    // it. A rate that the device cannot run at gives the same ValueError.
    if (baud <= 0 || !common_hal_busio_uart_set_baudrate(self, uint32_t(baud))) {
        kv_raise_ValueError(KV_ERROR_TEXT("Invalid baudrate"));
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(uart_set_baudrate_obj, uart_set_baudrate);
KV_DEFINE_CONST_PROPERTY(uart_baudrate_obj, KV_OBJ_FROM_PTR(&uart_get_baudrate_obj),
                         KV_OBJ_FROM_PTR(&uart_set_baudrate_obj), kv_const_none);

// The last row is a macro from UART_methods.h that expands to the shared stream entries; the rows
// above it belong to this type alone.
const kv_rom_map_elem_t uart_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&uart_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&uart_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&uart_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_baudrate), KV_ROM_PTR(&uart_baudrate_obj)},
    BUSIO_UART_STREAM_LOCALS,
};
KV_DEFINE_CONST_DICT(uart_locals, uart_locals_table);

}  // namespace

// --- Shared with the USB serial type ---------------------------------------

busio_uart_obj_t *busio_uart_checked(kv_obj_t self_in) {
    busio_uart_obj_t *self = KV_OBJ_TO_PTR<busio_uart_obj_t>(self_in);
    // The raise does not return, so callers can use the result without a test of their own.
    if (common_hal_busio_uart_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

namespace {

// A timeout is not an error here: the count is simply smaller than size, or 0 when nothing came,
// and errcode stays 0.
kv_uint_t uart_stream_read(kv_obj_t self_in, void *buf, kv_uint_t size, int *errcode) {
    busio_uart_obj_t *self = busio_uart_checked(self_in);
    *errcode = 0;
    // If an exception is pending after this call, the raise below leaves before n is returned, and
    // the bytes already taken from the queue do not reach the caller.
    size_t n = common_hal_busio_uart_read(self, static_cast<uint8_t *>(buf), size);
    // A keyboard interrupt that cut the wait short is raised here.
    kv_handle_pending(true);
    return n;
}

// The port's write blocks until each byte is out and returns the full length, so stream helpers
// see no partial writes.
kv_uint_t uart_stream_write(kv_obj_t self_in, const void *buf, kv_uint_t size, int *errcode) {
    busio_uart_obj_t *self = busio_uart_checked(self_in);
    *errcode = 0;
    return common_hal_busio_uart_write(self, static_cast<const uint8_t *>(buf), size);
}

kv_uint_t uart_stream_ioctl(kv_obj_t self_in, kv_uint_t request, uintptr_t, int *errcode) {
    // Called only for its exception; even a flush on a deinitialised port raises.
    busio_uart_checked(self_in);
    if (request == KV_STREAM_REQ_FLUSH) {
        // Polled output has left the object when write returns.
        return 0;
    }
    *errcode = KV_EINVAL;
    return KV_STREAM_ERROR;
}

}  // namespace

// UART_methods.h declares this table extern, which gives the const object external linkage; the
// functions in it stay private to the unnamed namespace.
const kv_stream_p_t busio_uart_stream_p = {0, uart_stream_read, uart_stream_write, uart_stream_ioctl, 0, 0, 0, 0};

namespace {

// read(nbytes=None): up to nbytes, each waited for up to the timeout;
// without a count, whatever the queue holds once the first byte came (or
// the timeout passed). b"" when nothing arrived.
kv_obj_t uart_read(size_t n_args, const kv_obj_t *args) {
    busio_uart_obj_t *self = busio_uart_checked(args[0]);
    kv_int_t want;
    if (n_args == 1 || args[1] == kv_const_none) {
        uint8_t first;
        int err;
        // Only the first byte is waited for. Going through uart_stream_read also raises a keyboard
        // interrupt that ended the wait, so a 0 here means the timeout passed.
        if (uart_stream_read(args[0], &first, 1, &err) == 0) {
            return kv_obj_new_bytes(nullptr, 0);
        }
        // Asked after the first byte has left the queue, so it counts the rest. With 5 bytes
        // queued, want is 4, the buffer gets 5 bytes, and the length becomes 1 + 4 = 5. These
        // bytes have already arrived, so reading them needs no further wait.
        want = kv_int_t(common_hal_busio_uart_rx_characters_available(self));
        vstr_t vstr;
        vstr_init_len(&vstr, size_t(want) + 1);
        vstr.buf[0] = char(first);
        vstr.len = 1 + common_hal_busio_uart_read(self, reinterpret_cast<uint8_t *>(vstr.buf + 1), size_t(want));
        return kv_obj_new_bytes_from_vstr(&vstr);
    }
    want = kv_obj_get_int(args[1]);
    // Zero is allowed and gives empty bytes; only a negative count is refused.
    if (want < 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("nbytes must be >= 0"));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, size_t(want));
    int err;
    // The buffer was sized for the full request, and its length is now set to what really came:
    // read(10) that times out after 3 bytes returns 3.
    vstr.len = uart_stream_read(args[0], vstr.buf, kv_uint_t(want), &err);
    return kv_obj_new_bytes_from_vstr(&vstr);
}

// readinto(buf[, nbytes]): one read of up to len(buf) bytes; the count.
kv_obj_t uart_readinto(size_t n_args, const kv_obj_t *args) {
    busio_uart_checked(args[0]);
    kv_buffer_info_t bufinfo;
    kv_get_buffer_raise(args[1], &bufinfo, KV_BUFFER_WRITE);
    size_t len = bufinfo.len;
    if (n_args > 2) {
        kv_int_t max = kv_obj_get_int(args[2]);
        // nbytes can only shorten the read. For a 16-byte buffer, 4 reads up to 4 bytes, while 20
        // or -1 leaves the limit at 16.
        if (max >= 0 && size_t(max) < len) {
            len = size_t(max);
        }
    }
    int err;
    // err can be ignored because uart_stream_read sets it to 0 and reports trouble by raising.
    return kv_obj_new_int_from_uint(uart_stream_read(args[0], bufinfo.buf, len, &err));
}

kv_obj_t uart_get_in_waiting(kv_obj_t self_in) {
    return kv_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(busio_uart_checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_get_in_waiting_obj, uart_get_in_waiting);

// Writes block until the output is gone, so nothing is ever left waiting and the answer is a
// constant.
kv_obj_t uart_get_out_waiting(kv_obj_t self_in) {
    busio_uart_checked(self_in);
    return KV_OBJ_NEW_SMALL_INT(0);
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_get_out_waiting_obj, uart_get_out_waiting);

kv_obj_t uart_reset_input_buffer(kv_obj_t self_in) {
    common_hal_busio_uart_clear_rx_buffer(busio_uart_checked(self_in));
    return kv_const_none;
}

// There is no output queue to clear; the call only checks that the port is still open.
kv_obj_t uart_reset_output_buffer(kv_obj_t self_in) {
    busio_uart_checked(self_in);
    return kv_const_none;
}

// Skips busio_uart_checked and leaves the answer to the port, so this getter itself raises no
// deinitialised error.
kv_obj_t uart_get_connected(kv_obj_t self_in) {
    return kv_obj_new_bool(common_hal_busio_uart_ready(KV_OBJ_TO_PTR<busio_uart_obj_t>(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_get_connected_obj, uart_get_connected);

// The reverse of timeout_from_obj: a negative value reads back as None, while 0 stays 0.0.
kv_obj_t timeout_to_obj(kv_float_t seconds) {
    return seconds < 0 ? kv_const_none : kv_obj_new_float(seconds);
}

kv_float_t timeout_from_obj(kv_obj_t value, qstr name) {
    if (value == kv_const_none) {
        return -1;
    }
    kv_float_t s = kv_obj_get_float(value);
    // Written as a negated comparison so that NaN is refused as well: NaN >= 0 is false, whereas a
    // test for s < 0 would let it through.
    if (!(s >= 0)) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q must be >= 0"), name);
    }
    return s;
}

kv_obj_t uart_get_timeout(kv_obj_t self_in) {
    return timeout_to_obj(common_hal_busio_uart_get_timeout(busio_uart_checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_get_timeout_obj, uart_get_timeout);

kv_obj_t uart_set_timeout(kv_obj_t self_in, kv_obj_t value) {
    common_hal_busio_uart_set_timeout(busio_uart_checked(self_in), timeout_from_obj(value, KV_QSTR_timeout));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(uart_set_timeout_obj, uart_set_timeout);

kv_obj_t uart_get_write_timeout(kv_obj_t self_in) {
    return timeout_to_obj(common_hal_busio_uart_get_write_timeout(busio_uart_checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(uart_get_write_timeout_obj, uart_get_write_timeout);

// Uses the same conversion as the read timeout; the name passed along is what the error message
// shows.
kv_obj_t uart_set_write_timeout(kv_obj_t self_in, kv_obj_t value) {
    common_hal_busio_uart_set_write_timeout(busio_uart_checked(self_in),
                                            timeout_from_obj(value, KV_QSTR_write_timeout));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(uart_set_write_timeout_obj, uart_set_write_timeout);

}  // namespace

// The argument counts include self, so read takes zero or one argument from Python and readinto
// one or two. These objects stand outside the unnamed namespace because UART_methods.h declares
// them for other types.
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart_read_obj, 1, 2, uart_read);
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_uart_readinto_obj, 2, 3, uart_readinto);
KV_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_input_buffer_obj, uart_reset_input_buffer);
KV_DEFINE_CONST_FUN_OBJ_1(busio_uart_reset_output_buffer_obj, uart_reset_output_buffer);
KV_DEFINE_CONST_PROPERTY(busio_uart_in_waiting_obj, KV_OBJ_FROM_PTR(&uart_get_in_waiting_obj), kv_const_none,
                         kv_const_none);
KV_DEFINE_CONST_PROPERTY(busio_uart_out_waiting_obj, KV_OBJ_FROM_PTR(&uart_get_out_waiting_obj), kv_const_none,
                         kv_const_none);
KV_DEFINE_CONST_PROPERTY(busio_uart_connected_obj, KV_OBJ_FROM_PTR(&uart_get_connected_obj), kv_const_none,
                         kv_const_none);
KV_DEFINE_CONST_PROPERTY(busio_uart_timeout_obj, KV_OBJ_FROM_PTR(&uart_get_timeout_obj),
                         KV_OBJ_FROM_PTR(&uart_set_timeout_obj), kv_const_none);
KV_DEFINE_CONST_PROPERTY(busio_uart_write_timeout_obj, KV_OBJ_FROM_PTR(&uart_get_write_timeout_obj),
                         KV_OBJ_FROM_PTR(&uart_set_write_timeout_obj), kv_const_none);

// Iterating over the object yields lines through kv_stream_unbuffered_iter. The protocol slot is
// what lets readline, readlines, write and flush find this type's stream functions.
KV_DEFINE_CONST_OBJ_TYPE(busio_uart_type, KV_QSTR_UART,
                         KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS | KV_TYPE_FLAG_ITER_IS_STREAM, make_new, uart_make_new,
                         iternext, kv_stream_unbuffered_iter, protocol, &busio_uart_stream_p, locals_dict,
                         &uart_locals);
