// The non-volatile bytes on this port: partition 2 of the flash map. A write
// rewrites each erase page it touches (read, merge, erase, program), so the
// bytes live in the flash image and outlast resets and new firmware.
#include "shared-bindings/nvm/ByteArray.h"

#include <cstring>

#include "platform/flash_map.h"
#include "py/gc.h"
#include "py/objmodule.h"
#include "py/runtime.h"

KV_REGISTER_MODULE(KV_QSTR_nvm, kv_module_nvm);

const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}};

namespace {

// The board's flash map gives partition 2 one erase page.
constexpr uint32_t NVM_PARTITION_SIZE = 4096;

const flash_area *nvm_area;
size_t nvm_erase_size;

// Opens the partition on first use; raises when the flash is not there.
const flash_area *nvm_open() {
    if (nvm_area == nullptr) {
        const flash_area *fa;
        if (flash_area_open(FLASH_AREA_NVM, &fa) != 0) {
            kv_raise_RuntimeError(KV_ERROR_TEXT("Non-volatile memory unavailable"));
        }
        flash_pages_info info;
        if (flash_get_page_info_by_offs(flash_area_get_device(fa), fa->fa_off, &info) != 0 || info.size == 0) {
            flash_area_close(fa);
            kv_raise_RuntimeError(KV_ERROR_TEXT("Non-volatile memory unavailable"));
        }
        nvm_erase_size = info.size;
        nvm_area = fa;
    }
    return nvm_area;
}

}  // namespace

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *) {
    // The partition's size is the map's, known even without the chip (then
    // every read and write raises).
    const flash_area *fa = nvm_area;
    if (fa == nullptr && flash_area_open(FLASH_AREA_NVM, &fa) != 0) {
        return NVM_PARTITION_SIZE;
    }
    return (uint32_t)fa->fa_size;
}

void common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *, uint32_t start_index, uint32_t len,
                                        uint8_t *values) {
    const flash_area *fa = nvm_open();
    if (flash_area_read(fa, (off_t)start_index, values, len) != 0) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Non-volatile memory read failed"));
    }
}

void common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *, uint32_t start_index, const uint8_t *values,
                                        uint32_t len) {
    const flash_area *fa = nvm_open();
    size_t page_size = nvm_erase_size;
    uint8_t *page = m_new<uint8_t>(page_size);
    bool ok = true;
    while (len > 0 && ok) {
        size_t page_off = start_index - start_index % page_size;
        size_t in_page = start_index - page_off;
        size_t n = page_size - in_page < len ? page_size - in_page : len;
        ok = flash_area_read(fa, (off_t)page_off, page, page_size) == 0;
        if (ok) {
            memcpy(page + in_page, values, n);
            ok = flash_area_erase(fa, (off_t)page_off, page_size) == 0 &&
                 flash_area_write(fa, (off_t)page_off, page, page_size) == 0;
        }
        start_index += (uint32_t)n;
        values += n;
        len -= (uint32_t)n;
    }
    m_free(page);
    if (!ok) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Non-volatile memory write failed"));
    }
}
