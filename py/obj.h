// The value word and the type protocol.
//
// Every Python value is one 32-bit word, kv_obj_t. Small integers, interned
// strings, None/False/True and floats live inside the word; everything else
// is a pointer to an object whose first word points to its type record.
#pragma once

#include "py/misc.h"
#include "py/qstr.h"

#include <initializer_list>

typedef uint32_t kv_obj_t;
typedef int32_t kv_int_t;
typedef uint32_t kv_uint_t;
typedef float kv_float_t;
typedef int64_t kv_longint_t;

struct kv_obj_type_t;
struct kv_print_t;
struct kv_obj_dict_t;
struct kv_obj_iter_buf_t;

// ---------------------------------------------------------------------------
// Word encodings. The tests are applied in this order: small int (bit 0),
// interned string, immediate, float (low bits 10), pointer (low bits 00).

constexpr kv_obj_t KV_OBJ_NULL = 0;
constexpr kv_obj_t KV_OBJ_SENTINEL = 4;

constexpr kv_int_t KV_SMALL_INT_MIN = -(1 << 30);
constexpr kv_int_t KV_SMALL_INT_MAX = (1 << 30) - 1;

static inline constexpr bool kv_obj_is_small_int(kv_obj_t o) {
    return (o & 1) != 0;
}
static inline constexpr kv_int_t KV_OBJ_SMALL_INT_VALUE(kv_obj_t o) {
    return ((kv_int_t)o) >> 1;
}
static inline constexpr kv_obj_t KV_OBJ_NEW_SMALL_INT(kv_int_t n) {
    return ((kv_obj_t)n << 1) | 1;
}
// True if n fits in a small integer: -2^30 <= n < 2^30.
static inline constexpr bool KV_SMALL_INT_FITS(kv_int_t n) {
    return (kv_int_t)((kv_uint_t)n ^ ((kv_uint_t)n << 1)) >= 0;
}

static inline constexpr bool kv_obj_is_qstr(kv_obj_t o) {
    return (o & 0xff80000f) == 0x00000006;
}
static inline constexpr qstr KV_OBJ_QSTR_VALUE(kv_obj_t o) {
    return o >> 4;
}
static inline constexpr kv_obj_t KV_OBJ_NEW_QSTR(qstr q) {
    return ((kv_obj_t)q << 4) | 0x6;
}

static inline constexpr bool kv_obj_is_immediate_obj(kv_obj_t o) {
    return (o & 0xff80000f) == 0x0000000e;
}
static inline constexpr kv_uint_t KV_OBJ_IMMEDIATE_OBJ_VALUE(kv_obj_t o) {
    return o >> 4;
}
static inline constexpr kv_obj_t KV_OBJ_NEW_IMMEDIATE_OBJ(kv_uint_t v) {
    return (v << 4) | 0xe;
}

constexpr kv_obj_t kv_const_none = KV_OBJ_NEW_IMMEDIATE_OBJ(0);
constexpr kv_obj_t kv_const_false = KV_OBJ_NEW_IMMEDIATE_OBJ(1);
constexpr kv_obj_t kv_const_true = KV_OBJ_NEW_IMMEDIATE_OBJ(3);
static_assert(kv_const_none == 0x0e && kv_const_false == 0x1e && kv_const_true == 0x3e);

static inline constexpr kv_obj_t kv_obj_new_bool(bool x) {
    return x ? kv_const_true : kv_const_false;
}

static inline constexpr bool kv_obj_is_float(kv_obj_t o) {
    return (o & 3) == 2 && (o & 0xff800007) != 6;
}
// The word holds a single-precision value whose two lowest mantissa bits are
// zero: a value is rounded to the nearest such one (ties to even), so that
// every value the word can hold, integers up to 2**22 among them, reads
// back exactly. A carry out of the mantissa steps the exponent, and from
// the largest finite values on to infinity, as IEEE rounding does.
static inline constexpr uint32_t kv_float_word_bits(uint32_t b) {
    if ((b & 0x7f800000u) == 0x7f800000u) {
        return (b & 0x007fffffu) != 0 ? 0x7fc00000u : b;  // NaN: the canonical quiet NaN, word 0x00400002
    }
    return (b + 1u + ((b >> 2) & 1u)) & ~3u;
}
static inline kv_float_t kv_obj_float_get(kv_obj_t o) {
    uint32_t b = (o + 0x7f800000u) & ~3u;
    kv_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}
static inline kv_obj_t kv_obj_new_float(kv_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return (kv_float_word_bits(b) | 2u) + 0x80800000u;
}

static inline constexpr bool kv_obj_is_obj(kv_obj_t o) {
    return (o & 3) == 0;
}
template <typename T = void>
static inline T *KV_OBJ_TO_PTR(kv_obj_t o) {
    return reinterpret_cast<T *>(o);
}
static inline kv_obj_t KV_OBJ_FROM_PTR(const void *p) {
    return reinterpret_cast<kv_obj_t>(p);
}

// ---------------------------------------------------------------------------
// Print kinds, operators.

enum kv_print_kind_t : uint8_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80,
};

enum kv_unary_op_t : uint8_t {
    KV_UNARY_OP_POSITIVE,
    KV_UNARY_OP_NEGATIVE,
    KV_UNARY_OP_INVERT,
    KV_UNARY_OP_NOT,
    KV_UNARY_OP_BOOL,
    KV_UNARY_OP_LEN,
    KV_UNARY_OP_HASH,
    KV_UNARY_OP_ABS,
    KV_UNARY_OP_INT_MAYBE,
    KV_UNARY_OP_FLOAT_MAYBE,
    KV_UNARY_OP_COMPLEX_MAYBE,
    KV_UNARY_OP_SIZEOF,
    KV_UNARY_OP_NUM_RUNTIME = KV_UNARY_OP_SIZEOF + 1,
};

