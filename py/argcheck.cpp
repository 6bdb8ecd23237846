// Argument-count checks, keyword-argument parsing and validators for native
// functions.
#include "py/runtime.h"

// Unpacks sig: bit 0 says whether keywords are accepted, bits 1 to 16 hold the maximum positional
// count and the bits from 17 up the minimum. For example 0x20005 means at least 1, at most 2,
// keywords allowed. Returns only when the counts fit; otherwise it raises TypeError.
void kv_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_args_min = sig >> 17;
    size_t n_args_max = (sig >> 1) & 0xffff;
    bool takes_kw = sig & 1;
    if (n_kw > 0 && !takes_kw) {
        kv_raise_TypeError(KV_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // A fixed count is split off only for its wording: one message can then state the exact number
    // expected.
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            kv_raise_msg_varg(&kv_type_TypeError,
                              KV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                              (int)n_args_min, (int)n_args);
        }
    } else {
        if (n_args < n_args_min) {
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("function missing %d required positional arguments"),
                              (int)(n_args_min - n_args));
        } else if (n_args > n_args_max) {
            kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("function expected at most %d arguments, got %d"),
                              (int)n_args_max, (int)n_args);
        }
    }
}

// Walks allowed in order: the first n_pos entries take their values from pos, the later ones are
// looked up by name in kws, which may be null. The two counters record how much input was
// consumed, so leftovers can be rejected after the loop. out_vals needs n_allowed slots, and may
// be partly filled when an error is raised.
void kv_arg_parse_all(size_t n_pos, const kv_obj_t *pos, kv_map_t *kws, size_t n_allowed, const kv_arg_t *allowed,
                      kv_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        kv_obj_t given_arg;
        if (i < n_pos) {
            if (allowed[i].flags & KV_ARG_KW_ONLY) {
                kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("'%q' argument must be given by keyword"),
                                  (qstr)allowed[i].qst);
            }
            pos_found++;
            given_arg = pos[i];
        } else {
            // Only entries not filled by position are looked up, so a keyword repeating a
            // positional argument stays uncounted and trips the check after the loop.
            kv_map_elem_t *kw =
                kws == nullptr ? nullptr : kv_map_lookup(kws, KV_OBJ_NEW_QSTR(allowed[i].qst), KV_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & KV_ARG_REQUIRED) {
                    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("'%q' argument required"),
                                      (qstr)allowed[i].qst);
                }
                // The default is copied as it stands, bypassing the conversion below, so defval
                // must already hold the union member that matches the argument's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given_arg = kw->value;
        }
        // Bool and int arguments are converted here, and an unsuitable object can raise from the
        // conversion. Any other kind keeps the object itself, leaving type checks to the caller.
        switch (allowed[i].flags & KV_ARG_KIND_MASK) {
            case KV_ARG_BOOL:
                out_vals[i].u_bool = kv_obj_is_true(given_arg);
                break;
            case KV_ARG_INT:
                out_vals[i].u_int = kv_obj_get_int(given_arg);
                break;
            default:
                out_vals[i].u_obj = given_arg;
                break;
        }
    }
    // This holds only when n_pos exceeds n_allowed, and pos_found then equals n_allowed: 3 values
    // for 2 entries reports 2 expected, 3 given.
    if (pos_found < n_pos) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                          (int)pos_found, (int)n_pos);
    }
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that no argument at or after n_pos accepts.
        for (size_t j = 0; j < kws->alloc; j++) {
            if (!kv_map_slot_is_filled(kws, j)) {
                continue;
            }
            kv_obj_t key = kws->table[j].key;
            bool known = false;
            // Starting at n_pos means a name already filled by position counts as unknown. With
            // arguments a and b, one positional value and the keyword a, only b is searched, so a
            // is reported as unexpected.
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (KV_OBJ_NEW_QSTR(allowed[i].qst) == key) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                if (kv_obj_is_qstr(key)) {
                    kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("unexpected keyword argument '%q'"),
                                      (qstr)KV_OBJ_QSTR_VALUE(key));
                }
                break;
            }
        }
        // Reached when each key is known but one occurs twice, since the loop above counts at most
        // one keyword per argument, or when the first unknown key is not a qstr and cannot be
        // printed with %q.
        kv_raise_TypeError(KV_ERROR_TEXT("function got multiple values for an argument"));
    }
}

