// Taking a bus object's lock the way the bus-device helpers do: try_lock()
// until it succeeds, with background work (and any pending exception, which
// then propagates) between attempts.
#pragma once

#include "py/obj.h"

void bus_device_lock(kv_obj_t bus);
void bus_device_unlock(kv_obj_t bus);
// bus.name(**kw) with the given keyword pairs (qstr key, value).
kv_obj_t bus_device_call(kv_obj_t bus, qstr name, size_t n_pos, const kv_obj_t *pos, size_t n_kw,
                         const kv_obj_t *kw_pairs);
