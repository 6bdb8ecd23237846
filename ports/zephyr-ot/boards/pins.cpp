// The board module: the board's pin names (in the board's table order; a
// pin prints as its first name here) and its ready-made buses.
#include "ports/zephyr-ot/boards/pins.h"

#include "ports/zephyr-ot/common-hal/busio/I2C.h"
#include "ports/zephyr-ot/common-hal/busio/SPI.h"
#include "ports/zephyr-ot/common-hal/busio/UART.h"
#include "ports/zephyr-ot/common-hal/microcontroller/Pin.h"
#include "ports/zephyr-ot/platform/i2c.h"
#include "ports/zephyr-ot/platform/uart.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Row order decides the printed name, because the lookup below stops at the first match: pin_P_13
// is listed under LED, LED0 and D13, and prints as LED. Moving the D13 row above the LED rows
// would change that.
const kv_rom_map_elem_t board_pin_table[] = {
    {KV_ROM_QSTR(KV_QSTR_TX), KV_ROM_PTR(&pin_P_00)},   {KV_ROM_QSTR(KV_QSTR_RX), KV_ROM_PTR(&pin_P_01)},
    {KV_ROM_QSTR(KV_QSTR_SDA), KV_ROM_PTR(&pin_P_02)},  {KV_ROM_QSTR(KV_QSTR_SCL), KV_ROM_PTR(&pin_P_03)},
    {KV_ROM_QSTR(KV_QSTR_D4), KV_ROM_PTR(&pin_P_06)},   {KV_ROM_QSTR(KV_QSTR_D5), KV_ROM_PTR(&pin_P_07)},
    {KV_ROM_QSTR(KV_QSTR_D6), KV_ROM_PTR(&pin_P_08)},   {KV_ROM_QSTR(KV_QSTR_D9), KV_ROM_PTR(&pin_P_09)},
    {KV_ROM_QSTR(KV_QSTR_D10), KV_ROM_PTR(&pin_P_10)},  {KV_ROM_QSTR(KV_QSTR_D11), KV_ROM_PTR(&pin_P_11)},
    {KV_ROM_QSTR(KV_QSTR_D12), KV_ROM_PTR(&pin_P_12)},  {KV_ROM_QSTR(KV_QSTR_LED), KV_ROM_PTR(&pin_P_13)},
    {KV_ROM_QSTR(KV_QSTR_LED), KV_ROM_PTR(&pin_P_13)},  {KV_ROM_QSTR(KV_QSTR_LED0), KV_ROM_PTR(&pin_P_13)},
    {KV_ROM_QSTR(KV_QSTR_D13), KV_ROM_PTR(&pin_P_13)},  {KV_ROM_QSTR(KV_QSTR_SCK), KV_ROM_PTR(&pin_P_18)},
    {KV_ROM_QSTR(KV_QSTR_MOSI), KV_ROM_PTR(&pin_P_19)}, {KV_ROM_QSTR(KV_QSTR_MISO), KV_ROM_PTR(&pin_P_20)},
    {KV_ROM_QSTR(KV_QSTR_A4), KV_ROM_PTR(&pin_P_24)},   {KV_ROM_QSTR(KV_QSTR_A5), KV_ROM_PTR(&pin_P_25)},
    {KV_ROM_QSTR(KV_QSTR_A0), KV_ROM_PTR(&pin_P_26)},   {KV_ROM_QSTR(KV_QSTR_A1), KV_ROM_PTR(&pin_P_27)},
    {KV_ROM_QSTR(KV_QSTR_A2), KV_ROM_PTR(&pin_P_28)},   {KV_ROM_QSTR(KV_QSTR_A3), KV_ROM_PTR(&pin_P_29)},
};

}  // namespace

