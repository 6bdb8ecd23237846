// Reading a password: console bytes one at a time, nothing echoed, with
// backspace and the interrupt and end-of-input keys handled.
#include "shared-bindings/getpass/__init__.h"

#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"

kv_obj_t shared_module_getpass_getpass(kv_obj_t prompt, kv_obj_t stream) {
    size_t len;
    const char *text = kv_obj_str_get_data(prompt, &len);
    if (stream != kv_const_none) {
        kv_get_stream_raise(stream, KV_STREAM_OP_WRITE);
        kv_stream_write(stream, text, len, KV_STREAM_XFER_WRITE);
    } else {
        kv_hal_stdout_tx_strn(text, len);
    }
    vstr_t vstr;
    vstr_init(&vstr, 16);
    for (;;) {
        int c = kv_hal_stdin_rx_chr();
        if (c == 3) {
            kv_raise_type(&kv_type_KeyboardInterrupt);
        } else if (c == 4) {
            if (vstr.len == 0) {
                kv_raise_type(&kv_type_EOFError);
            }
        } else if (c == 8 || c == 127) {
            // Whole characters go: continuation bytes first, then the lead.
            while (vstr.len > 0 && UTF8_IS_CONT((byte)vstr.buf[vstr.len - 1])) {
                vstr.len--;
            }
            if (vstr.len > 0) {
                vstr.len--;
            }
        } else if (c == 13) {
            kv_hal_stdout_tx_strn("\r\n", 2);
            return kv_obj_new_str_from_vstr(&vstr);
        } else if (c >= 32) {
            vstr_add_byte(&vstr, (byte)c);
        }
    }
}
