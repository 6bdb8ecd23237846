// Generator and coroutine instances: a whole frame kept in one heap block so
// that suspending costs no copying.
#pragma once

#include "py/bc.h"
#include "py/obj.h"
#include "py/runtime.h"

// pend_exc: null while running, None while idle with nothing pending,
// otherwise an exception to throw in at the next resumption.
struct kv_obj_gen_instance_t {
    kv_obj_base_t base;
    kv_obj_t pend_exc;
    kv_code_state_t code_state;  // must be last: its state array follows
};

extern const kv_obj_type_t kv_type_coro_instance;

// Resumes with send_value or throw_value (exactly one non-null); *ret_val is
// the yielded value, the returned value or the exception.
kv_vm_return_kind_t kv_obj_gen_resume(kv_obj_t self_in, kv_obj_t send_value, kv_obj_t throw_value, kv_obj_t *ret_val);
