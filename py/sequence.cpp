// Routines shared by the sequence types: repetition, slice resolution,
// comparison, search and in-place slice replacement.
#include "py/runtime.h"

// Works on bare arrays of items or bytes, so that the different sequence types can share one
// implementation. The callers own the storage: they size the destination, and after a slice
// replacement they set the new length themselves. Repetition relies on the size having been
// checked with kv_seq_multiply_len, as the copy itself does no overflow test. Searches and
// comparisons try identity before kv_obj_equal, so an object matches itself even if its own
// equality says otherwise.
void kv_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest) {
    size_t chunk = item_sz * len;
    // An empty result returns before either pointer is used.
    if (chunk == 0 || times == 0) {
        return;
    }
    byte *d = static_cast<byte *>(dest);
    memcpy(d, items, chunk);
    // Doubling copies: each pass copies what is already there.
    size_t done = chunk, total = chunk * times;
    while (done < total) {
        // With a 3-byte chunk repeated 5 times, done goes 3, 6, 12, and the last pass copies only
        // the remaining 3 bytes to reach 15.
        size_t n = done <= total - done ? done : total - done;
        memcpy(d + done, d, n);
        done += n;
    }
}

size_t kv_seq_multiply_len(size_t item_size, size_t len) {
    size_t r;
    // The builtin catches a product that wraps size_t; the second test limits what fits to
    // 0x7fffffff bytes. Four-byte items times 0x20000000 give 0x80000000 and raise.
    if (__builtin_mul_overflow(item_size, len, &r) || r > 0x7fffffff) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("repeated sequence is too long"));
    }
    return r;
}

bool kv_seq_get_fast_slice_indexes(kv_uint_t len, kv_obj_t slice, kv_bound_slice_t *indexes) {
    kv_obj_slice_indices(slice, len, indexes);
    if (indexes->step > 0) {
        // A reversed range becomes an empty one at start: start 5 and stop 2 give stop 5, so the
        // length comes out as zero and not negative.
        if (indexes->stop < indexes->start) {
            indexes->stop = indexes->start;
        }
    } else {
        // For a negative step stop is turned from an exclusive into an inclusive lower bound.
        // Start 4 and stop -1 give a = 0 and b = 5, so stop is 0. The cap at start + 1 marks an
        // empty range.
        kv_int_t a = indexes->stop + 1, b = indexes->start + 1;
        indexes->stop = a < b ? a : b;
    }
    return indexes->step == 1;
}

kv_obj_t kv_seq_extract_slice(const kv_obj_t *seq, kv_bound_slice_t *indexes) {
    kv_int_t start = indexes->start, stop = indexes->stop, step = indexes->step;
    if (step == 1) {
        return kv_obj_new_list(stop > start ? stop - start : 0, seq + start);
    }
    // Counted in unsigned arithmetic: a step near the word's limits must
    // neither overflow the count nor the running index.
    size_t n = 0;
    if (step > 0 && stop > start) {
        // Rounds up without adding the step, which could overflow. Start 0, stop 10, step 3 gives
        // 9 / 3 + 1 = 4 items: 0, 3, 6, 9.
        n = (size_t)(stop - start - 1) / (size_t)step + 1;
    } else if (step < 0 && stop < start) {
        // Subtracting from zero in unsigned arithmetic negates even the most negative step. Here
        // stop is exclusive: start 4, stop -1, step -1 gives 4 / 1 + 1 = 5 items.
        n = (size_t)(start - stop - 1) / (0u - (size_t)step) + 1;
    }
    kv_obj_t res = kv_obj_new_list(n, nullptr);
    kv_obj_t *out = KV_OBJ_TO_PTR<kv_obj_list_t>(res)->items;
    int64_t pos = start;
    for (size_t i = 0; i < n; i++, pos += step) {
        out[i] = seq[pos];
    }
    return res;
}

