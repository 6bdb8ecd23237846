// The emulated board's stand-in for the hardware displays drive: one SPI
// bus that takes every byte and counts it (no device answers), an I2C bus
// with nothing on it, and pins that only remember their level. The board
// module offers the bus, a few pins and the byte count, so the display
// code can be measured on the Cortex-M0.
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/__init__.h"

// Backs the busio, digitalio and pin layers with plain memory: the two static bus objects hold a
// lock flag, and for SPI a frequency, while a file-wide counter collects the clocked bytes. Python
// code gets a bus by calling a function of the board module, and the common_hal functions then act
// on the object they are handed. SPI writes, reads and transfers end in the same counter, which
// spi_bytes() returns and clears. Digital pins keep their state in the caller's object and mirror
// the driven level into one shared bit mask.
struct busio_spi_obj_t {
    kv_obj_base_t base;
    bool has_lock;
    uint32_t frequency;
};

struct busio_i2c_obj_t {
    kv_obj_base_t base;
    bool has_lock;
};

// The move functions below copy a whole object into storage given by the caller, so a field added
// to either struct must still fit the room reserved for it.
static_assert(sizeof(busio_spi_obj_t) <= BUSIO_SPI_OBJ_ROOM);
static_assert(sizeof(busio_i2c_obj_t) <= BUSIO_I2C_OBJ_ROOM);

namespace {

busio_spi_obj_t spi_bus = {{&busio_spi_type}, false, 100000};
busio_i2c_obj_t i2c_bus = {{&busio_i2c_type}, false};
// Kept outside the bus object, so bytes sent through a moved copy of the bus land in the same
// count. It wraps modulo 2^32.
uint32_t spi_bytes;
uint32_t pin_levels;

const mcu_pin_obj_t pin_D4 = {{&mcu_pin_type}, nullptr, 4};
const mcu_pin_obj_t pin_D9 = {{&mcu_pin_type}, nullptr, 9};
const mcu_pin_obj_t pin_D10 = {{&mcu_pin_type}, nullptr, 10};
const mcu_pin_obj_t pin_D11 = {{&mcu_pin_type}, nullptr, 11};
const mcu_pin_obj_t pin_D12 = {{&mcu_pin_type}, nullptr, 12};

// Hands out the same static object on every call, so all callers share one lock and one frequency.
kv_obj_t board_spi() {
    return KV_OBJ_FROM_PTR(&spi_bus);
}
KV_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);

kv_obj_t board_i2c() {
    return KV_OBJ_FROM_PTR(&i2c_bus);
}
KV_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);

// Bytes clocked out on the SPI bus since the last call.
kv_obj_t board_spi_bytes() {
    // The count is taken before the reset: after a 3-byte write and a 5-byte read this call
    // returns 8, and an immediate second call returns 0.
    uint32_t n = spi_bytes;
    spi_bytes = 0;
    return kv_obj_new_int_from_uint(n);
}
KV_DEFINE_CONST_FUN_OBJ_0(board_spi_bytes_obj, board_spi_bytes);

// Pins are listed as ready objects, while SPI and I2C are functions that must be called to get the
// bus.
const kv_rom_map_elem_t board_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_board)},
    {KV_ROM_QSTR(KV_QSTR_D4), KV_ROM_PTR(&pin_D4)},
    {KV_ROM_QSTR(KV_QSTR_D9), KV_ROM_PTR(&pin_D9)},
    {KV_ROM_QSTR(KV_QSTR_D10), KV_ROM_PTR(&pin_D10)},
    {KV_ROM_QSTR(KV_QSTR_D11), KV_ROM_PTR(&pin_D11)},
    {KV_ROM_QSTR(KV_QSTR_D12), KV_ROM_PTR(&pin_D12)},
    {KV_ROM_QSTR(KV_QSTR_SPI), KV_ROM_PTR(&board_spi_obj)},
    {KV_ROM_QSTR(KV_QSTR_I2C), KV_ROM_PTR(&board_i2c_obj)},
    {KV_ROM_QSTR(KV_QSTR_spi_bytes), KV_ROM_PTR(&board_spi_bytes_obj)},
};
KV_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

}  // namespace

// A const object at namespace scope has internal linkage in C++; this prior extern declaration
// makes the module visible to other translation units.
extern const kv_obj_module_t kv_module_board;
// The cast only satisfies the field's non-const pointer type; the dictionary itself is const and
// must not be written through it.
const kv_obj_module_t kv_module_board = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&board_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_board, kv_module_board);

