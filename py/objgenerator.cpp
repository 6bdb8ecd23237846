// Generator and coroutine functions and their instances.
#include "py/objgenerator.h"

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/objfun.h"

// Both wrapper types below use this as their attr slot, so generator and coroutine functions look
// up attributes the same way.
void kv_obj_fun_bc_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest);

// ---------------------------------------------------------------------------
// Wrappers: calling a generator function makes an instance and binds the
// arguments; nothing runs until the first resumption.

static kv_obj_t gen_wrap_make_instance(kv_obj_t self_in, const kv_obj_type_t *instance_type, size_t n_args, size_t n_kw,
                                       const kv_obj_t *args) {
    kv_obj_fun_bc_t *self_fun = KV_OBJ_TO_PTR<kv_obj_fun_bc_t>(self_in);
    size_t n_state, n_exc_stack;
    // The frame is stored inside the instance, so its stack sizes must be known before the
    // allocation.
    kv_bc_decode_state_size(self_fun->bytecode, &n_state, &n_exc_stack);
    // The frame is the variable-sized tail of the instance, so the size is counted from its
    // offset.
    size_t size = offsetof(kv_obj_gen_instance_t, code_state) + kv_code_state_size(n_state, n_exc_stack);
    kv_obj_gen_instance_t *o = static_cast<kv_obj_gen_instance_t *>(kv_obj_malloc_helper(size, instance_type));
    // pend_exc also serves as the state flag: None means idle, null means the body is running, and
    // anything else is an exception to raise at the next resumption.
    o->pend_exc = kv_const_none;
    o->code_state.fun_bc = self_fun;
    o->code_state.n_state = (uint16_t)n_state;
    o->code_state.old_globals = nullptr;
    // fun_bc and n_state must be set before this call. It leaves sp just below state[0], which is
    // how kv_obj_gen_resume recognises a body that has not started.
    kv_setup_code_state(&o->code_state, n_args, n_kw, args);
    return KV_OBJ_FROM_PTR(o);
}

static kv_obj_t gen_wrap_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    return gen_wrap_make_instance(self_in, &kv_type_gen_instance, n_args, n_kw, args);
}

static kv_obj_t coro_wrap_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    return gen_wrap_make_instance(self_in, &kv_type_coro_instance, n_args, n_kw, args);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_gen_wrap, KV_QSTR_generator, KV_TYPE_FLAG_BINDS_SELF, call, gen_wrap_call, attr,
                         kv_obj_fun_bc_attr);
KV_DEFINE_CONST_OBJ_TYPE(kv_type_coro_wrap, KV_QSTR_coroutine, KV_TYPE_FLAG_BINDS_SELF, call, coro_wrap_call, attr,
                         kv_obj_fun_bc_attr);

// ---------------------------------------------------------------------------
// Instances.

static void gen_instance_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_gen_instance_t *self = KV_OBJ_TO_PTR<kv_obj_gen_instance_t>(self_in);
    kv_obj_t fun = KV_OBJ_FROM_PTR(self->code_state.fun_bc);
    if (self->base.type == &kv_type_coro_instance) {
        kv_printf(print, "<coroutine object '%q' at %p>", kv_obj_fun_get_name(fun), self);
    } else {
        kv_printf(print, "<generator object '%q' at %p>", kv_obj_fun_get_name(fun), self);
    }
}

