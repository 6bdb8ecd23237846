// The time module: monotonic clocks, sleep, and calendar conversions for
// the years 2000 onward. The board has no real-time clock, so there is no
// wall clock.
#include "shared-bindings/time/__init__.h"

#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"

namespace {

// Offers Python clocks that count ticks or milliseconds, a delay, and conversion between seconds
// since 1970 and calendar fields. The clock functions read the port or the common_hal layer and
// share no state with the calendar functions. Calendar results are struct_time objects, which are
// tuples of nine items with a different type pointer, so the tuple functions work on them.
// Requests for the current date raise an error, while conversions of a given timestamp or tuple
// work.
constexpr uint32_t FIRST_SECOND_OF_2000 = 946684800;

// The order is the tuple order: attribute lookup uses a name's position here as the item index.
const qstr struct_time_fields[9] = {KV_QSTR_tm_year, KV_QSTR_tm_mon,  KV_QSTR_tm_mday, KV_QSTR_tm_hour, KV_QSTR_tm_min,
                                    KV_QSTR_tm_sec,  KV_QSTR_tm_wday, KV_QSTR_tm_yday, KV_QSTR_tm_isdst};

// Builds an ordinary tuple and then changes its type in place. This relies on struct_time having
// the tuple's layout and on the tuple being newly made, not shared.
kv_obj_t struct_time_from_items(const kv_obj_t *items) {
    kv_obj_t t = kv_obj_new_tuple(9, items);
    KV_OBJ_TO_PTR<kv_obj_tuple_t>(t)->base.type = &time_struct_time_type;
    return t;
}

// struct_time(seq): any sequence of exactly nine items.
kv_obj_t struct_time_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    (void)type;
    // Exactly one positional argument and no keywords.
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    size_t len;
    kv_obj_t *items;
    kv_obj_t seq = args[0];
    // Tuples and lists expose their items as an array; any other iterable is first collected into
    // a list.
    if (!kv_obj_is_tuple_compatible(seq) && !kv_obj_is_type(seq, &kv_type_list)) {
        kv_obj_t list = kv_obj_new_list(0, nullptr);
        kv_obj_iter_buf_t buf;
        kv_obj_t it = kv_getiter(args[0], &buf);
        for (kv_obj_t x; (x = kv_iternext(it)) != KV_OBJ_NULL;) {
            kv_obj_list_append(list, x);
        }
        seq = list;
    }
    kv_obj_get_array(seq, &len, &items);
    if (len != 9) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("time.struct_time() takes a 9-sequence (%d-sequence given)"), (int)len);
    }
    // The items are kept as given, without checks of type or range; mktime converts the ones it
    // needs.
    return struct_time_from_items(items);
}

void struct_time_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)kind;
    kv_print_str(print, "struct_time");
    kv_obj_attrtuple_print_helper(print, struct_time_fields, KV_OBJ_TO_PTR<kv_obj_tuple_t>(self_in));
}

void struct_time_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    // A non-null dest[0] means a store or delete. Returning without changing dest reports it as
    // unsupported, and a load that matches no name also leaves dest as it was.
    if (dest[0] != KV_OBJ_NULL) {
        return;  // read-only
    }
    for (size_t i = 0; i < 9; i++) {
        if (struct_time_fields[i] == attr) {
            dest[0] = KV_OBJ_TO_PTR<kv_obj_tuple_t>(self_in)->items[i];
            return;
        }
    }
}

kv_obj_t struct_time_of_seconds(uint32_t secs) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(secs, &tm);
    // The seconds are converted as they stand, with no time zone offset. The final -1 says that
    // daylight saving is unknown.
    kv_obj_t items[9] = {
        KV_OBJ_NEW_SMALL_INT(tm.tm_year), KV_OBJ_NEW_SMALL_INT(tm.tm_mon),  KV_OBJ_NEW_SMALL_INT(tm.tm_mday),
        KV_OBJ_NEW_SMALL_INT(tm.tm_hour), KV_OBJ_NEW_SMALL_INT(tm.tm_min),  KV_OBJ_NEW_SMALL_INT(tm.tm_sec),
        KV_OBJ_NEW_SMALL_INT(tm.tm_wday), KV_OBJ_NEW_SMALL_INT(tm.tm_yday), KV_OBJ_NEW_SMALL_INT(-1)};
    return struct_time_from_items(items);
}

// --- Clocks ----------------------------------------------------------------

kv_obj_t time_monotonic() {
    // A float has a fixed number of significant bits, so the steps get coarser as the uptime
    // grows; monotonic_ns stays with integers.
    return kv_obj_new_float((kv_float_t)common_hal_time_monotonic_ms() / 1000.0f);
}
KV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

kv_obj_t time_monotonic_ns() {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // 1/1024 s is 976562.5 ns and 1/32768 s about 30518 ns.
    uint64_t ns = ticks * 976562 + ticks / 2 + (uint64_t)subticks * 30518;
    return kv_obj_new_int_from_ll((long long)ns);
}
KV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

kv_obj_t time_sleep(kv_obj_t seconds_in) {
    // Adding 0.5 makes the later truncation round to the nearest millisecond: 0.0006 s becomes 1.1
    // and sleeps 1 ms, while 0.0004 s becomes 0.9 and sleeps 0. A slightly negative -0.0012 s
    // becomes -0.7 and is accepted as 0, but -0.0016 s becomes -1.1 and is refused. The negated
    // comparison below also catches NaN.
    kv_float_t ms = kv_obj_get_float(seconds_in) * 1000.0f + 0.5f;
    // A negative count (after rounding) is refused; so is one that cannot
    // be a millisecond count at all.
    if (!(ms > -1.0f)) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q must be >= 0"), (qstr)KV_QSTR_seconds);
    }
    // The bound is 2 to the power 32; a larger value, or infinity, could not be converted to
    // uint32_t below.
    if (ms >= 4294967296.0f) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("%q too large"), (qstr)KV_QSTR_seconds);
    }
    common_hal_time_delay_ms((kv_uint_t)(uint32_t)(ms < 1.0f ? 0.0f : ms));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// Raises and does not return, so callers need no return statement after it.
