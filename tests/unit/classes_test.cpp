// Python classes over a native base type, reached from native code: the
// native part, native methods and native properties of a subclass instance,
// and the built-in module tables.
#include <gtest/gtest.h>

#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "test_support.h"

// Unit-test sources are not scanned for interned strings, so the native
// type uses names from the static pool: type "count", method "step".
extern const kv_obj_type_t test_counter_type;

namespace {

// A small native type: one counter word, a `value` property and a method.
struct counter_t {
    // The object header has to stay the first field, because an object pointer and a counter_t
    // pointer are the same address seen two ways.
    kv_obj_base_t base;
    kv_int_t value;
};

// Takes no keywords and at most one positional argument: Counter() starts at 0 and Counter(5) at
// 5. The same function builds the native part of a subclass instance, so the arguments given to
// the subclass or to super().__init__ end up here.
kv_obj_t counter_make_new(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args) {
    kv_arg_check_num(n_args, n_kw, 0, 1, false);
    counter_t *o = kv_obj_malloc<counter_t>(type);
    o->value = n_args == 1 ? kv_obj_get_int(args[0]) : 0;
    return KV_OBJ_FROM_PTR(o);
}

// Shared by the getter, the setter and the method, so each of them checks what self it was handed.
// A Python subclass instance arriving here instead of its native part would be read with the wrong
// layout.
counter_t *as_counter(kv_obj_t o) {
    // Native methods get the native part itself; anything else is a fault.
    EXPECT_TRUE(kv_obj_is_type(o, &test_counter_type));
    return KV_OBJ_TO_PTR<counter_t>(o);
}

kv_obj_t counter_get_value(kv_obj_t self) {
    return KV_OBJ_NEW_SMALL_INT(as_counter(self)->value);
}
KV_DEFINE_CONST_FUN_OBJ_1(counter_get_value_obj, counter_get_value);
kv_obj_t counter_set_value(kv_obj_t self, kv_obj_t v) {
    as_counter(self)->value = kv_obj_get_int(v);
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_2(counter_set_value_obj, counter_set_value);
// The three slots are getter, setter and deleter; none in the last leaves the property without a
// deleter.
KV_DEFINE_CONST_PROPERTY(counter_value_obj, KV_ROM_PTR(&counter_get_value_obj), KV_ROM_PTR(&counter_set_value_obj),
                         kv_const_none);

// Python code reaches this as step(); the locals table below makes the link.
kv_obj_t counter_bump(kv_obj_t self) {
    as_counter(self)->value += 1;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_1(counter_bump_obj, counter_bump);

const kv_rom_map_elem_t counter_locals_table[] = {
    {KV_ROM_QSTR(KV_QSTR_value), KV_ROM_PTR(&counter_value_obj)},
    {KV_ROM_QSTR(KV_QSTR_step), KV_ROM_PTR(&counter_bump_obj)},
};
KV_DEFINE_CONST_DICT(test_counter_locals, counter_locals_table);

}  // namespace

// The flag tells attribute access that the locals dict holds a property, so that loading or
// storing value goes through its accessors instead of handling the property object as a plain
// attribute.
KV_DEFINE_CONST_OBJ_TYPE(test_counter_type, KV_QSTR_count, KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new,
                         counter_make_new, locals_dict, &test_counter_locals);

namespace {

// Each test runs Python source in the main module, then inspects the resulting globals from native
// code.
class ClassesTest : public kv_test::InterpreterTest {
   protected:
    // Runs source in the main module's namespace, with Counter defined.
    kv_obj_t run(const char *source) {
        // The result is KV_OBJ_NULL when the source ran to its end, otherwise the exception object
        // it raised; the exception does not travel on to the test body.
        return kv_test::run_catching([source] {
            kv_obj_dict_t *globals = &KV_STATE_VM(dict_main);
            kv_obj_dict_store(KV_OBJ_FROM_PTR(globals), KV_OBJ_NEW_QSTR(qstr_from_str("Counter")),
                              KV_OBJ_FROM_PTR(&test_counter_type));
            kv_lexer_t *lex = kv_lexer_new_from_str_len(KV_QSTR__lt_string_gt_, source, strlen(source), 0);
            // One dict serves as both globals and locals, so top-level assignments in the source
            // land where global() looks for them.
            kv_parse_compile_execute(lex, KV_PARSE_FILE_INPUT, globals, globals);
        });
    }
    kv_obj_t global(const char *name) {
        // The name must already have been set by a successful run(), which is why tests assert on
        // run() first.
        return kv_obj_dict_get(KV_OBJ_FROM_PTR(&KV_STATE_VM(dict_main)), KV_OBJ_NEW_QSTR(qstr_from_str(name)));
    }
    kv_int_t global_int(const char *name) { return kv_obj_get_int(global(name)); }
};

TEST_F(ClassesTest, NativePartIsBuiltFromConstructorArguments) {
    ASSERT_EQ(run("class C(Counter):\n"
                  "    pass\n"
                  "c = C(5)\n"),
              KV_OBJ_NULL);
    kv_obj_t c = global("c");
    ASSERT_TRUE(kv_obj_is_instance(c));
    // The instance and its native part are separate objects: c is of class C, while the part found
    // here is exactly of the Counter type.
    kv_obj_t native = kv_obj_cast_to_native_base(c, &test_counter_type);
    ASSERT_TRUE(kv_obj_is_type(native, &test_counter_type));
    EXPECT_EQ(KV_OBJ_TO_PTR<counter_t>(native)->value, 5);
    // The native type itself casts to itself; unrelated types to nothing.
    EXPECT_EQ(kv_obj_cast_to_native_base(native, &test_counter_type), native);
    EXPECT_EQ(kv_obj_cast_to_native_base(c, &kv_type_list), KV_OBJ_NULL);
    EXPECT_EQ(kv_obj_cast_to_native_base(KV_OBJ_NEW_SMALL_INT(1), &test_counter_type), KV_OBJ_NULL);
}

// Starting from 1, twice() steps to 3, which is a; storing 40 and stepping once gives 41, which is
// b. The name other is not in the native table, so storing it must work as an ordinary instance
// attribute.
TEST_F(ClassesTest, NativePropertyAndMethodWorkOnTheNativePart) {
    ASSERT_EQ(run("class C(Counter):\n"
                  "    def twice(self):\n"
                  "        self.step()\n"
                  "        self.step()\n"
                  "c = C(1)\n"
                  "c.twice()\n"
                  "a = c.value\n"
                  "c.value = 40\n"
                  "c.step()\n"
                  "b = c.value\n"
                  "c.other = 3\n"
                  "ok = isinstance(c, Counter) and issubclass(C, Counter)\n"),
              KV_OBJ_NULL);
    EXPECT_EQ(global_int("a"), 3);
    EXPECT_EQ(global_int("b"), 41);
    EXPECT_EQ(global("ok"), kv_const_true);
    kv_obj_t native = kv_obj_cast_to_native_base(global("c"), &test_counter_type);
    // Reading the struct directly shows that the store reached the native counter and did not just
    // create an instance attribute named value.
    EXPECT_EQ(KV_OBJ_TO_PTR<counter_t>(native)->value, 41);
}

// C() itself takes no arguments; the 9 reaches the native constructor only through
// super().__init__. The property is usable straight after that call, so extra becomes 9 + 1 = 10.
TEST_F(ClassesTest, SuperInitBuildsTheNativePart) {
    ASSERT_EQ(run("class C(Counter):\n"
                  "    def __init__(self):\n"
                  "        super().__init__(9)\n"
                  "        self.extra = self.value + 1\n"
                  "c = C()\n"
                  "v = c.extra\n"),
              KV_OBJ_NULL);
    EXPECT_EQ(global_int("v"), 10);
}

// This __init__ never calls super().__init__, so step() is looked up while there is no native
// counter to pass as self.
TEST_F(ClassesTest, NativeMethodBeforeTheNativePartIsBuiltRaises) {
    EXPECT_EQ(kv_test::raised_type([this] {
                  kv_obj_t exc =
                      run("class C(Counter):\n"
                          "    def __init__(self):\n"
                          "        self.step()\n"
                          "C()\n");
                  if (exc != KV_OBJ_NULL) {
                      // run() has already caught the exception, so it is raised again for
                      // raised_type to see its type. Without an exception there is nothing to
                      // raise, and the comparison fails.
                      nlr_raise(exc);
                  }
              }),
              &kv_type_NotImplementedError);
}

TEST_F(ClassesTest, ClassLookupAnswersSentinelForNativeSlots) {
    ASSERT_EQ(run("class C(Counter):\n"
                  "    def __len__(self):\n"
                  "        return 3\n"),
              KV_OBJ_NULL);
    const kv_obj_type_t *cls = KV_OBJ_TO_PTR<kv_obj_type_t>(global("C"));
    // Both entries are null before each lookup, so that a result left by the previous one cannot
    // pass for a new one.
    kv_obj_t dest[2] = {KV_OBJ_NULL, KV_OBJ_NULL};
    // make_new is native: the lookup stops at the native base.
    class_lookup_data lookup = {KV_OBJ_NULL, KV_QSTR___new__, KV_SLOT_OFFSET_MAKE_NEW, dest, false};
    kv_obj_class_lookup(&lookup, cls);
    // The sentinel means that a native slot answers, as opposed to null for nothing found or an
    // object found in a class dict.
    EXPECT_EQ(dest[0], KV_OBJ_SENTINEL);
    // __len__ is found in the class itself, before any native slot.
    dest[0] = dest[1] = KV_OBJ_NULL;
    lookup = {KV_OBJ_NULL, KV_QSTR___len__, KV_SLOT_OFFSET_UNARY_OP, dest, false};
    kv_obj_class_lookup(&lookup, cls);
    EXPECT_TRUE(kv_obj_is_fun(dest[0]));
    // found_in names the class that supplied the attribute, here C and not its base.
    EXPECT_EQ(lookup.found_in, cls);
    // Counter has no call slot and no __call__: nothing is found.
    dest[0] = dest[1] = KV_OBJ_NULL;
    lookup = {KV_OBJ_NULL, KV_QSTR___call__, KV_SLOT_OFFSET_CALL, dest, false};
    kv_obj_class_lookup(&lookup, cls);
    EXPECT_EQ(dest[0], KV_OBJ_NULL);
}

// The second argument picks the table: false for the plain built-in modules, true for the
// extensible ones. A name missing from the chosen table gives null, not an exception.
TEST_F(ClassesTest, BuiltinModuleTables) {
    EXPECT_EQ(kv_module_get_builtin(KV_QSTR_sys, false), KV_OBJ_FROM_PTR(&kv_module_sys));
    EXPECT_EQ(kv_module_get_builtin(KV_QSTR_usys, false), KV_OBJ_FROM_PTR(&kv_module_sys));
    EXPECT_EQ(kv_module_get_builtin(KV_QSTR_builtins, false), KV_OBJ_FROM_PTR(&kv_module_builtins));
    // Extensible modules live only in the second table.
    EXPECT_EQ(kv_module_get_builtin(KV_QSTR_json, false), KV_OBJ_NULL);
    EXPECT_EQ(kv_module_get_builtin(KV_QSTR_sys, true), KV_OBJ_NULL);
    EXPECT_EQ(kv_module_get_builtin(qstr_from_str("no_such_module"), false), KV_OBJ_NULL);
    // Every module the tables list as present is a module object.
    for (const kv_map_t *map : {&kv_builtin_module_map, &kv_builtin_extensible_module_map}) {
        for (size_t i = 0; i < map->used; i++) {
            kv_obj_t m = map->table[i].value;
            // An entry may have a key but a null value; it is skipped, since there is no object to
            // check.
            if (m != KV_OBJ_NULL) {
                EXPECT_TRUE(kv_obj_is_type(m, &kv_type_module)) << qstr_str(KV_OBJ_QSTR_VALUE(map->table[i].key));
            }
        }
    }
}

// Creating a module under a name already registered hands back the existing object, so references
// held elsewhere keep pointing at the same module.
TEST_F(ClassesTest, NewModuleIsRegisteredOnce) {
    qstr name = qstr_from_str("fresh_mod");
    kv_obj_t m = KV_OBJ_NULL;
    ASSERT_EQ(kv_test::run_catching([&] { m = kv_obj_new_module(name); }), KV_OBJ_NULL);
    EXPECT_EQ(kv_module_get_loaded_or_builtin(name), m);
    kv_obj_t again = KV_OBJ_NULL;
    ASSERT_EQ(kv_test::run_catching([&] { again = kv_obj_new_module(name); }), KV_OBJ_NULL);
    EXPECT_EQ(again, m);
    kv_obj_t mod_name =
        kv_obj_dict_get(KV_OBJ_FROM_PTR(kv_obj_module_get_globals(m)), KV_OBJ_NEW_QSTR(KV_QSTR___name__));
    // Interned strings with equal text are the same object value, so comparing the handles is
    // enough.
    EXPECT_EQ(mod_name, KV_OBJ_NEW_QSTR(name));
}

}  // namespace
