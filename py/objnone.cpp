// NoneType. None is the immediate word 0x0e and needs no storage.
#include "py/kvprint.h"
#include "py/obj.h"

namespace {

void none_print(const kv_print_t *print, kv_obj_t, kv_print_kind_t kind) {
    kv_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_NoneType, KV_QSTR_NoneType, KV_TYPE_FLAG_JSON_PRINTABLE, print, none_print);