// --- SPI: a sink ----------------------------------------------------------------
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    if (self->has_lock) {
        return false;
    }
    self->has_lock = true;
    return true;
}
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}
void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    self->has_lock = false;
}
// Leaves lock and frequency as they are, and the bus goes on reporting that it is not
// deinitialised.
void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}
bool common_hal_busio_spi_deinited(busio_spi_obj_t *) {
    return false;
}
// Stores the requested rate unrounded, so get_frequency returns exactly this value; the other
// three settings have no effect.
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t, uint8_t, uint8_t) {
    self->frequency = baudrate;
    return true;
}
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->frequency;
}
bool common_hal_busio_spi_write(busio_spi_obj_t *, const uint8_t *, size_t len) {
    spi_bytes += len;
    return true;
}
bool common_hal_busio_spi_read(busio_spi_obj_t *, uint8_t *data, size_t len, uint8_t write_value) {
    for (size_t i = 0; i < len; i++) {
        // Fills the buffer so that the caller never sees stale data; all bits set is what an
        // undriven, pulled-up data line would give.
        data[i] = 0xff;
    }
    spi_bytes += len;
    (void)write_value;
    return true;
}
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *, uint8_t *in, size_t len) {
    // Delegating to read counts the length once: a 10-byte transfer adds 10, not 20, since both
    // directions share the same clocks.
    return common_hal_busio_spi_read(self, in, len, 0);
}
// Ignores the timeout and tries just once, so a held lock gives false immediately.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t) {
    return common_hal_busio_spi_try_lock(self);
}
// Copies the lock state and frequency too. The source stays unchanged, and from then on the two
// objects lock independently.
busio_spi_obj_t *common_hal_busio_spi_move(busio_spi_obj_t *from, void *room) {
    auto *to = static_cast<busio_spi_obj_t *>(room);
    *to = *from;
    return to;
}

// --- I2C: nothing answers -----------------------------------------------------
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *) {
    return false;
}
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    if (self->has_lock) {
        return false;
    }
    self->has_lock = true;
    return true;
}
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
}
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *, uint8_t) {
    return false;
}
uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *, uint16_t, const uint8_t *, size_t) {
    return 5;
}
// Reports a non-zero result like the other two I2C calls and leaves the buffer unwritten, so its
// contents mean nothing afterwards.
uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *, uint16_t, uint8_t *, size_t) {
    return 5;
}
uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *, uint16_t, const uint8_t *, size_t, uint8_t *, size_t) {
    return 5;
}
busio_i2c_obj_t *common_hal_busio_i2c_move(busio_i2c_obj_t *from, void *room) {
    auto *to = static_cast<busio_i2c_obj_t *>(room);
    *to = *from;
    return to;
}

// --- Pins -------------------------------------------------------------------------
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *) {
    return true;
}
void common_hal_never_reset_pin(const mcu_pin_obj_t *) {}
void reset_pin(const mcu_pin_obj_t *) {}
qstr common_hal_mcu_pin_board_name(const mcu_pin_obj_t *) {
    return 0;
}
qstr common_hal_mcu_pin_mcu_name(const mcu_pin_obj_t *) {
    return KV_QSTR_pin;
}
// Returns at once, so requested delays add no waiting time to a measurement.
void common_hal_mcu_delay_us(uint32_t) {}

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin) {
    self->pin = pin;
    self->direction = DIRECTION_INPUT;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    self->pull = PULL_NONE;
    return DIGITALINOUT_OK;
}
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // The null pin is the sole mark of a deinitialised object; the deinited check tests nothing
    // else.
    self->pin = nullptr;
}
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) {
    return self->pin == nullptr;
}
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull) {
    // The stored value and the pin's bit stay as they were; get_value reads low because it checks
    // the direction first.
    self->direction = DIRECTION_INPUT;
    self->pull = pull;
    return DIGITALINOUT_OK;
}
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value,
                                                                         digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    self->drive_mode = drive_mode;
    // Goes through set_value so that the shared mask follows the initial level as well as the
    // object.
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    self->value = value;
    // Needs a non-null pin, so it belongs between construct and deinit. The mask keeps the shift
    // below 32: pin 9 gives 0x200, and numbers 32 apart would share a bit.
    uint32_t bit = 1u << (self->pin->number & 31);
    pin_levels = value ? pin_levels | bit : pin_levels & ~bit;
}
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    // An input reads low: no panel holds a busy line here.
    return self->direction == DIRECTION_OUTPUT && self->value;
}
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode) {
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull) {
    self->pull = pull;
    return DIGITALINOUT_OK;
}
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) {
    return self->pull;
}
