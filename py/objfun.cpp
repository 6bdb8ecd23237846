// Native built-in functions, checked native methods, bytecode functions and
// the binding of call arguments into a frame.
#include "py/objfun.h"

#include "py/gc.h"
#include "py/kvprint.h"
#include "py/objgenerator.h"
#include "py/objtype.h"

// ---------------------------------------------------------------------------
// Native functions.

static kv_obj_t fun_builtin_0_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)args;
    // Each fixed-arity type checks the count before it unpacks args, because the fun._N pointers
    // take plain parameters and have no count of their own to test.
    kv_arg_check_num_sig(n_args, n_kw, KV_OBJ_FUN_MAKE_SIG(0, 0, false));
    return KV_OBJ_TO_PTR<kv_obj_fun_builtin_fixed_t>(self_in)->fun._0();
}

static kv_obj_t fun_builtin_1_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // args[0] is read on the next line with no further test, so this check must stay ahead of it.
    kv_arg_check_num_sig(n_args, n_kw, KV_OBJ_FUN_MAKE_SIG(1, 1, false));
    return KV_OBJ_TO_PTR<kv_obj_fun_builtin_fixed_t>(self_in)->fun._1(args[0]);
}

static kv_obj_t fun_builtin_2_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num_sig(n_args, n_kw, KV_OBJ_FUN_MAKE_SIG(2, 2, false));
    return KV_OBJ_TO_PTR<kv_obj_fun_builtin_fixed_t>(self_in)->fun._2(args[0], args[1]);
}

static kv_obj_t fun_builtin_3_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num_sig(n_args, n_kw, KV_OBJ_FUN_MAKE_SIG(3, 3, false));
    return KV_OBJ_TO_PTR<kv_obj_fun_builtin_fixed_t>(self_in)->fun._3(args[0], args[1], args[2]);
}

static kv_obj_t fun_builtin_var_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_fun_builtin_var_t *self = KV_OBJ_TO_PTR<kv_obj_fun_builtin_var_t>(self_in);
    // Here the accepted counts come from the object's own sig, since one type serves every
    // variable-arity native function. Bit 0 of sig also picks which member of the fun union is
    // live.
    kv_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        // The keywords as a map laid over the caller's (name, value) pairs.
        kv_map_t kw_args;
        // The map lives in this C frame and its table is the caller's array, so it is valid only
        // while the native function runs. With n_args 2 and n_kw 1, the single pair is args[2] and
        // args[3].
        kv_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

// The arity is carried by the type rather than the object: each of these types has its own call
// slot, which knows which union member to use.
KV_DEFINE_CONST_OBJ_TYPE(kv_type_fun_builtin_0, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN,
                         call, fun_builtin_0_call);
KV_DEFINE_CONST_OBJ_TYPE(kv_type_fun_builtin_1, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN,
                         call, fun_builtin_1_call);
KV_DEFINE_CONST_OBJ_TYPE(kv_type_fun_builtin_2, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN,
                         call, fun_builtin_2_call);
KV_DEFINE_CONST_OBJ_TYPE(kv_type_fun_builtin_3, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN,
                         call, fun_builtin_3_call);
KV_DEFINE_CONST_OBJ_TYPE(kv_type_fun_builtin_var, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF | KV_TYPE_FLAG_BUILTIN_FUN,
                         call, fun_builtin_var_call);

// ---------------------------------------------------------------------------
// Checked functions.

static kv_obj_t checked_fun_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    const kv_obj_checked_fun_t *self = KV_OBJ_TO_PTR<kv_obj_checked_fun_t>(self_in);
    // A call without positional arguments has nothing to check, so it goes straight to the wrapped
    // function, whose own argument check then applies.
    if (n_args > 0) {
        const kv_obj_type_t *arg0_type = kv_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            // An instance of a Python subclass of the owner is accepted: the
            // native method gets its native part, never the instance itself.
            kv_obj_t native =
                kv_obj_is_instance(args[0]) ? kv_obj_cast_to_native_base(args[0], self->type) : KV_OBJ_NULL;
            // Null covers two cases: the argument is not an instance of a Python class at all, or
            // it is one without a native part of the owner's type.
            if (native == KV_OBJ_NULL) {
                kv_raise_msg_varg(&kv_type_TypeError,
                                  KV_ERROR_TEXT("argument '%q' has wrong type: expected %q, got %q"),
                                  (qstr)KV_QSTR_self, (qstr)self->type->name, (qstr)arg0_type->name);
            }
            kv_obj_assert_native_inited(native);
            // Each keyword takes two slots, a name and a value, so 2 positional arguments and 1
            // keyword make 4 slots to copy.
            size_t n = n_args + 2 * n_kw;
            // The caller's array is const, so the native part is put into a copy. Only slot 0
            // changes; the other positional values and the keyword pairs keep their places.
            kv_obj_t *with_native = m_new<kv_obj_t>(n);
            memcpy(with_native, args, n * sizeof(kv_obj_t));
            with_native[0] = native;
            return kv_call_function_n_kw(self->fun, n_args, n_kw, with_native);
        }
    }
    return kv_call_function_n_kw(self->fun, n_args, n_kw, args);
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_checked_fun, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF, call, checked_fun_call);

