// The non-volatile byte array: a fixed run of bytes in flash that keeps its
// contents across resets and firmware updates.
#pragma once

#include <cstdint>

#include "py/obj.h"

// The state (the opened partition, its erase-page size) belongs to the port;
// there is one instance, reached as microcontroller.nvm.
struct nvm_bytearray_obj_t {
    kv_obj_base_t base;
};

extern const kv_obj_type_t nvm_bytearray_type;
extern const kv_obj_module_t kv_module_nvm;
// The port's single instance (microcontroller.nvm).
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Both raise RuntimeError when the flash fails; offset + len is within the
// array (the caller checks).
void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, uint32_t len,
                                        uint8_t *values);
void common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, const uint8_t *values,
                                        uint32_t len);
