// Ellipsis and NotImplemented: read-only objects that print their name.
#include "py/kvprint.h"
#include "py/obj.h"

namespace {

// Both constants share this printer and one type record and differ just in the name field, which
// is an interned id that %q turns into text.
void singleton_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t) {
    kv_printf(print, "%q", KV_OBJ_TO_PTR<kv_obj_singleton_t>(self_in)->name);
}

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(kv_type_singleton, KV_QSTR_, KV_TYPE_FLAG_NONE, print, singleton_print);

const kv_obj_singleton_t kv_const_ellipsis_obj = {{&kv_type_singleton}, KV_QSTR_Ellipsis};
const kv_obj_singleton_t kv_const_notimplemented_obj = {{&kv_type_singleton}, KV_QSTR_NotImplemented};