// Pairs a native method with the type its first argument must have. The pair is checked on each
// call by checked_fun_call, not here.
kv_obj_t kv_obj_new_checked_fun(const kv_obj_type_t *type, kv_obj_t fun) {
    kv_obj_checked_fun_t *o = kv_obj_malloc<kv_obj_checked_fun_t>(&kv_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return KV_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Bytecode functions.

// The simple name's qstr of a prelude (fun_data points at the signature).
static qstr prelude_simple_name(const byte *fun_data, const kv_module_context_t *context) {
    const byte *ip = fun_data;
    // Skips the signature: a set top bit means another byte follows. For the bytes 0x85 0x00 0x04,
    // this loop stops after the second byte and the next one, which skips the sizes, after the
    // third, leaving ip at offset 3.
    while (*ip++ & 0x80) {
    }
    while (*ip++ & 0x80) {
    }
    return context->constants.qstr_table[kv_decode_uint_value(ip)];
}

// Looks through closures and bound methods by recursion until it reaches an object with a prelude.
// The generator and coroutine wrappers share the layout of kv_obj_fun_bc_t, so one cast serves all
// three. Other types, native functions among them, give the fallback KV_QSTR_.
qstr kv_obj_fun_get_name(kv_obj_t fun) {
    const kv_obj_type_t *type = kv_obj_get_type(fun);
    if (type == &kv_type_closure) {
        return kv_obj_fun_get_name(KV_OBJ_TO_PTR<kv_obj_closure_t>(fun)->fun);
    }
    if (type == &kv_type_bound_meth) {
        return kv_obj_fun_get_name(KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(fun)->meth);
    }
    if (type == &kv_type_fun_bc || type == &kv_type_gen_wrap || type == &kv_type_coro_wrap) {
        const kv_obj_fun_bc_t *f = KV_OBJ_TO_PTR<kv_obj_fun_bc_t>(fun);
        return prelude_simple_name(f->bytecode, f->context);
    }
    return KV_QSTR_;
}

static void fun_bc_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_printf(print, "<function %q at %p>", kv_obj_fun_get_name(o_in), KV_OBJ_TO_PTR(o_in));
}

// __name__ and __globals__, shared by functions and the generator wrappers.
void kv_obj_fun_bc_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // stores are not supported
    }
    const kv_obj_fun_bc_t *self = KV_OBJ_TO_PTR<kv_obj_fun_bc_t>(self_in);
    // An attribute other than these two leaves dest[0] null, which is how the caller learns that
    // nothing was found.
    if (attr == KV_QSTR___name__) {
        dest[0] = KV_OBJ_NEW_QSTR(kv_obj_fun_get_name(self_in));
    } else if (attr == KV_QSTR___globals__) {
        dest[0] = KV_OBJ_FROM_PTR(self->context->module.globals);
    }
}

KV_NORETURN static void raise_arg_count(size_t expected, size_t given) {
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                      (int)expected, (int)given);
}

KV_NORETURN static void raise_multiple_values(qstr name) {
    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("function got multiple values for argument '%q'"), name);
}

// qstr of parameter number i, from the prelude's names.
static inline qstr param_name(const byte *arg_names, const qstr_short_t *qstr_table, size_t i) {
    const byte *p = arg_names;
    // The names are variable-length integers, so entry i can only be reached by stepping over the
    // i entries before it. This is used on the slower paths, where a name is needed for a lookup
    // or a message.
    for (; i > 0; --i) {
        p = kv_decode_uint_skip(p);
    }
    return qstr_table[kv_decode_uint_value(p)];
}

