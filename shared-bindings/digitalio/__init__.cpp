// The digitalio module: DigitalInOut and its enumerations.
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util/deinit.h"
#include "shared-bindings/util/enum.h"

namespace {

void enum_print(const kv_print_t *print, kv_obj_t o, kv_print_kind_t) {
    ot_enum_print_in(print, KV_QSTR_digitalio, o);
}

}  // namespace

extern const kv_obj_dict_t direction_locals, drive_mode_locals, pull_locals;
KV_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, KV_QSTR_Direction, KV_TYPE_FLAG_NONE, print, enum_print, locals_dict,
                         &direction_locals);
KV_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, KV_QSTR_DriveMode, KV_TYPE_FLAG_NONE, print, enum_print,
                         locals_dict, &drive_mode_locals);
KV_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, KV_QSTR_Pull, KV_TYPE_FLAG_NONE, print, enum_print, locals_dict,
                         &pull_locals);

namespace {

OT_ENUM_MEMBER(digitalio_direction_type, dir_input, DIRECTION_INPUT, KV_QSTR_INPUT);
OT_ENUM_MEMBER(digitalio_direction_type, dir_output, DIRECTION_OUTPUT, KV_QSTR_OUTPUT);
OT_ENUM_MEMBER(digitalio_drive_mode_type, dm_push_pull, DRIVE_MODE_PUSH_PULL, KV_QSTR_PUSH_PULL);
OT_ENUM_MEMBER(digitalio_drive_mode_type, dm_open_drain, DRIVE_MODE_OPEN_DRAIN, KV_QSTR_OPEN_DRAIN);
OT_ENUM_MEMBER(digitalio_pull_type, pull_up, PULL_UP, KV_QSTR_UP);
OT_ENUM_MEMBER(digitalio_pull_type, pull_down, PULL_DOWN, KV_QSTR_DOWN);

const kv_rom_map_elem_t direction_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_INPUT), KV_ROM_PTR(&dir_input)},
    {KV_ROM_QSTR(KV_QSTR_OUTPUT), KV_ROM_PTR(&dir_output)},
};
const kv_rom_map_elem_t drive_mode_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_PUSH_PULL), KV_ROM_PTR(&dm_push_pull)},
    {KV_ROM_QSTR(KV_QSTR_OPEN_DRAIN), KV_ROM_PTR(&dm_open_drain)},
};
const kv_rom_map_elem_t pull_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_UP), KV_ROM_PTR(&pull_up)},
    {KV_ROM_QSTR(KV_QSTR_DOWN), KV_ROM_PTR(&pull_down)},
};

}  // namespace

KV_DEFINE_CONST_DICT(direction_locals, direction_locals_table);
KV_DEFINE_CONST_DICT(drive_mode_locals, drive_mode_locals_table);
KV_DEFINE_CONST_DICT(pull_locals, pull_locals_table);

namespace {

digitalio_digitalinout_obj_t *checked(kv_obj_t self_in) {
    auto *self = KV_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

void check_result(digitalinout_result_t r) {
    if (r == DIGITALINOUT_PIN_BUSY) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("%q in use"), (qstr)KV_QSTR_Pin);
    }
    if (r == DIGITALINOUT_INVALID_PULL) {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_pull);
    }
}

// Pull.UP, Pull.DOWN or None.
digitalio_pull_t checked_pull(kv_obj_t pull_in) {
    if (pull_in == kv_const_none) {
        return PULL_NONE;
    }
    return digitalio_pull_t(ot_enum_value(&digitalio_pull_type, pull_in, KV_QSTR_pull));
}

kv_obj_t dio_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 1, 1, false);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], KV_QSTR_pin);
    auto *self = kv_obj_malloc<digitalio_digitalinout_obj_t>(type);
    self->pin = nullptr;
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return KV_OBJ_FROM_PTR(self);
}