// Pins are matched by address, not by number, so the argument must be one of the shared pin
// objects; a copy of one would not be found.
qstr common_hal_mcu_pin_board_name(const mcu_pin_obj_t *pin) {
    for (const kv_rom_map_elem_t &e : board_pin_table) {
        if (KV_OBJ_TO_PTR<mcu_pin_obj_t>(e.value) == pin) {
            return qstr(KV_OBJ_QSTR_VALUE(e.key));
        }
    }
    // No row names this pin; 0 tells the caller that the board has no name for it.
    return 0;
}

namespace {

// The bus singletons: made in static memory on first use, kept across runs.
busio_i2c_obj_t i2c_singleton;
// False at startup as static data, then set once and not cleared at the end of a run, so it also
// tells board_buses_reset whether there is an object to unlock.
bool i2c_made;

// Every call returns the same object, so all users of the bus see one lock. Constructing it again
// would initialise the mutex afresh and clear has_lock while somebody might still hold the bus.
kv_obj_t board_i2c() {
    if (!i2c_made) {
        common_hal_busio_i2c_construct_from_device(&i2c_singleton, &i2c1_device);
        i2c_made = true;
    }
    return KV_OBJ_FROM_PTR(&i2c_singleton);
}
KV_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);

busio_spi_obj_t spi_singleton;
bool spi_made;

// Works like board_i2c. Here a second construction would also put the clock rate and mode back to
// their defaults, losing what an earlier configure call had set.
kv_obj_t board_spi() {
    if (!spi_made) {
        common_hal_busio_spi_construct_from_device(&spi_singleton, &spi0_device);
        spi_made = true;
    }
    return KV_OBJ_FROM_PTR(&spi_singleton);
}
KV_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);

// The UART's receive queue lives in static memory with the object.
busio_uart_obj_t uart_singleton;
// Room for 128 one-byte messages. The receive callback writes here from interrupt context, so the
// storage must outlast any single program; once it is full, further bytes are dropped until a read
// makes room.
char uart_rx_queue[128];
bool uart_made;

// Unlike the I2C and SPI objects, whose deinit does nothing, a UART loses its device pointer on
// deinit, so a flag alone can't tell whether the object is usable. The flag is tested first, which
// keeps an object that was never constructed from being examined. Making it afresh empties the
// queue and sets both timeouts back to waiting forever.
kv_obj_t board_uart() {
    // A deinitialised UART is made afresh by the next call.
    if (!uart_made || common_hal_busio_uart_deinited(&uart_singleton)) {
        // The final false turns off interrupt-character handling: a received byte equal to that
        // character is queued as plain data and doesn't stop the program.
        common_hal_busio_uart_construct_from_device(&uart_singleton, &busio_uart_type, &uart0_device, uart_rx_queue,
                                                    sizeof(uart_rx_queue), false);
        uart_made = true;
    }
    return KV_OBJ_FROM_PTR(&uart_singleton);
}
KV_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);

