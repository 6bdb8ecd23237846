// Import: built-in modules, then source (or compiled) files found along
// sys.path, packages with __init__.py, relative imports, and sys.modules.
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

// Longest module path, terminating NUL included. Longer paths raise
// RuntimeError from the fixed buffer rather than being cut short.
constexpr size_t KV_IMPORT_PATH_MAX = 96;

// The terminating NUL needs room in the fixed buffer too, which is why the path limit counts it.
static kv_import_stat_t stat_path(vstr_t *path) {
    return kv_import_stat(vstr_null_terminated_str(path));
}

// path ends in ".py": that file, else the same name with ".kvy".
static kv_import_stat_t stat_file_py_or_kvy(vstr_t *path) {
    if (stat_path(path) == KV_IMPORT_STAT_FILE) {
        return KV_IMPORT_STAT_FILE;
    }
    // The last two letters are swapped, so "m.py" becomes "m.kvy". If that file is missing too,
    // the lines below restore "m.py", so a caller that gets NO_EXIST finds the path as it passed
    // it in.
    vstr_cut_tail_bytes(path, 2);
    vstr_add_str(path, "kvy");
    if (stat_path(path) == KV_IMPORT_STAT_FILE) {
        return KV_IMPORT_STAT_FILE;
    }
    vstr_cut_tail_bytes(path, 3);
    vstr_add_str(path, "py");
    return KV_IMPORT_STAT_NO_EXIST;
}

// A package directory with __init__ wins over a module file of the same
// name, and a module file over a namespace directory.
static kv_import_stat_t stat_module(vstr_t *path) {
    // On return the path says what was found: for FILE it is the full file name with its suffix,
    // for DIR the bare directory. Setting len back to this value drops a suffix that was tried on
    // the way.
    size_t len = path->len;
    if (stat_path(path) == KV_IMPORT_STAT_DIR) {
        vstr_add_str(path, "/__init__.py");
        kv_import_stat_t init = stat_file_py_or_kvy(path);
        path->len = len;
        if (init == KV_IMPORT_STAT_FILE) {
            return KV_IMPORT_STAT_DIR;
        }
        vstr_add_str(path, ".py");
        if (stat_file_py_or_kvy(path) == KV_IMPORT_STAT_FILE) {
            return KV_IMPORT_STAT_FILE;
        }
        path->len = len;
        return KV_IMPORT_STAT_DIR;
    }
    vstr_add_str(path, ".py");
    return stat_file_py_or_kvy(path);
}

// Tries the sys.path entries in order and stops at the first hit, leaving the found path in the
// buffer. An empty entry adds no slash, so the name is looked up relative to the current
// directory.
static kv_import_stat_t stat_top_level(qstr mod_name, vstr_t *path) {
    kv_obj_t sys_path = KV_STATE_VM(sys_mutable[0]);
    size_t n;
    kv_obj_t *items;
    kv_obj_get_array(sys_path, &n, &items);
    for (size_t i = 0; i < n; i++) {
        // The buffer still holds the previous entry's attempt, which has to go before the next one
        // is put together.
        vstr_reset(path);
        size_t entry_len;
        const char *entry = kv_obj_str_get_data(items[i], &entry_len);
        if (entry_len > 0) {
            vstr_add_strn(path, entry, entry_len);
            if (entry[entry_len - 1] != '/') {
                vstr_add_char(path, '/');  // "/" + "m" is "/m", not "//m"
            }
        }
        vstr_add_str(path, qstr_str(mod_name));
        kv_import_stat_t stat = stat_module(path);
        if (stat != KV_IMPORT_STAT_NO_EXIST) {
            return stat;
        }
    }
    return KV_IMPORT_STAT_NO_EXIST;
}

namespace {
struct globals_restore_t {
    nlr_jump_callback_node_t node;  // first: the callback receives the node
    kv_obj_dict_t *old_globals;
    kv_obj_dict_t *old_locals;
};
struct module_remove_t {
    nlr_jump_callback_node_t node;
    qstr name;
};
}  // namespace