kv_obj_t dio_deinit(kv_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(KV_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(dio_deinit_obj, dio_deinit);

kv_obj_t dio_enter(kv_obj_t self_in) {
    checked(self_in);
    return self_in;
}
KV_DEFINE_CONST_FUN_OBJ_1(dio_enter_obj, dio_enter);

kv_obj_t dio_exit(size_t, const kv_obj_t *args) {
    return dio_deinit(args[0]);
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dio_exit_obj, 4, 4, dio_exit);

kv_obj_t dio_switch_to_output(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    enum { ARG_value, ARG_drive_mode };
    static const kv_arg_t allowed[] = {
        {KV_QSTR_value, KV_ARG_BOOL, {.u_bool = false}},
        {KV_QSTR_drive_mode, KV_ARG_OBJ, {.u_rom_obj = KV_ROM_PTR(&dm_push_pull)}},
    };
    auto *self = checked(pos[0]);
    kv_arg_val_t vals[2];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 2, allowed, vals);
    auto mode = digitalio_drive_mode_t(
        ot_enum_value(&digitalio_drive_mode_type, vals[ARG_drive_mode].u_obj, KV_QSTR_drive_mode));
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, vals[ARG_value].u_bool, mode));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(dio_switch_to_output_obj, 1, dio_switch_to_output);

kv_obj_t dio_switch_to_input(size_t n_args, const kv_obj_t *pos, kv_map_t *kw) {
    static const kv_arg_t allowed[] = {
        {KV_QSTR_pull, KV_ARG_OBJ, {.u_rom_obj = kv_const_none}},
    };
    auto *self = checked(pos[0]);
    kv_arg_val_t vals[1];
    kv_arg_parse_all(n_args - 1, pos + 1, kw, 1, allowed, vals);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, checked_pull(vals[0].u_obj)));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_KW(dio_switch_to_input_obj, 1, dio_switch_to_input);

kv_obj_t dio_get_direction(kv_obj_t self_in) {
    auto *self = checked(self_in);
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT ? KV_OBJ_FROM_PTR(&dir_input)
                                                                                    : KV_OBJ_FROM_PTR(&dir_output);
}
KV_DEFINE_CONST_FUN_OBJ_1(dio_get_direction_obj, dio_get_direction);