// Pins appear as objects, buses as functions the program has to call, as in board.I2C(). Several
// names share one function, so board.I2C() and board.I2C1() return the same object. The pin rows
// repeat board_pin_table: a pin added only there can't be reached from Python, and one added only
// here has no board name to print.
const kv_rom_map_elem_t board_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_board)},
    {KV_ROM_QSTR(KV_QSTR_board_id), KV_ROM_QSTR(KV_QSTR_tamsel_lirrow_rp2040_zephyr)},
    {KV_ROM_QSTR(KV_QSTR_TX), KV_ROM_PTR(&pin_P_00)},
    {KV_ROM_QSTR(KV_QSTR_RX), KV_ROM_PTR(&pin_P_01)},
    {KV_ROM_QSTR(KV_QSTR_SDA), KV_ROM_PTR(&pin_P_02)},
    {KV_ROM_QSTR(KV_QSTR_SCL), KV_ROM_PTR(&pin_P_03)},
    {KV_ROM_QSTR(KV_QSTR_D4), KV_ROM_PTR(&pin_P_06)},
    {KV_ROM_QSTR(KV_QSTR_D5), KV_ROM_PTR(&pin_P_07)},
    {KV_ROM_QSTR(KV_QSTR_D6), KV_ROM_PTR(&pin_P_08)},
    {KV_ROM_QSTR(KV_QSTR_D9), KV_ROM_PTR(&pin_P_09)},
    {KV_ROM_QSTR(KV_QSTR_D10), KV_ROM_PTR(&pin_P_10)},
    {KV_ROM_QSTR(KV_QSTR_D11), KV_ROM_PTR(&pin_P_11)},
    {KV_ROM_QSTR(KV_QSTR_D12), KV_ROM_PTR(&pin_P_12)},
    {KV_ROM_QSTR(KV_QSTR_LED), KV_ROM_PTR(&pin_P_13)},
    {KV_ROM_QSTR(KV_QSTR_LED), KV_ROM_PTR(&pin_P_13)},
    {KV_ROM_QSTR(KV_QSTR_LED0), KV_ROM_PTR(&pin_P_13)},
    {KV_ROM_QSTR(KV_QSTR_D13), KV_ROM_PTR(&pin_P_13)},
    {KV_ROM_QSTR(KV_QSTR_SCK), KV_ROM_PTR(&pin_P_18)},
    {KV_ROM_QSTR(KV_QSTR_MOSI), KV_ROM_PTR(&pin_P_19)},
    {KV_ROM_QSTR(KV_QSTR_MISO), KV_ROM_PTR(&pin_P_20)},
    {KV_ROM_QSTR(KV_QSTR_A4), KV_ROM_PTR(&pin_P_24)},
    {KV_ROM_QSTR(KV_QSTR_A5), KV_ROM_PTR(&pin_P_25)},
    {KV_ROM_QSTR(KV_QSTR_A0), KV_ROM_PTR(&pin_P_26)},
    {KV_ROM_QSTR(KV_QSTR_A1), KV_ROM_PTR(&pin_P_27)},
    {KV_ROM_QSTR(KV_QSTR_A2), KV_ROM_PTR(&pin_P_28)},
    {KV_ROM_QSTR(KV_QSTR_A3), KV_ROM_PTR(&pin_P_29)},
    {KV_ROM_QSTR(KV_QSTR_SPI0), KV_ROM_PTR(&board_spi_obj)},
    {KV_ROM_QSTR(KV_QSTR_SPI), KV_ROM_PTR(&board_spi_obj)},
    {KV_ROM_QSTR(KV_QSTR_I2C1), KV_ROM_PTR(&board_i2c_obj)},
    {KV_ROM_QSTR(KV_QSTR_LIRROW_I2C), KV_ROM_PTR(&board_i2c_obj)},
    {KV_ROM_QSTR(KV_QSTR_ZEPHYR_I2C), KV_ROM_PTR(&board_i2c_obj)},
    {KV_ROM_QSTR(KV_QSTR_I2C), KV_ROM_PTR(&board_i2c_obj)},
    {KV_ROM_QSTR(KV_QSTR_UART0), KV_ROM_PTR(&board_uart_obj)},
    {KV_ROM_QSTR(KV_QSTR_LIRROW_SERIAL), KV_ROM_PTR(&board_uart_obj)},
    {KV_ROM_QSTR(KV_QSTR_UART), KV_ROM_PTR(&board_uart_obj)},
};
KV_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

}  // namespace

// The cast only fits the field's pointer type; the dictionary is still constant data and must not
// be written through it.
const kv_obj_module_t kv_module_board = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&board_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_board, kv_module_board);

// Only the locks are released: the objects and their settings carry over to the next run.
// Unlocking a bus that nobody holds does nothing, so this can be called after any run. The UART
// has no lock and takes no part.
void board_buses_reset() {
    // A program that ended holding a bus (an exception between try_lock
    // and unlock) would otherwise leave it locked for every later run.
    if (i2c_made) {
        common_hal_busio_i2c_unlock(&i2c_singleton);
    }
    if (spi_made) {
        common_hal_busio_spi_unlock(&spi_singleton);
    }
}
