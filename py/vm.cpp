// The bytecode virtual machine: runs one frame until it returns, yields or
// lets an exception escape.
//
// One nlr buffer per activation catches every exception raised below; the
// frame's own exception-block stack and stack markers carry try, with,
// finally, break, continue and return, so none of them recurse on the
// machine stack.
//
// Stack markers (never visible to Python code), on top of the value stack
// while a finally or with body runs:
//   None               the body was entered by normal completion
//   an exception       the body was entered because of that exception
//   small int n >= 0   an unwinding jump is in progress; n (with bit 7: pop
//                      a for-loop iterator at the end) blocks are still to
//                      leave and the destination address lies below it
//   small int -1       a return is in progress; the value lies below it
//
// Calls of bytecode functions (plain, closures, bound methods) made by
// bytecode do not recurse either: the callee's frame goes on the Python
// stack and the activation switches to it, returning to the caller's frame
// on return or when an exception leaves the callee. Generators, class
// bodies and calls from native code get an activation of their own.
#include "py/bc.h"
#include "py/emitglue.h"
#include "py/hashpos.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/smallint.h"

// The portable dispatch (a switch) instead of the table of label addresses.
#ifndef KV_VM_SWITCH_DISPATCH
#define KV_VM_SWITCH_DISPATCH 0
#endif

constexpr size_t ITER_BUF_NSLOTS = sizeof(kv_obj_iter_buf_t) / sizeof(kv_obj_t);
static_assert(ITER_BUF_NSLOTS == 4);

