// The `gc` module: control over the collector from Python.
#include "py/gc.h"
#include "py/runtime.h"

namespace {

kv_obj_t gc_collect_fn() {
    gc_collect();
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

// Disabling stops only the collections that allocation failures trigger;
// the heap then grows by new areas or the allocation fails.
kv_obj_t gc_disable_fn() {
    KV_STATE_MEM(gc_auto_collect_enabled) = 0;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fn);

kv_obj_t gc_enable_fn() {
    KV_STATE_MEM(gc_auto_collect_enabled) = 1;
    return kv_const_none;
}
KV_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fn);

kv_obj_t gc_isenabled_fn() {
    return kv_obj_new_bool(KV_STATE_MEM(gc_auto_collect_enabled) != 0);
}
KV_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fn);

// Free heap bytes plus what the heap could still grow by.
kv_obj_t gc_mem_free_fn() {
    gc_info_t info;
    gc_info(&info);
    return kv_obj_new_int_from_uint(static_cast<kv_uint_t>(info.free + info.max_new_split));
}
KV_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fn);

kv_obj_t gc_mem_alloc_fn() {
    gc_info_t info;
    gc_info(&info);
    return kv_obj_new_int_from_uint(static_cast<kv_uint_t>(info.used));
}
KV_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fn);

const kv_rom_map_elem_t gc_module_globals_table[] = {
    {KV_ROM_QSTR(KV_QSTR___name__), KV_ROM_QSTR(KV_QSTR_gc)},
    {KV_ROM_QSTR(KV_QSTR_collect), KV_ROM_PTR(&gc_collect_obj)},
    {KV_ROM_QSTR(KV_QSTR_disable), KV_ROM_PTR(&gc_disable_obj)},
    {KV_ROM_QSTR(KV_QSTR_enable), KV_ROM_PTR(&gc_enable_obj)},
    {KV_ROM_QSTR(KV_QSTR_isenabled), KV_ROM_PTR(&gc_isenabled_obj)},
    {KV_ROM_QSTR(KV_QSTR_mem_free), KV_ROM_PTR(&gc_mem_free_obj)},
    {KV_ROM_QSTR(KV_QSTR_mem_alloc), KV_ROM_PTR(&gc_mem_alloc_obj)},
};
KV_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

}  // namespace

const kv_obj_module_t kv_module_gc = {{&kv_type_module}, const_cast<kv_obj_dict_t *>(&gc_module_globals)};
KV_REGISTER_MODULE(KV_QSTR_gc, kv_module_gc);