enum kv_binary_op_t : uint8_t {
    KV_BINARY_OP_LESS,
    KV_BINARY_OP_MORE,
    KV_BINARY_OP_EQUAL,
    KV_BINARY_OP_LESS_EQUAL,
    KV_BINARY_OP_MORE_EQUAL,
    KV_BINARY_OP_NOT_EQUAL,
    KV_BINARY_OP_IN,
    KV_BINARY_OP_IS,
    KV_BINARY_OP_EXCEPTION_MATCH,
    KV_BINARY_OP_INPLACE_OR,
    KV_BINARY_OP_INPLACE_XOR,
    KV_BINARY_OP_INPLACE_AND,
    KV_BINARY_OP_INPLACE_LSHIFT,
    KV_BINARY_OP_INPLACE_RSHIFT,
    KV_BINARY_OP_INPLACE_ADD,
    KV_BINARY_OP_INPLACE_SUBTRACT,
    KV_BINARY_OP_INPLACE_MULTIPLY,
    KV_BINARY_OP_INPLACE_MAT_MULTIPLY,
    KV_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    KV_BINARY_OP_INPLACE_TRUE_DIVIDE,
    KV_BINARY_OP_INPLACE_MODULO,
    KV_BINARY_OP_INPLACE_POWER,
    KV_BINARY_OP_OR,
    KV_BINARY_OP_XOR,
    KV_BINARY_OP_AND,
    KV_BINARY_OP_LSHIFT,
    KV_BINARY_OP_RSHIFT,
    KV_BINARY_OP_ADD,
    KV_BINARY_OP_SUBTRACT,
    KV_BINARY_OP_MULTIPLY,
    KV_BINARY_OP_MAT_MULTIPLY,
    KV_BINARY_OP_FLOOR_DIVIDE,
    KV_BINARY_OP_TRUE_DIVIDE,
    KV_BINARY_OP_MODULO,
    KV_BINARY_OP_POWER,
    KV_BINARY_OP_DIVMOD,
    KV_BINARY_OP_CONTAINS,
    KV_BINARY_OP_REVERSE_OR,
    KV_BINARY_OP_REVERSE_XOR,
    KV_BINARY_OP_REVERSE_AND,
    KV_BINARY_OP_REVERSE_LSHIFT,
    KV_BINARY_OP_REVERSE_RSHIFT,
    KV_BINARY_OP_REVERSE_ADD,
    KV_BINARY_OP_REVERSE_SUBTRACT,
    KV_BINARY_OP_REVERSE_MULTIPLY,
    KV_BINARY_OP_REVERSE_MAT_MULTIPLY,
    KV_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    KV_BINARY_OP_REVERSE_TRUE_DIVIDE,
    KV_BINARY_OP_REVERSE_MODULO,
    KV_BINARY_OP_REVERSE_POWER,
    KV_BINARY_OP_NOT_IN,
    KV_BINARY_OP_IS_NOT,
};
static_assert(KV_BINARY_OP_OR - KV_BINARY_OP_INPLACE_OR == 13);
static_assert(KV_BINARY_OP_REVERSE_OR - KV_BINARY_OP_OR == 15);
static_assert(KV_BINARY_OP_CONTAINS == 36 && KV_BINARY_OP_REVERSE_POWER == 49 && KV_BINARY_OP_IS_NOT == 51);

// Special-method names of the operators (0: none), indexed by operator.
extern const byte kv_unary_op_method_name[KV_UNARY_OP_NUM_RUNTIME];
extern const byte kv_binary_op_method_name[KV_BINARY_OP_REVERSE_POWER + 1];

// ---------------------------------------------------------------------------
// Buffers.

struct kv_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
constexpr kv_uint_t KV_BUFFER_READ = 1;
constexpr kv_uint_t KV_BUFFER_WRITE = 2;
constexpr kv_uint_t KV_BUFFER_RW = 3;
constexpr kv_uint_t KV_BUFFER_RAISE_IF_UNSUPPORTED = 4;

// ---------------------------------------------------------------------------
// Type records.

struct kv_obj_base_t {
    const kv_obj_type_t *type;
};

// Room for a small iterator that a caller keeps on its machine stack.
struct kv_obj_iter_buf_t {
    kv_obj_base_t base;
    kv_obj_t buf[3];
};

typedef kv_obj_t (*kv_iternext_fun_t)(kv_obj_t self_in);
// The polymorphic iterator record (type kv_type_polymorph_iter): its
// iternext slot calls the record's own next function, so one type serves the
// iterators of list, tuple, str, set and dict that live in a caller's
// kv_obj_iter_buf_t.
struct kv_obj_polymorph_iter_t {
    kv_obj_base_t base;
    kv_iternext_fun_t iternext;
    kv_obj_t obj;
    size_t cur;
};
static_assert(sizeof(kv_obj_polymorph_iter_t) <= sizeof(kv_obj_iter_buf_t));

typedef kv_obj_t (*kv_make_new_fun_t)(const kv_obj_type_t *type, size_t n_args, size_t n_kw, const kv_obj_t *args);
typedef void (*kv_print_fun_t)(const kv_print_t *print, kv_obj_t o, kv_print_kind_t kind);
typedef kv_obj_t (*kv_call_fun_t)(kv_obj_t fun, size_t n_args, size_t n_kw, const kv_obj_t *args);
typedef kv_obj_t (*kv_unary_op_fun_t)(kv_unary_op_t op, kv_obj_t o);
typedef kv_obj_t (*kv_binary_op_fun_t)(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs);
typedef void (*kv_attr_fun_t)(kv_obj_t self_in, qstr attr, kv_obj_t *dest);
typedef kv_obj_t (*kv_subscr_fun_t)(kv_obj_t self_in, kv_obj_t index, kv_obj_t value);
typedef kv_obj_t (*kv_getiter_fun_t)(kv_obj_t self_in, kv_obj_iter_buf_t *iter_buf);
typedef kv_obj_t (*kv_iternext_fun_t)(kv_obj_t self_in);
typedef int (*kv_buffer_fun_t)(kv_obj_t obj, kv_buffer_info_t *bufinfo, kv_uint_t flags);

typedef kv_obj_t (*kv_fun_0_t)();
typedef kv_obj_t (*kv_fun_1_t)(kv_obj_t);
typedef kv_obj_t (*kv_fun_2_t)(kv_obj_t, kv_obj_t);
typedef kv_obj_t (*kv_fun_3_t)(kv_obj_t, kv_obj_t, kv_obj_t);
typedef kv_obj_t (*kv_fun_var_t)(size_t n, const kv_obj_t *);
struct kv_map_t;
typedef kv_obj_t (*kv_fun_kw_t)(size_t n, const kv_obj_t *, kv_map_t *);

struct kv_getiter_iternext_custom_t {
    kv_getiter_fun_t getiter;
    kv_iternext_fun_t iternext;
};

// One slot of a type. Which member is live is given by the slot-index byte
// through which the slot is reached.
union kv_type_slot_t {
    kv_make_new_fun_t make_new;
    kv_print_fun_t print;
    kv_call_fun_t call;
    kv_unary_op_fun_t unary_op;
    kv_binary_op_fun_t binary_op;
    kv_attr_fun_t attr;
    kv_subscr_fun_t subscr;
    kv_getiter_fun_t getiter;                         // iter slot, neither ITER flag
    kv_iternext_fun_t iternext;                       // iter slot, KV_TYPE_FLAG_ITER_IS_ITERNEXT
    const kv_getiter_iternext_custom_t *iter_custom;  // iter slot, KV_TYPE_FLAG_ITER_IS_CUSTOM
    kv_buffer_fun_t buffer;
    const void *protocol;
    const void *parent;  // a type, or a tuple of types
    const kv_obj_dict_t *locals_dict;
};

enum kv_type_flag_t : uint16_t {
    KV_TYPE_FLAG_NONE = 0x0000,
    KV_TYPE_FLAG_IS_SUBCLASSED = 0x0001,
    KV_TYPE_FLAG_HAS_SPECIAL_ACCESSORS = 0x0002,
    KV_TYPE_FLAG_EQ_NOT_REFLEXIVE = 0x0004,
    KV_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE = 0x0008,
    KV_TYPE_FLAG_EQ_HAS_NEQ_TEST = 0x0010,
    KV_TYPE_FLAG_BINDS_SELF = 0x0020,
    KV_TYPE_FLAG_BUILTIN_FUN = 0x0040,
    KV_TYPE_FLAG_ITER_IS_GETITER = 0x0000,
    KV_TYPE_FLAG_ITER_IS_ITERNEXT = 0x0080,
    KV_TYPE_FLAG_ITER_IS_CUSTOM = 0x0100,
    KV_TYPE_FLAG_ITER_IS_STREAM = 0x0180,
    KV_TYPE_FLAG_INSTANCE_TYPE = 0x0200,
    KV_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE = 0x0400,
    KV_TYPE_FLAG_JSON_PRINTABLE = 0x0800,
};

