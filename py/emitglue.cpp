// Raw codes and making function objects from them.
#include "py/emitglue.h"

#include "py/gc.h"
#include "py/objfun.h"

// Raw codes pass through here in two steps: a zeroed record is reserved first, then completed with
// its bytecode, children and flag bits. Function objects are built from the completed record,
// since they take its code pointer and child table; closures wrap such a function together with
// its cells.
kv_raw_code_t *kv_emit_glue_new_raw_code() {
    kv_raw_code_t *rc = m_new0<kv_raw_code_t>(1);
    rc->kind = KV_CODE_RESERVED;
    return rc;
}

void kv_emit_glue_assign_bytecode(kv_raw_code_t *rc, const byte *code, size_t len, kv_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = KV_CODE_BYTECODE;
    rc->is_generator = (scope_flags & KV_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & KV_SCOPE_FLAG_ASYNC) != 0;
    // Only the pointer is stored, as with children below, so both arrays must outlive the record.
    rc->fun_data = code;
    // The compiler keeps both within their fields (larger code is an error).
    rc->fun_data_len = (uint32_t)(len <= KV_RAW_CODE_MAX_LEN ? len : KV_RAW_CODE_MAX_LEN);
    rc->children = children;
    rc->n_children = (uint32_t)(n_children <= KV_RAW_CODE_MAX_CHILDREN ? n_children : KV_RAW_CODE_MAX_CHILDREN);
}

kv_obj_t kv_make_function_from_proto_fun(const kv_raw_code_t *rc, const kv_module_context_t *context,
                                         const kv_obj_t *def_args) {
    kv_obj_t fun = kv_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    if (rc->is_generator) {
        // The async bit matters only for generators; without the generator bit the function keeps
        // its original type.
        KV_OBJ_TO_PTR<kv_obj_base_t>(fun)->type = rc->is_async ? &kv_type_coro_wrap : &kv_type_gen_wrap;
    }
    return fun;
}

kv_obj_t kv_make_closure_from_proto_fun(const kv_raw_code_t *rc, const kv_module_context_t *context,
                                        kv_uint_t n_closed_over, const kv_obj_t *args) {
    kv_obj_t fun;
    // For example, 0x102 means two default words, then two cells.
    if (n_closed_over & 0x100) {
        fun = kv_make_function_from_proto_fun(rc, context, args);
        // Step past the defaults only after the function has been made from them, so that args now
        // starts at the cells.
        args += 2;
    } else {
        fun = kv_make_function_from_proto_fun(rc, context, nullptr);
    }
    return kv_obj_new_closure(fun, n_closed_over & 0xff, args);
}

void kv_module_context_alloc_tables(kv_module_context_t *context, size_t n_qstr, size_t n_obj) {
    // Rounds up so the objects start word-aligned: with 4-byte objects, 3 qstrs give (6 + 3) / 4 =
    // 2 words.
    size_t qstr_words = (n_qstr * sizeof(qstr_short_t) + sizeof(kv_obj_t) - 1) / sizeof(kv_obj_t);
    // Two empty tables still request one word.
    kv_obj_t *block = m_new0<kv_obj_t>(qstr_words + n_obj + (qstr_words + n_obj == 0 ? 1 : 0));
    context->constants.qstr_table = reinterpret_cast<qstr_short_t *>(block);
    context->constants.obj_table = block + qstr_words;
}