// For callers that hold everything in one array: the n_pos positional values come first and the
// n_kw keyword entries start right after them. The map built over them lives only for this call.
void kv_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const kv_obj_t *args, size_t n_allowed,
                               const kv_arg_t *allowed, kv_arg_val_t *out_vals) {
    kv_map_t kw_args;
    kv_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    kv_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

void kv_arg_error_terse_mismatch() {
    kv_raise_TypeError(KV_ERROR_TEXT("argument num/types mismatch"));
}

void kv_arg_error_unimpl_kw() {
    kv_raise_NotImplementedError(KV_ERROR_TEXT("keyword argument(s) not implemented"));
}

// Does no check itself; the caller has already found the value bad and supplies only the name for
// the ValueError.
void kv_arg_error_invalid(qstr arg_name) {
    kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("invalid %q"), arg_name);
}

// Like the other validators here, hands the checked value back so that a caller can check and
// assign in one expression.
kv_int_t kv_arg_validate_int_min(kv_int_t i, kv_int_t min, qstr arg_name) {
    if (i < min) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

// Both bounds are inclusive, so a range of 0 to 255 accepts 255 and rejects 256.
kv_int_t kv_arg_validate_int_range(kv_int_t i, kv_int_t min, kv_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

// Raises IndexError where the plain range check raises ValueError. max is the last valid index,
// not the length: 4 items need 0 and 3. Negative indices are not wrapped, so -1 fails against a
// min of 0.
kv_int_t kv_arg_validate_index_range(kv_int_t index, kv_int_t min, kv_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        kv_raise_msg_varg(&kv_type_IndexError, KV_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

kv_uint_t kv_arg_validate_length(kv_uint_t length, kv_uint_t required_length, qstr arg_name) {
    if (length != required_length) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

kv_uint_t kv_arg_validate_length_min(kv_uint_t length, kv_uint_t min, qstr arg_name) {
    if (length < min) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

// Compares type pointers for identity, so an instance of a derived type is rejected too.
kv_obj_t kv_arg_validate_type(kv_obj_t obj, const kv_obj_type_t *type, qstr arg_name) {
    const kv_obj_type_t *actual = kv_obj_get_type(obj);
    if (actual != type) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                          (qstr)type->name, (qstr)actual->name);
    }
    return obj;
}

// None is let through before the type comparison and returned unchanged, so the caller must still
// tell it apart from a real object.
kv_obj_t kv_arg_validate_type_or_none(kv_obj_t obj, const kv_obj_type_t *type, qstr arg_name) {
    if (obj == kv_const_none) {
        return obj;
    }
    const kv_obj_type_t *actual = kv_obj_get_type(obj);
    if (actual != type) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be of type %q or None, not %q"), arg_name,
                          (qstr)type->name, (qstr)actual->name);
    }
    return obj;
}

// Acceptance rests on whether kv_obj_get_int_maybe can convert the object, not on a type
// comparison; the type names serve only the message.
kv_int_t kv_arg_validate_type_int(kv_obj_t obj, qstr arg_name) {
    kv_int_t value;
    if (!kv_obj_get_int_maybe(obj, &value)) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                          (qstr)KV_QSTR_int, (qstr)kv_obj_get_type(obj)->name);
    }
    return value;
}

kv_float_t kv_arg_validate_type_float(kv_obj_t obj, qstr arg_name) {
    kv_float_t value;
    if (!kv_obj_get_float_maybe(obj, &value)) {
        kv_raise_msg_varg(&kv_type_TypeError, KV_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                          (qstr)KV_QSTR_float, (qstr)kv_obj_get_type(obj)->name);
    }
    return value;
}

// KV_OBJ_NULL stands for an argument that was not given. The default skips the type check but
// still goes through the sign check, so a negative default raises as well.
kv_float_t kv_arg_validate_obj_float_non_negative(kv_obj_t float_in, kv_float_t default_for_null, qstr arg_name) {
    kv_float_t f = float_in == KV_OBJ_NULL ? default_for_null : kv_arg_validate_type_float(float_in, arg_name);
    if (f < 0) {
        kv_raise_msg_varg(&kv_type_ValueError, KV_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}