static void restore_globals(void *ctx) {
    globals_restore_t *r = static_cast<globals_restore_t *>(ctx);
    kv_globals_set(r->old_globals);
    kv_locals_set(r->old_locals);
}

// Undoes the registration of a module whose load failed, so that a later import starts afresh
// instead of finding a half-built module. A name that is already gone is no error.
static void remove_module(void *ctx) {
    kv_map_lookup(&KV_STATE_VM(kv_loaded_modules_dict).map, KV_OBJ_NEW_QSTR(static_cast<module_remove_t *>(ctx)->name),
                  KV_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Loads a compiled file into the module's context, then runs its top-level function with the
// module's dict as both globals and locals. The caller's dicts come back through the callback
// whether the function returns or raises.
static void load_compiled(kv_obj_t module, qstr file) {
    kv_obj_dict_t *globals = kv_obj_module_get_globals(module);
    kv_compiled_module_t cm;
    // The module object is used as the module context itself, so what the loader stores in the
    // context belongs to this module.
    cm.context = KV_OBJ_TO_PTR<kv_module_context_t>(module);
    cm.rc = nullptr;
    kv_raw_code_load_file(file, &cm);
    kv_obj_dict_store(KV_OBJ_FROM_PTR(globals), KV_OBJ_NEW_QSTR(KV_QSTR___file__), KV_OBJ_NEW_QSTR(file));

    globals_restore_t restore;
    restore.old_globals = kv_globals_get();
    restore.old_locals = kv_locals_get();
    nlr_push_jump_callback(&restore.node, restore_globals);
    kv_globals_set(globals);
    kv_locals_set(globals);
    kv_obj_t fun = kv_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    kv_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

static void do_load(kv_obj_t module, vstr_t *path) {
    qstr file = qstr_from_strn(path->buf, path->len);
    // The suffix decides between compiled and source code. The length test comes first so that
    // memcmp does not read before the start of a short path.
    if (path->len >= 4 && memcmp(path->buf + path->len - 4, ".kvy", 4) == 0) {
        load_compiled(module, file);
        return;
    }
    kv_lexer_t *lex = kv_lexer_new_from_file(file);
    kv_obj_dict_t *globals = kv_obj_module_get_globals(module);
    // __file__ is stored before the code runs, so the module's own top-level statements can read
    // it.
    kv_obj_dict_store(KV_OBJ_FROM_PTR(globals), KV_OBJ_NEW_QSTR(KV_QSTR___file__), KV_OBJ_NEW_QSTR(file));
    kv_parse_compile_execute(lex, KV_PARSE_FILE_INPUT, globals, globals);
}

// Imports one component of a dotted name. full_name is the key in sys.modules and level_name the
// name within outer; outer is null for the first component. For "a.b" this is called with ("a",
// "a", null) and then ("a.b", "b", module a).
static kv_obj_t import_level(qstr full_name, qstr level_name, kv_obj_t outer) {
    // With an empty sys.path loaded modules are bypassed, so that built-ins
    // can be forced.
    kv_obj_t sys_path = KV_STATE_VM(sys_mutable[0]);
    if (kv_obj_is_true(sys_path)) {
        kv_map_elem_t *elem =
            kv_map_lookup(&KV_STATE_VM(kv_loaded_modules_dict).map, KV_OBJ_NEW_QSTR(full_name), KV_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }

    char path_buf[KV_IMPORT_PATH_MAX];
    vstr_t path;
    vstr_init_fixed_buf(&path, sizeof(path_buf), path_buf);
    kv_import_stat_t stat = KV_IMPORT_STAT_NO_EXIST;
    if (outer == KV_OBJ_NULL) {
        // Built-in modules are asked for twice: here before the file system, and with true after
        // the search along sys.path found nothing. A module found by the second call can therefore
        // be replaced by a file of the same name.
        kv_obj_t module = kv_module_get_builtin(level_name, false);
        if (module != KV_OBJ_NULL) {
            return module;
        }
        stat = stat_top_level(level_name, &path);
        if (stat == KV_IMPORT_STAT_NO_EXIST) {
            module = kv_module_get_builtin(level_name, true);
            if (module != KV_OBJ_NULL) {
                return module;
            }
        }
    } else {
        kv_map_t *outer_map = &kv_obj_module_get_globals(outer)->map;
        if (outer_map->is_fixed) {
            // A built-in package holds its submodules in its table.
            kv_map_elem_t *elem = kv_map_lookup(outer_map, KV_OBJ_NEW_QSTR(level_name), KV_MAP_LOOKUP);
            if (elem != nullptr && kv_obj_is_type(elem->value, &kv_type_module)) {
                return elem->value;
            }
        } else {
            kv_map_elem_t *elem = kv_map_lookup(outer_map, KV_OBJ_NEW_QSTR(KV_QSTR___path__), KV_MAP_LOOKUP);
            // An outer module without __path__ is a plain module, not a package; stat then stays
            // NO_EXIST and the import fails below.
            if (elem != nullptr) {
                size_t len;
                const char *outer_path = kv_obj_str_get_data(elem->value, &len);
                vstr_add_strn(&path, outer_path, len);
                vstr_add_char(&path, '/');
                vstr_add_str(&path, qstr_str(level_name));
                stat = stat_module(&path);
            }
        }
    }
    if (stat == KV_IMPORT_STAT_NO_EXIST) {
        kv_raise_msg_varg(&kv_type_ImportError, KV_ERROR_TEXT("no module named '%q'"), full_name);
    }

    // The module is visible in sys.modules while it loads (circular imports
    // see it partly built) and leaves again if loading raises.
    kv_obj_t module = kv_obj_new_module(full_name);
    module_remove_t remove;
    remove.name = full_name;
    // The callback is registered after the module was created and before any code of it runs, so a
    // raise from here on takes the name out of sys.modules.
    nlr_push_jump_callback(&remove.node, remove_module);

    if (stat == KV_IMPORT_STAT_DIR) {
        kv_obj_dict_t *globals = kv_obj_module_get_globals(module);
        // The package path is stored before __init__ is appended to the buffer, and before
        // __init__ runs, because imports of submodules from within __init__ look it up.
        kv_obj_dict_store(KV_OBJ_FROM_PTR(globals), KV_OBJ_NEW_QSTR(KV_QSTR___path__),
                          kv_obj_new_str(path.buf, path.len));
        vstr_add_str(&path, "/__init__.py");
        // A directory without __init__ gets no code to run; it stays a namespace package with just
        // its path and name.
        if (stat_file_py_or_kvy(&path) == KV_IMPORT_STAT_FILE) {
            do_load(module, &path);
        }
    } else {
        do_load(module, &path);
    }
    // Loading leaves garbage behind, such as parse data and buffers; collecting it here makes room
    // before the next import.
    gc_collect();
    if (outer != KV_OBJ_NULL) {
        // Binds the submodule in its package, so that a.b works as an attribute after "import
        // a.b". This still counts as loading: a raise here also removes the module.
        kv_store_attr(outer, level_name, module);
    }
    // False drops the callback without running it, so the finished module stays in sys.modules.
    nlr_pop_jump_callback(false);
    return module;
}

// Moves end back to the previous '.' (or to start).
static void chop_component(const char *start, const char **end) {
    const char *p = *end;
    while (p > start) {
        if (*--p == '.') {
            break;
        }
    }
    *end = p;
}

// The absolute name of a relative import, interned.
static qstr resolve_relative(kv_obj_t globals_in, const char *mod_str, size_t mod_len, kv_int_t level) {
    kv_obj_dict_t *globals;
    if (globals_in == kv_const_none || globals_in == KV_OBJ_NULL) {
        globals = kv_globals_get();
    } else if (kv_obj_is_dict_or_ordereddict(globals_in)) {
        globals = KV_OBJ_TO_PTR<kv_obj_dict_t>(globals_in);
    } else {
        kv_raise_TypeError(KV_ERROR_TEXT("globals must be a dict"));
    }
    kv_map_elem_t *name_elem = kv_map_lookup(&globals->map, KV_OBJ_NEW_QSTR(KV_QSTR___name__), KV_MAP_LOOKUP);
    size_t this_len = 0;
    const char *this_name = "";
    if (name_elem != nullptr) {
        this_name = kv_obj_str_get_data(name_elem->value, &this_len);
    }
    // Relative imports are anchored at the package: a package's own
    // __init__ counts as that package.
    bool is_pkg = kv_map_lookup(&globals->map, KV_OBJ_NEW_QSTR(KV_QSTR___path__), KV_MAP_LOOKUP) != nullptr;
    // For a module named "a.b.c", level 1 drops one component and gives "a.b". For the __init__ of
    // package "a.b", level 1 means "a.b" itself, so one level less is dropped.
    if (is_pkg) {
        level--;
    }
    const char *p = this_name + this_len;
    for (kv_int_t i = 0; i < level; i++) {
        chop_component(this_name, &p);
    }
    size_t base_len = (size_t)(p - this_name);
    // Nothing is left when the dots climb past the top-level package, or when __name__ is missing.
    if (base_len == 0) {
        kv_raise_msg(&kv_type_ImportError, KV_ERROR_TEXT("can't perform relative import"));
    }
    // "from . import x" has an empty module name: the result is then the package itself, without a
    // trailing dot.
    size_t new_len = mod_len == 0 ? base_len : base_len + 1 + mod_len;
    char *new_name = static_cast<char *>(kv_pystack_alloc(new_len));
    memcpy(new_name, this_name, base_len);
    if (mod_len != 0) {
        new_name[base_len] = '.';
        memcpy(new_name + base_len + 1, mod_str, mod_len);
    }
    qstr q = qstr_from_strn(new_name, new_len);
    kv_pystack_free(new_name);
    return q;
}

// __import__(name, globals=None, locals=None, fromlist=None, level=0)
kv_obj_t kv_builtin___import__(size_t n_args, const kv_obj_t *args) {
    kv_obj_t fromlist = n_args >= 4 ? args[3] : kv_const_none;
    kv_int_t level = n_args >= 5 ? kv_obj_get_int(args[4]) : 0;
    if (level < 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("level must be >= 0"));
    }
    size_t mod_len;
    const char *mod_str = kv_obj_str_get_data(args[0], &mod_len);
    if (level != 0) {
        qstr q = resolve_relative(n_args >= 2 ? args[1] : kv_const_none, mod_str, mod_len, level);
        mod_str = qstr_str(q);
        mod_len = qstr_len(q);
    }
    if (mod_len == 0) {
        kv_raise_ValueError(KV_ERROR_TEXT("empty module name"));
    }

    kv_obj_t top = KV_OBJ_NULL;
    kv_obj_t outer = KV_OBJ_NULL;
    size_t start = 0;
    for (size_t i = 0; i <= mod_len; i++) {
        if (i == mod_len || mod_str[i] == '.') {
            // Every component names one file or directory: an empty one, or
            // one holding a path separator, names none.
            if (i == start || memchr(mod_str + start, '/', i - start) != nullptr ||
                memchr(mod_str + start, '\0', i - start) != nullptr) {
                kv_raise_msg_varg(&kv_type_ImportError, KV_ERROR_TEXT("no module named '%q'"),
                                  qstr_from_strn(mod_str, mod_len));
            }
            qstr level_name = qstr_from_strn(mod_str + start, i - start);
            qstr full_name = qstr_from_strn(mod_str, i);
            // The module returned for one component is the outer one of the next, so parents are
            // loaded before their submodules.
            outer = import_level(full_name, level_name, outer);
            if (top == KV_OBJ_NULL) {
                top = outer;
            }
            start = i + 1;
        }
    }
    // "import a.b" passes None as fromlist and gets a, the name it binds; "from a.b import c"
    // passes names and gets a.b, from which c is taken.
    return fromlist != kv_const_none ? outer : top;
}
KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(kv_builtin___import___obj, 1, 5, kv_builtin___import__);
