// usb_cdc.Serial: a USB serial port, the port's UART object with its own
// type; every operation is the UART's.
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busio/UART_methods.h"
#include "shared-bindings/usb_cdc/__init__.h"

namespace {

const kv_rom_map_elem_t serial_locals_table[] = {
    BUSIO_UART_STREAM_LOCALS,
};
KV_DEFINE_CONST_DICT(serial_locals, serial_locals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, KV_QSTR_Serial,
                         KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS | KV_TYPE_FLAG_ITER_IS_STREAM, iternext,
                         kv_stream_unbuffered_iter, protocol, &busio_uart_stream_p, locals_dict, &serial_locals);