static inline kv_uint_t decode_uint(const byte *&ip) {
    kv_uint_t v = 0;
    byte b;
    do {
        b = *ip++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    return v;
}

// Signed jump offset: one byte offset + 0x40, or two bytes holding
// offset + 0x4000, low seven bits first.
static inline kv_int_t decode_slabel(const byte *&ip) {
    kv_uint_t b = *ip++;
    if (b & 0x80) {
        b = (b & 0x7f) | ((kv_uint_t)*ip++ << 7);
        return (kv_int_t)b - 0x4000;
    }
    return (kv_int_t)b - 0x40;
}

static inline kv_uint_t decode_ulabel(const byte *&ip) {
    kv_uint_t b = *ip++;
    if (b & 0x80) {
        b = (b & 0x7f) | ((kv_uint_t)*ip++ << 7);
    }
    return b;
}

static inline bool fast_is_true(kv_obj_t o) {
    if (o == kv_const_true) {
        return true;
    }
    if (o == kv_const_false || o == kv_const_none) {
        return false;
    }
    if (kv_obj_is_small_int(o)) {
        return o != KV_OBJ_NEW_SMALL_INT(0);
    }
    return kv_obj_is_true(o);
}

// Operands of a float operation held in the words themselves: floats, or a
// float with a small integer on either side (converted as the float type's
// own operators convert it).
static inline bool word_float_operands(kv_obj_t lhs, kv_obj_t rhs, kv_float_t *a, kv_float_t *b) {
    if (kv_obj_is_float(lhs)) {
        *a = kv_obj_float_get(lhs);
        if (kv_obj_is_float(rhs)) {
            *b = kv_obj_float_get(rhs);
            return true;
        }
        if (kv_obj_is_small_int(rhs)) {
            *b = (kv_float_t)KV_OBJ_SMALL_INT_VALUE(rhs);
            return true;
        }
        return false;
    }
    if (kv_obj_is_small_int(lhs) && kv_obj_is_float(rhs)) {
        *a = (kv_float_t)KV_OBJ_SMALL_INT_VALUE(lhs);
        *b = kv_obj_float_get(rhs);
        return true;
    }
    return false;
}

static void set_exception_context(kv_obj_t exc, kv_obj_t context) {
    kv_obj_exception_t *native = kv_obj_exception_get_native(exc);
    if (native == nullptr || context == exc || !kv_obj_is_exception_instance(context)) {
        return;
    }
    // Never close a cycle: tracebacks walk the chain. A chain that Python
    // code made cyclic through __context__ is walked once around: the slow
    // pointer, at half speed, is met again only after the whole loop.
    kv_obj_exception_t *slow = kv_obj_exception_get_native(context);
    bool move_slow = false;
    for (kv_obj_exception_t *e = slow; e != nullptr;) {
        if (e == native) {
            return;
        }
        if (move_slow) {
            slow = kv_obj_exception_get_native(slow->context);
        }
        move_slow = !move_slow;
        if (e->context == KV_OBJ_NULL) {
            break;
        }
        e = kv_obj_exception_get_native(e->context);
        if (e == slow) {
            break;
        }
    }
    native->context = context;
}

static bool exception_has_context(kv_obj_t exc) {
    return kv_obj_is_exception_instance(exc) && kv_obj_exception_get_native(exc)->context != KV_OBJ_NULL;
}

// The exception being handled by the innermost block that handles one.
static inline kv_obj_t innermost_prev_exc(kv_exc_stack_t *exc_stack, kv_exc_stack_t *exc_sp) {
    for (kv_exc_stack_t *e = exc_sp; e >= exc_stack; --e) {
        if (e->prev_exc != KV_OBJ_NULL) {
            return e->prev_exc;
        }
    }
    return KV_OBJ_NULL;
}

static void add_traceback(kv_code_state_t *code_state, kv_obj_t exc) {
    const kv_obj_fun_bc_t *fun = code_state->fun_bc;
    kv_bc_prelude_t prelude;
    kv_bc_decode_prelude(fun->bytecode, &prelude);
    size_t offset = code_state->ip - prelude.opcodes;
    size_t line = kv_bc_get_line(prelude.line_info, prelude.line_info_top, offset);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    qstr block = qstr_table[prelude.qstr_block_name_idx];
    if (block == KV_QSTR__lt_module_gt_ && code_state->ip[0] == KV_BC_CALL_FUNCTION && code_state->ip[1] == 0) {
        // A long module's code calls the runs of its leading statements
        // (kv_compile_part) without arguments; the run's frame has already
        // given the line in the module, which is all the traceback shows.
        size_t n;
        size_t *tb;
        kv_obj_exception_get_traceback(exc, &n, &tb);
        if (n >= 3 && tb[n - 3] == qstr_table[0] && tb[n - 1] == block) {
            return;
        }
    }
    kv_obj_exception_add_traceback(exc, qstr_table[0], line, block);
}

// Global-name cache: remembers where a name was last found in a hash map.
// An entry is trusted only after checking that it lies on an element
// boundary inside the map's current table and still holds the name, so a
// table that grew, moved or lost the name simply misses; the entry is never
// read otherwise.
constexpr size_t GLOBAL_CACHE_SIZE = 64;
static kv_map_elem_t *global_cache[GLOBAL_CACHE_SIZE];
// Names last found absent from a watched map (built-ins read through the
// globals, mostly): a miss costs a walk to an empty slot of a full table.
struct global_absence_t {
    const kv_map_t *map;
    qstr q;
    size_t epoch;
};
static global_absence_t global_absent[GLOBAL_CACHE_SIZE];

static inline kv_map_elem_t *cached_map_lookup(kv_map_t *map, qstr q) {
    kv_obj_t key = KV_OBJ_NEW_QSTR(q);
    size_t slot = (q ^ ((uintptr_t)map >> 4)) & (GLOBAL_CACHE_SIZE - 1);
    kv_map_elem_t *e = global_cache[slot];
    uintptr_t off = (uintptr_t)e - (uintptr_t)map->table;
    if (off < map->alloc * sizeof(kv_map_elem_t) && (off % sizeof(kv_map_elem_t)) == 0 && !map->is_ordered &&
        e->key == key) {
        return e;
    }
    global_absence_t &a = global_absent[slot];
    if (a.map == map && a.q == q && a.epoch == kv_map_watch_epoch()) {
        return nullptr;
    }
    e = kv_map_lookup(map, key, KV_MAP_LOOKUP);
    if (e != nullptr) {
        global_cache[slot] = e;
    } else {
        kv_map_watch(map);
        a = {map, q, kv_map_watch_epoch()};
    }
    return e;
}

// Names found in the built-in module's read-only table: (name, value)
// pairs. Consulted only after the globals missed and while no builtins
// override dict exists, so a hit is exactly what kv_load_global answers.
constexpr size_t BUILTIN_CACHE_SIZE = 32;
static kv_obj_t builtin_cache[2 * BUILTIN_CACHE_SIZE];

static kv_obj_t load_global_slow(qstr qst) {
    if (KV_STATE_VM(kv_module_builtins_override_dict) != nullptr) {
        return kv_load_global(qst);
    }
    kv_obj_t *entry = &builtin_cache[2 * (qst & (BUILTIN_CACHE_SIZE - 1))];
    if (entry[0] == KV_OBJ_NEW_QSTR(qst)) {
        return entry[1];
    }
    kv_map_elem_t *elem =
        kv_map_lookup(const_cast<kv_map_t *>(&kv_module_builtins_globals.map), KV_OBJ_NEW_QSTR(qst), KV_MAP_LOOKUP);
    if (elem == nullptr) {
        return kv_load_global(qst);  // raises NameError
    }
    entry[0] = KV_OBJ_NEW_QSTR(qst);
    entry[1] = elem->value;
    return elem->value;
}

// A global that exists already only changes its value.
static inline void store_global_fast(qstr qst, kv_obj_t value) {
    kv_map_t *map = &kv_globals_get()->map;
    if (!map->is_fixed) {
        kv_map_elem_t *elem = cached_map_lookup(map, qst);
        if (elem != nullptr) {
            elem->value = value;
            return;
        }
    }
    kv_store_global(qst, value);
}

// Instance members. The members maps of one class's instances usually have
// the same layout, so each attribute opcode remembers the table position
// where its name was last found; a hit is confirmed by the key word alone.
// Misses probe the hash table the way kv_map_lookup does, with the name's
// hash taken from a small cache. Only maps whose keys are all interned
// strings qualify (their keys compare by identity).
constexpr size_t ATTR_SITE_CACHE_SIZE = 256;
constexpr size_t QSTR_HASH_CACHE_SIZE = 128;
static uint8_t attr_site_cache[ATTR_SITE_CACHE_SIZE];
static uint32_t qstr_hash_cache[QSTR_HASH_CACHE_SIZE];

void kv_vm_reset_caches() {
    memset(global_cache, 0, sizeof(global_cache));
    memset(builtin_cache, 0, sizeof(builtin_cache));
    memset(attr_site_cache, 0, sizeof(attr_site_cache));
    memset(qstr_hash_cache, 0, sizeof(qstr_hash_cache));
}

static inline size_t cached_qstr_hash(qstr q) {
    uint32_t *e = &qstr_hash_cache[q & (QSTR_HASH_CACHE_SIZE - 1)];
    if ((*e >> 8) == q && *e != 0) {
        return *e & 0xff;
    }
    size_t h = qstr_hash(q);
    if (q < (1u << 24) && h < 256) {
        *e = ((uint32_t)q << 8) | (uint32_t)h;
    }
    return h;
}

static inline kv_map_elem_t *members_find(kv_map_t *map, qstr q, const byte *site) {
    kv_obj_t qkey = KV_OBJ_NEW_QSTR(q);
    if (!map->all_keys_are_qstrs || map->is_ordered) {
        return kv_map_lookup(map, qkey, KV_MAP_LOOKUP);
    }
    size_t alloc = map->alloc;
    kv_map_elem_t *table = map->table;
    uint8_t *hint = &attr_site_cache[(uintptr_t)site & (ATTR_SITE_CACHE_SIZE - 1)];
    size_t pos = *hint;
    if (pos < alloc && table[pos].key == qkey) {
        return &table[pos];
    }
    if (alloc == 0) {
        return nullptr;
    }
    size_t start = kv_map_start_position(cached_qstr_hash(q), alloc);
    pos = start;
    do {
        kv_obj_t key = table[pos].key;
        if (key == KV_OBJ_NULL) {
            return nullptr;
        }
        if (key == qkey) {
            if (pos < 256) {
                *hint = (uint8_t)pos;
            }
            return &table[pos];
        }
        pos = pos + 1 == alloc ? 0 : pos + 1;
    } while (pos != start);
    return nullptr;
}

// An instance of a Python class, whose attributes follow the instance
// protocol (members first), so the VM may read and write its members itself.
// Every class is made by kv_obj_new_type with kv_obj_instance_attr as its
// attribute slot, so the class flag alone tells.
static inline bool is_plain_instance(kv_obj_t o) {
    return kv_obj_is_obj(o) && kv_obj_is_instance_type(KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type);
}

// The method cache: sets of METHOD_CACHE_WAYS (type, name, function)
// triples, the most recently filled first. A class hierarchy's methods
// easily outnumber a direct-mapped table's slots, which then kept evicting
// the entries of calls that alternate in a loop. The cache is cleared
// whenever a class attribute is stored or deleted (kv_store_attr).
constexpr size_t METHOD_CACHE_WAYS = 4;

static inline kv_obj_t *method_cache_set(const kv_obj_type_t *type, qstr q) {
    constexpr size_t n_sets = sizeof(KV_STATE_VM(vm_method_cache)) / (3 * METHOD_CACHE_WAYS * sizeof(kv_obj_t));
    static_assert((n_sets & (n_sets - 1)) == 0 && n_sets >= 2);
    constexpr unsigned set_bits = __builtin_ctz(n_sets);
    uint32_t h = (uint32_t)(uintptr_t)type * 0x9e3779b1u ^ (uint32_t)q * 0x85ebca6bu;
    return &KV_STATE_VM(vm_method_cache)[3 * METHOD_CACHE_WAYS * (h >> (32 - set_bits))];
}

static inline kv_obj_t method_cache_find(const kv_obj_t *set, const kv_obj_type_t *type, qstr q) {
    kv_obj_t t = KV_OBJ_FROM_PTR(type), n = KV_OBJ_NEW_QSTR(q);
    for (size_t w = 0; w < METHOD_CACHE_WAYS; ++w, set += 3) {
        if (set[0] == t && set[1] == n) {
            return set[2];
        }
    }
    return KV_OBJ_NULL;
}

static inline void method_cache_fill(kv_obj_t *set, const kv_obj_type_t *type, qstr q, kv_obj_t fun) {
    memmove(set + 3, set, 3 * (METHOD_CACHE_WAYS - 1) * sizeof(kv_obj_t));
    set[0] = KV_OBJ_FROM_PTR(type);
    set[1] = KV_OBJ_NEW_QSTR(q);
    set[2] = fun;
}

// obj.qst for a call (sp[0], sp[1] as LOAD_METHOD leaves them) for a type
// whose answer depends only on the type: a function of the class bound to
// obj is cached, and stays the answer until some class attribute changes.
static inline void load_method_cached(const kv_obj_type_t *type, kv_obj_t obj, qstr qst, kv_obj_t *sp) {
    kv_obj_t *set = method_cache_set(type, qst);
    kv_obj_t fun = method_cache_find(set, type, qst);
    if (fun != KV_OBJ_NULL) {
        sp[0] = fun;
        sp[1] = obj;
        return;
    }
    kv_load_method(obj, qst, sp);
    if (sp[1] == obj) {
        method_cache_fill(set, type, qst, sp[0]);
    }
}

// Native functions called with positional arguments only, in the counts they
// accept, skip the generic call path. The result goes to *result.
static inline bool call_fixed_native(kv_obj_t fun, size_t n_args, const kv_obj_t *args, kv_obj_t *result) {
    if (!kv_obj_is_obj(fun)) {
        return false;
    }
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_base_t>(fun)->type;
    const kv_obj_fun_builtin_fixed_t *f = KV_OBJ_TO_PTR<kv_obj_fun_builtin_fixed_t>(fun);
    if (type == &kv_type_fun_builtin_1 && n_args == 1) {
        *result = f->fun._1(args[0]);
    } else if (type == &kv_type_fun_builtin_2 && n_args == 2) {
        *result = f->fun._2(args[0], args[1]);
    } else if (type == &kv_type_fun_builtin_0 && n_args == 0) {
        *result = f->fun._0();
    } else if (type == &kv_type_fun_builtin_3 && n_args == 3) {
        *result = f->fun._3(args[0], args[1], args[2]);
    } else if (type == &kv_type_fun_builtin_var) {
        const kv_obj_fun_builtin_var_t *fv = KV_OBJ_TO_PTR<kv_obj_fun_builtin_var_t>(fun);
        uint32_t sig = fv->sig;
        if (n_args < (sig >> 17) || n_args > ((sig >> 1) & 0xffff)) {
            return false;  // the generic path reports the count
        }
        if (sig & 1) {
            kv_map_t no_kw;
            kv_map_init_fixed_table(&no_kw, 0, nullptr);
            *result = fv->fun.kw(n_args, args, &no_kw);
        } else {
            *result = fv->fun.var(n_args, args);
        }
    } else {
        return false;
    }
    return true;
}

// Closures and bound methods over bytecode functions are called inside the
// activation too: their leading arguments (the cells, or self) go in front
// of the caller's arguments in a small array. Returns false when the call
// takes the general path.
constexpr size_t CALL_TMP_WORDS = 8;

static inline bool prepend_call_args(kv_obj_t fun, size_t n_pos, size_t n_kw, const kv_obj_t *args, kv_obj_t *tmp,
                                     kv_obj_t *inner) {
    if (!kv_obj_is_obj(fun)) {
        return false;
    }
    const kv_obj_type_t *type = KV_OBJ_TO_PTR<kv_obj_base_t>(fun)->type;
    size_t n_rest = n_pos + 2 * n_kw;
    if (type == &kv_type_closure) {
        const kv_obj_closure_t *closure = KV_OBJ_TO_PTR<kv_obj_closure_t>(fun);
        if (!kv_obj_is_type(closure->fun, &kv_type_fun_bc) || closure->n_closed + n_rest > CALL_TMP_WORDS) {
            return false;
        }
        memcpy(tmp, closure->closed, closure->n_closed * sizeof(kv_obj_t));
        if (n_rest > 0) {
            memcpy(tmp + closure->n_closed, args, n_rest * sizeof(kv_obj_t));
        }
        *inner = closure->fun;
        return true;
    }
    if (type == &kv_type_bound_meth) {
        const kv_obj_bound_meth_t *bm = KV_OBJ_TO_PTR<kv_obj_bound_meth_t>(fun);
        if (!kv_obj_is_type(bm->meth, &kv_type_fun_bc) || 1 + n_rest > CALL_TMP_WORDS) {
            return false;
        }
        tmp[0] = bm->self;
        if (n_rest > 0) {
            memcpy(tmp + 1, args, n_rest * sizeof(kv_obj_t));
        }
        *inner = bm->meth;
        return true;
    }
    return false;
}

KV_NORETURN static void raise_unbound_local() {
    kv_raise_msg(&kv_type_NameError, KV_ERROR_TEXT("local variable referenced before assignment"));
}

// Cancels the finally body that block e is running: what the body was
// entered with (None, an exception, or a marker and the item below it) and
// anything the body left goes; the item on top (a jump destination or a
// return value) stays, just above the block's saved stack position. Going by
// the saved position rather than by the markers keeps the frame intact even
// when the stack does not look as expected.
static inline kv_obj_t *cancel_running_finally(const kv_exc_stack_t *e, kv_obj_t *sp) {
    kv_obj_t carried = *sp;
    sp = kv_exc_stack_sp(e) + 1;
    *sp = carried;
    return sp;
}

// Slice objects built on the machine stack for one subscript.
static inline bool stack_slice_allowed(kv_obj_t obj) {
    return (kv_obj_get_type(obj)->flags & KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE) != 0;
}

// Calls of bytecode functions from bytecode run in the caller's activation:
// the callee's frame goes on the Python stack behind this record, and the
// VM switches frames instead of recursing on the machine stack.
struct inline_frame_t {
    kv_code_state_t *caller;
    const byte *resume_ip;  // the caller's next opcode
};
static_assert(sizeof(inline_frame_t) % 8 == 0);

static inline inline_frame_t *inline_frame_of(kv_code_state_t *cs) {
    return reinterpret_cast<inline_frame_t *>(reinterpret_cast<byte *>(cs) - sizeof(inline_frame_t));
}

// The exception being handled where the running frame is: in its own
// blocks, else in the frames of this activation that called it (a called
// function sees its caller's exception, for a bare raise and as context).
static kv_obj_t handled_exception(kv_code_state_t *cs, const kv_code_state_t *base_state, kv_exc_stack_t *exc_stack,
                                  kv_exc_stack_t *exc_sp) {
    for (;;) {
        kv_obj_t e = innermost_prev_exc(exc_stack, exc_sp);
        if (e != KV_OBJ_NULL || cs == base_state) {
            return e;
        }
        cs = inline_frame_of(cs)->caller;
        exc_stack = kv_code_state_exc_stack(cs);
        exc_sp = exc_stack + cs->exc_sp_idx - 1;
    }
}

// The Python-stack top while the called frame cs is the innermost: the end
// of its block, as the Python stack rounded it (to 8 bytes).
static byte *inline_frame_pystack_end(kv_code_state_t *cs) {
    size_t n_state, n_exc_stack;
    kv_bc_decode_state_size(cs->fun_bc->bytecode, &n_state, &n_exc_stack);
    size_t bytes = (sizeof(inline_frame_t) + kv_code_state_size(n_state, n_exc_stack) + 7) & ~(size_t)7;
    return reinterpret_cast<byte *>(inline_frame_of(cs)) + bytes;
}

// ---------------------------------------------------------------------------
// Dispatch. The loop has one handler per row of the opcode table (py/bc0.h;
// the row of a folded operator is its generic handler), and handlers of
// their own for the operators with fast paths below. Either a 256-entry
// table of handler addresses is indexed by the opcode byte (computed goto),
// or, in the portable form, a switch on the handler number of the byte.

// X(HANDLER, OPERATOR)
#define VM_UNARY_FAST_PATHS(X)              \
    X(UNARY_NEGATIVE, KV_UNARY_OP_NEGATIVE) \
    X(UNARY_NOT, KV_UNARY_OP_NOT)
// X(HANDLER, OPERATOR, IN_PLACE_OPERATOR); comparisons have no in-place form.
#define VM_BINARY_FAST_PATHS(X)                                                          \
    X(BINARY_LESS, KV_BINARY_OP_LESS, KV_BINARY_OP_LESS)                                 \
    X(BINARY_MORE, KV_BINARY_OP_MORE, KV_BINARY_OP_MORE)                                 \
    X(BINARY_EQUAL, KV_BINARY_OP_EQUAL, KV_BINARY_OP_EQUAL)                              \
    X(BINARY_LESS_EQUAL, KV_BINARY_OP_LESS_EQUAL, KV_BINARY_OP_LESS_EQUAL)               \
    X(BINARY_MORE_EQUAL, KV_BINARY_OP_MORE_EQUAL, KV_BINARY_OP_MORE_EQUAL)               \
    X(BINARY_NOT_EQUAL, KV_BINARY_OP_NOT_EQUAL, KV_BINARY_OP_NOT_EQUAL)                  \
    X(BINARY_IN, KV_BINARY_OP_IN, KV_BINARY_OP_IN)                                       \
    X(BINARY_IS, KV_BINARY_OP_IS, KV_BINARY_OP_IS)                                       \
    X(BINARY_OR, KV_BINARY_OP_OR, KV_BINARY_OP_INPLACE_OR)                               \
    X(BINARY_XOR, KV_BINARY_OP_XOR, KV_BINARY_OP_INPLACE_XOR)                            \
    X(BINARY_AND, KV_BINARY_OP_AND, KV_BINARY_OP_INPLACE_AND)                            \
    X(BINARY_RSHIFT, KV_BINARY_OP_RSHIFT, KV_BINARY_OP_INPLACE_RSHIFT)                   \
    X(BINARY_ADD, KV_BINARY_OP_ADD, KV_BINARY_OP_INPLACE_ADD)                            \
    X(BINARY_SUBTRACT, KV_BINARY_OP_SUBTRACT, KV_BINARY_OP_INPLACE_SUBTRACT)             \
    X(BINARY_MULTIPLY, KV_BINARY_OP_MULTIPLY, KV_BINARY_OP_INPLACE_MULTIPLY)             \
    X(BINARY_FLOOR_DIVIDE, KV_BINARY_OP_FLOOR_DIVIDE, KV_BINARY_OP_INPLACE_FLOOR_DIVIDE) \
    X(BINARY_TRUE_DIVIDE, KV_BINARY_OP_TRUE_DIVIDE, KV_BINARY_OP_INPLACE_TRUE_DIVIDE)    \
    X(BINARY_MODULO, KV_BINARY_OP_MODULO, KV_BINARY_OP_INPLACE_MODULO)

enum vm_handler_t : uint8_t {
#define VM_X_ROW(name, value, count, operand, stack, stack_n, meaning) VM_##name,
#define VM_X_FAST(name, ...) VM_##name,
    KV_BC_OPCODE_TABLE(VM_X_ROW) VM_UNARY_FAST_PATHS(VM_X_FAST) VM_BINARY_FAST_PATHS(VM_X_FAST) VM_INVALID,
    VM_NUM_HANDLERS,
#undef VM_X_ROW
#undef VM_X_FAST
};
static_assert((int)VM_LOAD_CONST_STRING == (int)KV_BC_ROW_LOAD_CONST_STRING &&
              (int)VM_BINARY_OP_MULTI == (int)KV_BC_ROW_BINARY_OP_MULTI);

static constexpr vm_handler_t vm_handler_of(unsigned op) {
    kv_bc_row_t row = kv_bc_row((uint8_t)op);
    if (row == KV_BC_ROW_INVALID) {
        return VM_INVALID;
    }
    if (row == KV_BC_ROW_UNARY_OP_MULTI) {
#define VM_X(name, unary_op)                               \
    if (op - KV_BC_UNARY_OP_MULTI == (unsigned)unary_op) { \
        return VM_##name;                                  \
    }
        VM_UNARY_FAST_PATHS(VM_X)
#undef VM_X
    }
    if (row == KV_BC_ROW_BINARY_OP_MULTI) {
#define VM_X(name, binary_op, inplace_op)                                                                          \
    if (op - KV_BC_BINARY_OP_MULTI == (unsigned)binary_op || op - KV_BC_BINARY_OP_MULTI == (unsigned)inplace_op) { \
        return VM_##name;                                                                                          \
    }
        VM_BINARY_FAST_PATHS(VM_X)
#undef VM_X
    }
    return (vm_handler_t)row;
}

struct vm_dispatch_table_t {
    vm_handler_t handler[256];
};
static constexpr vm_dispatch_table_t vm_make_dispatch_table() {
    vm_dispatch_table_t t{};
    for (unsigned op = 0; op < 256; ++op) {
        t.handler[op] = vm_handler_of(op);
    }
    return t;
}
static constexpr vm_dispatch_table_t vm_dispatch = vm_make_dispatch_table();

// Handler labels are entry_<HANDLER>.
#if KV_VM_SWITCH_DISPATCH
#define VM_CASE_ROW(name, value, count, operand, stack, stack_n, meaning) \
    case VM_##name:                                                       \
        goto entry_##name;
#define VM_CASE_FAST(name, ...) \
    case VM_##name:             \
        goto entry_##name;
#else
#define VM_LABEL_ROW(name, value, count, operand, stack, stack_n, meaning) &&entry_##name,
#define VM_LABEL_FAST(name, ...) &&entry_##name,
#define VM_ENTRIES_4(op)                                                                      \
    handler_labels[vm_dispatch.handler[(op)]], handler_labels[vm_dispatch.handler[(op) + 1]], \
        handler_labels[vm_dispatch.handler[(op) + 2]], handler_labels[vm_dispatch.handler[(op) + 3]]
#define VM_ENTRIES_16(op) VM_ENTRIES_4(op), VM_ENTRIES_4((op) + 4), VM_ENTRIES_4((op) + 8), VM_ENTRIES_4((op) + 12)
#define VM_ENTRIES_64(op) \
    VM_ENTRIES_16(op), VM_ENTRIES_16((op) + 16), VM_ENTRIES_16((op) + 32), VM_ENTRIES_16((op) + 48)
#endif

// The frame pointers below are reloaded from the volatile frame after every
// non-local jump, so the compiler's clobbering warning does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wclobbered"
kv_vm_return_kind_t kv_execute_bytecode(kv_code_state_t *base_state, kv_obj_t inject_exc_in) {
#if !KV_VM_SWITCH_DISPATCH
    // Handler addresses in handler order, then by opcode byte; both are
    // constant data.
    static constexpr const void *const handler_labels[VM_NUM_HANDLERS] = {
        KV_BC_OPCODE_TABLE(VM_LABEL_ROW) VM_UNARY_FAST_PATHS(VM_LABEL_FAST) VM_BINARY_FAST_PATHS(VM_LABEL_FAST) &&
            entry_INVALID,
    };
    static const void *const entry_table[256] = {
        VM_ENTRIES_64(0x00),
        VM_ENTRIES_64(0x40),
        VM_ENTRIES_64(0x80),
        VM_ENTRIES_64(0xc0),
    };
#endif

    volatile kv_obj_t inject_exc = inject_exc_in;
    // The frame being run. After a non-local jump only the volatile copy is
    // trusted, and everything derived from it is loaded again.
    kv_code_state_t *code_state = base_state;
    kv_code_state_t *volatile current_state = base_state;
    byte *const entry_pystack = KV_STATE_THREAD(pystack_cur);
    kv_obj_t *fastn;
    kv_exc_stack_t *exc_stack;
    kv_exc_stack_t *volatile exc_sp;
    const qstr_short_t *qstr_table;
    kv_obj_t exc_obj;
    nlr_buf_t nlr;

#define LOAD_FRAME_TABLES()                                             \
    do {                                                                \
        fastn = &code_state->state[code_state->n_state - 1];            \
        exc_stack = kv_code_state_exc_stack(code_state);                \
        qstr_table = code_state->fun_bc->context->constants.qstr_table; \
    } while (0)
#define SWITCH_FRAME(cs)                                 \
    do {                                                 \
        code_state = (cs);                               \
        current_state = code_state;                      \
        LOAD_FRAME_TABLES();                             \
        exc_sp = exc_stack + code_state->exc_sp_idx - 1; \
    } while (0)

    LOAD_FRAME_TABLES();
    exc_sp = exc_stack + code_state->exc_sp_idx - 1;

outer_dispatch_loop:
    if (nlr_push(&nlr) == 0) {
        const byte *ip = code_state->ip;
        kv_obj_t *sp = code_state->sp;
        kv_uint_t unwind_count;
        kv_obj_t call_fun;
        size_t call_n_args, call_n_kw;
        const kv_obj_t *call_args;
        kv_obj_t call_tmp[CALL_TMP_WORDS];

#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define DECODE_QSTR() (qstr_table[decode_uint(ip)])
// Rarely needed, so read through the frame rather than kept at hand: a call
// or return then reloads only what every function uses.
#define CONTEXT() (code_state->fun_bc->context)
#define CHILD_TABLE() (code_state->fun_bc->child_table)
#if KV_VM_SWITCH_DISPATCH
#define DISPATCH()           \
    do {                     \
        code_state->ip = ip; \
        goto dispatch;       \
    } while (0)
#else
#define DISPATCH()                \
    do {                          \
        code_state->ip = ip;      \
        goto *entry_table[*ip++]; \
    } while (0)
#endif
#define DISPATCH_WITH_PEND_CHECK()                                               \
    do {                                                                         \
        if (KV_UNLIKELY(KV_STATE_THREAD(kv_pending_exception) != KV_OBJ_NULL)) { \
            goto pending_exception_check;                                        \
        }                                                                        \
        if (KV_UNLIKELY(kv_background_queued != 0)) {                            \
            kv_background_run_if_due();                                          \
        }                                                                        \
        DISPATCH();                                                              \
    } while (0)
#define RAISE(o)                \
    do {                        \
        exc_obj = (o);          \
        nlr_pop();              \
        goto exception_handler; \
    } while (0)

        if (inject_exc != KV_OBJ_NULL && *ip != KV_BC_YIELD_FROM) {
            kv_obj_t t = inject_exc;
            inject_exc = KV_OBJ_NULL;
            code_state->ip = ip;
            RAISE(kv_make_raise_obj(t));
        }

        DISPATCH();

#if KV_VM_SWITCH_DISPATCH
    dispatch:
        switch (vm_dispatch.handler[*ip++]) {
            KV_BC_OPCODE_TABLE(VM_CASE_ROW)
            VM_UNARY_FAST_PATHS(VM_CASE_FAST)
            VM_BINARY_FAST_PATHS(VM_CASE_FAST)
            default:
                goto entry_INVALID;
        }
#endif

    entry_LOAD_CONST_FALSE:
        PUSH(kv_const_false);
        DISPATCH();
    entry_LOAD_CONST_NONE:
        PUSH(kv_const_none);
        DISPATCH();
    entry_LOAD_CONST_TRUE:
        PUSH(kv_const_true);
        DISPATCH();
    entry_LOAD_CONST_SMALL_INT_MULTI:
        PUSH(KV_OBJ_NEW_SMALL_INT((kv_int_t)ip[-1] - KV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
        DISPATCH();
    entry_LOAD_CONST_SMALL_INT:
        PUSH(KV_OBJ_NEW_SMALL_INT(kv_decode_int(&ip)));
        DISPATCH();
    entry_LOAD_CONST_STRING:
        PUSH(KV_OBJ_NEW_QSTR(DECODE_QSTR()));
        DISPATCH();
    entry_LOAD_CONST_OBJ:
        PUSH(code_state->fun_bc->context->constants.obj_table[decode_uint(ip)]);
        DISPATCH();
    entry_LOAD_NULL:
        PUSH(KV_OBJ_NULL);
        DISPATCH();

    entry_LOAD_FAST_MULTI : {
        kv_obj_t o = fastn[-(kv_int_t)(ip[-1] - KV_BC_LOAD_FAST_MULTI)];
        if (KV_UNLIKELY(o == KV_OBJ_NULL)) {
            raise_unbound_local();
        }
        PUSH(o);
        DISPATCH();
    }
    entry_LOAD_FAST_N : {
        kv_obj_t o = fastn[-(kv_int_t)decode_uint(ip)];
        if (KV_UNLIKELY(o == KV_OBJ_NULL)) {
            raise_unbound_local();
        }
        PUSH(o);
        DISPATCH();
    }
    entry_STORE_FAST_MULTI:
        fastn[-(kv_int_t)(ip[-1] - KV_BC_STORE_FAST_MULTI)] = POP();
        DISPATCH();
    entry_STORE_FAST_N:
        fastn[-(kv_int_t)decode_uint(ip)] = POP();
        DISPATCH();
    entry_DELETE_FAST : {
        kv_obj_t *slot = &fastn[-(kv_int_t)decode_uint(ip)];
        if (*slot == KV_OBJ_NULL) {
            raise_unbound_local();
        }
        *slot = KV_OBJ_NULL;
        DISPATCH();
    }
    entry_LOAD_DEREF : {
        kv_obj_t o = kv_obj_cell_get(fastn[-(kv_int_t)decode_uint(ip)]);
        if (KV_UNLIKELY(o == KV_OBJ_NULL)) {
            raise_unbound_local();
        }
        PUSH(o);
        DISPATCH();
    }
    entry_STORE_DEREF:
        kv_obj_cell_set(fastn[-(kv_int_t)decode_uint(ip)], POP());
        DISPATCH();
    entry_DELETE_DEREF : {
        kv_obj_t cell = fastn[-(kv_int_t)decode_uint(ip)];
        if (kv_obj_cell_get(cell) == KV_OBJ_NULL) {
            raise_unbound_local();
        }
        kv_obj_cell_set(cell, KV_OBJ_NULL);
        DISPATCH();
    }

    entry_LOAD_NAME : {
        qstr qst = DECODE_QSTR();
        if (kv_locals_get() == kv_globals_get()) {
            kv_map_elem_t *elem = cached_map_lookup(&kv_globals_get()->map, qst);
            PUSH(elem != nullptr ? elem->value : load_global_slow(qst));
        } else {
            PUSH(kv_load_name(qst));
        }
        DISPATCH();
    }
    entry_LOAD_GLOBAL : {
        qstr qst = DECODE_QSTR();
        kv_map_elem_t *elem = cached_map_lookup(&kv_globals_get()->map, qst);
        PUSH(elem != nullptr ? elem->value : load_global_slow(qst));
        DISPATCH();
    }
    entry_STORE_NAME : {
        qstr qst = DECODE_QSTR();
        if (kv_locals_get() == kv_globals_get()) {
            store_global_fast(qst, POP());
        } else {
            kv_store_name(qst, POP());
        }
        DISPATCH();
    }
    entry_STORE_GLOBAL : {
        qstr qst = DECODE_QSTR();
        store_global_fast(qst, POP());
        DISPATCH();
    }
    entry_DELETE_NAME:
        kv_delete_name(DECODE_QSTR());
        DISPATCH();
    entry_DELETE_GLOBAL:
        kv_delete_global(DECODE_QSTR());
        DISPATCH();

    entry_LOAD_ATTR : {
        qstr qst = DECODE_QSTR();
        kv_obj_t top = TOP();
        if (is_plain_instance(top)) {
            // Instance members come before the class.
            kv_map_elem_t *elem = members_find(&KV_OBJ_TO_PTR<kv_obj_instance_t>(top)->members, qst, ip);
            if (elem != nullptr) {
                SET_TOP(elem->value);
                DISPATCH();
            }
        }
        SET_TOP(kv_load_attr(top, qst));
        DISPATCH();
    }
    entry_LOAD_METHOD : {
        qstr qst = DECODE_QSTR();
        kv_obj_t obj = *sp;
        if (is_plain_instance(obj)) {
            kv_obj_instance_t *inst = KV_OBJ_TO_PTR<kv_obj_instance_t>(obj);
            kv_map_elem_t *elem = members_find(&inst->members, qst, ip);
            if (elem != nullptr) {
                sp[0] = elem->value;
                sp[1] = KV_OBJ_NULL;
                sp += 1;
                DISPATCH();
            }
            const kv_obj_type_t *type = inst->base.type;
            if (!(type->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
                load_method_cached(type, obj, qst, sp);
                sp += 1;
                DISPATCH();
            }
        } else {
            const kv_obj_type_t *type = kv_obj_get_type(obj);
            if (!KV_OBJ_TYPE_HAS_SLOT(type, attr) && KV_OBJ_TYPE_HAS_SLOT(type, locals_dict) &&
                KV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map.is_fixed) {
                // A native type answers from its read-only attribute table
                // alone, so the answer never changes.
                load_method_cached(type, obj, qst, sp);
                sp += 1;
                DISPATCH();
            }
        }
        kv_load_method(obj, qst, sp);
        sp += 1;
        DISPATCH();
    }
    entry_LOAD_SUPER_METHOD : {
        qstr qst = DECODE_QSTR();
        sp -= 1;
        kv_load_super_method(qst, sp - 1);
        DISPATCH();
    }
    entry_STORE_ATTR : {
        qstr qst = DECODE_QSTR();
        kv_obj_t base = sp[0];
        kv_obj_t value = sp[-1];
        if (value != KV_OBJ_NULL && is_plain_instance(base) &&
            !(KV_OBJ_TO_PTR<kv_obj_base_t>(base)->type->flags & KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
            // Without special accessors in the class a store only sets the member.
            kv_map_t *members = &KV_OBJ_TO_PTR<kv_obj_instance_t>(base)->members;
            kv_map_elem_t *elem = members_find(members, qst, ip);
            if (elem == nullptr) {
                elem = kv_map_lookup(members, KV_OBJ_NEW_QSTR(qst), KV_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            }
            elem->value = value;
            sp -= 2;
            DISPATCH();
        }
        kv_store_attr(base, qst, value);
        sp -= 2;
        DISPATCH();
    }

    entry_LOAD_SUBSCR : {
        kv_obj_t index = POP();
        kv_obj_t base = TOP();
        if (kv_obj_is_small_int(index) && kv_obj_is_type(base, &kv_type_list)) {
            kv_obj_list_t *list = KV_OBJ_TO_PTR<kv_obj_list_t>(base);
            kv_int_t i = KV_OBJ_SMALL_INT_VALUE(index);
            if (i < 0) {
                i += (kv_int_t)list->len;
            }
            if ((kv_uint_t)i < list->len) {
                SET_TOP(list->items[i]);
                DISPATCH();
            }
        }
        SET_TOP(kv_obj_subscr(base, index, KV_OBJ_SENTINEL));
        DISPATCH();
    }
    entry_STORE_SUBSCR : {
        kv_obj_t index = sp[0];
        kv_obj_t base = sp[-1];
        kv_obj_t value = sp[-2];
        sp -= 3;
        if (value != KV_OBJ_NULL && kv_obj_is_small_int(index) && kv_obj_is_type(base, &kv_type_list)) {
            kv_obj_list_t *list = KV_OBJ_TO_PTR<kv_obj_list_t>(base);
            kv_int_t i = KV_OBJ_SMALL_INT_VALUE(index);
            if (i < 0) {
                i += (kv_int_t)list->len;
            }
            if ((kv_uint_t)i < list->len) {
                list->items[i] = value;
                DISPATCH();
            }
        }
        kv_obj_subscr(base, index, value);
        DISPATCH();
    }

    entry_DUP_TOP:
        sp[1] = sp[0];
        sp++;
        DISPATCH();
    entry_DUP_TOP_TWO:
        sp[1] = sp[-1];
        sp[2] = sp[0];
        sp += 2;
        DISPATCH();
    entry_POP_TOP:
        sp--;
        DISPATCH();
    entry_ROT_TWO : {
        kv_obj_t t = sp[0];
        sp[0] = sp[-1];
        sp[-1] = t;
        DISPATCH();
    }
    entry_ROT_THREE : {
        kv_obj_t top = sp[0];
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = top;
        DISPATCH();
    }

    entry_JUMP : {
        kv_int_t off = decode_slabel(ip);
        ip += off;
        DISPATCH_WITH_PEND_CHECK();
    }
    entry_POP_JUMP_IF_TRUE : {
        kv_int_t off = decode_slabel(ip);
        if (fast_is_true(POP())) {
            ip += off;
        }
        DISPATCH_WITH_PEND_CHECK();
    }
    entry_POP_JUMP_IF_FALSE : {
        kv_int_t off = decode_slabel(ip);
        if (!fast_is_true(POP())) {
            ip += off;
        }
        DISPATCH_WITH_PEND_CHECK();
    }
    entry_JUMP_IF_TRUE_OR_POP : {
        kv_uint_t off = decode_ulabel(ip);
        if (fast_is_true(TOP())) {
            ip += off;
        } else {
            sp--;
        }
        DISPATCH_WITH_PEND_CHECK();
    }
    entry_JUMP_IF_FALSE_OR_POP : {
        kv_uint_t off = decode_ulabel(ip);
        if (!fast_is_true(TOP())) {
            ip += off;
        } else {
            sp--;
        }
        DISPATCH_WITH_PEND_CHECK();
    }

    // Unary operators.
    entry_UNARY_NOT:
        SET_TOP(kv_obj_new_bool(!fast_is_true(TOP())));
        DISPATCH();
    entry_UNARY_NEGATIVE : {
        kv_obj_t top = TOP();
        if (kv_obj_is_small_int(top) && top != KV_OBJ_NEW_SMALL_INT(KV_SMALL_INT_MIN)) {
            SET_TOP(KV_OBJ_NEW_SMALL_INT(-KV_OBJ_SMALL_INT_VALUE(top)));
        } else {
            SET_TOP(kv_unary_op(KV_UNARY_OP_NEGATIVE, top));
        }
        DISPATCH();
    }
    entry_UNARY_OP_MULTI:
        SET_TOP(kv_unary_op((kv_unary_op_t)(ip[-1] - KV_BC_UNARY_OP_MULTI), TOP()));
        DISPATCH();

        // Binary operators: small-integer and float fast paths, else the runtime.
#define BINARY_PROLOGUE() \
    kv_obj_t rhs = POP(); \
    kv_obj_t lhs = TOP(); \
    (void)lhs;
#define BINARY_GENERIC() SET_TOP(kv_binary_op((kv_binary_op_t)(ip[-1] - KV_BC_BINARY_OP_MULTI), lhs, rhs))
#define SMALL_INT_COMPARE(cmp)                                                   \
    {                                                                            \
        BINARY_PROLOGUE();                                                       \
        if (KV_LIKELY(kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs))) {   \
            SET_TOP(kv_obj_new_bool((kv_int_t)lhs cmp(kv_int_t) rhs));           \
        } else if (kv_float_t fa, fb; word_float_operands(lhs, rhs, &fa, &fb)) { \
            SET_TOP(kv_obj_new_bool(fa cmp fb));                                 \
        } else {                                                                 \
            BINARY_GENERIC();                                                    \
        }                                                                        \
        DISPATCH();                                                              \
    }
    entry_BINARY_LESS:
        SMALL_INT_COMPARE(<)
    entry_BINARY_MORE:
        SMALL_INT_COMPARE(>)
    entry_BINARY_LESS_EQUAL:
        SMALL_INT_COMPARE(<=)
    entry_BINARY_MORE_EQUAL:
        SMALL_INT_COMPARE(>=)
    entry_BINARY_EQUAL : {
        BINARY_PROLOGUE();
        if ((kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs)) || (kv_obj_is_qstr(lhs) && kv_obj_is_qstr(rhs))) {
            SET_TOP(kv_obj_new_bool(lhs == rhs));
        } else if (kv_obj_is_str(lhs) && kv_obj_is_str(rhs)) {
            SET_TOP(kv_obj_new_bool(kv_obj_str_equal(lhs, rhs)));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_NOT_EQUAL : {
        BINARY_PROLOGUE();
        if ((kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs)) || (kv_obj_is_qstr(lhs) && kv_obj_is_qstr(rhs))) {
            SET_TOP(kv_obj_new_bool(lhs != rhs));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_IN : {
        BINARY_PROLOGUE();
        if (kv_obj_is_str(lhs) && kv_obj_is_str(rhs)) {
            SET_TOP(kv_obj_new_bool(kv_str_contains(rhs, lhs)));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_IS : {
        BINARY_PROLOGUE();
        SET_TOP(kv_obj_new_bool(lhs == rhs));
        DISPATCH();
    }
    entry_BINARY_ADD : {
        BINARY_PROLOGUE();
        if (KV_LIKELY(kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs))) {
            kv_int_t r = KV_OBJ_SMALL_INT_VALUE(lhs) + KV_OBJ_SMALL_INT_VALUE(rhs);
            SET_TOP(KV_SMALL_INT_FITS(r) ? KV_OBJ_NEW_SMALL_INT(r) : kv_obj_new_int(r));
        } else if (kv_float_t fa, fb; word_float_operands(lhs, rhs, &fa, &fb)) {
            SET_TOP(kv_obj_new_float(fa + fb));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_SUBTRACT : {
        BINARY_PROLOGUE();
        if (KV_LIKELY(kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs))) {
            kv_int_t r = KV_OBJ_SMALL_INT_VALUE(lhs) - KV_OBJ_SMALL_INT_VALUE(rhs);
            SET_TOP(KV_SMALL_INT_FITS(r) ? KV_OBJ_NEW_SMALL_INT(r) : kv_obj_new_int(r));
        } else if (kv_float_t fa, fb; word_float_operands(lhs, rhs, &fa, &fb)) {
            SET_TOP(kv_obj_new_float(fa - fb));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_MULTIPLY : {
        BINARY_PROLOGUE();
        kv_int_t r;
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs) &&
            !kv_small_int_mul_overflow(KV_OBJ_SMALL_INT_VALUE(lhs), KV_OBJ_SMALL_INT_VALUE(rhs), &r)) {
            SET_TOP(KV_OBJ_NEW_SMALL_INT(r));
        } else if (kv_float_t fa, fb; word_float_operands(lhs, rhs, &fa, &fb)) {
            SET_TOP(kv_obj_new_float(fa * fb));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_FLOOR_DIVIDE : {
        BINARY_PROLOGUE();
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs) && rhs != KV_OBJ_NEW_SMALL_INT(0)) {
            kv_int_t q = kv_small_int_floor_divide(KV_OBJ_SMALL_INT_VALUE(lhs), KV_OBJ_SMALL_INT_VALUE(rhs));
            SET_TOP(KV_SMALL_INT_FITS(q) ? KV_OBJ_NEW_SMALL_INT(q) : kv_obj_new_int(q));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_MODULO : {
        BINARY_PROLOGUE();
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs) && rhs != KV_OBJ_NEW_SMALL_INT(0)) {
            SET_TOP(
                KV_OBJ_NEW_SMALL_INT(kv_small_int_modulo(KV_OBJ_SMALL_INT_VALUE(lhs), KV_OBJ_SMALL_INT_VALUE(rhs))));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_AND : {
        BINARY_PROLOGUE();
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs)) {
            SET_TOP(lhs & rhs);
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_OR : {
        BINARY_PROLOGUE();
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs)) {
            SET_TOP(lhs | rhs);
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_XOR : {
        BINARY_PROLOGUE();
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs)) {
            SET_TOP((lhs ^ rhs) | 1);
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_RSHIFT : {
        BINARY_PROLOGUE();
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs) && (kv_int_t)rhs >= 0) {
            kv_int_t b = KV_OBJ_SMALL_INT_VALUE(rhs);
            SET_TOP(KV_OBJ_NEW_SMALL_INT(KV_OBJ_SMALL_INT_VALUE(lhs) >> (b > 31 ? 31 : b)));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_TRUE_DIVIDE : {
        BINARY_PROLOGUE();
        kv_float_t fa, fb;
        if (kv_obj_is_small_int(lhs) && kv_obj_is_small_int(rhs) && rhs != KV_OBJ_NEW_SMALL_INT(0)) {
            // The divisor goes through a float word, as the integer operator
            // hands it to the float one.
            fb = kv_obj_float_get(kv_obj_new_float((kv_float_t)KV_OBJ_SMALL_INT_VALUE(rhs)));
            SET_TOP(kv_obj_new_float((kv_float_t)KV_OBJ_SMALL_INT_VALUE(lhs) / fb));
        } else if (word_float_operands(lhs, rhs, &fa, &fb) && fb != 0) {
            SET_TOP(kv_obj_new_float(fa / fb));
        } else {
            BINARY_GENERIC();
        }
        DISPATCH();
    }
    entry_BINARY_OP_MULTI : {
        BINARY_PROLOGUE();
        BINARY_GENERIC();
        DISPATCH();
    }

    // Builders.
    entry_BUILD_TUPLE : {
        kv_uint_t n = decode_uint(ip);
        sp -= (kv_int_t)n - 1;
        SET_TOP(kv_obj_new_tuple(n, sp));
        DISPATCH();
    }
    entry_BUILD_LIST : {
        kv_uint_t n = decode_uint(ip);
        sp -= (kv_int_t)n - 1;
        SET_TOP(kv_obj_new_list(n, sp));
        DISPATCH();
    }
    entry_BUILD_SET : {
        kv_uint_t n = decode_uint(ip);
        sp -= (kv_int_t)n - 1;
        SET_TOP(kv_obj_new_set(n, sp));
        DISPATCH();
    }
    entry_BUILD_MAP : {
        kv_uint_t n = decode_uint(ip);
        PUSH(kv_obj_new_dict(n));
        DISPATCH();
    }
    entry_STORE_MAP:
        sp -= 2;
        kv_obj_dict_store(sp[0], sp[2], sp[1]);
        DISPATCH();
    entry_STORE_COMP : {
        kv_uint_t unum = decode_uint(ip);
        kv_obj_t obj = sp[-(kv_int_t)(unum >> 2)];
        switch (unum & 3) {
            case KV_BC_STORE_COMP_LIST:
                kv_obj_list_append(obj, sp[0]);
                sp--;
                break;
            case KV_BC_STORE_COMP_DICT:
                kv_obj_dict_store(obj, sp[0], sp[-1]);
                sp -= 2;
                break;
            default:
                kv_obj_set_store(obj, sp[0]);
                sp--;
                break;
        }
        DISPATCH();
    }
    entry_BUILD_SLICE : {
        kv_uint_t n = decode_uint(ip);
        if ((*ip == KV_BC_LOAD_SUBSCR || *ip == KV_BC_STORE_SUBSCR) && stack_slice_allowed(sp[-(kv_int_t)n])) {
            // The slice lives on the machine stack for this one subscript:
            // types with the flag never keep the slice object.
            kv_obj_slice_t slice = {
                {&kv_type_slice}, sp[1 - (kv_int_t)n], sp[2 - (kv_int_t)n], n == 3 ? sp[0] : kv_const_none};
            sp -= n;
            if (*ip++ == KV_BC_LOAD_SUBSCR) {
                SET_TOP(kv_obj_subscr(TOP(), KV_OBJ_FROM_PTR(&slice), KV_OBJ_SENTINEL));
            } else {
                kv_obj_subscr(sp[0], KV_OBJ_FROM_PTR(&slice), sp[-1]);
                sp -= 2;
            }
            DISPATCH();
        }
        kv_obj_t step = kv_const_none;
        if (n == 3) {
            step = POP();
        }
        kv_obj_t stop = POP();
        SET_TOP(kv_obj_new_slice(TOP(), stop, step));
        DISPATCH();
    }

    entry_UNPACK_SEQUENCE : {
        kv_uint_t n = decode_uint(ip);
        kv_unpack_sequence(sp[0], n, sp);
        sp += (kv_int_t)n - 1;
        DISPATCH();
    }
    entry_UNPACK_EX : {
        kv_uint_t unum = decode_uint(ip);
        kv_unpack_ex(sp[0], unum, sp);
        sp += (unum & 0xff) + ((unum >> 8) & 0xff);
        DISPATCH();
    }

    // Functions.
    entry_MAKE_FUNCTION:
        PUSH(kv_make_function_from_proto_fun(CHILD_TABLE()[decode_uint(ip)], CONTEXT(), nullptr));
        DISPATCH();
    entry_MAKE_FUNCTION_DEFARGS : {
        kv_uint_t unum = decode_uint(ip);
        sp -= 1;
        SET_TOP(kv_make_function_from_proto_fun(CHILD_TABLE()[unum], CONTEXT(), sp));
        DISPATCH();
    }
    entry_MAKE_CLOSURE : {
        kv_uint_t unum = decode_uint(ip);
        kv_uint_t n_closed = *ip++;
        sp -= (kv_int_t)n_closed - 1;
        SET_TOP(kv_make_closure_from_proto_fun(CHILD_TABLE()[unum], CONTEXT(), n_closed, sp));
        DISPATCH();
    }
    entry_MAKE_CLOSURE_DEFARGS : {
        kv_uint_t unum = decode_uint(ip);
        kv_uint_t n_closed = *ip++;
        sp -= 2 + (kv_int_t)n_closed - 1;
        SET_TOP(kv_make_closure_from_proto_fun(CHILD_TABLE()[unum], CONTEXT(), 0x100 | n_closed, sp));
        DISPATCH();
    }

    // Calls.
    entry_CALL_FUNCTION : {
        kv_uint_t unum = decode_uint(ip);
        size_t n_pos = unum & 0xff, n_kw = (unum >> 8) & 0xff;
        sp -= n_pos + 2 * n_kw;
        kv_obj_t fun = *sp;
        if (kv_obj_is_type(fun, &kv_type_fun_bc)) {
            call_fun = fun;
            call_n_args = n_pos;
            call_n_kw = n_kw;
            call_args = sp + 1;
            goto call_bytecode;
        }
        if (n_kw == 0 && call_fixed_native(fun, n_pos, sp + 1, sp)) {
            DISPATCH();
        }
        if (prepend_call_args(fun, n_pos, n_kw, sp + 1, call_tmp, &call_fun)) {
            call_n_args = n_pos + 1;
            if (kv_obj_is_type(fun, &kv_type_closure)) {
                call_n_args = n_pos + KV_OBJ_TO_PTR<kv_obj_closure_t>(fun)->n_closed;
            }
            call_n_kw = n_kw;
            call_args = call_tmp;
            goto call_bytecode;
        }
        SET_TOP(kv_call_function_n_kw(fun, n_pos, n_kw, sp + 1));
        DISPATCH();
    }
    call_bytecode : {
        // sp is the callee's slot, where its result will go.
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        kv_obj_fun_bc_t *fun = KV_OBJ_TO_PTR<kv_obj_fun_bc_t>(call_fun);
        kv_code_state_t *callee =
            kv_fun_bc_new_frame_inline(fun, sizeof(inline_frame_t), call_n_args, call_n_kw, call_args);
        inline_frame_t *frame = inline_frame_of(callee);
        frame->caller = code_state;
        frame->resume_ip = ip;
        callee->old_globals = kv_globals_get();
        kv_globals_set(fun->context->module.globals);
        SWITCH_FRAME(callee);
        ip = callee->ip;
        sp = callee->sp;
        DISPATCH();
    }

    entry_CALL_FUNCTION_VAR_KW : {
        kv_uint_t unum = decode_uint(ip);
        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
        SET_TOP(kv_call_method_n_kw_var(false, unum, sp));
        DISPATCH();
    }
    entry_CALL_METHOD : {
        kv_uint_t unum = decode_uint(ip);
        size_t n_pos = unum & 0xff, n_kw = (unum >> 8) & 0xff;
        sp -= n_pos + 2 * n_kw + 1;
        if (kv_obj_is_type(sp[0], &kv_type_fun_bc)) {
            size_t adjust = sp[1] == KV_OBJ_NULL ? 0 : 1;
            call_fun = sp[0];
            call_n_args = n_pos + adjust;
            call_n_kw = n_kw;
            call_args = sp + 2 - adjust;
            goto call_bytecode;
        }
        if (n_kw == 0) {
            size_t adjust = sp[1] == KV_OBJ_NULL ? 0 : 1;
            if (call_fixed_native(sp[0], n_pos + adjust, sp + 2 - adjust, sp)) {
                DISPATCH_WITH_PEND_CHECK();
            }
        }
        SET_TOP(kv_call_method_n_kw(n_pos, n_kw, sp));
        DISPATCH_WITH_PEND_CHECK();
    }
    entry_CALL_METHOD_VAR_KW : {
        kv_uint_t unum = decode_uint(ip);
        sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
        SET_TOP(kv_call_method_n_kw_var(true, unum, sp));
        DISPATCH();
    }

    // Iteration.
    entry_GET_ITER:
        SET_TOP(kv_getiter(TOP(), nullptr));
        DISPATCH();
    entry_GET_ITER_STACK : {
        kv_obj_t obj = TOP();
        kv_obj_iter_buf_t *iter_buf = reinterpret_cast<kv_obj_iter_buf_t *>(sp);
        sp += ITER_BUF_NSLOTS - 1;
        obj = kv_getiter(obj, iter_buf);
        if (obj != KV_OBJ_FROM_PTR(iter_buf)) {
            sp[-3] = KV_OBJ_NULL;
            sp[-2] = obj;
        }
        DISPATCH();
    }
    entry_FOR_ITER : {
        kv_uint_t off = decode_ulabel(ip);
        code_state->sp = sp;
        kv_obj_t iter = sp[-3] == KV_OBJ_NULL ? sp[-2] : KV_OBJ_FROM_PTR(&sp[-3]);
        if (ip[0] == KV_BC_UNPACK_SEQUENCE && ip[1] == 2 && kv_obj_dict_is_items_iter(iter)) {
            // `for k, v in d.items()`: the pair goes to the stack as the
            // unpacking would leave it, without a tuple in between.
            const kv_map_elem_t *e = kv_obj_dict_items_iter_next(iter);
            if (e == nullptr) {
                sp -= ITER_BUF_NSLOTS;
                ip += off;
            } else {
                PUSH(e->value);
                PUSH(e->key);
                ip += 2;
            }
            DISPATCH();
        }
        kv_obj_t value = kv_iternext_allow_raise(iter);
        if (value == KV_OBJ_NULL) {
            sp -= ITER_BUF_NSLOTS;
            ip += off;
        } else {
            PUSH(value);
        }
        DISPATCH();
    }

    // Exception blocks.
    entry_SETUP_EXCEPT:
    entry_SETUP_FINALLY : {
        bool is_finally = ip[-1] == KV_BC_SETUP_FINALLY;
        kv_uint_t off = decode_ulabel(ip);
        kv_exc_stack_t *e = exc_sp + 1;
        e->handler = ip + off;
        e->val_sp = kv_exc_stack_make_sp(sp, is_finally);
        e->prev_exc = KV_OBJ_NULL;
        exc_sp = e;
        DISPATCH();
    }
    entry_SETUP_WITH : {
        kv_uint_t off = decode_ulabel(ip);
        kv_obj_t obj = TOP();
        kv_load_method(obj, KV_QSTR___exit__, sp);
        kv_load_method(obj, KV_QSTR___enter__, sp + 2);
        kv_obj_t ret = kv_call_method_n_kw(0, 0, sp + 2);
        sp += 1;
        kv_exc_stack_t *e = exc_sp + 1;
        e->handler = ip + off;
        e->val_sp = kv_exc_stack_make_sp(sp, true);
        e->prev_exc = KV_OBJ_NULL;
        exc_sp = e;
        PUSH(ret);
        DISPATCH();
    }
    entry_WITH_CLEANUP : {
        // [__exit__, self, None] or [__exit__, self, Y, marker] or
        // [__exit__, self, exception]
        kv_obj_t top = TOP();
        if (top == kv_const_none) {
            sp[1] = kv_const_none;
            sp[2] = kv_const_none;
            sp -= 2;
            kv_call_method_n_kw(3, 0, sp);
            SET_TOP(kv_const_none);
        } else if (kv_obj_is_small_int(top)) {
            kv_obj_t data = sp[-1];
            sp[-1] = kv_const_none;
            sp[0] = kv_const_none;
            sp[1] = kv_const_none;
            kv_call_method_n_kw(3, 0, sp - 3);
            sp[-3] = data;
            sp[-2] = top;
            sp -= 2;
        } else {
            sp[0] = KV_OBJ_FROM_PTR(kv_obj_get_type(top));
            sp[1] = top;
            sp[2] = kv_const_none;
            sp -= 2;
            kv_obj_t ret = kv_call_method_n_kw(3, 0, sp);
            SET_TOP(fast_is_true(ret) ? kv_const_none : top);
        }
        DISPATCH();
    }
    entry_END_FINALLY : {
        // The compiler pairs every END_FINALLY with a block; the check keeps
        // a malformed code block from walking below the frame's blocks.
        if (exc_sp >= exc_stack) {
            exc_sp = exc_sp - 1;
        }
        kv_obj_t top = TOP();
        if (top == kv_const_none) {
            sp--;
            DISPATCH();
        }
        if (kv_obj_is_small_int(top)) {
            kv_int_t cause = KV_OBJ_SMALL_INT_VALUE(top);
            sp--;
            if (cause < 0) {
                goto unwind_return;
            }
            unwind_count = (kv_uint_t)cause;
            goto unwind_jump;
        }
        RAISE(top);
    }
    entry_POP_EXCEPT_JUMP : {
        kv_uint_t off = decode_ulabel(ip);
        if (exc_sp >= exc_stack) {
            exc_sp = exc_sp - 1;
        }
        ip += off;
        DISPATCH_WITH_PEND_CHECK();
    }
    entry_UNWIND_JUMP : {
        kv_int_t off = decode_slabel(ip);
        PUSH((kv_obj_t)(uintptr_t)(ip + off));
        unwind_count = *ip;
        goto unwind_jump;
    }
    unwind_jump:
        // The destination is on top of the stack.
        while ((unwind_count & 0x7f) > 0 && exc_sp >= exc_stack) {
            unwind_count -= 1;
            kv_exc_stack_t *e = exc_sp;
            if (kv_exc_stack_is_finally(e)) {
                // A handler past this opcode has not started (a break as the
                // first statement of a finally body sits on its handler).
                if (e->handler > code_state->ip) {
                    // Not started yet: run it, it comes back here through its
                    // END_FINALLY or WITH_CLEANUP.
                    PUSH(KV_OBJ_NEW_SMALL_INT(unwind_count));
                    ip = e->handler;
                    DISPATCH();
                }
                // The finally body that is running is cancelled.
                sp = cancel_running_finally(e, sp);
            }
            exc_sp = e - 1;
        }
        ip = reinterpret_cast<const byte *>((uintptr_t)POP());
        if (unwind_count & KV_BC_UNWIND_JUMP_FROM_FOR) {
            sp -= ITER_BUF_NSLOTS;
        }
        DISPATCH_WITH_PEND_CHECK();

    entry_RETURN_VALUE:
    unwind_return:
        while (exc_sp >= exc_stack) {
            kv_exc_stack_t *e = exc_sp;
            if (kv_exc_stack_is_finally(e)) {
                if (e->handler > code_state->ip) {
                    kv_obj_t *finally_sp = kv_exc_stack_sp(e);
                    finally_sp[1] = sp[0];
                    sp = &finally_sp[1];
                    PUSH(KV_OBJ_NEW_SMALL_INT(-1));
                    ip = e->handler;
                    DISPATCH();
                }
                sp = cancel_running_finally(e, sp);
            }
            exc_sp = e - 1;
        }
        if (code_state != base_state) {
            // Back to the calling frame of this activation.
            kv_obj_t result = *sp;
            kv_globals_set(code_state->old_globals);
            inline_frame_t *frame = inline_frame_of(code_state);
            ip = frame->resume_ip;
            kv_code_state_t *caller = frame->caller;
            // The callee's block is the innermost on the Python stack:
            // freeing it only moves the top back.
            KV_STATE_THREAD(pystack_cur) = reinterpret_cast<byte *>(frame);
            SWITCH_FRAME(caller);
            sp = code_state->sp;
            SET_TOP(result);
            DISPATCH_WITH_PEND_CHECK();
        }
        nlr_pop();
        code_state->sp = sp;
        code_state->exc_sp_idx = 0;
        kv_background_run_if_due();
        return KV_VM_RETURN_NORMAL;

    entry_RAISE_LAST : {
        kv_obj_t last = handled_exception(code_state, base_state, exc_stack, exc_sp);
        if (last == KV_OBJ_NULL) {
            kv_raise_RuntimeError(KV_ERROR_TEXT("no active exception to reraise"));
        }
        RAISE(last);
    }
    entry_RAISE_OBJ:
        RAISE(kv_make_raise_obj(TOP()));
    entry_RAISE_FROM : {
        kv_obj_t cause = POP();
        kv_obj_t exc = kv_make_raise_obj(TOP());
        kv_obj_exception_t *native = kv_obj_exception_get_native(exc);
        if (native != nullptr) {
            if (cause == kv_const_none) {
                native->cause = KV_OBJ_NULL;
            } else {
                if (kv_obj_is_exception_type(cause)) {
                    cause = kv_call_function_n_kw(cause, 0, 0, nullptr);
                }
                if (!kv_obj_is_exception_instance(cause)) {
                    kv_raise_TypeError(KV_ERROR_TEXT("exception causes must derive from BaseException"));
                }
                native->cause = cause;
            }
            native->suppress_context = true;
        }
        RAISE(exc);
    }

    // Generators.
    entry_YIELD_VALUE:
        nlr_pop();
        code_state->ip = ip;
        code_state->sp = sp;
        code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
        return KV_VM_RETURN_YIELD;
    entry_YIELD_FROM : {
        code_state->sp = sp - 1;
        kv_obj_t send_value = POP();
        kv_obj_t t_exc = inject_exc;
        kv_obj_t ret_value;
        kv_vm_return_kind_t ret_kind;
        if (t_exc != KV_OBJ_NULL) {
            inject_exc = KV_OBJ_NULL;
            ret_kind = kv_resume(TOP(), KV_OBJ_NULL, t_exc, &ret_value);
        } else {
            ret_kind = kv_resume(TOP(), send_value, KV_OBJ_NULL, &ret_value);
        }
        if (ret_kind == KV_VM_RETURN_YIELD) {
            PUSH(ret_value);
            nlr_pop();
            code_state->ip = ip - 1;
            code_state->sp = sp;
            code_state->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
            return KV_VM_RETURN_YIELD;
        }
        if (ret_kind == KV_VM_RETURN_NORMAL) {
            SET_TOP(ret_value);
            if (t_exc != KV_OBJ_NULL && kv_obj_exception_match(t_exc, KV_OBJ_FROM_PTR(&kv_type_GeneratorExit))) {
                RAISE(kv_make_raise_obj(t_exc));
            }
            DISPATCH();
        }
        RAISE(ret_value);
    }

    // Import and classes.
    entry_IMPORT_NAME : {
        qstr qst = DECODE_QSTR();
        kv_obj_t fromlist = POP();
        SET_TOP(kv_import_name(qst, fromlist, TOP()));
        DISPATCH();
    }
    entry_IMPORT_FROM : {
        qstr qst = DECODE_QSTR();
        kv_obj_t obj = kv_import_from(TOP(), qst);
        PUSH(obj);
        DISPATCH();
    }
    entry_IMPORT_STAR:
        kv_import_all(POP());
        DISPATCH();
    entry_LOAD_BUILD_CLASS:
        PUSH(kv_load_build_class());
        DISPATCH();

    entry_INVALID : {
        nlr_pop();
        kv_obj_t exc = kv_obj_new_exception_arg1(&kv_type_NotImplementedError, kv_obj_new_str("opcode", 6));
        code_state->state[0] = exc;
        return KV_VM_RETURN_EXCEPTION;
    }

    pending_exception_check:
        kv_background_run_if_due();
        kv_handle_pending_internal(KV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        DISPATCH();

#undef PUSH
#undef POP
#undef TOP
#undef SET_TOP
#undef DECODE_QSTR
#undef CONTEXT
#undef CHILD_TABLE
#undef DISPATCH
#undef DISPATCH_WITH_PEND_CHECK
#undef RAISE
#undef BINARY_PROLOGUE
#undef BINARY_GENERIC
#undef SMALL_INT_COMPARE
    }

    // An exception arrived by non-local return: reload the frame, and give
    // the Python stack back its innermost frame (the jump restored it to
    // where it stood when the buffer was pushed).
    exc_obj = KV_OBJ_FROM_PTR(nlr.ret_val);
    code_state = current_state;
    LOAD_FRAME_TABLES();
    KV_STATE_THREAD(pystack_cur) = code_state == base_state ? entry_pystack : inline_frame_pystack_end(code_state);

exception_handler : {
    const byte *cur = code_state->ip;
    if (kv_obj_is_exception_instance(exc_obj) &&
        kv_obj_exception_match(exc_obj, KV_OBJ_FROM_PTR(&kv_type_StopIteration))) {
        if (*cur == KV_BC_FOR_ITER) {
            // An iterator's __next__ ended the loop.
            const byte *p = cur + 1;
            kv_uint_t off = decode_ulabel(p);
            code_state->ip = p + off;
            code_state->sp -= ITER_BUF_NSLOTS;
            goto outer_dispatch_loop;
        }
        if (*cur == KV_BC_YIELD_FROM) {
            // The delegation is over; its value replaces the iterable.
            *code_state->sp = kv_obj_exception_get_value(exc_obj);
            code_state->ip = cur + 1;
            goto outer_dispatch_loop;
        }
    }
    if (*cur != KV_BC_END_FINALLY && *cur != KV_BC_RAISE_LAST) {
        add_traceback(code_state, exc_obj);
        // The context is the exception being handled where this one is
        // raised: a raise statement sets it afresh, anything else (an error
        // in native code, an exception passing up from a called frame) only
        // when nothing set it on the way. A re-raise keeps it as it is.
        kv_obj_t handled = handled_exception(code_state, base_state, exc_stack, exc_sp);
        if (handled != KV_OBJ_NULL && handled != exc_obj &&
            (*cur == KV_BC_RAISE_OBJ || *cur == KV_BC_RAISE_FROM || !exception_has_context(exc_obj))) {
            set_exception_context(exc_obj, handled);
        }
    }
    // Blocks whose handlers are already running are left.
    while (exc_sp >= exc_stack && exc_sp->handler <= cur) {
        exc_sp = exc_sp - 1;
    }
    if (exc_sp >= exc_stack) {
        kv_exc_stack_t *e = exc_sp;
        kv_obj_t *sp = kv_exc_stack_sp(e);
        e->prev_exc = exc_obj;
        *++sp = exc_obj;
        code_state->ip = e->handler;
        code_state->sp = sp;
        goto outer_dispatch_loop;
    }
    if (code_state != base_state) {
        // The exception leaves a called frame of this activation: it passes
        // on to the caller at its call opcode.
        kv_globals_set(code_state->old_globals);
        inline_frame_t *frame = inline_frame_of(code_state);
        kv_code_state_t *caller = frame->caller;
        kv_pystack_free(frame);
        SWITCH_FRAME(caller);
        goto exception_handler;
    }
    code_state->state[0] = exc_obj;
    code_state->exc_sp_idx = 0;
    return KV_VM_RETURN_EXCEPTION;
#undef LOAD_FRAME_TABLES
#undef SWITCH_FRAME
}
}
#pragma GCC diagnostic pop