// The signature and sizes of a prelude, decoded in one pass (the same
// encoding as kv_bc_decode_signature and kv_bc_decode_sizes, inline because
// every call needs it).
struct prelude_head_t {
    // n_state counts the slots shared by locals and value stack. n_def of the n_pos positional
    // parameters have defaults, and they are the last ones.
    size_t n_state, n_exc_stack, flags, n_pos, n_kwonly, n_def;
    // n_info is the distance in bytes from code_info to the cell list; n_cell is the length of
    // that list, one byte per cell.
    size_t n_info, n_cell;
    const byte *code_info;  // the simple name
};

static inline void decode_prelude_head(const byte *ip, prelude_head_t *h) {
    kv_bc_signature_t sig;
    kv_bc_decode_signature_inline(&ip, &sig);
    h->n_state = sig.n_state;
    h->n_exc_stack = sig.n_exc_stack;
    h->flags = sig.scope_flags;
    h->n_pos = sig.n_pos_args;
    h->n_kwonly = sig.n_kwonly_args;
    h->n_def = sig.n_def_pos_args;
    byte z = *ip++;
    size_t I = (z >> 1) & 0x3f, M = z & 1;
    for (unsigned n = 1; z & 0x80; ++n) {
        z = *ip++;
        I |= (size_t)((z >> 1) & 0x3f) << (6 * n);
        M |= (size_t)(z & 1) << n;
    }
    h->n_info = I;
    h->n_cell = M;
    h->code_info = ip;
}

// Turns the locals listed in the prelude's cell bytes into cells holding
// their current values, and sets ip to the first opcode.
static inline void finish_setup(kv_code_state_t *code_state, const prelude_head_t *h, kv_obj_t *locals) {
    const byte *cells = h->code_info + h->n_info;
    for (size_t i = 0; i < h->n_cell; i++) {
        // The index is made signed before it is negated, because locals are addressed downwards
        // from the end of the state array. A local that is still unbound gets a cell holding null.
        kv_int_t n = cells[i];
        locals[-n] = kv_obj_new_cell(locals[-n]);
    }
    code_state->ip = cells + h->n_cell;
}