// The twelve slot kinds, in slot-index order.
enum kv_slot_kind_t : uint8_t {
    KV_SLOT_MAKE_NEW,
    KV_SLOT_PRINT,
    KV_SLOT_CALL,
    KV_SLOT_UNARY_OP,
    KV_SLOT_BINARY_OP,
    KV_SLOT_ATTR,
    KV_SLOT_SUBSCR,
    KV_SLOT_ITER,
    KV_SLOT_BUFFER,
    KV_SLOT_PROTOCOL,
    KV_SLOT_PARENT,
    KV_SLOT_LOCALS_DICT,
    KV_SLOT_COUNT,
};

struct kv_type_slot_index_t {
    uint8_t make_new, print, call, unary_op, binary_op, attr, subscr, iter, buffer, protocol, parent, locals_dict;
};
static_assert(sizeof(kv_type_slot_index_t) == 12);

struct kv_obj_type_t {
    kv_obj_base_t base;  // always &kv_type_type
    uint16_t flags;
    uint16_t name;  // qstr
    kv_type_slot_index_t slot_index;
    // Only the slots the type defines, densely, in definition order; slot
    // index byte k (1-based) names slots[k - 1], 0 means absent.
    kv_type_slot_t slots[];
};
static_assert(sizeof(kv_obj_type_t) == 20, "type header layout");

// Heap types made by Python code (classes) carry all twelve slots at fixed
// positions 1..12.
struct kv_obj_full_type_t {
    kv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    kv_type_slot_index_t slot_index;
    kv_type_slot_t slots[KV_SLOT_COUNT];
};
static_assert(sizeof(kv_obj_full_type_t) == 20 + 4 * KV_SLOT_COUNT);

// Slot kind of each slot member name, used by KV_DEFINE_CONST_OBJ_TYPE.
constexpr kv_slot_kind_t kv_slot_kind_of_make_new = KV_SLOT_MAKE_NEW;
constexpr kv_slot_kind_t kv_slot_kind_of_print = KV_SLOT_PRINT;
constexpr kv_slot_kind_t kv_slot_kind_of_call = KV_SLOT_CALL;
constexpr kv_slot_kind_t kv_slot_kind_of_unary_op = KV_SLOT_UNARY_OP;
constexpr kv_slot_kind_t kv_slot_kind_of_binary_op = KV_SLOT_BINARY_OP;
constexpr kv_slot_kind_t kv_slot_kind_of_attr = KV_SLOT_ATTR;
constexpr kv_slot_kind_t kv_slot_kind_of_subscr = KV_SLOT_SUBSCR;
constexpr kv_slot_kind_t kv_slot_kind_of_getiter = KV_SLOT_ITER;
constexpr kv_slot_kind_t kv_slot_kind_of_iternext = KV_SLOT_ITER;
constexpr kv_slot_kind_t kv_slot_kind_of_iter_custom = KV_SLOT_ITER;
constexpr kv_slot_kind_t kv_slot_kind_of_buffer = KV_SLOT_BUFFER;
constexpr kv_slot_kind_t kv_slot_kind_of_protocol = KV_SLOT_PROTOCOL;
constexpr kv_slot_kind_t kv_slot_kind_of_parent = KV_SLOT_PARENT;
constexpr kv_slot_kind_t kv_slot_kind_of_locals_dict = KV_SLOT_LOCALS_DICT;

void kv_type_slot_listed_twice();

// Slot-index bytes for slots listed in the given order: the k-th listed slot
// (0-based) gets index byte k + 1. A slot listed twice is a build error.
constexpr kv_type_slot_index_t kv_type_slot_indices(std::initializer_list<kv_slot_kind_t> kinds) {
    uint8_t ix[KV_SLOT_COUNT] = {};
    uint8_t k = 0;
    for (kv_slot_kind_t kind : kinds) {
        if (ix[kind] != 0) {
            kv_type_slot_listed_twice();  // not constexpr: fails the build
        }
        ix[kind] = ++k;
    }
    return {ix[0], ix[1], ix[2], ix[3], ix[4], ix[5], ix[6], ix[7], ix[8], ix[9], ix[10], ix[11]};
}

#define KV__SLOT_KIND(m, v) kv_slot_kind_of_##m,
#define KV__SLOT_INIT(m, v) {.m = v},
#define KV__PAIRS_0(M)
#define KV__PAIRS_1(M, k, v, ...) M(k, v) KV__PAIRS_0(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_2(M, k, v, ...) M(k, v) KV__PAIRS_1(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_3(M, k, v, ...) M(k, v) KV__PAIRS_2(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_4(M, k, v, ...) M(k, v) KV__PAIRS_3(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_5(M, k, v, ...) M(k, v) KV__PAIRS_4(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_6(M, k, v, ...) M(k, v) KV__PAIRS_5(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_7(M, k, v, ...) M(k, v) KV__PAIRS_6(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_8(M, k, v, ...) M(k, v) KV__PAIRS_7(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_9(M, k, v, ...) M(k, v) KV__PAIRS_8(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_10(M, k, v, ...) M(k, v) KV__PAIRS_9(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_11(M, k, v, ...) M(k, v) KV__PAIRS_10(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_12(M, k, v, ...) M(k, v) KV__PAIRS_11(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__PAIRS_13(M, k, v, ...) M(k, v) KV__PAIRS_12(M __VA_OPT__(, ) __VA_ARGS__)
#define KV__NPAIRS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
                    _22, _23, _24, _25, _26, N, ...)                                                                \
    N
#define KV__NPAIRS(...)                                                                                                \
    KV__NPAIRS_(__VA_ARGS__ __VA_OPT__(, ) 13, KV__ODD, 12, KV__ODD, 11, KV__ODD, 10, KV__ODD, 9, KV__ODD, 8, KV__ODD, \
                7, KV__ODD, 6, KV__ODD, 5, KV__ODD, 4, KV__ODD, 3, KV__ODD, 2, KV__ODD, 1, KV__ODD, 0)
#define KV__CAT(a, b) KV__CAT_(a, b)
#define KV__CAT_(a, b) a##b
#define KV__FOR_PAIRS(M, ...) KV__CAT(KV__PAIRS_, KV__NPAIRS(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)

extern const kv_obj_type_t kv_type_type;

// The storage of a read-only type with n slots: the same layout as
// kv_obj_type_t followed by its n slots.
template <size_t N>
struct kv_obj_type_storage_t {
    kv_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    kv_type_slot_index_t slot_index;
    kv_type_slot_t slots[N > 0 ? N : 1];
};

