// The busio module: the bus types of the board's buses.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

// Builds the busio module object, whose globals map I2C, SPI and UART to their types. This
// declaration comes first because a const object at namespace scope would otherwise be local to
// its source file.
extern const kv_obj_module_t kv_module_busio;

namespace {

const kv_rom_map_elem_t busio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_busio)},
    {KV_ROM_QSTR(KV_QSTR_I2C), KV_ROM_PTR(&busio_i2c_type)},
    {KV_ROM_QSTR(KV_QSTR_SPI), KV_ROM_PTR(&busio_spi_type)},
    {KV_ROM_QSTR(KV_QSTR_UART), KV_ROM_PTR(&busio_uart_type)},
};
KV_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

}  // namespace

const kv_obj_module_t kv_module_busio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&busio_module_globals)};
