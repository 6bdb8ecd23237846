// terminalio.Terminal: argument checks, the stream protocol, Python names.
#include "shared-bindings/terminalio/Terminal.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

namespace {

// Connects Python code to the terminal implementation in the shared module. Construction turns the
// Python arguments into native tile grids and a checked font, then hands them to the common_hal
// constructor. Text arrives through the generic stream write method, which finds terminal_write in
// the protocol table and passes the bytes on. The cursor position can be read from Python but not
// assigned.
terminalio_terminal_obj_t *as_terminal(kv_obj_t o) {
    return KV_OBJ_TO_PTR<terminalio_terminal_obj_t>(o);
}

// Accepts a TileGrid or an instance of a Python subclass and returns the native struct inside it.
// The name is used just for the error message, so one helper serves both grid arguments.
displayio_tilegrid_t *checked_grid(kv_obj_t o, qstr name) {
    // A subclass instance is not laid out as a displayio_tilegrid_t, so the pointer must be taken
    // from the native base and not from the object passed in.
    kv_obj_t native = kv_obj_cast_to_native_base(o, &displayio_tilegrid_type);
    if (native == KV_OBJ_NULL) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("%q must be of type %q, not %q"), name, (qstr)KV_QSTR_TileGrid,
                                (qstr)kv_obj_get_type(o)->name);
    }
    return KV_OBJ_TO_PTR<displayio_tilegrid_t>(native);
}

kv_obj_t terminal_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_scroll_area, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_font, KV_ARG_REQUIRED | KV_ARG_OBJ, {.u_obj = KV_OBJ_NULL}},
        {KV_QSTR_status_bar, KV_ARG_OBJ | KV_ARG_KW_ONLY, {.u_obj = kv_const_none}},
    };
    kv_arg_val_t vals[3];
    kv_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    displayio_tilegrid_t *scroll_area = checked_grid(vals[ARG_scroll_area].u_obj, KV_QSTR_scroll_area);
    // A null pointer tells the constructor that there is no status bar; None itself is not passed
    // on.
    displayio_tilegrid_t *status_bar = nullptr;
    if (vals[ARG_status_bar].u_obj != kv_const_none) {
        status_bar = checked_grid(vals[ARG_status_bar].u_obj, KV_QSTR_status_bar);
    }
    kv_obj_t font = vals[ARG_font].u_obj;
    // This compares the exact type, so unlike the grids a font that is an instance of a subclass
    // is refused.
    if (!kv_obj_is_type(font, &fontio_builtinfont_type) && !kv_obj_is_type(font, &lvfontio_ondiskfont_type)) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("unsupported %q type"), (qstr)KV_QSTR_font);
    }
    // Allocation follows the checks, so bad arguments raise before an object exists.
    auto *self = kv_obj_malloc<terminalio_terminal_obj_t>(type);
    common_hal_terminalio_terminal_construct(self, scroll_area, font, status_bar);
    return KV_OBJ_FROM_PTR(self);
}

// The unnamed error code pointer is left untouched; the count from the shared module is returned
// as it is.
kv_uint_t terminal_write(kv_obj_t self, const void *buf, kv_uint_t size, int *) {
    return common_hal_terminalio_terminal_write(as_terminal(self), static_cast<const uint8_t *>(buf), size);
}

// The initialiser is positional, so write must stay in its slot. The null entries leave the
// terminal without read support.
const kv_stream_p_t terminal_stream_p = {0, nullptr, terminal_write, nullptr, 0, 0, 0, 0};

kv_obj_t terminal_get_cursor_x(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_x(as_terminal(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_x_obj, terminal_get_cursor_x);
// The two None entries stand for setter and deleter, which makes the property read-only.
KV_DEFINE_CONST_PROPERTY(terminal_cursor_x_obj, KV_ROM_PTR(&terminal_get_cursor_x_obj), kv_const_none, kv_const_none);

kv_obj_t terminal_get_cursor_y(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_y(as_terminal(self)));
}
KV_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_y_obj, terminal_get_cursor_y);
KV_DEFINE_CONST_PROPERTY(terminal_cursor_y_obj, KV_ROM_PTR(&terminal_get_cursor_y_obj), kv_const_none, kv_const_none);

// The generic stream method serves as write; it reaches terminal_write through the protocol slot
// of the type below.
const kv_rom_map_elem_t terminal_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_write), KV_ROM_PTR(&kv_stream_write_obj)},
    {KV_ROM_QSTR(KV_QSTR_cursor_x), KV_ROM_PTR(&terminal_cursor_x_obj)},
    {KV_ROM_QSTR(KV_QSTR_cursor_y), KV_ROM_PTR(&terminal_cursor_y_obj)},
};
KV_DEFINE_CONST_DICT(terminal_locals, terminal_locals_table);

}  // namespace

// The accessor flag is needed for the cursor properties to run their getters on attribute access.
KV_DEFINE_CONST_OBJ_TYPE(terminalio_terminal_type, KV_QSTR_Terminal, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         terminal_make_new, protocol, &terminal_stream_p, locals_dict, &terminal_locals);
