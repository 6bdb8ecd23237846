// The stream methods and properties that busio.UART and usb_cdc.Serial
// share (both are the port's UART object).
#pragma once

#include "py/obj.h"
#include "py/objtype.h"
#include "py/stream.h"
#include "shared-bindings/busio/UART.h"

// The object, or the deinitialised error.
busio_uart_obj_t *busio_uart_checked(kv_obj_t self_in);

// Declares the stream table and method objects that let several Python types offer the same serial
// interface. A type puts BUSIO_UART_STREAM_LOCALS in its locals table and busio_uart_stream_p in
// its protocol slot, and its instances must be the port's UART object, since the methods cast self
// to that.
extern const kv_stream_p_t busio_uart_stream_p;
extern const kv_obj_fun_builtin_var_t busio_uart_read_obj;
extern const kv_obj_fun_builtin_var_t busio_uart_readinto_obj;
extern const kv_obj_fun_builtin_fixed_t busio_uart_reset_input_buffer_obj;
extern const kv_obj_fun_builtin_fixed_t busio_uart_reset_output_buffer_obj;
// Properties need KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS on the type that lists them, as
// busio_uart_type has.
extern const kv_obj_property_t busio_uart_in_waiting_obj;
extern const kv_obj_property_t busio_uart_out_waiting_obj;
extern const kv_obj_property_t busio_uart_connected_obj;
extern const kv_obj_property_t busio_uart_timeout_obj;
extern const kv_obj_property_t busio_uart_write_timeout_obj;

// Expands to table rows with no comma after the last, so the user writes one. The readline,
// readlines, write and flush rows are generic stream objects that work through the type's protocol
// slot. Baud rate, deinit and the context manager methods are not included, so a type adds its
// own.
#define BUSIO_UART_STREAM_LOCALS                                                                     \
    {KV_ROM_QSTR(KV_QSTR_read), KV_ROM_PTR(&busio_uart_read_obj)},                                   \
        {KV_ROM_QSTR(KV_QSTR_readinto), KV_ROM_PTR(&busio_uart_readinto_obj)},                       \
        {KV_ROM_QSTR(KV_QSTR_readline), KV_ROM_PTR(&kv_stream_unbuffered_readline_obj)},             \
        {KV_ROM_QSTR(KV_QSTR_readlines), KV_ROM_PTR(&kv_stream_unbuffered_readlines_obj)},           \
        {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&kv_stream_write_obj)},                              \
        {KV_ROM_QSTR(KV_QSTR_flush), KV_ROM_PTR(&kv_stream_flush_obj)},                              \
        {KV_ROM_QSTR(KV_QSTR_reset_input_buffer), KV_ROM_PTR(&busio_uart_reset_input_buffer_obj)},   \
        {KV_ROM_QSTR(KV_QSTR_reset_output_buffer), KV_ROM_PTR(&busio_uart_reset_output_buffer_obj)}, \
        {KV_ROM_QSTR(KV_QSTR_in_waiting), KV_ROM_PTR(&busio_uart_in_waiting_obj)},                   \
        {KV_ROM_QSTR(KV_QSTR_out_waiting), KV_ROM_PTR(&busio_uart_out_waiting_obj)},                 \
        {KV_ROM_QSTR(KV_QSTR_connected), KV_ROM_PTR(&busio_uart_connected_obj)},                     \
        {KV_ROM_QSTR(KV_QSTR_timeout), KV_ROM_PTR(&busio_uart_timeout_obj)}, {                       \
        KV_ROM_QSTR(KV_QSTR_write_timeout), KV_ROM_PTR(&busio_uart_write_timeout_obj)                \
    }