// Runs the body up to its next yield or its end. The return kind tells what *ret_val holds: the
// returned value, the yielded value or the escaped exception, which is handed back and not raised.
// Misuse, such as resuming a running generator, does raise from here. A null throw_value means
// nothing is to be thrown.
kv_vm_return_kind_t kv_obj_gen_resume(kv_obj_t self_in, kv_obj_t send_value, kv_obj_t throw_value, kv_obj_t *ret_val) {
    // Generators that resume one another nest on the C stack, so its depth is checked at each
    // level.
    kv_cstack_check();
    kv_obj_gen_instance_t *self = KV_OBJ_TO_PTR<kv_obj_gen_instance_t>(self_in);
    kv_code_state_t *cs = &self->code_state;
    // A null ip marks a finished body; resuming it again simply reports a return of None.
    if (cs->ip == nullptr) {
        *ret_val = kv_const_none;
        return KV_VM_RETURN_NORMAL;
    }
    // Without this test, a body that resumes itself would re-enter its own live frame.
    if (self->pend_exc == KV_OBJ_NULL) {
        kv_raise_ValueError(KV_ERROR_TEXT("generator already executing"));
    }
    // An exception stored by pend_throw takes precedence over the one passed in.
    if (self->pend_exc != kv_const_none) {
        throw_value = self->pend_exc;
    }
    // Before the first resumption there is no yield expression to receive a value, so only None
    // may be sent. Later, the sent value replaces the top stack slot and becomes the result of the
    // yield.
    if (cs->sp == &cs->state[0] - 1) {
        if (throw_value == KV_OBJ_NULL && send_value != kv_const_none) {
            kv_raise_TypeError(KV_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }

    // Marks the body as running. This comes after the checks, so a refused send leaves the
    // generator idle and usable.
    self->pend_exc = KV_OBJ_NULL;
    cs->old_globals = kv_globals_get();
    // The body runs with the globals of its defining module. An escaping exception comes back as a
    // return kind, so the caller's globals are put back in that case too.
    kv_globals_set(cs->fun_bc->context->module.globals);
    kv_vm_return_kind_t ret_kind = kv_execute_bytecode(cs, throw_value);
    kv_globals_set(cs->old_globals);
    self->pend_exc = kv_const_none;

    switch (ret_kind) {
        case KV_VM_RETURN_NORMAL:
        default:
            // Clearing ip makes the end permanent, both here and after an exception.
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        // The yielded value is taken from the top slot and None is left there, so the suspended
        // frame no longer refers to the value.
        case KV_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = kv_const_none;
            break;
        case KV_VM_RETURN_EXCEPTION: {
            cs->ip = nullptr;
            // When an exception escapes, the frame leaves it in state[0].
            kv_obj_t exc = cs->state[0];
            // A StopIteration escaping the body would look like normal exhaustion to the caller,
            // so it is turned into a RuntimeError.
            if (kv_obj_exception_match(exc, KV_OBJ_FROM_PTR(&kv_type_StopIteration))) {
                const char *msg = "generator raised StopIteration";
                kv_obj_t stop = exc;
                exc = kv_obj_new_exception_arg1(&kv_type_RuntimeError, kv_obj_new_str(msg, strlen(msg)));
                kv_obj_exception_t *native = kv_obj_exception_get_native(exc);
                // Links the original as the cause, the way "raise ... from" does.
                native->cause = stop;
                native->context = stop;
                native->suppress_context = true;
            }
            *ret_val = exc;
            break;
        }
    }
    return ret_kind;
}

// send and throw share this: a return raises StopIteration(value).
static kv_obj_t gen_resume_and_raise(kv_obj_t self_in, kv_obj_t send_value, kv_obj_t throw_value) {
    kv_obj_t ret;
    switch (kv_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case KV_VM_RETURN_NORMAL:
        default:
            // A return of None is passed as null, giving a StopIteration without an argument.
            kv_raise_StopIteration(ret == kv_const_none ? KV_OBJ_NULL : ret);
        case KV_VM_RETURN_YIELD:
            return ret;
        case KV_VM_RETURN_EXCEPTION:
            nlr_raise(ret);
    }
}

static kv_obj_t gen_instance_iternext(kv_obj_t self_in) {
    kv_obj_t ret;
    // Sending None is valid at any point, even before the first yield. Unlike send, the end is
    // reported through the return value and not by raising StopIteration.
    switch (kv_obj_gen_resume(self_in, kv_const_none, KV_OBJ_NULL, &ret)) {
        case KV_VM_RETURN_NORMAL:
        default:
            // Exhausted: the value travels in the stop-iteration argument.
            return kv_make_stop_iteration(ret == kv_const_none ? KV_OBJ_NULL : ret);
        case KV_VM_RETURN_YIELD:
            return ret;
        case KV_VM_RETURN_EXCEPTION:
            nlr_raise(ret);
    }
}

static kv_obj_t gen_instance_send(kv_obj_t self_in, kv_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, KV_OBJ_NULL);
}
static KV_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

static kv_obj_t gen_instance_throw(size_t n_args, const kv_obj_t *args) {
    // throw accepts a type followed by a value; a value that is given and not None is thrown in
    // place of the type.
    kv_obj_t exc = (n_args > 2 && args[2] != kv_const_none) ? args[2] : args[1];
    return gen_resume_and_raise(args[0], KV_OBJ_NULL, exc);
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static kv_obj_t gen_instance_close(kv_obj_t self_in) {
    kv_obj_t ret;
    // Closing throws GeneratorExit at the suspended yield, so that the body can run its cleanup.
    kv_obj_t exc = kv_obj_new_exception(&kv_type_GeneratorExit);
    switch (kv_obj_gen_resume(self_in, KV_OBJ_NULL, exc, &ret)) {
        // Yielding again means the body swallowed the exit request and is still alive.
        case KV_VM_RETURN_YIELD:
            kv_raise_RuntimeError(KV_ERROR_TEXT("generator ignored GeneratorExit"));
        case KV_VM_RETURN_EXCEPTION:
            // GeneratorExit coming back out is the expected end; other exceptions reach the
            // caller.
            if (kv_obj_exception_match(ret, KV_OBJ_FROM_PTR(&kv_type_GeneratorExit))) {
                return kv_const_none;
            }
            nlr_raise(ret);
        // The body returned or had already finished; its return value is dropped.
        default:
            return kv_const_none;
    }
}
static KV_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static kv_obj_t gen_instance_pend_throw(kv_obj_t self_in, kv_obj_t exc_in) {
    kv_obj_gen_instance_t *self = KV_OBJ_TO_PTR<kv_obj_gen_instance_t>(self_in);
    // A running body is refused because kv_obj_gen_resume resets pend_exc when it stops, which
    // would lose the new exception.
    if (self->pend_exc == KV_OBJ_NULL) {
        kv_raise_ValueError(KV_ERROR_TEXT("generator already executing"));
    }
    // Returns the previously stored value, None if nothing was pending. Passing None cancels a
    // pending exception.
    kv_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static KV_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static const kv_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {KV_ROM_QSTR(KV_QSTR_close), KV_ROM_PTR(&gen_instance_close_obj)},
    {KV_ROM_QSTR(KV_QSTR_send), KV_ROM_PTR(&gen_instance_send_obj)},
    {KV_ROM_QSTR(KV_QSTR_throw), KV_ROM_PTR(&gen_instance_throw_obj)},
    {KV_ROM_QSTR(KV_QSTR_pend_throw), KV_ROM_PTR(&gen_instance_pend_throw_obj)},
};
KV_DEFINE_CONST_DICT(kv_gen_instance_locals_dict, gen_instance_locals_dict_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_gen_instance, KV_QSTR_generator, KV_TYPE_FLAG_ITER_IS_ITERNEXT, print,
                         gen_instance_print, iternext, gen_instance_iternext, locals_dict,
                         &kv_gen_instance_locals_dict);

// A coroutine is its own await iterator, so awaiting it drives the same resume code.
static kv_obj_t coro_instance_await(kv_obj_t self_in) {
    return self_in;
}
static KV_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static const kv_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {KV_ROM_QSTR(KV_QSTR_close), KV_ROM_PTR(&gen_instance_close_obj)},
    {KV_ROM_QSTR(KV_QSTR_send), KV_ROM_PTR(&gen_instance_send_obj)},
    {KV_ROM_QSTR(KV_QSTR_throw), KV_ROM_PTR(&gen_instance_throw_obj)},
    {KV_ROM_QSTR(KV_QSTR_pend_throw), KV_ROM_PTR(&gen_instance_pend_throw_obj)},
    {KV_ROM_QSTR(KV_QSTR___await__), KV_ROM_PTR(&coro_instance_await_obj)},
};
KV_DEFINE_CONST_DICT(kv_coro_instance_locals_dict, coro_instance_locals_dict_table);

// Coroutines share printing, iteration and the resume methods with generators; the type itself is
// what gen_instance_print tests.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_coro_instance, KV_QSTR_coroutine, KV_TYPE_FLAG_ITER_IS_ITERNEXT, print,
                         gen_instance_print, iternext, gen_instance_iternext, locals_dict,
                         &kv_coro_instance_locals_dict);