static void setup_code_state_decoded(kv_code_state_t *code_state, const prelude_head_t *h, size_t n_args, size_t n_kw,
                                     const kv_obj_t *args) {
    kv_obj_fun_bc_t *self = code_state->fun_bc;
    const byte *code_info = h->code_info;
    size_t n_state = code_state->n_state;
    // The value stack grows up from state[0] while the locals grow down from the last slot. An
    // empty stack therefore has sp one below state[0].
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Null means unbound, and the binding below relies on it to spot duplicate arguments and
    // parameters that still need a default.
    memset(code_state->state, 0, n_state * sizeof(kv_obj_t));
    // Local i lives at locals[-i].
    kv_obj_t *locals = &code_state->state[n_state - 1];

    const size_t n_pos = h->n_pos;
    const size_t n_kwonly = h->n_kwonly;
    const size_t n_def = h->n_def;
    const size_t flags = h->flags;
    // Locals are ordered as positional, keyword-only, *args, **kwargs. With 2 positional and 1
    // keyword-only parameter, *args is local 3 and **kwargs local 4, or local 3 when there is no
    // *args.
    const size_t varargs_slot = n_pos + n_kwonly;
    const size_t varkw_slot = n_pos + n_kwonly + ((flags & KV_SCOPE_FLAG_VARARGS) ? 1 : 0);

    size_t n_bound;
    if (n_args > n_pos) {
        if (!(flags & KV_SCOPE_FLAG_VARARGS)) {
            raise_arg_count(n_pos, n_args);
        }
        // The surplus goes into a tuple: 5 arguments for 2 positional parameters leave 3, starting
        // at args + 2.
        locals[-(kv_int_t)varargs_slot] = kv_obj_new_tuple(n_args - n_pos, args + n_pos);
        n_bound = n_pos;
    } else {
        if (flags & KV_SCOPE_FLAG_VARARGS) {
            locals[-(kv_int_t)varargs_slot] = kv_const_empty_tuple;
        }
        // Defaults are filled here only if no keywords were passed and there are no keyword-only
        // defaults. Otherwise they must wait: a default stored now would make a keyword for the
        // same parameter look like a second value.
        if (n_kw == 0 && !(flags & KV_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args + n_def >= n_pos) {
                for (size_t i = n_args; i < n_pos; i++) {
                    // With n_pos 3, n_def 2 and n_args 1, locals 1 and 2 take extra_args[0] and
                    // extra_args[1].
                    locals[-(kv_int_t)i] = self->extra_args[i - (n_pos - n_def)];
                }
            } else {
                raise_arg_count(n_pos - n_def, n_args);
            }
        }
        n_bound = n_args;
    }
    for (size_t i = 0; i < n_bound; i++) {
        locals[-(kv_int_t)i] = args[i];
    }

    if (n_kw > 0 || (flags & KV_SCOPE_FLAG_DEFKWARGS)) {
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        // The first entry of the code info is the function's own name; the parameter names follow
        // it in slot order, positional before keyword-only.
        const byte *arg_names = kv_decode_uint_skip(code_info);
        kv_obj_t dict = KV_OBJ_NULL;
        if (flags & KV_SCOPE_FLAG_VARKEYWORDS) {
            dict = kv_obj_new_dict(n_kw);
            locals[-(kv_int_t)varkw_slot] = dict;
        }
        const kv_obj_t *kws = args + n_args;
        for (size_t k = 0; k < n_kw; k++) {
            kv_obj_t name = kws[2 * k];
            kv_obj_t value = kws[2 * k + 1];
            const byte *p = arg_names;
            size_t j;
            for (j = 0; j < n_pos + n_kwonly; j++) {
                qstr q = qstr_table[kv_decode_uint(&p)];
                // Names are compared as object words, with no string comparison.
                if (KV_OBJ_NEW_QSTR(q) == name) {
                    // The slot is already taken either by a positional argument or by an earlier
                    // keyword of the same name.
                    if (locals[-(kv_int_t)j] != KV_OBJ_NULL) {
                        raise_multiple_values(q);
                    }
                    locals[-(kv_int_t)j] = value;
                    break;
                }
            }
            if (j < n_pos + n_kwonly) {
                continue;
            }
            if (dict == KV_OBJ_NULL) {
                kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("unexpected keyword argument '%q'"),
                                  (qstr)KV_OBJ_QSTR_VALUE(name));
            }
            kv_map_t *map = kv_obj_dict_get_map(dict);
            // Names that match no parameter have no slot to test, so a repeat among them is found
            // in the **kwargs dict itself before the value is added.
            if (kv_map_lookup(map, name, KV_MAP_LOOKUP) != nullptr) {
                raise_multiple_values(KV_OBJ_QSTR_VALUE(name));
            }
            kv_map_lookup(map, name, KV_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        }

        // Positional defaults fill what the keywords left open.
        for (size_t i = n_pos - n_def; i < n_pos; i++) {
            if (locals[-(kv_int_t)i] == KV_OBJ_NULL) {
                locals[-(kv_int_t)i] = self->extra_args[i - (n_pos - n_def)];
            }
        }
        // Parameters without a default must be bound by now. The test i-- > 0 lets the unsigned
        // counter run down to 0 without wrapping: for 2 such parameters it visits 1, then 0.
        for (size_t i = n_pos - n_def; i-- > 0;) {
            if (locals[-(kv_int_t)i] == KV_OBJ_NULL) {
                kv_raise_msg_varg(&kv_type_TypeError,
                                  KV_ERROR_TEXT("function missing required positional argument #%d"), (int)i);
            }
        }
        for (size_t i = n_pos; i < n_pos + n_kwonly; i++) {
            if (locals[-(kv_int_t)i] != KV_OBJ_NULL) {
                continue;
            }
            qstr q = param_name(arg_names, qstr_table, i);
            // The dict of keyword-only defaults sits right behind the n_def positional ones in
            // extra_args. Having such a dict does not mean every keyword-only parameter is in it,
            // so a failed lookup falls through to the error.
            if (flags & KV_SCOPE_FLAG_DEFKWARGS) {
                kv_map_elem_t *elem =
                    kv_map_lookup(kv_obj_dict_get_map(self->extra_args[n_def]), KV_OBJ_NEW_QSTR(q), KV_MAP_LOOKUP);
                if (elem != nullptr) {
                    locals[-(kv_int_t)i] = elem->value;
                    continue;
                }
            }
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("function missing required keyword argument '%q'"), q);
        }
    } else {
        // No keyword was passed and no keyword-only default exists on this path, so any
        // keyword-only parameter is bound to be missing.
        if (n_kwonly > 0) {
            kv_raise_TypeError(KV_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & KV_SCOPE_FLAG_VARKEYWORDS) {
            locals[-(kv_int_t)varkw_slot] = kv_obj_new_dict(0);
        }
    }

    // Cells must be made last, since each one captures the value its local holds at that moment.
    finish_setup(code_state, h, locals);
}