kv_obj_t dio_set_direction(kv_obj_t self_in, kv_obj_t value) {
    auto *self = checked(self_in);
    if (value == KV_OBJ_FROM_PTR(&dir_input)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == KV_OBJ_FROM_PTR(&dir_output)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        kv_raise_ValueError_varg(KV_ERROR_TEXT("Invalid %q"), (qstr)KV_QSTR_direction);
    }
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(dio_set_direction_obj, dio_set_direction);
KV_DEFINE_CONST_PROPERTY(dio_direction_obj, KV_OBJ_FROM_PTR(&dio_get_direction_obj),
                         KV_OBJ_FROM_PTR(&dio_set_direction_obj), kv_const_none);

kv_obj_t dio_get_value(kv_obj_t self_in) {
    return kv_obj_new_bool(common_hal_digitalio_digitalinout_get_value(checked(self_in)));
}
KV_DEFINE_CONST_FUN_OBJ_1(dio_get_value_obj, dio_get_value);

kv_obj_t dio_set_value(kv_obj_t self_in, kv_obj_t value) {
    auto *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        kv_raise_AttributeError(KV_ERROR_TEXT("Cannot set value when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_value(self, kv_obj_is_true(value));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(dio_set_value_obj, dio_set_value);
KV_DEFINE_CONST_PROPERTY(dio_value_obj, KV_OBJ_FROM_PTR(&dio_get_value_obj), KV_OBJ_FROM_PTR(&dio_set_value_obj),
                         kv_const_none);

digitalio_digitalinout_obj_t *checked_output(kv_obj_t self_in) {
    auto *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        kv_raise_AttributeError(KV_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

kv_obj_t dio_get_drive_mode(kv_obj_t self_in) {
    auto *self = checked_output(self_in);
    return common_hal_digitalio_digitalinout_get_drive_mode(self) == DRIVE_MODE_PUSH_PULL
               ? KV_OBJ_FROM_PTR(&dm_push_pull)
               : KV_OBJ_FROM_PTR(&dm_open_drain);
}
KV_DEFINE_CONST_FUN_OBJ_1(dio_get_drive_mode_obj, dio_get_drive_mode);

kv_obj_t dio_set_drive_mode(kv_obj_t self_in, kv_obj_t value) {
    auto *self = checked_output(self_in);
    auto mode = digitalio_drive_mode_t(ot_enum_value(&digitalio_drive_mode_type, value, KV_QSTR_drive_mode));
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, mode));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(dio_set_drive_mode_obj, dio_set_drive_mode);
KV_DEFINE_CONST_PROPERTY(dio_drive_mode_obj, KV_OBJ_FROM_PTR(&dio_get_drive_mode_obj),
                         KV_OBJ_FROM_PTR(&dio_set_drive_mode_obj), kv_const_none);

digitalio_digitalinout_obj_t *checked_input(kv_obj_t self_in) {
    auto *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        kv_raise_AttributeError(KV_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

kv_obj_t dio_get_pull(kv_obj_t self_in) {
    switch (common_hal_digitalio_digitalinout_get_pull(checked_input(self_in))) {
        case PULL_UP:
            return KV_OBJ_FROM_PTR(&pull_up);
        case PULL_DOWN:
            return KV_OBJ_FROM_PTR(&pull_down);
        default:
            return kv_const_none;
    }
}
KV_DEFINE_CONST_FUN_OBJ_1(dio_get_pull_obj, dio_get_pull);

kv_obj_t dio_set_pull(kv_obj_t self_in, kv_obj_t value) {
    auto *self = checked_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, checked_pull(value)));
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(dio_set_pull_obj, dio_set_pull);
KV_DEFINE_CONST_PROPERTY(dio_pull_obj, KV_OBJ_FROM_PTR(&dio_get_pull_obj), KV_OBJ_FROM_PTR(&dio_set_pull_obj),
                         kv_const_none);

const kv_rom_map_elem_t dio_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_deinit), KV_ROM_PTR(&dio_deinit_obj)},
    {KV_ROM_QSTR(KV_QSTR___enter__), KV_ROM_PTR(&dio_enter_obj)},
    {KV_ROM_QSTR(KV_QSTR___exit__), KV_ROM_PTR(&dio_exit_obj)},
    {KV_ROM_QSTR(KV_QSTR_switch_to_output), KV_ROM_PTR(&dio_switch_to_output_obj)},
    {KV_ROM_QSTR(KV_QSTR_switch_to_input), KV_ROM_PTR(&dio_switch_to_input_obj)},
    {KV_ROM_QSTR(KV_QSTR_direction), KV_ROM_PTR(&dio_direction_obj)},
    {KV_ROM_QSTR(KV_QSTR_value), KV_ROM_PTR(&dio_value_obj)},
    {KV_ROM_QSTR(KV_QSTR_drive_mode), KV_ROM_PTR(&dio_drive_mode_obj)},
    {KV_ROM_QSTR(KV_QSTR_pull), KV_ROM_PTR(&dio_pull_obj)},
};
KV_DEFINE_CONST_DICT(dio_locals, dio_locals_table);

const kv_rom_map_elem_t digitalio_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_digitalio)},
    {KV_ROM_QSTR(KV_QSTR_DigitalInOut), KV_ROM_PTR(&digitalio_digitalinout_type)},
    {KV_ROM_QSTR(KV_QSTR_Direction), KV_ROM_PTR(&digitalio_direction_type)},
    {KV_ROM_QSTR(KV_QSTR_DriveMode), KV_ROM_PTR(&digitalio_drive_mode_type)},
    {KV_ROM_QSTR(KV_QSTR_Pull), KV_ROM_PTR(&digitalio_pull_type)},
};
KV_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

}  // namespace

KV_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, KV_QSTR_DigitalInOut, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, dio_make_new, locals_dict, &dio_locals);

const kv_obj_module_t kv_module_digitalio = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&digitalio_module_globals)};
