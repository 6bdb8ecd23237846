// The `sys` module.
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"

// Gathers constant facts about the interpreter, the standard streams and two functions into a
// read-only table and registers it as a module. Most values are constant records, but argv and
// modules point into the interpreter's live state, so scripts see their current contents through
// the constant table. The implementation object stores no values: its printing and its attribute
// lookup both walk one list of names and fetch each value by index from sys_impl_field.
KV_DEFINE_STR_OBJ(sys_version_obj, "3.4.0; Ostrel " KV_OSTREL_VERSION_STRING " on " KV_OSTREL_BUILD_DATE);
KV_DEFINE_STR_OBJ(sys_platform_obj, "Zephyr");
KV_DEFINE_STR_OBJ(sys_impl_machine_obj, KV_HW_BOARD_NAME " with " KV_HW_MCU_NAME);

// The length is written by hand and must match the number of items that follow it.
static const kv_rom_obj_tuple_t sys_version_info_obj = {
    {&kv_type_tuple}, 3, {KV_OBJ_NEW_SMALL_INT(3), KV_OBJ_NEW_SMALL_INT(4), KV_OBJ_NEW_SMALL_INT(0)}};
static const kv_rom_obj_tuple_t sys_impl_version_obj = {
    {&kv_type_tuple},
    4,
    {KV_OBJ_NEW_SMALL_INT(KV_OSTREL_VERSION_MAJOR), KV_OBJ_NEW_SMALL_INT(KV_OSTREL_VERSION_MINOR),
     KV_OBJ_NEW_SMALL_INT(KV_OSTREL_VERSION_MICRO), KV_OBJ_NEW_QSTR(KV_QSTR_)}};

// Compiled-file version 6, sub-version 3 in bits 8 and 9.
constexpr kv_int_t SYS_IMPL_KVY = 6 | (3 << 8);
// 3 << 8 is 768, and the 6 in the low byte makes 774.
static_assert(SYS_IMPL_KVY == 774);

// 2**31 - 1 does not fit a small integer: a read-only heap-integer record.
static const mpz_dig_t sys_maxsize_dig[] = {0xffff, 0x7fff};
// Digits run from the least significant: 0x7fff * 65536 + 0xffff = 2147483647. The record is
// marked as having fixed digits, which mpz_deinit does not free.
static const kv_obj_int_t sys_maxsize_obj = {{&kv_type_int}, {0, 1, 2, 2, const_cast<mpz_dig_t *>(sys_maxsize_dig)}};

// sys.implementation: a read-only record with named fields that prints
// like a named tuple.
struct sys_impl_t {
    kv_obj_base_t base;
};
// The position of a name here is the index sys_impl_field switches on, so both must change
// together. A name added without its own case would fall into the default and show the value of
// the last field.
static const qstr sys_impl_fields[] = {KV_QSTR_name, KV_QSTR_version, KV_QSTR__machine, KV_QSTR__kvy};

static kv_obj_t sys_impl_field(size_t i) {
    switch (i) {
        case 0:
            return KV_OBJ_NEW_QSTR(KV_QSTR_ostrel);
        case 1:
            return KV_OBJ_FROM_PTR(&sys_impl_version_obj);
        case 2:
            return KV_OBJ_FROM_PTR(&sys_impl_machine_obj);
        default:
            return KV_OBJ_NEW_SMALL_INT(SYS_IMPL_KVY);
    }
}

static void sys_impl_print(const kv_print_t *print, kv_obj_t self_in, kv_print_kind_t kind) {
    (void)self_in;
    (void)kind;
    kv_print_str(print, "(");
    for (size_t i = 0; i < kv_array_size(sys_impl_fields); i++) {
        if (i > 0) {
            kv_print_str(print, ", ");
        }
        kv_printf(print, "%q=", sys_impl_fields[i]);
        kv_obj_print_helper(print, sys_impl_field(i), PRINT_REPR);
    }
    kv_print_str(print, ")");
}