bool kv_seq_cmp_bytes(kv_uint_t op, const byte *data1, size_t len1, const byte *data2, size_t len2) {
    // An empty buffer (an empty bytearray, array or memoryview) may have no
    // storage at all, so memcmp only ever sees a non-zero length.
    if (op == KV_BINARY_OP_EQUAL) {
        return len1 == len2 && (len1 == 0 || memcmp(data1, data2, len1) == 0);
    }
    if (op == KV_BINARY_OP_NOT_EQUAL) {
        return !(len1 == len2 && (len1 == 0 || memcmp(data1, data2, len1) == 0));
    }
    // Swapping the operands turns less-than into greater-than, leaving two operators to handle
    // below.
    if (op == KV_BINARY_OP_LESS || op == KV_BINARY_OP_LESS_EQUAL) {
        const byte *t = data1;
        data1 = data2;
        data2 = t;
        size_t tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == KV_BINARY_OP_LESS ? KV_BINARY_OP_MORE : KV_BINARY_OP_MORE_EQUAL;
    }
    size_t n = len1 < len2 ? len1 : len2;
    int c = n == 0 ? 0 : memcmp(data1, data2, n);
    // The first differing byte decides, and since it differs, both remaining operators come down
    // to the same test.
    if (c != 0) {
        return c > 0;
    }
    // With a common prefix the longer buffer is greater. For "ab" < "abc" the swap puts "abc"
    // first, the first two bytes tie, and 3 > 2 yields true.
    return op == KV_BINARY_OP_MORE ? len1 > len2 : len1 >= len2;
}

// The comparisons read the items and the length afresh at every step: an
// element's __eq__ may shrink, grow or empty a list while it is walked.
bool kv_seq_cmp_live(kv_uint_t op, kv_obj_t *const *items1, const size_t *len1, kv_obj_t *const *items2,
                     const size_t *len2) {
    if (op == KV_BINARY_OP_EQUAL || op == KV_BINARY_OP_NOT_EQUAL) {
        bool eq = *len1 == *len2;
        for (size_t i = 0; eq && i < *len1 && i < *len2; i++) {
            kv_obj_t a = (*items1)[i], b = (*items2)[i];
            if (a == b) {
                continue;
            }
            // Two distinct small integers, or two distinct interned strings,
            // differ without asking their types.
            if ((kv_obj_is_small_int(a) && kv_obj_is_small_int(b)) || (kv_obj_is_qstr(a) && kv_obj_is_qstr(b))) {
                eq = false;
            } else {
                kv_cstack_check();  // elements that contain sequences recurse here
                eq = kv_obj_equal(a, b);
            }
        }
        eq = eq && *len1 == *len2;
        return op == KV_BINARY_OP_EQUAL ? eq : !eq;
    }
    if (op == KV_BINARY_OP_LESS || op == KV_BINARY_OP_LESS_EQUAL) {
        kv_obj_t *const *t = items1;
        items1 = items2;
        items2 = t;
        const size_t *tl = len1;
        len1 = len2;
        len2 = tl;
        op = op == KV_BINARY_OP_LESS ? KV_BINARY_OP_MORE : KV_BINARY_OP_MORE_EQUAL;
    }
    for (size_t i = 0; i < *len1 && i < *len2; i++) {
        kv_obj_t a = (*items1)[i], b = (*items2)[i];
        if (a == b) {
            continue;  // the same object counts as equal, as in equality
        }
        if (kv_obj_is_small_int(a) && kv_obj_is_small_int(b)) {
            // Distinct small integers differ.
            return op == KV_BINARY_OP_MORE ? (kv_int_t)a > (kv_int_t)b : (kv_int_t)a >= (kv_int_t)b;
        }
        kv_cstack_check();  // nested or self-containing sequences
        if (!kv_obj_equal(a, b)) {
            return kv_obj_is_true(kv_binary_op((kv_binary_op_t)op, a, b));
        }
    }
    return op == KV_BINARY_OP_MORE ? *len1 > *len2 : *len1 >= *len2;
}

