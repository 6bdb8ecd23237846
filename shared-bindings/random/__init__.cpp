// The random module.
#include "shared-bindings/random/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

// Offers pseudo-random numbers to Python. The functions convert their arguments, check ranges
// where the generator needs it, and then call the shared generator, whose state seed sets. The
// generator expects valid input, such as a range that is not empty, so the checks have to come
// first. seed keeps only the low bits of a larger integer rather than raising.
kv_obj_t random_seed(kv_obj_t n) {
    shared_modules_random_seed((kv_uint_t)kv_obj_get_int_truncated(n));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

kv_obj_t random_getrandbits(kv_obj_t k_in) {
    kv_int_t k = kv_obj_get_int(k_in);
    if (k < 0 || k > 32) {
        kv_raise_ValueError(KV_ERROR_TEXT("k must be 0 to 32"));
    }
    // The generator takes 1 to 32 bits, so a request for zero bits is answered here without
    // drawing a number.
    if (k == 0) {
        return KV_OBJ_NEW_SMALL_INT(0);
    }
    // All 32 bits may be set, so the result is converted as unsigned and cannot turn negative.
    return kv_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)k));
}
KV_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

kv_obj_t random_randrange(size_t n_args, const kv_obj_t *args) {
    kv_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = kv_obj_get_int(args[0]);
        if (stop <= 0) {
            kv_raise_ValueError(KV_ERROR_TEXT("stop must be above 0"));
        }
    } else {
        start = kv_obj_get_int(args[0]);
        stop = kv_obj_get_int(args[1]);
        if (n_args == 2) {
            if (start >= stop) {
                kv_raise_ValueError(KV_ERROR_TEXT("start must be below stop"));
            }
        } else {
            step = kv_obj_get_int(args[2]);
            if (step == 0) {
                kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must not be zero"), (qstr)KV_QSTR_step);
            }
            // The step's sign decides which way the range runs: (10, 0, -3) is valid and offers
            // 10, 7, 4 and 1, while (0, 10, -3) is empty and raises.
            if ((step > 0 && start >= stop) || (step < 0 && start <= stop)) {
                kv_raise_ValueError(KV_ERROR_TEXT("empty range"));
            }
        }
    }
    return kv_obj_new_int(shared_modules_random_randrange(start, stop, step));
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

kv_obj_t random_randint(kv_obj_t a_in, kv_obj_t b_in) {
    kv_int_t a = kv_obj_get_int(a_in);
    kv_int_t b = kv_obj_get_int(b_in);
    if (b < a) {
        kv_raise_ValueError(KV_ERROR_TEXT("b must not be below a"));
    }
    // The stop of the range is excluded, so one is added: randint(1, 6) draws from start 1 and
    // stop 7 and can return 6.
    return kv_obj_new_int(shared_modules_random_randrange(a, b + 1, 1));
}
KV_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

kv_obj_t random_choice(kv_obj_t seq) {
    kv_int_t len = kv_obj_get_int(kv_obj_len(seq));
    // The range from 0 to len must hold at least one index.
    if (len == 0) {
        kv_raise_IndexError(KV_ERROR_TEXT("empty sequence"));
    }
    kv_int_t i = shared_modules_random_randrange(0, len, 1);
    // The sentinel asks kv_obj_subscr for a load, so the element comes from the sequence's own
    // indexing.
    return kv_obj_subscr(seq, KV_OBJ_NEW_SMALL_INT(i), KV_OBJ_SENTINEL);
}
KV_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

kv_obj_t random_random() {
    return kv_obj_new_float(shared_modules_random_random());
}
KV_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

kv_obj_t random_uniform(kv_obj_t a, kv_obj_t b) {
    return kv_obj_new_float(shared_modules_random_uniform(kv_obj_get_float(a), kv_obj_get_float(b)));
}
KV_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

const kv_rom_map_elem_t random_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_random)},
    {KV_ROM_QSTR(KV_QSTR_seed), KV_ROM_PTR(&random_seed_obj)},
    {KV_ROM_QSTR(KV_QSTR_getrandbits), KV_ROM_PTR(&random_getrandbits_obj)},
    {KV_ROM_QSTR(KV_QSTR_randrange), KV_ROM_PTR(&random_randrange_obj)},
    {KV_ROM_QSTR(KV_QSTR_randint), KV_ROM_PTR(&random_randint_obj)},
    {KV_ROM_QSTR(KV_QSTR_choice), KV_ROM_PTR(&random_choice_obj)},
    {KV_ROM_QSTR(KV_QSTR_random), KV_ROM_PTR(&random_random_obj)},
    {KV_ROM_QSTR(KV_QSTR_uniform), KV_ROM_PTR(&random_uniform_obj)},
};
KV_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

}  // namespace

extern const kv_obj_module_t kv_module_random;
const kv_obj_module_t kv_module_random = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&random_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_random, kv_module_random);
