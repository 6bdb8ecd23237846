#include "shared-bindings/tamsel_bus_device/bus_lock.h"

#include "py/runtime.h"

kv_obj_t bus_device_call(kv_obj_t bus, qstr name, size_t n_pos, const kv_obj_t *pos, size_t n_kw,
                         const kv_obj_t *kw_pairs) {
    kv_obj_t args[2 + 3 + 2 * 6];
    kv_load_method(bus, name, args);
    for (size_t i = 0; i < n_pos; i++) {
        args[2 + i] = pos[i];
    }
    for (size_t i = 0; i < 2 * n_kw; i++) {
        args[2 + n_pos + i] = kw_pairs[i];
    }
    return kv_call_method_n_kw(n_pos, n_kw, args);
}

void bus_device_lock(kv_obj_t bus) {
    while (!kv_obj_is_true(bus_device_call(bus, KV_QSTR_try_lock, 0, nullptr, 0, nullptr))) {
        kv_handle_pending(true);
    }
}

void bus_device_unlock(kv_obj_t bus) {
    bus_device_call(bus, KV_QSTR_unlock, 0, nullptr, 0, nullptr);
}