bool kv_seq_cmp_objs(kv_uint_t op, const kv_obj_t *items1, size_t len1, const kv_obj_t *items2, size_t len2) {
    kv_obj_t *a = const_cast<kv_obj_t *>(items1), *b = const_cast<kv_obj_t *>(items2);
    return kv_seq_cmp_live(op, &a, &len1, &b, &len2);
}

// The first index at or after start, before stop, whose item equals value;
// KV_OBJ_NULL when there is none. Items are read afresh at every step.
static kv_obj_t seq_find(kv_obj_t *const *items, const size_t *len, size_t start, size_t stop, kv_obj_t value) {
    for (size_t i = start; i < stop && i < *len; i++) {
        kv_obj_t item = (*items)[i];
        if (item == value || kv_obj_equal(item, value)) {
            return KV_OBJ_NEW_SMALL_INT(i);
        }
    }
    return KV_OBJ_NULL;
}

kv_obj_t kv_seq_index_live(kv_obj_t *const *items, const size_t *len, size_t n_args, const kv_obj_t *args) {
    const kv_obj_type_t *type = kv_obj_get_type(args[0]);
    kv_obj_t value = args[1];
    size_t start = 0, stop = *len;
    if (n_args >= 3) {
        start = kv_get_index(type, *len, args[2], true);
        if (n_args >= 4) {
            stop = kv_get_index(type, *len, args[3], true);
        }
    }
    kv_obj_t found = seq_find(items, len, start, stop, value);
    if (found == KV_OBJ_NULL) {
        kv_raise_ValueError(KV_ERROR_TEXT("object not in sequence"));
    }
    return found;
}

kv_obj_t kv_seq_index_obj(const kv_obj_t *items, size_t len, size_t n_args, const kv_obj_t *args) {
    kv_obj_t *p = const_cast<kv_obj_t *>(items);
    return kv_seq_index_live(&p, &len, n_args, args);
}

bool kv_seq_contains_live(kv_obj_t *const *items, const size_t *len, kv_obj_t value) {
    return seq_find(items, len, 0, *len, value) != KV_OBJ_NULL;
}

bool kv_seq_contains_obj(const kv_obj_t *items, size_t len, kv_obj_t value) {
    kv_obj_t *p = const_cast<kv_obj_t *>(items);
    return kv_seq_contains_live(&p, &len, value);
}

kv_obj_t kv_seq_count_live(kv_obj_t *const *items, const size_t *len, kv_obj_t value) {
    size_t n = 0;
    for (size_t i = 0; i < *len; i++) {
        kv_obj_t item = (*items)[i];
        if (item == value || kv_obj_equal(item, value)) {
            n++;
        }
    }
    return KV_OBJ_NEW_SMALL_INT(n);
}

kv_obj_t kv_seq_count_obj(const kv_obj_t *items, size_t len, kv_obj_t value) {
    kv_obj_t *p = const_cast<kv_obj_t *>(items);
    return kv_seq_count_live(&p, &len, value);
}

void kv_seq_replace_slice_no_grow(kv_obj_t *dest, size_t dest_len, size_t beg, size_t end, const kv_obj_t *slice,
                                  size_t slice_len) {
    if (slice_len) {
        memcpy(dest + beg, slice, slice_len * sizeof(kv_obj_t));
    }
    memmove(dest + beg + slice_len, dest + end, (dest_len - end) * sizeof(kv_obj_t));
}

void kv_seq_replace_slice_grow_inplace(kv_obj_t *dest, size_t dest_len, size_t beg, size_t end, const kv_obj_t *slice,
                                       size_t slice_len, size_t len_adj) {
    memmove(dest + beg + slice_len, dest + end, (dest_len - end) * sizeof(kv_obj_t));
    (void)len_adj;
    if (slice_len) {
        memcpy(dest + beg, slice, slice_len * sizeof(kv_obj_t));
    }
}