// A load arrives with dest[0] null and is answered by filling it in. An unknown name leaves it
// null.
static void sys_impl_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest) {
    (void)self_in;
    if (dest[0] != KV_OBJ_NULL) {
        return;  // read-only
    }
    for (size_t i = 0; i < kv_array_size(sys_impl_fields); i++) {
        if (sys_impl_fields[i] == attr) {
            dest[0] = sys_impl_field(i);
            return;
        }
    }
}

KV_DEFINE_CONST_OBJ_TYPE(sys_impl_type, KV_QSTR_implementation, KV_TYPE_FLAG_NONE, print, sys_impl_print, attr,
                         sys_impl_attr);
static const sys_impl_t sys_impl_obj = {{&sys_impl_type}};

// Does not stop anything itself: it raises SystemExit, which unwinds like other exceptions. Both
// paths raise, so there is no return value. An argument travels as the exception's own argument.
static kv_obj_t sys_exit(size_t n_args, const kv_obj_t *args) {
    if (n_args == 0) {
        kv_raise_type(&kv_type_SystemExit);
    }
    nlr_raise(kv_obj_new_exception_arg1(&kv_type_SystemExit, args[0]));
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

// print_exception(exc, file=sys.stdout)
static kv_obj_t sys_print_exception(size_t n_args, const kv_obj_t *args) {
    // Declared outside the branch because print may point to it until the exception has been
    // printed.
    kv_print_t stream_print;
    const kv_print_t *print = &kv_sys_stdout_print;
    // A missing file, None and the sys.stdout object all use the direct stdout printer. Another
    // object must first prove to be a writable stream, so a wrong argument raises before any
    // output.
    if (n_args == 2 && args[1] != kv_const_none && args[1] != KV_OBJ_FROM_PTR(&kv_sys_stdout_obj)) {
        kv_get_stream_raise(args[1], KV_STREAM_OP_WRITE);
        stream_print = {KV_OBJ_TO_PTR(args[1]), kv_stream_write_adaptor};
        print = &stream_print;
    }
    kv_obj_print_exception(print, args[0]);
    return kv_const_none;
}
static KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_print_exception_obj, 1, 2, sys_print_exception);

static const kv_rom_map_elem_t sys_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_sys)},
    {KV_ROM_QSTR(KV_QSTR_argv), KV_ROM_PTR(&kv_state_ctx.vm.kv_sys_argv_obj)},
    {KV_ROM_QSTR(KV_QSTR_version), KV_ROM_PTR(&sys_version_obj)},
    {KV_ROM_QSTR(KV_QSTR_version_info), KV_ROM_PTR(&sys_version_info_obj)},
    {KV_ROM_QSTR(KV_QSTR_implementation), KV_ROM_PTR(&sys_impl_obj)},
    {KV_ROM_QSTR(KV_QSTR_platform), KV_ROM_PTR(&sys_platform_obj)},
    {KV_ROM_QSTR(KV_QSTR_byteorder), KV_ROM_QSTR(KV_QSTR_little)},
    {KV_ROM_QSTR(KV_QSTR_maxsize), KV_ROM_PTR(&sys_maxsize_obj)},
    {KV_ROM_QSTR(KV_QSTR_exit), KV_ROM_PTR(&sys_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_print_exception), KV_ROM_PTR(&sys_print_exception_obj)},
    {KV_ROM_QSTR(KV_QSTR_stdin), KV_ROM_PTR(&kv_sys_stdin_obj)},
    {KV_ROM_QSTR(KV_QSTR_stdout), KV_ROM_PTR(&kv_sys_stdout_obj)},
    {KV_ROM_QSTR(KV_QSTR_stderr), KV_ROM_PTR(&kv_sys_stderr_obj)},
    {KV_ROM_QSTR(KV_QSTR_modules), KV_ROM_PTR(&kv_state_ctx.vm.kv_loaded_modules_dict)},
};
KV_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

const kv_obj_module_t kv_module_sys = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&sys_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_sys, kv_module_sys);