// Defines a read-only type record (at global scope). The slots are given
// once, as pairs of slot member name and value, in the order in which they
// are stored:
//   KV_DEFINE_CONST_OBJ_TYPE(kv_type_range, KV_QSTR_range, KV_TYPE_FLAG_NONE,
//       make_new, range_make_new, print, range_print, getiter, range_getiter);
// The index bytes follow from the order. The slot array stays dense: GCC
// initialises the flexible array member of a static record (an extension it
// sizes the object by). Clang does not, so there the record is its sized
// storage under the symbol name that code declares as kv_obj_type_t; the
// layouts agree by construction (static_asserts above).
#if defined(__clang__)
#define KV__DEFINE_TYPE_RECORD(sym, n_slots)                              \
    extern const kv_obj_type_storage_t<n_slots> sym##_storage_ asm(#sym); \
    const kv_obj_type_storage_t<n_slots> sym##_storage_
#else
#define KV__DEFINE_TYPE_RECORD(sym, n_slots) const kv_obj_type_t sym
#endif
#define KV_DEFINE_CONST_OBJ_TYPE(sym, name_qstr, type_flags, ...)          \
    extern const kv_obj_type_t sym;                                        \
    KV__DEFINE_TYPE_RECORD(sym, KV__NPAIRS(__VA_ARGS__)) = {               \
        {&kv_type_type},                                                   \
        (uint16_t)(type_flags),                                            \
        (uint16_t)(name_qstr),                                             \
        kv_type_slot_indices({KV__FOR_PAIRS(KV__SLOT_KIND, __VA_ARGS__)}), \
        {KV__FOR_PAIRS(KV__SLOT_INIT, __VA_ARGS__)}}

// Slot access: two loads, the index byte then the slot.
#define KV_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index.f != 0)
#define KV_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index.f - 1].f)
#define KV_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) (KV_OBJ_TYPE_HAS_SLOT(t, f) ? KV_OBJ_TYPE_GET_SLOT(t, f) : nullptr)
// The iter slot's member depends on the flags.
#define KV_OBJ_TYPE_GET_ITER_SLOT(t, member) ((t)->slots[(t)->slot_index.iter - 1].member)

// ---------------------------------------------------------------------------
// Maps (hash tables or ordered arrays) and sets.

struct kv_map_elem_t {
    kv_obj_t key;
    kv_obj_t value;
};
typedef kv_map_elem_t kv_rom_map_elem_t;

struct kv_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;    // table not owned: read-only or borrowed
    size_t is_ordered : 1;  // plain array in insertion order
    size_t used : 29;
    size_t alloc;
    kv_map_elem_t *table;
};
static_assert(sizeof(kv_map_t) == 12);

enum kv_map_lookup_kind_t {
    KV_MAP_LOOKUP = 0,
    KV_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    KV_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    KV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,  // sets only
};

static inline bool kv_map_slot_is_filled(const kv_map_t *map, size_t pos) {
    return map->table[pos].key != KV_OBJ_NULL && map->table[pos].key != KV_OBJ_SENTINEL;
}

void kv_map_init(kv_map_t *map, size_t n);
void kv_map_init_fixed_table(kv_map_t *map, size_t n, const kv_obj_t *table);
kv_map_t *kv_map_new(size_t n);
void kv_map_deinit(kv_map_t *map);
void kv_map_free(kv_map_t *map);
kv_map_elem_t *kv_map_lookup(kv_map_t *map, kv_obj_t index, kv_map_lookup_kind_t lookup_kind);
kv_obj_t kv_map_remove_first(kv_map_t *map);  // for popitem
void kv_map_clear(kv_map_t *map);
void kv_map_dump(kv_map_t *map);
// Next table size for a request of n slots.
size_t kv_map_next_size(size_t n);
// Called by the heap whenever it frees memory (see map.cpp's probe memo).
void kv_map_forget_probe_memo();
// Bytes of the table of a hash map or set of alloc slots (large tables
// carry a tag byte per slot after the slots): what a copy must allocate
// and copy.
size_t kv_map_table_bytes(size_t alloc);
size_t kv_set_table_bytes(size_t alloc);
// Turns a live slot of a hash map into a tombstone.
void kv_map_erase_slot(kv_map_t *map, size_t pos);
// For remembering that a key is absent from a map: kv_map_watch puts the
// map in a small watch set, and kv_map_watch_epoch changes whenever a key
// may have joined any watched map (or one left the set). An absence seen
// in a watched map holds while the epoch is unchanged.
void kv_map_watch(const kv_map_t *map);
size_t kv_map_watch_epoch();

struct kv_set_t {
    size_t alloc;
    size_t used;
    kv_obj_t *table;
};

static inline bool kv_set_slot_is_filled(const kv_set_t *set, size_t pos) {
    return set->table[pos] != KV_OBJ_NULL && set->table[pos] != KV_OBJ_SENTINEL;
}

void kv_set_init(kv_set_t *set, size_t n);
kv_obj_t kv_set_lookup(kv_set_t *set, kv_obj_t index, kv_map_lookup_kind_t lookup_kind);
// Adds a key known not to be in the set (copying the keys of another set),
// where an add would put it, without comparing keys.
void kv_set_add_absent(kv_set_t *set, kv_obj_t key);
kv_obj_t kv_set_remove_first(kv_set_t *set);
void kv_set_clear(kv_set_t *set);

// Read-only map tables: a static array of {key, value} pairs wrapped in a
// fixed, ordered dict object.
#define KV_ROM_QSTR(q) KV_OBJ_NEW_QSTR(q)
#define KV_ROM_INT(i) KV_OBJ_NEW_SMALL_INT(i)
#define KV_ROM_PTR(p) ((kv_obj_t)(p))
#define KV_DEFINE_CONST_MAP(map_name, table_name)         \
    const kv_map_t map_name = {1,                         \
                               1,                         \
                               1,                         \
                               kv_array_size(table_name), \
                               kv_array_size(table_name), \
                               (kv_map_elem_t *)(kv_rom_map_elem_t *)table_name}
#define KV_DEFINE_CONST_DICT(dict_name, table_name)                                                  \
    extern const kv_obj_dict_t dict_name;                                                            \
    const kv_obj_dict_t dict_name = {{&kv_type_dict},                                                \
                                     {1, 1, 1, kv_array_size(table_name), kv_array_size(table_name), \
                                      (kv_map_elem_t *)(kv_rom_map_elem_t *)table_name}}

// ---------------------------------------------------------------------------
// Core object layouts shared across the interpreter.

struct kv_obj_dict_t {
    kv_obj_base_t base;
    kv_map_t map;
};

struct kv_obj_tuple_t {
    kv_obj_base_t base;
    size_t len;
    kv_obj_t items[];
};

struct kv_rom_obj_tuple_t {  // a read-only tuple of fixed length
    kv_obj_base_t base;
    size_t len;
    kv_obj_t items[8];
};

struct kv_obj_list_t {
    kv_obj_base_t base;
    size_t alloc;
    size_t len;
    kv_obj_t *items;
};

// str and bytes share one layout. hash is the qstr hash of the bytes; data
// is followed by a NUL not counted in len.
struct kv_obj_str_t {
    kv_obj_base_t base;
    size_t hash;
    size_t len;
    const byte *data;
};
static_assert(sizeof(kv_obj_str_t) == 16);

#define KV_DEFINE_STR_OBJ(obj_name, str) \
    const kv_obj_str_t obj_name = {{&kv_type_str}, 0, sizeof(str) - 1, (const byte *)str}