KV_NORETURN void no_time_source() {
    kv_raise_RuntimeError(KV_ERROR_TEXT("no time source: the board has no clock"));
}

kv_obj_t time_time() {
    no_time_source();
}
KV_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// --- Calendar --------------------------------------------------------------

kv_obj_t time_localtime(size_t n_args, const kv_obj_t *args) {
    // The count is tested first because args[0] does not exist when there are no arguments. Both
    // forms ask for the current time.
    if (n_args == 0 || args[0] == kv_const_none) {
        no_time_source();
    }
    uint32_t secs;
    kv_obj_t arg = args[0];
    if (kv_obj_is_float(arg)) {
        kv_float_t f = kv_obj_float_get(arg);
        // Written as a negated range so that NaN fails too. It must come before the cast, which is
        // undefined for values outside uint32_t. A value such as -0.5 is refused, not truncated to
        // 0.
        if (!(f >= 0.0f && f < 4294967296.0f)) {
            kv_raise_OverflowError_varg(KV_ERROR_TEXT("timestamp out of range"));
        }
        secs = (uint32_t)f;  // truncated
    } else {
        if (!kv_obj_is_int(arg)) {
            kv_raise_TypeError_int_conversion(arg);
        }
        // The sign is read from the object itself, before any narrowing to 32 bits.
        if (kv_obj_int_sign(arg) < 0) {
            kv_raise_OverflowError_varg(KV_ERROR_TEXT("timestamp out of range"));
        }
        secs = kv_obj_int_get_uint_checked(arg);
    }
    // Timestamps count from 1970, and 10957 days of 86400 seconds lie between then and the start
    // of 2000.
    if (secs < FIRST_SECOND_OF_2000) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("timestamp before %d"), 2000);
    }
    return struct_time_of_seconds(secs);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

kv_obj_t time_mktime(kv_obj_t t) {
    size_t len;
    kv_obj_t *items;
    // Lists are refused here, although struct_time() accepts them.
    if (!kv_obj_is_type(t, &time_struct_time_type) && !kv_obj_is_type(t, &kv_type_tuple)) {
        kv_raise_TypeError(KV_ERROR_TEXT("mktime takes a struct_time or a 9-tuple"));
    }
    kv_obj_tuple_get(t, &len, &items);
    if (len != 9) {
        kv_raise_TypeError_varg(KV_ERROR_TEXT("function takes %d positional arguments but %d were given"), 9, (int)len);
    }
    kv_int_t year = kv_obj_get_int(items[0]);
    if (year < 2000) {
        kv_raise_OverflowError_varg(KV_ERROR_TEXT("%q must be >= %d"), (qstr)KV_QSTR_tm_year, 2000);
    }
    // Fields beyond a few centuries would only wrap the 32-bit arithmetic.
    kv_int_t f[6];
    // Only the first six items are converted; weekday, day of the year and the daylight saving
    // flag are ignored, whatever they contain. The year is read again, so its upper limit is
    // enforced here.
    for (int i = 0; i < 6; i++) {
        f[i] = kv_obj_get_int(items[i]);
        if (f[i] < -100000000 || f[i] > 100000000) {
            kv_raise_OverflowError_varg(KV_ERROR_TEXT("timestamp out of range"));
        }
    }
    // Made from an unsigned value, so results above the signed 32-bit range stay positive.
    return kv_obj_new_int_from_uint(timeutils_mktime_1970(f[0], f[1], f[2], f[3], f[4], f[5]));
}
KV_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

const kv_rom_map_elem_t time_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_time)},
    {KV_ROM_QSTR(KV_QSTR_monotonic), KV_ROM_PTR(&time_monotonic_obj)},
    {KV_ROM_QSTR(KV_QSTR_monotonic_ns), KV_ROM_PTR(&time_monotonic_ns_obj)},
    {KV_ROM_QSTR(KV_QSTR_sleep), KV_ROM_PTR(&time_sleep_obj)},
    {KV_ROM_QSTR(KV_QSTR_time), KV_ROM_PTR(&time_time_obj)},
    {KV_ROM_QSTR(KV_QSTR_localtime), KV_ROM_PTR(&time_localtime_obj)},
    {KV_ROM_QSTR(KV_QSTR_mktime), KV_ROM_PTR(&time_mktime_obj)},
    {KV_ROM_QSTR(KV_QSTR_struct_time), KV_ROM_PTR(&time_struct_time_type)},
};
KV_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

}  // namespace

// The tuple functions can fill these slots because instances are laid out as tuples; construction,
// printing and attribute lookup are the parts specific to this type.
KV_DEFINE_CONST_OBJ_TYPE(time_struct_time_type, KV_QSTR_struct_time, KV_TYPE_FLAG_NONE, make_new, struct_time_make_new,
                         print, struct_time_print, unary_op, kv_obj_tuple_unary_op, binary_op, kv_obj_tuple_binary_op,
                         attr, struct_time_attr, subscr, kv_obj_tuple_subscr, getiter, kv_obj_tuple_getiter, parent,
                         &kv_type_tuple);

extern const kv_obj_module_t kv_module_time;
const kv_obj_module_t kv_module_time = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&time_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_time, kv_module_time);