// Binds into a frame whose memory the caller provides, as gen_wrap_make_instance does with the
// frame inside a generator object. Calls that take their frame from the Python stack go through
// kv_fun_bc_new_frame instead.
void kv_setup_code_state(kv_code_state_t *code_state, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    prelude_head_t h;
    decode_prelude_head(code_state->fun_bc->bytecode, &h);
    setup_code_state_decoded(code_state, &h, n_args, n_kw, args);
}

kv_code_state_t *kv_fun_bc_new_frame(kv_obj_fun_bc_t *self, size_t prefix_bytes, size_t n_args, size_t n_kw,
                                     const kv_obj_t *args) {
    const byte *bc = self->bytecode;
    byte sig = bc[0];
    if (KV_LIKELY((sig & 0x80) == 0)) {
        // One signature byte: no flags, keyword-only parameters or defaults,
        // at most three parameters.
        byte sizes = bc[1];
        // Mask 0x81 rejects a longer size field and a function with cells. For sig 0x1A and sizes
        // 0x0A the call needs 2 arguments, the frame has 3 + 1 slots, and the opcodes start at bc
        // + 2 + 5.
        if (KV_LIKELY((sizes & 0x81) == 0 && n_kw == 0 && n_args == (size_t)(sig & 3))) {
            return kv_fun_bc_new_frame_exact_positional(self, prefix_bytes, ((sig >> 3) & 0xf) + 1, (sig >> 2) & 1,
                                                        bc + 2 + (sizes >> 1), n_args, args);
        }
    } else if (n_kw == 0) {
        // Several signature bytes: the counts as decode_prelude_head rebuilds
        // them; the flags and keyword-only bits must all be clear.
        const byte *p = bc + 1;
        // Bits from later bytes are added above those of the first. The bytes 0xA1 0x05 give S = 4
        // and A = 1, then A gains 4, so the function takes 5 parameters in 5 slots. The lowest bit
        // of the later bytes belongs to the default count and is ignored, as a call passing every
        // positional argument needs no defaults.
        size_t S = (sig >> 3) & 0xf, E = (sig >> 2) & 1, A = sig & 3;
        unsigned flags_kwonly = 0;
        byte z = sig;
        for (unsigned n = 0; z & 0x80; ++n) {
            z = *p++;
            flags_kwonly |= z & 0x48;
            S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
            A |= (size_t)((z >> 2) & 1) << (2 + n);
            E |= (size_t)((z >> 1) & 1) << (1 + n);
        }
        byte sizes = *p++;
        if (flags_kwonly == 0 && (sizes & 0x81) == 0 && n_args == A) {
            return kv_fun_bc_new_frame_exact_positional(self, prefix_bytes, S + 1, E, p + (sizes >> 1), n_args, args);
        }
    }
    // The shortcuts above allocate nothing unless they apply, so the general path can start afresh
    // here. It handles cells, keywords, defaults, flags and wrong argument counts.
    prelude_head_t h;
    decode_prelude_head(self->bytecode, &h);
    size_t n_state = h.n_state;
    byte *block = static_cast<byte *>(kv_pystack_alloc(prefix_bytes + kv_code_state_size(n_state, h.n_exc_stack)));
    kv_code_state_t *code_state = reinterpret_cast<kv_code_state_t *>(block + prefix_bytes);
    code_state->fun_bc = self;
    code_state->n_state = (uint16_t)n_state;
    // Still worth testing after the shortcuts: a function with cells, or with flags other than
    // these three, can also be called with exactly its positional parameters.
    if (KV_LIKELY(n_kw == 0 && n_args == h.n_pos && h.n_kwonly == 0 &&
                  (h.flags & (KV_SCOPE_FLAG_VARARGS | KV_SCOPE_FLAG_VARKEYWORDS | KV_SCOPE_FLAG_DEFKWARGS)) == 0)) {
        // Exactly the positional parameters: no defaults, no keywords.
        code_state->sp = &code_state->state[0] - 1;
        code_state->exc_sp_idx = 0;
        kv_obj_t *locals = &code_state->state[n_state - 1];
        for (size_t i = 0; i < n_args; i++) {
            locals[-(kv_int_t)i] = args[i];
        }
        // Clears only what the arguments did not fill. With n_state 5 and n_args 2, the arguments
        // are in state[4] and state[3], and the loop clears state[0] to state[2].
        for (kv_obj_t *p = code_state->state, *end = locals - n_args + 1; p < end; ++p) {
            *p = KV_OBJ_NULL;
        }
        finish_setup(code_state, &h, locals);
    } else {
        setup_code_state_decoded(code_state, &h, n_args, n_kw, args);
    }
    return code_state;
}

