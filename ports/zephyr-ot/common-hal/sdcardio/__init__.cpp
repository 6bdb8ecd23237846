// sdcardio on this port: the portable driver over the board's SPI bus and
// GPIO pins, which only this port's image has.
#include "py/objmodule.h"
#include "shared-bindings/sdcardio/SDCard.h"

KV_REGISTER_MODULE(KV_QSTR_sdcardio, kv_module_sdcardio);