struct kv_obj_set_t {
    kv_obj_base_t base;
    kv_set_t set;
};

struct kv_obj_range_t {
    kv_obj_base_t base;
    kv_int_t start;
    kv_int_t stop;
    kv_int_t step;
};

struct kv_obj_slice_t {
    kv_obj_base_t base;
    kv_obj_t start;
    kv_obj_t stop;
    kv_obj_t step;
};

struct kv_bound_slice_t {
    kv_int_t start;
    kv_int_t stop;
    kv_int_t step;
};

struct kv_obj_module_t {
    kv_obj_base_t base;
    kv_obj_dict_t *globals;
};

// staticmethod and classmethod wrappers (also read-only ones in method tables).
struct kv_obj_static_class_method_t {
    kv_obj_base_t base;
    kv_obj_t fun;
};
typedef kv_obj_static_class_method_t kv_rom_obj_static_class_method_t;

struct kv_obj_singleton_t {  // Ellipsis, NotImplemented
    kv_obj_base_t base;
    qstr name;
};

struct kv_obj_traceback_t {
    kv_obj_base_t base;
    uint16_t alloc;
    uint16_t len;
    size_t *data;  // triples: file qstr, line, block qstr (or 0)
};

struct kv_obj_exception_t {
    kv_obj_base_t base;
    kv_obj_tuple_t *args;
    kv_obj_traceback_t *traceback;
    // The chained exceptions as objects (a Python subclass instance, not its
    // native part), null when unset.
    kv_obj_t cause;
    kv_obj_t context;
    bool suppress_context;
    bool marked;
};

// Native functions: one type per fixed arity, and a variable-arity form
// whose sig packs bit 0 = takes keywords, bits 1..16 = max positional
// count, bits 17..31 = min positional count.
struct kv_obj_fun_builtin_fixed_t {
    kv_obj_base_t base;
    union {
        kv_fun_0_t _0;
        kv_fun_1_t _1;
        kv_fun_2_t _2;
        kv_fun_3_t _3;
    } fun;
};

struct kv_obj_fun_builtin_var_t {
    kv_obj_base_t base;
    uint32_t sig;
    union {
        kv_fun_var_t var;
        kv_fun_kw_t kw;
    } fun;
};

constexpr uint32_t KV_OBJ_FUN_ARGS_MAX = 0xffff;
constexpr uint32_t KV_OBJ_FUN_MAKE_SIG(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return (n_args_min << 17) | (n_args_max << 1) | (takes_kw ? 1 : 0);
}

extern const kv_obj_type_t kv_type_fun_builtin_0;
extern const kv_obj_type_t kv_type_fun_builtin_1;
extern const kv_obj_type_t kv_type_fun_builtin_2;
extern const kv_obj_type_t kv_type_fun_builtin_3;
extern const kv_obj_type_t kv_type_fun_builtin_var;

