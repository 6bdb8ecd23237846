// Placeholders for the callbacks the FAT library's user provides, so that a
// firmware without a FAT user still links. Any strong definition replaces
// them. Without one, every volume reports that no device is there.
#include "lib/fat/fat.h"

__attribute__((weak)) DRESULT disk_read(void *, uint8_t *, LBA_t, unsigned) {
    return RES_NOTRDY;
}
__attribute__((weak)) DRESULT disk_write(void *, const uint8_t *, LBA_t, unsigned) {
    return RES_NOTRDY;
}
__attribute__((weak)) DRESULT disk_ioctl(void *, uint8_t, void *) {
    return RES_NOTRDY;
}
__attribute__((weak)) uint32_t get_fattime() {
    return 0x49218571;
}  // 2016-09-01 16:43:34
__attribute__((weak)) uint32_t make_volid() {
    return 0x12345678;
}
