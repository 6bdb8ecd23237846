// msgpack: values to and from MessagePack on streams.
#pragma once

#include "py/obj.h"

// An extension value: code 0..127 when made from Python (a decoded one may
// carry a negative code), data a bytes-like object.
struct msgpack_extype_obj_t {
    kv_obj_base_t base;
    kv_int_t code;
    kv_obj_t data;
};
extern const kv_obj_type_t msgpack_extype_type;
kv_obj_t msgpack_extype_new(kv_int_t code, kv_obj_t data);

// default_fn: None, or what to call for a value with no encoding.
void shared_module_msgpack_pack(kv_obj_t obj, kv_obj_t stream, kv_obj_t default_fn);
// ext_hook: None, or what to call with (code, data) for an ext value.
kv_obj_t shared_module_msgpack_unpack(kv_obj_t stream, kv_obj_t ext_hook, bool use_list);
