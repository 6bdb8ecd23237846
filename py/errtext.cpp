// User-visible message texts. Messages are stored plainly for now; callers
// go through the handle so that a build step can compress them later
// without touching any call site.
#include "py/kvprint.h"

const char *kv_rom_error_text_get(kv_rom_error_text_t msg) {
    return msg.text != nullptr ? msg.text : "";
}
