// I2CDisplayBus: data goes out after the control byte 0x40; every command
// byte is preceded by the control byte 0x80.
#include "shared-bindings/i2cdisplaybus/I2CDisplayBus.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/displayio/outputs.h"

namespace {

// Carries display commands and data over an I2C bus, with an optional reset line. Construction
// pulses reset and probes the address; after that a caller brackets its sends with
// begin_transaction, which takes the bus lock, and end_transaction, which gives it back. The bus
// starts out as the caller's object, and i2cdisplaybus_i2cdisplaybus_reset can move it into
// inline_bus inside this object. From then on this object is the one that shuts it down.
i2cdisplaybus_i2cdisplaybus_obj_t *as_bus(kv_obj_t o) {
    return KV_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(o);
}

}  // namespace

void common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, busio_i2c_obj_t *i2c,
                                                      uint16_t device_address, kv_obj_t reset) {
    self->bus = i2c;
    self->address = device_address;
    self->reset = displayio_output_claim(reset, KV_QSTR_reset, &self->reset_io, true, &self->own_reset);
    if (self->reset != nullptr) {
        // Reset is low for 4 microseconds and comes before the probe, so the device is addressed
        // after its reset.
        common_hal_digitalio_digitalinout_set_value(self->reset, false);
        common_hal_mcu_delay_us(4);
        common_hal_digitalio_digitalinout_set_value(self->reset, true);
    }
    bool found = false;
    // Probing needs the lock. If the lock is taken, found stays false and the same ValueError is
    // raised as for a silent device.
    if (common_hal_busio_i2c_try_lock(i2c)) {
        found = common_hal_busio_i2c_probe(i2c, uint8_t(device_address));
        common_hal_busio_i2c_unlock(i2c);
    }
    if (!found) {
        // The reset line is given back and bus cleared before raising, so a failed construction
        // does not keep hold of the pin.
        displayio_output_release(&self->reset, &self->own_reset);
        self->bus = nullptr;
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Unable to find I2C Display at %x"), device_address);
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    // A bus living in inline_bus belongs to this object; any other is the caller's and keeps
    // running.
    if (self->bus == reinterpret_cast<busio_i2c_obj_t *>(self->inline_bus)) {
        common_hal_busio_i2c_deinit(self->bus);
    }
    self->bus = nullptr;
    displayio_output_release(&self->reset, &self->own_reset);
}

void i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    // Moves a bus on the collected heap into this object's own storage, so it no longer depends on
    // that heap. Once moved, the heap test fails and a repeated call leaves it alone.
    if (self->bus != nullptr && gc_ptr_on_heap(self->bus)) {
        self->bus = common_hal_busio_i2c_move(self->bus, self->inline_bus);
    }
    displayio_output_keep(&self->reset, &self->reset_io, &self->own_reset);
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(kv_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = as_bus(obj);
    // False tells the caller that there is no reset line to pulse.
    if (self->reset == nullptr) {
        return false;
    }
    common_hal_digitalio_digitalinout_set_value(self->reset, false);
    common_hal_mcu_delay_us(4);
    common_hal_digitalio_digitalinout_set_value(self->reset, true);
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(kv_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = as_bus(obj);
    if (self->bus == nullptr || !common_hal_busio_i2c_try_lock(self->bus)) {
        return false;
    }
    // The lock was taken only as a test, so a true result reserves nothing; begin_transaction can
    // still fail afterwards.
    common_hal_busio_i2c_unlock(self->bus);
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(kv_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = as_bus(obj);
    // On true the lock stays held until end_transaction; on false it is not held and
    // end_transaction must not be called.
    return self->bus != nullptr && common_hal_busio_i2c_try_lock(self->bus);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_send(kv_obj_t obj, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t, const uint8_t *data, uint32_t length) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = as_bus(obj);
    // Long runs go out as several transfers, each with its control byte:
    // the controller treats them as one stream.
    uint8_t out[129];
    // One control byte covers up to 128 data bytes: 300 bytes go out as 128, 128 and 44. The
    // caller must hold the lock, and a length of 0 sends nothing.
    if (byte_type == DISPLAY_DATA) {
        out[0] = 0x40;
        while (length > 0) {
            uint32_t n = length < sizeof(out) - 1 ? length : sizeof(out) - 1;
            for (uint32_t i = 0; i < n; i++) {
                out[1 + i] = data[i];
            }
            common_hal_busio_i2c_write(self->bus, self->address, out, n + 1);
            data += n;
            length -= n;
        }
    } else {
        while (length > 0) {
            // Each command byte takes two places, so 64 fit in one transfer: 100 commands become
            // writes of 128 and 72 bytes.
            uint32_t n = length < (sizeof(out) - 1) / 2 ? length : (sizeof(out) - 1) / 2;
            for (uint32_t i = 0; i < n; i++) {
                out[2 * i] = 0x80;
                out[2 * i + 1] = data[i];
            }
            common_hal_busio_i2c_write(self->bus, self->address, out, 2 * n);
            data += n;
            length -= n;
        }
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(kv_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = as_bus(obj);
    common_hal_busio_i2c_unlock(self->bus);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(kv_obj_t obj) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = as_bus(obj);
    // Passing the addresses of both fields lets the collector see a bus or reset object that only
    // this object refers to.
    gc_collect_root(reinterpret_cast<void **>(&self->bus), 1);
    gc_collect_root(reinterpret_cast<void **>(&self->reset), 1);
}
