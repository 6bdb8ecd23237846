// FourWire: display bytes over SPI. With a data/command line the line says
// what a byte is; without one (three-wire) every byte goes out as nine bits,
// the data/command bit first.
#include "shared-bindings/fourwire/FourWire.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/displayio/outputs.h"

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi, kv_obj_t command,
                                            kv_obj_t chip_select, kv_obj_t reset, uint32_t baudrate, uint8_t polarity,
                                            uint8_t phase) {
    self->bus = spi;
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->command = displayio_output_claim(command, KV_QSTR_command, &self->command_io, true, &self->own_command);
    self->reset = displayio_output_claim(reset, KV_QSTR_reset, &self->reset_io, true, &self->own_reset);
    self->chip_select =
        displayio_output_claim(chip_select, KV_QSTR_chip_select, &self->chip_select_io, true, &self->own_chip_select);
    // Comes after the claims because it drives the reset output. The result is ignored: a bus
    // without a reset line is allowed.
    common_hal_fourwire_fourwire_reset(KV_OBJ_FROM_PTR(self));
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    // The SPI object is shut down here only if it was moved into inline_bus; one that still lives
    // elsewhere is just let go. With bus null, bus_free and begin_transaction return false from
    // then on.
    if (self->bus == reinterpret_cast<busio_spi_obj_t *>(self->inline_bus)) {
        common_hal_busio_spi_deinit(self->bus);
    }
    self->bus = nullptr;
    displayio_output_release(&self->command, &self->own_command);
    displayio_output_release(&self->chip_select, &self->own_chip_select);
    displayio_output_release(&self->reset, &self->own_reset);
}

// Makes the bus independent of the interpreter's heap: an SPI object found there is moved into
// inline_bus, and the pointer follows it. On a repeated call the object is no longer on that heap
// and stays where it is.
void fourwire_fourwire_reset(fourwire_fourwire_obj_t *self) {
    if (self->bus != nullptr && gc_ptr_on_heap(self->bus)) {
        self->bus = common_hal_busio_spi_move(self->bus, self->inline_bus);
    }
    displayio_output_keep(&self->command, &self->command_io, &self->own_command);
    displayio_output_keep(&self->chip_select, &self->chip_select_io, &self->own_chip_select);
    displayio_output_keep(&self->reset, &self->reset_io, &self->own_reset);
}

namespace {

fourwire_fourwire_obj_t *as_fourwire(kv_obj_t o) {
    return KV_OBJ_TO_PTR<fourwire_fourwire_obj_t>(o);
}

void set(digitalio_digitalinout_obj_t *io, bool value) {
    if (io != nullptr) {
        common_hal_digitalio_digitalinout_set_value(io, value);
    }
}

// Leaves chip select low again, so the transaction carries on after the pulse. Without the line
// there is no delay either.
void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    if (self->chip_select != nullptr) {
        set(self->chip_select, true);
        common_hal_mcu_delay_us(1);
        set(self->chip_select, false);
    }
}

// Three-wire: 9-bit words packed back to back, sent in chunks.
void send_nine_bit(fourwire_fourwire_obj_t *self, uint8_t dc, const uint8_t *data, uint32_t length) {
    uint8_t out[64];
    uint32_t n = 0;
    auto emit = [&](uint8_t b) {
        out[n++] = b;
        // Writing out as soon as the buffer is full keeps n below 64, so the next store stays in
        // range.
        if (n == sizeof(out)) {
            common_hal_busio_spi_write(self->bus, out, n);
            n = 0;
        }
    };
    uint8_t bits = 0;
    uint8_t previous = 0;
    for (uint32_t i = 0; i < length; i++) {
        uint8_t b = data[i];
        // From here on, bits is the number of low bits of b left over for the next output byte: 1
        // after the first input byte, 7 after the seventh, 0 after the eighth, when 72 bits have
        // filled nine bytes exactly.
        bits = uint8_t((bits + 1) % 8);
        if (bits == 0) {
            // Seven bits of the previous byte are waiting; the data/command bit completes them and
            // b then goes out whole.
            emit(uint8_t((previous << 1) | dc));
            emit(b);
        } else {
            emit(uint8_t((previous << (9 - bits)) | (dc << (8 - bits)) | (b >> bits)));
        }
        previous = b;
    }
    if (bits != 0) {
        // The leftover bits go to the top, with zeros below as padding. A single data byte 0xA5 is
        // sent as 0xD2 from the loop and 0x80 from here.
        emit(uint8_t(previous << (8 - bits)));
    }
    if (n > 0) {
        common_hal_busio_spi_write(self->bus, out, n);
    }
    if (bits != 0) {
        // The controller discards the padding bits when chip select rises.
        pulse_chip_select(self);
    }
}

}  // namespace

// False tells the caller that no hardware reset took place because there is no reset line.
bool common_hal_fourwire_fourwire_reset(kv_obj_t obj) {
    fourwire_fourwire_obj_t *self = as_fourwire(obj);
    if (self->reset == nullptr) {
        return false;
    }
    set(self->reset, false);
    common_hal_mcu_delay_us(1000);
    set(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

// Tests the bus by taking the lock and giving it straight back, so the answer can be out of date
// by the time begin_transaction is called.
bool common_hal_fourwire_fourwire_bus_free(kv_obj_t obj) {
    fourwire_fourwire_obj_t *self = as_fourwire(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_spi_unlock(self->bus);
    return true;
}

// On true the SPI lock is held and chip select is low until end_transaction; on false neither was
// changed.
bool common_hal_fourwire_fourwire_begin_transaction(kv_obj_t obj) {
    fourwire_fourwire_obj_t *self = as_fourwire(obj);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    // Other users of the SPI bus may have left different settings, so they are applied for each
    // transaction, before chip select falls.
    common_hal_busio_spi_configure(self->bus, self->frequency, self->polarity, self->phase, 8);
    set(self->chip_select, false);
    return true;
}

void common_hal_fourwire_fourwire_send(kv_obj_t obj, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data,
                                       uint32_t length) {
    fourwire_fourwire_obj_t *self = as_fourwire(obj);
    if (length == 0) {
        return;
    }
    // In three-wire mode the chip_select argument has no effect; send_nine_bit pulses the line
    // itself when it had to pad.
    if (self->command == nullptr) {
        send_nine_bit(self, byte_type == DISPLAY_DATA ? 1 : 0, data, length);
        return;
    }
    set(self->command, byte_type == DISPLAY_DATA);
    if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
        for (uint32_t i = 0; i < length; i++) {
            common_hal_busio_spi_write(self->bus, &data[i], 1);
            pulse_chip_select(self);
        }
    } else {
        common_hal_busio_spi_write(self->bus, data, length);
    }
}

// Needs a begin_transaction that returned true. Chip select rises before the unlock, so the
// display is deselected by the time another user can take the bus.
void common_hal_fourwire_fourwire_end_transaction(kv_obj_t obj) {
    fourwire_fourwire_obj_t *self = as_fourwire(obj);
    set(self->chip_select, true);
    common_hal_busio_spi_unlock(self->bus);
}

void common_hal_fourwire_fourwire_collect_ptrs(kv_obj_t obj) {
    fourwire_fourwire_obj_t *self = as_fourwire(obj);
    gc_collect_root(reinterpret_cast<void **>(&self->bus), 1);
    // Covers command, chip_select and reset as one array of three pointers, so these fields must
    // stay adjacent and in the struct's present position after one another.
    gc_collect_root(reinterpret_cast<void **>(&self->command), 3);
}