#define KV_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const kv_obj_fun_builtin_fixed_t obj_name = {{&kv_type_fun_builtin_0}, {._0 = fun_name}}
#define KV_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const kv_obj_fun_builtin_fixed_t obj_name = {{&kv_type_fun_builtin_1}, {._1 = fun_name}}
#define KV_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const kv_obj_fun_builtin_fixed_t obj_name = {{&kv_type_fun_builtin_2}, {._2 = fun_name}}
#define KV_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const kv_obj_fun_builtin_fixed_t obj_name = {{&kv_type_fun_builtin_3}, {._3 = fun_name}}
#define KV_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const kv_obj_fun_builtin_var_t obj_name = {                     \
        {&kv_type_fun_builtin_var}, KV_OBJ_FUN_MAKE_SIG(n_args_min, KV_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define KV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const kv_obj_fun_builtin_var_t obj_name = {                                         \
        {&kv_type_fun_builtin_var}, KV_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define KV_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const kv_obj_fun_builtin_var_t obj_name = {                    \
        {&kv_type_fun_builtin_var}, KV_OBJ_FUN_MAKE_SIG(n_args_min, KV_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// ---------------------------------------------------------------------------
// Built-in types and constant objects.

extern const kv_obj_type_t kv_type_object;
extern const kv_obj_type_t kv_type_NoneType;
extern const kv_obj_type_t kv_type_bool;
extern const kv_obj_type_t kv_type_int;
extern const kv_obj_type_t kv_type_str;
extern const kv_obj_type_t kv_type_bytes;
extern const kv_obj_type_t kv_type_bytearray;
extern const kv_obj_type_t kv_type_memoryview;
extern const kv_obj_type_t kv_type_float;
extern const kv_obj_type_t kv_type_complex;
extern const kv_obj_type_t kv_type_tuple;
extern const kv_obj_type_t kv_type_list;
extern const kv_obj_type_t kv_type_map;  // the map() iterator
extern const kv_obj_type_t kv_type_enumerate;
extern const kv_obj_type_t kv_type_filter;
extern const kv_obj_type_t kv_type_deque;
extern const kv_obj_type_t kv_type_dict;
extern const kv_obj_type_t kv_type_ordereddict;
extern const kv_obj_type_t kv_type_range;
extern const kv_obj_type_t kv_type_set;
extern const kv_obj_type_t kv_type_frozenset;
extern const kv_obj_type_t kv_type_slice;
extern const kv_obj_type_t kv_type_zip;
extern const kv_obj_type_t kv_type_array;
extern const kv_obj_type_t kv_type_super;
extern const kv_obj_type_t kv_type_gen_wrap;
extern const kv_obj_type_t kv_type_gen_instance;
extern const kv_obj_type_t kv_type_fun_bc;
extern const kv_obj_type_t kv_type_module;
extern const kv_obj_type_t kv_type_staticmethod;
extern const kv_obj_type_t kv_type_classmethod;
extern const kv_obj_type_t kv_type_bound_meth;
extern const kv_obj_type_t kv_type_property;
extern const kv_obj_type_t kv_type_stringio;
extern const kv_obj_type_t kv_type_bytesio;
extern const kv_obj_type_t kv_type_reversed;
extern const kv_obj_type_t kv_type_polymorph_iter;
extern const kv_obj_type_t kv_type_closure;
extern const kv_obj_type_t kv_type_cell;
extern const kv_obj_type_t kv_type_checked_fun;
extern const kv_obj_type_t kv_type_singleton;
extern const kv_obj_type_t kv_type_traceback;

// Exception types.
extern const kv_obj_type_t kv_type_BaseException;
extern const kv_obj_type_t kv_type_ArithmeticError;
extern const kv_obj_type_t kv_type_AssertionError;
extern const kv_obj_type_t kv_type_AttributeError;
extern const kv_obj_type_t kv_type_EOFError;
extern const kv_obj_type_t kv_type_Exception;
extern const kv_obj_type_t kv_type_GeneratorExit;
extern const kv_obj_type_t kv_type_ImportError;
extern const kv_obj_type_t kv_type_IndentationError;
extern const kv_obj_type_t kv_type_IndexError;
extern const kv_obj_type_t kv_type_KeyboardInterrupt;
extern const kv_obj_type_t kv_type_ReloadException;
extern const kv_obj_type_t kv_type_KeyError;
extern const kv_obj_type_t kv_type_LookupError;
extern const kv_obj_type_t kv_type_MemoryError;
extern const kv_obj_type_t kv_type_NameError;
extern const kv_obj_type_t kv_type_NotImplementedError;
extern const kv_obj_type_t kv_type_OSError;
extern const kv_obj_type_t kv_type_TimeoutError;
extern const kv_obj_type_t kv_type_OverflowError;
extern const kv_obj_type_t kv_type_RuntimeError;
extern const kv_obj_type_t kv_type_StopAsyncIteration;
extern const kv_obj_type_t kv_type_StopIteration;
extern const kv_obj_type_t kv_type_SyntaxError;
extern const kv_obj_type_t kv_type_SystemExit;
extern const kv_obj_type_t kv_type_TypeError;
extern const kv_obj_type_t kv_type_UnicodeError;
extern const kv_obj_type_t kv_type_ValueError;
extern const kv_obj_type_t kv_type_ZeroDivisionError;

// Constant objects.
extern const kv_obj_singleton_t kv_const_ellipsis_obj;
extern const kv_obj_singleton_t kv_const_notimplemented_obj;
extern const kv_obj_tuple_t kv_const_empty_tuple_obj;
extern const kv_obj_str_t kv_const_empty_bytes_obj;
extern const kv_obj_dict_t kv_const_empty_dict_obj;
extern const kv_obj_traceback_t kv_const_empty_traceback_obj;
#define kv_const_empty_tuple (KV_OBJ_FROM_PTR(&kv_const_empty_tuple_obj))
#define kv_const_notimplemented (KV_OBJ_FROM_PTR(&kv_const_notimplemented_obj))
#define kv_const_ellipsis (KV_OBJ_FROM_PTR(&kv_const_ellipsis_obj))

// ---------------------------------------------------------------------------
// Type and identity.

extern const kv_obj_type_t *const kv_obj_qstr_immediate_types[4];

static inline const kv_obj_type_t *kv_obj_get_type(kv_obj_t o) {
    if (kv_obj_is_small_int(o)) {
        return &kv_type_int;
    }
    if ((o & 0xff800007) == 6) {  // interned string or immediate
        return kv_obj_qstr_immediate_types[(o >> 3) & 3];
    }
    if ((o & 3) == 2) {
        return &kv_type_float;
    }
    return KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type;
}
const char *kv_obj_get_type_str(kv_obj_t o);
static inline bool kv_obj_is_type(kv_obj_t o, const kv_obj_type_t *t) {
    return kv_obj_is_obj(o) && KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type == t;
}
static inline bool kv_obj_is_exact_type(kv_obj_t o, const kv_obj_type_t *t) {
    return kv_obj_get_type(o) == t;
}

static inline bool kv_obj_is_bool(kv_obj_t o) {
    return o == kv_const_false || o == kv_const_true;
}
static inline bool kv_obj_is_int(kv_obj_t o) {
    return kv_obj_is_small_int(o) || kv_obj_is_type(o, &kv_type_int);
}
static inline bool kv_obj_is_str(kv_obj_t o) {
    return kv_obj_is_qstr(o) || kv_obj_is_type(o, &kv_type_str);
}
static inline bool kv_obj_is_str_or_bytes(kv_obj_t o);
static inline bool kv_obj_is_tuple_compatible(kv_obj_t o);
static inline bool kv_obj_is_dict_or_ordereddict(kv_obj_t o) {
    return kv_obj_is_obj(o) && (KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type == &kv_type_dict ||
                                KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type == &kv_type_ordereddict);
}
static inline bool kv_obj_is_fun(kv_obj_t o) {
    return kv_obj_is_obj(o) && (KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type->flags & KV_TYPE_FLAG_BINDS_SELF);
}

kv_obj_t kv_obj_id(kv_obj_t o);
kv_obj_t kv_identity(kv_obj_t self);
extern const kv_obj_fun_builtin_fixed_t kv_identity_obj;  // the method form
bool kv_obj_is_callable(kv_obj_t o);
kv_obj_t kv_obj_equal_not_equal(kv_binary_op_t op, kv_obj_t o1, kv_obj_t o2);
bool kv_obj_equal(kv_obj_t o1, kv_obj_t o2);
bool kv_obj_is_true(kv_obj_t arg);

// ---------------------------------------------------------------------------
// Object creation.

// Zeroed, scanned heap memory with the type in its first word; raises
// MemoryError. The finaliser form makes the collector call __del__.
void *kv_obj_malloc_helper(size_t num_bytes, const kv_obj_type_t *type);
void *kv_obj_malloc_with_finaliser_helper(size_t num_bytes, const kv_obj_type_t *type);
template <typename T>
static inline T *kv_obj_malloc(const kv_obj_type_t *type) {
    return static_cast<T *>(kv_obj_malloc_helper(sizeof(T), type));
}
template <typename T, typename V>
static inline T *kv_obj_malloc_var(size_t n, const kv_obj_type_t *type) {
    return static_cast<T *>(kv_obj_malloc_helper(sizeof(T) + sizeof(V) * n, type));
}

kv_obj_t kv_obj_new_type(qstr name, kv_obj_t bases_tuple, kv_obj_t locals_dict);
kv_obj_t kv_obj_new_int(kv_int_t value);
kv_obj_t kv_obj_new_int_from_uint(kv_uint_t value);
kv_obj_t kv_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
kv_obj_t kv_obj_new_int_from_ll(long long val);
kv_obj_t kv_obj_new_int_from_ull(unsigned long long val);
kv_obj_t kv_obj_new_str(const char *data, size_t len);           // returns a qstr word if already interned
kv_obj_t kv_obj_new_str_via_qstr(const char *data, size_t len);  // always interns
kv_obj_t kv_obj_new_str_from_vstr(vstr_t *vstr);
kv_obj_t kv_obj_new_bytes(const byte *data, size_t len);
kv_obj_t kv_obj_new_bytes_from_vstr(vstr_t *vstr);
kv_obj_t kv_obj_new_bytearray(size_t n, const void *items);
kv_obj_t kv_obj_new_bytearray_by_ref(size_t n, void *items);
kv_obj_t kv_obj_new_complex(kv_float_t real, kv_float_t imag);
kv_obj_t kv_obj_new_exception(const kv_obj_type_t *exc_type);
kv_obj_t kv_obj_new_exception_args(const kv_obj_type_t *exc_type, size_t n_args, const kv_obj_t *args);
kv_obj_t kv_obj_new_exception_arg1(const kv_obj_type_t *exc_type, kv_obj_t arg);
kv_obj_t kv_obj_new_range(kv_int_t start, kv_int_t stop, kv_int_t step);
kv_obj_t kv_obj_new_tuple(size_t n, const kv_obj_t *items);
kv_obj_t kv_obj_new_list(size_t n, const kv_obj_t *items);
kv_obj_t kv_obj_new_dict(size_t n_args);
kv_obj_t kv_obj_new_set(size_t n_args, const kv_obj_t *items);
kv_obj_t kv_obj_new_slice(kv_obj_t start, kv_obj_t stop, kv_obj_t step);
kv_obj_t kv_obj_new_bound_meth(kv_obj_t meth, kv_obj_t self);
kv_obj_t kv_obj_new_getitem_iter(kv_obj_t *args, kv_obj_iter_buf_t *iter_buf);
kv_obj_t kv_obj_new_module(qstr module_name);
kv_obj_t kv_obj_new_memoryview(byte typecode, size_t nitems, void *items);

// ---------------------------------------------------------------------------
// Printing (kv_print_t and kv_printf live in py/kvprint.h).

void kv_obj_print_helper(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind);
void kv_obj_print(kv_obj_t o, kv_print_kind_t kind);
void kv_obj_print_exception(const kv_print_t *print, kv_obj_t exc);
void kv_obj_print_exception_with_limit(const kv_print_t *print, kv_obj_t exc, kv_int_t limit);

// ---------------------------------------------------------------------------
// Conversions. The _maybe forms return false instead of raising.

kv_int_t kv_obj_get_int(kv_obj_t arg);
kv_int_t kv_obj_get_int_truncated(kv_obj_t arg);
bool kv_obj_get_int_maybe(kv_obj_t arg, kv_int_t *value);
kv_float_t kv_obj_get_float(kv_obj_t self_in);
bool kv_obj_get_float_maybe(kv_obj_t arg, kv_float_t *value);
void kv_obj_get_complex(kv_obj_t self_in, kv_float_t *real, kv_float_t *imag);
bool kv_obj_get_complex_maybe(kv_obj_t self_in, kv_float_t *real, kv_float_t *imag);
void kv_obj_get_array(kv_obj_t o, size_t *len, kv_obj_t **items);
void kv_obj_get_array_fixed_n(kv_obj_t o, size_t len, kv_obj_t **items);
size_t kv_get_index(const kv_obj_type_t *type, size_t len, kv_obj_t index, bool is_slice);
kv_obj_t kv_obj_id(kv_obj_t o_in);
kv_obj_t kv_obj_len(kv_obj_t o_in);
kv_obj_t kv_obj_len_maybe(kv_obj_t o_in);  // may return KV_OBJ_NULL
kv_obj_t kv_obj_subscr(kv_obj_t base, kv_obj_t index, kv_obj_t val);
kv_obj_t kv_generic_unary_op(kv_unary_op_t op, kv_obj_t o_in);
kv_obj_t kv_obj_generic_subscript_getiter(kv_obj_t obj, kv_obj_iter_buf_t *iter_buf);

// Buffers and protocols.
bool kv_get_buffer(kv_obj_t obj, kv_buffer_info_t *bufinfo, kv_uint_t flags);
void kv_get_buffer_raise(kv_obj_t obj, kv_buffer_info_t *bufinfo, kv_uint_t flags);
const void *kv_proto_get(uint16_t name, kv_obj_t obj);
const void *kv_proto_get_or_throw(uint16_t name, kv_obj_t obj);

// Small-integer arithmetic with Python semantics: py/smallint.h.

// ---------------------------------------------------------------------------
// Per-type helpers shared across files (defined with their types).

// bool
static inline kv_obj_t kv_obj_bool_from_int(kv_int_t v) {
    return kv_obj_new_bool(v != 0);
}

// int
kv_int_t kv_obj_int_get_truncated(kv_obj_t self_in);
kv_int_t kv_obj_int_get_checked(kv_obj_t self_in);  // raises OverflowError
kv_uint_t kv_obj_int_get_uint_checked(kv_obj_t self_in);
kv_float_t kv_obj_int_as_float_impl(kv_obj_t self_in);
kv_obj_t kv_obj_int_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in);
kv_obj_t kv_obj_int_binary_op_extra_cases(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in);
kv_obj_t kv_obj_int_unary_op(kv_unary_op_t op, kv_obj_t o_in);
kv_obj_t kv_obj_int_pow3(kv_obj_t base, kv_obj_t exponent, kv_obj_t modulus);
int kv_obj_int_sign(kv_obj_t self_in);
char *kv_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, kv_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
kv_obj_t kv_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf);
void kv_obj_int_to_bytes_impl(kv_obj_t self_in, bool big_endian, size_t len, byte *buf);
int kv_obj_int_cmp(kv_obj_t lhs_in, kv_obj_t rhs_in);  // -1, 0, 1; both ints

// float / complex
kv_obj_t kv_obj_float_binary_op(kv_binary_op_t op, kv_float_t lhs_val, kv_obj_t rhs_in);
kv_obj_t kv_obj_complex_binary_op(kv_binary_op_t op, kv_float_t lhs_real, kv_float_t lhs_imag, kv_obj_t rhs_in);
void kv_obj_complex_get(kv_obj_t self_in, kv_float_t *real, kv_float_t *imag);
// Python floor division of floats: *x becomes x // y and *y becomes x % y.
void kv_obj_float_divmod(kv_float_t *x, kv_float_t *y);

// str / bytes
bool kv_obj_str_equal(kv_obj_t s1, kv_obj_t s2);   // both str or both bytes
const char *kv_obj_str_get_str(kv_obj_t self_in);  // raises TypeError if not str
const char *kv_obj_str_get_data(kv_obj_t self_in, size_t *len);
kv_obj_t kv_obj_str_intern(kv_obj_t str);
kv_obj_t kv_obj_str_intern_checked(kv_obj_t obj);
qstr kv_obj_str_get_qstr(kv_obj_t self_in);  // use this only if the object is a str
size_t kv_obj_str_get_hash(kv_obj_t self_in);
size_t kv_obj_str_get_len(kv_obj_t self_in);
void kv_str_print_quoted(const kv_print_t *print, const byte *str_data, size_t str_len, bool is_bytes);
kv_obj_t kv_obj_str_binary_op(kv_binary_op_t op, kv_obj_t lhs_in, kv_obj_t rhs_in);
kv_obj_t kv_obj_str_format(size_t n_args, const kv_obj_t *args, kv_map_t *kwargs);
kv_obj_t kv_obj_str_split(size_t n_args, const kv_obj_t *args);
kv_obj_t kv_obj_new_str_copy(const kv_obj_type_t *type, const byte *data, size_t len);
kv_obj_t kv_obj_new_str_type_from_vstr(const kv_obj_type_t *type, vstr_t *vstr);
static inline bool kv_obj_is_str_or_bytes(kv_obj_t o) {
    return kv_obj_is_qstr(o) ||
           (kv_obj_is_obj(o) && KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type->slot_index.binary_op != 0 &&
            KV_OBJ_TYPE_GET_SLOT(KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type, binary_op) == kv_obj_str_binary_op);
}
// Reads the bytes of a str or bytes object, interned or on the heap.
static inline const byte *kv_obj_str_data_len(kv_obj_t o, size_t *len) {
    if (kv_obj_is_qstr(o)) {
        return qstr_data(KV_OBJ_QSTR_VALUE(o), len);
    }
    const kv_obj_str_t *s = KV_OBJ_TO_PTR<const kv_obj_str_t>(o);
    *len = s->len;
    return s->data;
}
const byte *kv_str_find_char(const byte *s, size_t len, unichar ch);
const byte *str_index_to_ptr(const kv_obj_type_t *type, const byte *self_data, size_t self_len, kv_obj_t index,
                             bool is_slice);
bool utf8_check(const byte *p, size_t len);

// tuple
kv_obj_t kv_obj_tuple_getiter(kv_obj_t o_in, kv_obj_iter_buf_t *iter_buf);
void kv_obj_tuple_get(kv_obj_t self_in, size_t *len, kv_obj_t **items);
void kv_obj_tuple_del(kv_obj_t self_in);
kv_int_t kv_obj_tuple_hash(kv_obj_t self_in);
kv_obj_t kv_obj_tuple_unary_op(kv_unary_op_t op, kv_obj_t self_in);
kv_obj_t kv_obj_tuple_binary_op(kv_binary_op_t op, kv_obj_t lhs, kv_obj_t rhs);
kv_obj_t kv_obj_tuple_subscr(kv_obj_t base, kv_obj_t index, kv_obj_t value);
static inline bool kv_obj_is_tuple_compatible(kv_obj_t o) {
    if (!kv_obj_is_obj(o)) {
        return false;
    }
    const kv_obj_type_t *t = KV_OBJ_TO_PTR<kv_obj_base_t>(o)->type;
    return t->slot_index.iter != 0 && !(t->flags & (KV_TYPE_FLAG_ITER_IS_ITERNEXT | KV_TYPE_FLAG_ITER_IS_CUSTOM)) &&
           KV_OBJ_TYPE_GET_ITER_SLOT(t, getiter) == kv_obj_tuple_getiter;
}

// list
kv_obj_t kv_obj_list_append(kv_obj_t self_in, kv_obj_t arg);
kv_obj_t kv_obj_list_remove(kv_obj_t self_in, kv_obj_t value);
void kv_obj_list_get(kv_obj_t self_in, size_t *len, kv_obj_t **items);
void kv_obj_list_set_len(kv_obj_t self_in, size_t len);
void kv_obj_list_store(kv_obj_t self_in, kv_obj_t index, kv_obj_t value);
kv_obj_t kv_obj_list_sort(size_t n_args, const kv_obj_t *pos_args, kv_map_t *kw_args);
void kv_obj_list_insert(kv_obj_t self_in, size_t index, kv_obj_t value);
kv_obj_t kv_obj_list_pop(kv_obj_t self_in, size_t index);

// dict
size_t kv_obj_dict_len(kv_obj_t self_in);
kv_obj_t kv_obj_dict_get(kv_obj_t self_in, kv_obj_t index);
kv_obj_t kv_obj_dict_store(kv_obj_t self_in, kv_obj_t key, kv_obj_t value);
kv_obj_t kv_obj_dict_delete(kv_obj_t self_in, kv_obj_t key);
kv_obj_t kv_obj_dict_copy(kv_obj_t self_in);
// For `for k, v in d.items()`: when iter is a dict's items iterator, the
// next entry (null at the end) without making the pair tuple.
bool kv_obj_dict_is_items_iter(kv_obj_t iter);
const kv_map_elem_t *kv_obj_dict_items_iter_next(kv_obj_t iter);
void kv_obj_dict_init(kv_obj_dict_t *dict, size_t n_args);
static inline kv_map_t *kv_obj_dict_get_map(kv_obj_t dict) {
    return &KV_OBJ_TO_PTR<kv_obj_dict_t>(dict)->map;
}

// set
void kv_obj_set_store(kv_obj_t self_in, kv_obj_t item);

// slice
void kv_obj_slice_indices(kv_obj_t self_in, kv_int_t length, kv_bound_slice_t *result);
void kv_obj_slice_get(kv_obj_t self_in, kv_obj_t *start, kv_obj_t *stop, kv_obj_t *step);
bool kv_seq_get_fast_slice_indexes(kv_uint_t len, kv_obj_t slice, kv_bound_slice_t *indexes);

// functions
qstr kv_obj_fun_get_name(kv_obj_t fun);
qstr kv_obj_code_get_name(const byte *code_info);

// module
static inline kv_obj_dict_t *kv_obj_module_get_globals(kv_obj_t module) {
    return KV_OBJ_TO_PTR<kv_obj_module_t>(module)->globals;
}
void kv_obj_module_set_globals(kv_obj_t self_in, kv_obj_dict_t *globals);

// exceptions
bool kv_obj_is_exception_type(kv_obj_t self_in);
bool kv_obj_is_exception_instance(kv_obj_t self_in);
bool kv_obj_exception_match(kv_obj_t exc, kv_obj_t exc_type);
void kv_obj_exception_clear_traceback(kv_obj_t self_in);
void kv_obj_exception_add_traceback(kv_obj_t self_in, qstr file, size_t line, qstr block);
void kv_obj_exception_get_traceback(kv_obj_t self_in, size_t *n, size_t **values);
kv_obj_t kv_obj_exception_get_value(kv_obj_t self_in);
kv_obj_exception_t *kv_obj_exception_get_native(kv_obj_t self_in);
kv_obj_t kv_obj_exception_make_new(const kv_obj_type_t *type_in, size_t n_args, size_t n_kw, const kv_obj_t *args);
void kv_obj_exception_attr(kv_obj_t self_in, qstr attr, kv_obj_t *dest);
void kv_obj_exception_print(const kv_print_t *print, kv_obj_t o_in, kv_print_kind_t kind);
void kv_init_emergency_exception_buf();

// sequence helpers shared by list, tuple, str and bytes
void kv_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);
size_t kv_seq_multiply_len(size_t item_size, size_t len);  // OverflowError when too long
bool kv_seq_cmp_bytes(kv_uint_t op, const byte *data1, size_t len1, const byte *data2, size_t len2);
bool kv_seq_cmp_objs(kv_uint_t op, const kv_obj_t *items1, size_t len1, const kv_obj_t *items2, size_t len2);
kv_obj_t kv_seq_index_obj(const kv_obj_t *items, size_t len, size_t n_args, const kv_obj_t *args);
kv_obj_t kv_seq_count_obj(const kv_obj_t *items, size_t len, kv_obj_t value);
bool kv_seq_contains_obj(const kv_obj_t *items, size_t len, kv_obj_t value);
// The same for a sequence that may change while its items are compared (a
// list): the item pointer and the length are read afresh at every step.
bool kv_seq_cmp_live(kv_uint_t op, kv_obj_t *const *items1, const size_t *len1, kv_obj_t *const *items2,
                     const size_t *len2);
kv_obj_t kv_seq_index_live(kv_obj_t *const *items, const size_t *len, size_t n_args, const kv_obj_t *args);
kv_obj_t kv_seq_count_live(kv_obj_t *const *items, const size_t *len, kv_obj_t value);
bool kv_seq_contains_live(kv_obj_t *const *items, const size_t *len, kv_obj_t value);
kv_obj_t kv_seq_extract_slice(const kv_obj_t *seq, kv_bound_slice_t *indexes);
// Shrinks the sequence after removing the given range.
void kv_seq_replace_slice_no_grow(kv_obj_t *dest, size_t dest_len, size_t beg, size_t end, const kv_obj_t *slice,
                                  size_t slice_len);
void kv_seq_replace_slice_grow_inplace(kv_obj_t *dest, size_t dest_len, size_t beg, size_t end, const kv_obj_t *slice,
                                       size_t slice_len, size_t len_adj);
