// range objects and their iterator (which lives in the caller's buffer).
#include "py/runtime.h"

// Implements range as three numbers, start, stop and step, from which items and length are
// computed on demand. range_make_new checks the arguments, and range_len is the base for truth,
// len, indexing and slicing. range_getiter copies the numbers into a range_it_t, so iteration does
// not look at the range object again. The iterator must fit into kv_obj_iter_buf_t, because a
// caller may provide such a buffer in place of a heap allocation.
struct range_it_t {
    kv_obj_base_t base;
    kv_int_t cur;
    kv_int_t stop;
    kv_int_t step;
};
static_assert(sizeof(range_it_t) <= sizeof(kv_obj_iter_buf_t));

static kv_obj_t range_it_iternext(kv_obj_t o_in) {
    range_it_t *o = KV_OBJ_TO_PTR<range_it_t>(o_in);
    // stop is exclusive in both directions, so the sign of step decides the comparison. range(0,
    // 5, 2) gives 0, 2 and 4, and ends with cur at 6.
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        kv_obj_t r = KV_OBJ_NEW_SMALL_INT(o->cur);
        o->cur += o->step;
        return r;
    }
    return KV_OBJ_NULL;
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_range_it, KV_QSTR_iterator, KV_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         range_it_iternext);

static inline kv_obj_range_t *as_range(kv_obj_t o) {
    return KV_OBJ_TO_PTR<kv_obj_range_t>(o);
}

// Checks nothing itself: the caller must pass a step other than 0, because range_len divides by
// it.
kv_obj_t kv_obj_new_range(kv_int_t start, kv_int_t stop, kv_int_t step) {
    kv_obj_range_t *o = static_cast<kv_obj_range_t *>(m_malloc(sizeof(kv_obj_range_t)));
    o->base.type = &kv_type_range;
    o->start = start;
    o->stop = stop;
    o->step = step;
    return KV_OBJ_FROM_PTR(o);
}

// Range values must stay within small integers so that every item, and
// the length, is one word.
static kv_int_t range_arg(kv_obj_t o) {
    kv_int_t v = kv_obj_get_int(o);
    if (!KV_SMALL_INT_FITS(v)) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("range argument too large"));
    }
    return v;
}

static kv_obj_t range_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    kv_arg_check_num(n_args, n_kw, 1, 3, false);
    kv_int_t start = 0, stop, step = 1;
    // A single argument is the stop, not the start.
    if (n_args == 1) {
        stop = range_arg(args[0]);
    } else {
        start = range_arg(args[0]);
        stop = range_arg(args[1]);
        if (n_args == 3) {
            step = range_arg(args[2]);
            if (step == 0) {
                kv_raise_ValueError(KV_ERROR_TEXT("zero step"));
            }
        }
    }
    return kv_obj_new_range(start, stop, step);
}

// Divides the distance by the step, rounding up. range(0, 10, 3) gives (10 - 0 + 3 - 1) / 3 = 4
// items, and range(10, 0, -3) gives (0 - 10 - 3 + 1) / -3 = 4. The sum is done in 64 bits because
// stop - start may not fit a 32-bit word. A range that runs the wrong way comes out negative and
// counts as empty: range(5, 0) gives -5, hence 0.
static kv_int_t range_len(const kv_obj_range_t *r) {
    kv_int_t len;
    if (r->step > 0) {
        len = (kv_int_t)(((int64_t)r->stop - r->start + r->step - 1) / r->step);
    } else {
        len = (kv_int_t)(((int64_t)r->stop - r->start + r->step + 1) / r->step);
    }
    return len < 0 ? 0 : len;
}

static void range_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind) {
    (void)kind;
    kv_obj_range_t *r = as_range(o_in);
    kv_printf(print, "range(%d, %d", (int)r->start, (int)r->stop);
    if (r->step == 1) {
        kv_print_str(print, ")");
    } else {
        kv_printf(print, ", %d)", (int)r->step);
    }
}

static kv_obj_t range_unary_op(kv_unary_op_t op, kv_obj_t self_in) {
    kv_int_t len = range_len(as_range(self_in));
    switch (op) {
        case KV_UNARY_OP_BOOL:
            return kv_obj_new_bool(len > 0);
        case KV_UNARY_OP_LEN:
            return kv_obj_new_int(len);  // may exceed a small integer
        default:
            return KV_OBJ_NULL;
    }
}

static kv_obj_t range_subscr(kv_obj_t self_in, kv_obj_t index, kv_obj_t value) {
    // The sentinel marks a read; storing and deleting are not supported.
    if (value != KV_OBJ_SENTINEL) {
        return KV_OBJ_NULL;
    }
    kv_obj_range_t *r = as_range(self_in);
    kv_int_t len = range_len(r);
    if (kv_obj_is_type(index, &kv_type_slice)) {
        kv_bound_slice_t b;
        kv_obj_slice_indices(index, len, &b);
        // Maps slice positions to values of the range, giving another range and no list. For
        // range(10, 20, 2)[1:3] the new start is 10 + 2 * 1 = 12, the stop 10 + 2 * 3 = 16 and the
        // step 2, thus 12 and 14. The products are formed in 64 bits so that the test below can
        // see whether they fit.
        int64_t start = (int64_t)r->start + (int64_t)r->step * b.start;
        int64_t stop = (int64_t)r->start + (int64_t)r->step * b.stop;
        int64_t step = (int64_t)r->step * b.step;
        if (start != (kv_int_t)start || stop != (kv_int_t)stop || step != (kv_int_t)step) {
            kv_raise_OverflowError_varg(KV_ERROR_TEXT("range argument too large"));
        }
        return kv_obj_new_range((kv_int_t)start, (kv_int_t)stop, (kv_int_t)step);
    }
    size_t i = kv_get_index(&kv_type_range, len, index, false);
    return kv_obj_new_int((kv_int_t)((int64_t)r->start + (int64_t)i * r->step));
}

static kv_obj_t range_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf) {
    kv_obj_range_t *r = as_range(o_in);
    // An iterator placed in the caller's buffer is valid only as long as that buffer.
    range_it_t *o = iter_buf != nullptr ? reinterpret_cast<range_it_t *>(iter_buf)
                                        : static_cast<range_it_t *>(m_malloc(sizeof(range_it_t)));
    o->base.type = &kv_type_range_it;
    o->cur = r->start;
    o->stop = r->stop;
    o->step = r->step;
    return KV_OBJ_FROM_PTR(o);
}

static void range_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    // Attributes are read-only. dest stays untouched here, as it does for an unknown name.
    if (dest[0] != KV_OBJ_NULL) {
        return;
    }
    kv_obj_range_t *r = as_range(self_in);
    if (attr == KV_QSTR_start) {
        dest[0] = KV_OBJ_NEW_SMALL_INT(r->start);
    } else if (attr == KV_QSTR_stop) {
        dest[0] = KV_OBJ_NEW_SMALL_INT(r->stop);
    } else if (attr == KV_QSTR_step) {
        dest[0] = KV_OBJ_NEW_SMALL_INT(r->step);
    }
}

KV_DEFINE_CONST_OBJ_TYPE(kv_type_range, KV_QSTR_range, KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE, make_new, range_make_new,
                         print, range_print, unary_op, range_unary_op, subscr, range_subscr, getiter, range_getiter,
                         attr, range_attr);
