// help(): the welcome text, the list of built-in modules, and the members
// of an object.
#include "py/objmodule.h"
#include "py/runtime.h"

// Prints help text to standard output through this one print object, which the functions below
// share. A call without arguments prints the welcome text; with one argument, help_print_obj
// either lists the built-in modules or prints the object, its type and the entries of its member
// table. The module list is gathered and sorted as a Python list before it is laid out in columns.
static const kv_print_t *const help_print = &kv_sys_stdout_print;

static void help_print_info_about_object(kv_obj_t name_o, kv_obj_t value) {
    kv_print_str(help_print, "  ");
    kv_obj_print_helper(help_print, name_o, PRINT_STR);
    kv_print_str(help_print, " -- ");
    kv_obj_print_helper(help_print, value, PRINT_STR);
    kv_print_str(help_print, "\n");
}

// The callback gets the address of the list variable, not the list itself, hence the extra
// dereference.
static void add_module_name(void *ctx, qstr name) {
    kv_obj_list_append(*static_cast<kv_obj_t *>(ctx), KV_OBJ_NEW_QSTR(name));
}

// Module names in 4 columns, filled top to bottom, each column 18 wide.
static void help_print_modules() {
    kv_obj_t list = kv_obj_new_list(0, nullptr);
    kv_module_for_each_builtin_name(add_module_name, &list);
    kv_obj_list_sort(1, &list, nullptr);
    size_t len;
    kv_obj_t *items;
    kv_obj_list_get(list, &len, &items);
    constexpr size_t columns = 4;
    constexpr size_t column_width = 18;
    // Rounded up, so 10 names need (10 + 3) / 4 = 3 rows, and row 0 shows items 0, 3, 6 and 9.
    // With no names there are no rows, and the loop is skipped.
    size_t rows = (len + columns - 1) / columns;
    for (size_t i = 0; i < rows; i++) {
        size_t col = 0;
        for (size_t j = i; j < len; j += rows) {
            size_t name_len;
            const char *name = kv_obj_str_get_data(items[j], &name_len);
            if (col > 0) {
                // Pads to the next multiple of 18: after a 5-letter name 13 blanks follow. A name
                // of exactly 18 letters gets 18 blanks more, so neighbours stay apart and later
                // columns shift right.
                size_t pad = column_width - (col % column_width);
                for (size_t k = 0; k < pad; k++) {
                    kv_print_str(help_print, " ");
                }
                col += pad;
            }
            kv_print_strn(help_print, name, name_len, 0, 0, 0);
            col += name_len;
        }
        kv_print_str(help_print, "\n");
    }
    kv_cprintf(help_print, KV_ERROR_TEXT("\nPlus any modules on the filesystem\n"));
}

static void help_print_map(const kv_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        // The table is walked up to its allocated size, so empty and deleted slots turn up and
        // have to be skipped.
        if (kv_map_slot_is_filled(map, i)) {
            help_print_info_about_object(map->table[i].key, map->table[i].value);
        }
    }
}

static void help_print_obj(kv_obj_t obj) {
    // Compared as an object word: the string matches when it is the interned qstr, as a short
    // literal in source is.
    if (obj == KV_OBJ_NEW_QSTR(KV_QSTR_modules)) {
        help_print_modules();
        return;
    }
    const kv_obj_type_t *type = kv_obj_get_type(obj);
    kv_cprintf(help_print, KV_ERROR_TEXT("object "));
    kv_obj_print_helper(help_print, obj, PRINT_STR);
    kv_cprintf(help_print, KV_ERROR_TEXT(" is of type %q\n"), (qstr)type->name);

    const kv_map_t *map = nullptr;
    if (type == &kv_type_module) {
        map = &kv_obj_module_get_globals(obj)->map;
    } else {
        // For a type, its own members are listed; for an instance, those of its type. A type
        // without a locals_dict leaves map null, and then the header line is all that is printed.
        const kv_obj_type_t *t = type == &kv_type_type ? KV_OBJ_TO_PTR<kv_obj_type_t>(obj) : type;
        if (KV_OBJ_TYPE_HAS_SLOT(t, locals_dict)) {
            map = &KV_OBJ_TYPE_GET_SLOT(t, locals_dict)->map;
        }
    }
    if (map != nullptr) {
        help_print_map(map);
    }
}

static kv_obj_t kv_builtin_help(size_t n_args, const kv_obj_t *args) {
    if (n_args == 0) {
        // Two messages: one may hold at most 255 bytes.
        kv_cprintf(help_print,
                   KV_ERROR_TEXT("Welcome to Ostrel %s!\n\n"
                                 "Write Python files onto the board's drive: code.py runs after every reload,\n"
                                 "boot.py once after power-on, and modules go into /lib.\n\n"),
                   KV_OSTREL_VERSION_STRING);
        kv_cprintf(help_print,
                   KV_ERROR_TEXT("Press Ctrl-C to stop a program and Ctrl-D at the prompt for a soft reboot.\n"
                                 "To list the built-in modules type `help(\"modules\")`.\n"));
    } else {
        help_print_obj(args[0]);
    }
    return kv_const_none;
}
extern const kv_obj_fun_builtin_var_t kv_builtin_help_obj;
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin_help_obj, 0, 1, kv_builtin_help);