kv_obj_t kv_fun_bc_call(kv_obj_t self_in, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_cstack_check();
    kv_obj_fun_bc_t *self = KV_OBJ_TO_PTR<kv_obj_fun_bc_t>(self_in);
    // With a prefix of 0 the frame is the start of its block, so code_state itself is what gets
    // freed below.
    kv_code_state_t *code_state = kv_fun_bc_new_frame_inline(self, 0, n_args, n_kw, args);
    code_state->old_globals = kv_globals_get();
    kv_globals_set(self->context->module.globals);
    kv_vm_return_kind_t vm_return_kind = kv_execute_bytecode(code_state, KV_OBJ_NULL);
    // The caller's globals come back before the outcome is looked at, so the raising paths below
    // also leave them restored.
    kv_globals_set(code_state->old_globals);
    kv_obj_t result;
    if (KV_LIKELY(vm_return_kind == KV_VM_RETURN_NORMAL)) {
        // The return value is on top of the frame's stack and has to be read before the frame is
        // freed.
        result = *code_state->sp;
    } else if (vm_return_kind == KV_VM_RETURN_EXCEPTION) {
        // An escaping exception is handed over in state[0]. It is read first, then the frame is
        // freed, because nlr_raise does not come back here.
        result = code_state->state[0];
        kv_pystack_free(code_state);
        nlr_raise(result);
    } else {
        // A plain function's frame ends with the call and could not be resumed, so a yield is an
        // error here.
        kv_pystack_free(code_state);
        kv_raise_RuntimeError(KV_ERROR_TEXT("function yielded"));
    }
    kv_pystack_free(code_state);
    return result;
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_fun_bc, KV_QSTR_function, KV_TYPE_FLAG_BINDS_SELF, print, fun_bc_print, call,
                         kv_fun_bc_call, attr, kv_obj_fun_bc_attr);

kv_obj_t kv_obj_new_fun_bc(const kv_obj_t *def_args, const byte *code, const kv_module_context_t *context,
                           kv_raw_code_t *const *child_table) {
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    kv_obj_t def_pos = KV_OBJ_NULL;
    kv_obj_t def_kw = KV_OBJ_NULL;
    // def_args is null or points at two entries, the tuple of positional defaults and the dict of
    // keyword-only ones, either of which may be null.
    if (def_args != nullptr) {
        def_pos = def_args[0];
        def_kw = def_args[1];
        if (def_pos != KV_OBJ_NULL) {
            n_def_args = KV_OBJ_TO_PTR<kv_obj_tuple_t>(def_pos)->len;
            n_extra_args = n_def_args;
        }
        if (def_kw != KV_OBJ_NULL) {
            n_extra_args += 1;
        }
    }
    // The defaults are stored inside the object, so their number must be known before allocation.
    // Two positional defaults and a keyword-only dict need 3 slots, with the dict at index 2.
    kv_obj_fun_bc_t *o = kv_obj_malloc_var<kv_obj_fun_bc_t, kv_obj_t>(n_extra_args, &kv_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (def_pos != KV_OBJ_NULL) {
        memcpy(o->extra_args, KV_OBJ_TO_PTR<kv_obj_tuple_t>(def_pos)->items, n_def_args * sizeof(kv_obj_t));
    }
    if (def_kw != KV_OBJ_NULL) {
        // This index has to equal the n_def decoded from the prelude, because argument binding
        // looks for the dict at extra_args[n_def].
        o->extra_args[n_def_args] = def_kw;
    }
    return KV_OBJ_FROM_PTR(o);
}
