/*
 * Raises a ValueError with one fixed message and never returns.
 */
#include "shared-bindings/util/deinit.h"

void raise_deinited_error() {
    kv_raise_ValueError(KV_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}
