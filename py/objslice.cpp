// slice objects and their resolution against a sequence length.
#include "py/runtime.h"

// Builds slice objects and turns them into concrete bounds. A slice stores its three operands as
// given, None included, and nothing checks them until they are resolved against a length. At that
// point an operand other than None must convert to an integer, and a zero step raises ValueError.
// The resolution fills a plain record of start, stop and step, which the Python method indices()
// returns as a tuple. The type record at the end ties construction, printing and attribute reads
// together.
kv_obj_t kv_obj_new_slice(kv_obj_t start, kv_obj_t stop, kv_obj_t step) {
    kv_obj_slice_t *o = static_cast<kv_obj_slice_t *>(m_malloc(sizeof(kv_obj_slice_t)));
    o->base.type = &kv_type_slice;
    o->start = start;
    o->stop = stop;
    o->step = step;
    return KV_OBJ_FROM_PTR(o);
}

void kv_obj_slice_get(kv_obj_t self_in, kv_obj_t *start, kv_obj_t *stop, kv_obj_t *step) {
    kv_obj_slice_t *s = KV_OBJ_TO_PTR<kv_obj_slice_t>(self_in);
    *start = s->start;
    *stop = s->stop;
    *step = s->step;
}

static inline kv_int_t slice_int(kv_obj_t o) {
    // Small ints are unpacked directly; other objects take the general conversion, whose failure
    // becomes the TypeError below.
    if (kv_obj_is_small_int(o)) {
        return KV_OBJ_SMALL_INT_VALUE(o);
    }
    kv_int_t v;
    if (!kv_obj_get_int_maybe(o, &v)) {
        kv_raise_TypeError(KV_ERROR_TEXT("slice indices must be integers or None"));
    }
    return v;
}

void kv_obj_slice_indices(kv_obj_t self_in, kv_int_t length, kv_bound_slice_t *result) {
    kv_obj_slice_t *s = KV_OBJ_TO_PTR<kv_obj_slice_t>(self_in);
    kv_int_t step = 1;
    if (s->step != kv_const_none) {
        step = slice_int(s->step);
        if (step == 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("slice step cannot be zero"));
        }
    }
    kv_int_t start, stop;
    // A forward walk keeps both bounds in [0, length]. With length 5, start -2 becomes 3 and stop
    // 9 becomes 5, while start -9 becomes -4 and is clamped to 0.
    if (step > 0) {
        start = 0;
        stop = length;
        if (s->start != kv_const_none) {
            start = slice_int(s->start);
            if (start < 0) {
                start += length;
            }
            start = start < 0 ? 0 : (start > length ? length : start);
        }
        if (s->stop != kv_const_none) {
            stop = slice_int(s->stop);
            if (stop < 0) {
                stop += length;
            }
            stop = stop < 0 ? 0 : (stop > length ? length : stop);
        }
    } else {
        // A backward walk keeps both bounds in [-1, length - 1], where -1 means one before the
        // first item, not the last item. With length 5, slice(None, None, -1) gives 4, -1, -1.
        start = length - 1;
        stop = -1;
        if (s->start != kv_const_none) {
            start = slice_int(s->start);
            if (start < 0) {
                start += length;
            }
            start = start < 0 ? -1 : (start >= length ? length - 1 : start);
        }
        if (s->stop != kv_const_none) {
            stop = slice_int(s->stop);
            if (stop < 0) {
                stop += length;
            }
            stop = stop < 0 ? -1 : (stop >= length ? length - 1 : stop);
        }
    }
    result->start = start;
    result->stop = stop;
    result->step = step;
}

static kv_obj_t slice_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    // kv_obj_new_slice stamps kv_type_slice on its result, so a subclass is refused rather than
    // handed a plain slice.
    if (type != &kv_type_slice) {
        kv_raise_NotImplementedError(KV_ERROR_TEXT("cannot subclass slice"));
    }
    kv_arg_check_num(n_args, n_kw, 1, 3, false);
    // A single argument is the stop, as in slice(5).
    if (n_args == 1) {
        return kv_obj_new_slice(kv_const_none, args[0], kv_const_none);
    }
    return kv_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : kv_const_none);
}

static void slice_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_slice_t *s = KV_OBJ_TO_PTR<kv_obj_slice_t>(o_in);
    kv_print_str(print, "slice(");
    kv_obj_print_helper(print, s->start, PRINT_REPR);
    kv_print_str(print, ", ");
    kv_obj_print_helper(print, s->stop, PRINT_REPR);
    kv_print_str(print, ", ");
    kv_obj_print_helper(print, s->step, PRINT_REPR);
    kv_print_str(print, ")");
}

static kv_obj_t slice_unary_op(kv_unary_op_t op, kv_obj_t o_in) {
    (void)o_in;
    (void)op;
    return KV_OBJ_NULL;  // unhashable, and no other unary operations
}

static kv_obj_t slice_indices(kv_obj_t self_in, kv_obj_t length) {
    kv_int_t len = kv_obj_get_int(length);
    // The clamps in kv_obj_slice_indices rely on a length of zero or more.
    if (len < 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("length should not be negative"));
    }
    kv_bound_slice_t b;
    kv_obj_slice_indices(self_in, len, &b);
    kv_obj_t items[3] = {KV_OBJ_NEW_SMALL_INT(b.start), KV_OBJ_NEW_SMALL_INT(b.stop), KV_OBJ_NEW_SMALL_INT(b.step)};
    return kv_obj_new_tuple(3, items);
}
static KV_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    if (dest[0] != KV_OBJ_NULL) {
        return;  // read-only
    }
    kv_obj_slice_t *s = KV_OBJ_TO_PTR<kv_obj_slice_t>(self_in);
    if (attr == KV_QSTR_start) {
        dest[0] = s->start;
    } else if (attr == KV_QSTR_stop) {
        dest[0] = s->stop;
    } else if (attr == KV_QSTR_step) {
        dest[0] = s->step;
    } else if (attr == KV_QSTR_indices) {
        // With self in dest[1] the caller receives a bound method.
        dest[0] = KV_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

static const kv_rom_map_elem_t slice_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_indices), KV_ROM_PTR(&slice_indices_obj)},
};
KV_DEFINE_CONST_DICT(kv_slice_locals_dict, slice_locals_table);

KV_DEFINE_CONST_OBJ_TYPE(kv_type_slice, KV_QSTR_slice, KV_TYPE_FLAG_NONE, make_new, slice_make_new, print, slice_print,
                         unary_op, slice_unary_op, attr, slice_attr, locals_dict, &kv_slice_locals_dict);
