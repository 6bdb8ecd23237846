// The opcodes of the bytecode: one table, from which the opcode numbers, the
// operand formats, the emitter's stack effects, the disassembler's names and
// the virtual machine's dispatch table are all made. The values are stored in
// compiled modules on the drive, so they are a file format: never renumber.
//
// The high nibble tells the operand format:
//   0x1_        a qstr index (variable-length unsigned)
//   0x2_, 0x3_  a variable-length unsigned integer (0x22: signed)
//   0x4_        a jump offset (0x40, 0x42-0x44 signed, 0x45-0x4b unsigned)
//   0x5_, 0x6_  no operand
//   0x70-0xff   one byte, the operand folded into the opcode
// 0x20, 0x21 and 0x40 carry one more byte after their operand. Every value
// the table does not list is invalid.
#pragma once

#include <cstddef>
#include <cstdint>

// Operands, as they follow the opcode byte.
enum kv_bc_operand_t : uint8_t {
    KV_BC_OPERAND_NONE,
    KV_BC_OPERAND_QSTR,        // index into the module's qstr table
    KV_BC_OPERAND_UINT,        // variable-length unsigned integer
    KV_BC_OPERAND_SINT,        // variable-length signed integer
    KV_BC_OPERAND_UINT_BYTE,   // variable-length unsigned integer, then one byte
    KV_BC_OPERAND_SJUMP,       // signed jump offset
    KV_BC_OPERAND_UJUMP,       // unsigned jump offset
    KV_BC_OPERAND_SJUMP_BYTE,  // signed jump offset, then one byte
    KV_BC_OPERAND_FOLDED,      // none: the operand is the opcode's distance from the first of its run
};

// X(NAME, VALUE, COUNT, OPERAND, STACK, STACK_PER_N, MEANING)
//
// NAME gives KV_BC_<NAME>; a run of COUNT > 1 values (NAME ends in _MULTI)
// folds its operand into the opcode. The stack effect the emitter counts is
// STACK + STACK_PER_N * n, where MEANING says what n is. TOS is the top of
// the stack, TOS1 the item below.
// clang-format off
#define KV_BC_OPCODE_TABLE(X) \
    X(LOAD_CONST_STRING,          0x10, 1, QSTR,        1,  0, "push the interned string") \
    X(LOAD_NAME,                  0x11, 1, QSTR,        1,  0, "push the name from locals, globals or builtins") \
    X(LOAD_GLOBAL,                0x12, 1, QSTR,        1,  0, "push the name from globals or builtins") \
    X(LOAD_ATTR,                  0x13, 1, QSTR,        0,  0, "TOS = TOS.name") \
    X(LOAD_METHOD,                0x14, 1, QSTR,        1,  0, "TOS becomes the method and self (or null)") \
    X(LOAD_SUPER_METHOD,          0x15, 1, QSTR,       -1,  0, "[super, class, self] becomes the method and self") \
    X(STORE_NAME,                 0x16, 1, QSTR,       -1,  0, "pop into the name in locals") \
    X(STORE_GLOBAL,               0x17, 1, QSTR,       -1,  0, "pop into the name in globals") \
    X(STORE_ATTR,                 0x18, 1, QSTR,       -2,  0, "[value, obj]: obj.name = value (null deletes)") \
    X(DELETE_NAME,                0x19, 1, QSTR,        0,  0, "delete the name from locals") \
    X(DELETE_GLOBAL,              0x1a, 1, QSTR,        0,  0, "delete the name from globals") \
    X(IMPORT_NAME,                0x1b, 1, QSTR,       -1,  0, "[level, fromlist] becomes the imported module") \
    X(IMPORT_FROM,                0x1c, 1, QSTR,        1,  0, "push the name from the module at TOS") \
    X(MAKE_CLOSURE,               0x20, 1, UINT_BYTE,   1, -1, "child index, byte n: a closure over the n cells on the stack") \
    X(MAKE_CLOSURE_DEFARGS,       0x21, 1, UINT_BYTE,  -1, -1, "child index, byte n: as MAKE_CLOSURE, the two defaults below the cells") \
    X(LOAD_CONST_SMALL_INT,       0x22, 1, SINT,        1,  0, "push the small integer") \
    X(LOAD_CONST_OBJ,             0x23, 1, UINT,        1,  0, "push the object constant") \
    X(LOAD_FAST_N,                0x24, 1, UINT,        1,  0, "push the local") \
    X(LOAD_DEREF,                 0x25, 1, UINT,        1,  0, "push the content of the local's cell") \
    X(STORE_FAST_N,               0x26, 1, UINT,       -1,  0, "pop into the local") \
    X(STORE_DEREF,                0x27, 1, UINT,       -1,  0, "pop into the local's cell") \
    X(DELETE_FAST,                0x28, 1, UINT,        0,  0, "unbind the local") \
    X(DELETE_DEREF,               0x29, 1, UINT,        0,  0, "empty the local's cell") \
    X(BUILD_TUPLE,                0x2a, 1, UINT,        1, -1, "n: a tuple of the top n items") \
    X(BUILD_LIST,                 0x2b, 1, UINT,        1, -1, "n: a list of the top n items") \
    X(BUILD_MAP,                  0x2c, 1, UINT,        1,  0, "size hint: push an empty dict") \
    X(BUILD_SET,                  0x2d, 1, UINT,        1, -1, "n: a set of the top n items") \
    X(BUILD_SLICE,                0x2e, 1, UINT,        1, -1, "n (2 or 3): a slice of the top n items") \
    X(STORE_COMP,                 0x2f, 1, UINT,       -1, -1, "(depth << 2) | kind: add TOS (n = 1: and TOS1) to the collection below") \
    X(UNPACK_SEQUENCE,            0x30, 1, UINT,       -1,  1, "n: TOS becomes its n items, the first on top") \
    X(UNPACK_EX,                  0x31, 1, UINT,        0,  1, "n_left | n_right << 8: TOS becomes n = n_left + n_right items and a list") \
    X(MAKE_FUNCTION,              0x32, 1, UINT,        1,  0, "child index: push a function") \
    X(MAKE_FUNCTION_DEFARGS,      0x33, 1, UINT,       -1,  0, "child index: a function with the two defaults on the stack") \
    X(CALL_FUNCTION,              0x34, 1, UINT,        0, -1, "n_pos | n_kw << 8: call, n = n_pos + 2 n_kw argument slots") \
    X(CALL_FUNCTION_VAR_KW,       0x35, 1, UINT,       -1, -1, "as CALL_FUNCTION, with the star bitmap on top") \
    X(CALL_METHOD,                0x36, 1, UINT,       -1, -1, "as CALL_FUNCTION on [method, self or null, arguments]") \
    X(CALL_METHOD_VAR_KW,         0x37, 1, UINT,       -2, -1, "as CALL_METHOD, with the star bitmap on top") \
    X(UNWIND_JUMP,                0x40, 1, SJUMP_BYTE,  0,  0, "jump, byte: leave blocks (bit 7: and a for loop's iterator)") \
    X(JUMP,                       0x42, 1, SJUMP,       0,  0, "jump") \
    X(POP_JUMP_IF_TRUE,           0x43, 1, SJUMP,      -1,  0, "pop; jump if it was true") \
    X(POP_JUMP_IF_FALSE,          0x44, 1, SJUMP,      -1,  0, "pop; jump if it was false") \
    X(JUMP_IF_TRUE_OR_POP,        0x45, 1, UJUMP,      -1,  0, "jump keeping TOS if true, else pop") \
    X(JUMP_IF_FALSE_OR_POP,       0x46, 1, UJUMP,      -1,  0, "jump keeping TOS if false, else pop") \
    X(SETUP_WITH,                 0x47, 1, UJUMP,       2,  0, "enter the context manager at TOS; push a finally block") \
    X(SETUP_EXCEPT,               0x48, 1, UJUMP,       0,  0, "push an except block") \
    X(SETUP_FINALLY,              0x49, 1, UJUMP,       0,  0, "push a finally block") \
    X(POP_EXCEPT_JUMP,            0x4a, 1, UJUMP,       0,  0, "pop the exception block and jump") \
    X(FOR_ITER,                   0x4b, 1, UJUMP,       1,  0, "push the iterator's next item, or pop it and jump") \
    X(LOAD_CONST_FALSE,           0x50, 1, NONE,        1,  0, "push False") \
    X(LOAD_CONST_NONE,            0x51, 1, NONE,        1,  0, "push None") \
    X(LOAD_CONST_TRUE,            0x52, 1, NONE,        1,  0, "push True") \
    X(LOAD_NULL,                  0x53, 1, NONE,        1,  0, "push null") \
    X(LOAD_BUILD_CLASS,           0x54, 1, NONE,        1,  0, "push __build_class__") \
    X(LOAD_SUBSCR,                0x55, 1, NONE,       -1,  0, "[obj, index] becomes obj[index]") \
    X(STORE_SUBSCR,               0x56, 1, NONE,       -3,  0, "[value, obj, index]: obj[index] = value (null deletes)") \
    X(DUP_TOP,                    0x57, 1, NONE,        1,  0, "push TOS again") \
    X(DUP_TOP_TWO,                0x58, 1, NONE,        2,  0, "push TOS1 and TOS again") \
    X(POP_TOP,                    0x59, 1, NONE,       -1,  0, "pop") \
    X(ROT_TWO,                    0x5a, 1, NONE,        0,  0, "swap TOS and TOS1") \
    X(ROT_THREE,                  0x5b, 1, NONE,        0,  0, "[a, b, c] becomes [c, a, b]") \
    X(WITH_CLEANUP,               0x5c, 1, NONE,        2,  0, "call __exit__ of the with block ending here") \
    X(END_FINALLY,                0x5d, 1, NONE,       -1,  0, "end a finally body: go on, resume the unwinding or re-raise") \
    X(GET_ITER,                   0x5e, 1, NONE,        0,  0, "TOS = iter(TOS)") \
    X(GET_ITER_STACK,             0x5f, 1, NONE,        3,  0, "TOS becomes a four-slot iterator on the stack") \
    X(STORE_MAP,                  0x62, 1, NONE,       -2,  0, "[dict, value, key]: dict[key] = value") \
    X(RETURN_VALUE,               0x63, 1, NONE,       -1,  0, "return TOS through the finally blocks") \
    X(RAISE_LAST,                 0x64, 1, NONE,        0,  0, "raise the exception being handled again") \
    X(RAISE_OBJ,                  0x65, 1, NONE,       -1,  0, "raise TOS") \
    X(RAISE_FROM,                 0x66, 1, NONE,       -2,  0, "[exc, cause]: raise exc from cause") \
    X(YIELD_VALUE,                0x67, 1, NONE,        0,  0, "yield TOS; the value sent replaces it") \
    X(YIELD_FROM,                 0x68, 1, NONE,       -1,  0, "[iterable, value]: delegate to the iterable") \
    X(IMPORT_STAR,                0x69, 1, NONE,       -1,  0, "pop the module; import all its public names") \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, FOLDED,     1,  0, "push the small integer opcode - 0x80 (-16 to 47)") \
    X(LOAD_FAST_MULTI,            0xb0, 16, FOLDED,     1,  0, "push local opcode - 0xb0") \
    X(STORE_FAST_MULTI,           0xc0, 16, FOLDED,    -1,  0, "pop into local opcode - 0xc0") \
    X(UNARY_OP_MULTI,             0xd0, 4,  FOLDED,     0,  0, "TOS = op TOS, unary operator opcode - 0xd0") \
    X(BINARY_OP_MULTI,            0xd7, 35, FOLDED,    -1,  0, "TOS = TOS1 op TOS, binary operator opcode - 0xd7")
// clang-format on

enum : uint8_t {
#define KV_BC_X(name, value, count, operand, stack, stack_n, meaning) KV_BC_##name = value,
    KV_BC_OPCODE_TABLE(KV_BC_X)
#undef KV_BC_X
};

// One row of the table, as data.
struct kv_bc_opcode_info_t {
    const char *name;  // without "KV_BC_"; a run prints without its "_MULTI"
    uint8_t name_len;  // characters of the name as printed
    uint8_t value;     // first opcode of the row
    uint8_t count;     // opcodes in the row
    kv_bc_operand_t operand;
    int8_t stack;
    int8_t stack_per_n;
};

// Rows of the table, in order; KV_BC_ROW_<NAME> is a row's index.
enum kv_bc_row_t : uint8_t {
#define KV_BC_X(name, value, count, operand, stack, stack_n, meaning) KV_BC_ROW_##name,
    KV_BC_OPCODE_TABLE(KV_BC_X)
#undef KV_BC_X
        KV_BC_NUM_ROWS,
    KV_BC_ROW_INVALID = 0xff,
};

inline constexpr kv_bc_opcode_info_t kv_bc_opcode_info[KV_BC_NUM_ROWS] = {
#define KV_BC_X(name, value, count, operand, stack, stack_n, meaning) \
    {#name, (uint8_t)(sizeof(#name) - 1 - (count > 1 ? 6 : 0)), value, count, KV_BC_OPERAND_##operand, stack, stack_n},
    KV_BC_OPCODE_TABLE(KV_BC_X)
#undef KV_BC_X
};

// The row of every opcode byte (KV_BC_ROW_INVALID for invalid ones).
struct kv_bc_row_table_t {
    kv_bc_row_t row[256];
};
inline constexpr kv_bc_row_table_t kv_bc_make_row_table() {
    kv_bc_row_table_t t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.row[b] = KV_BC_ROW_INVALID;
    }
    for (unsigned r = 0; r < KV_BC_NUM_ROWS; ++r) {
        for (unsigned i = 0; i < kv_bc_opcode_info[r].count; ++i) {
            t.row[kv_bc_opcode_info[r].value + i] = (kv_bc_row_t)r;
        }
    }
    return t;
}
inline constexpr kv_bc_row_table_t kv_bc_row_table = kv_bc_make_row_table();

// Forced inline where it matters: with a constant opcode every query below
// folds to a constant and the tables stay out of the image.
#define KV_BC_INLINE static inline constexpr __attribute__((always_inline))

KV_BC_INLINE kv_bc_row_t kv_bc_row(uint8_t op) {
    return kv_bc_row_table.row[op];
}

// The checks of the numbering: rows in increasing order without overlap,
// and each operand of the kind its high nibble promises.
inline constexpr bool kv_bc_table_is_ordered() {
    unsigned next = 0;
    for (const kv_bc_opcode_info_t &e : kv_bc_opcode_info) {
        if (e.value < next || e.count == 0 || e.value + e.count > 256) {
            return false;
        }
        next = e.value + e.count;
    }
    return true;
}
static_assert(kv_bc_table_is_ordered());

inline constexpr bool kv_bc_operands_follow_nibbles() {
    for (const kv_bc_opcode_info_t &e : kv_bc_opcode_info) {
        for (unsigned op = e.value; op < (unsigned)e.value + e.count; ++op) {
            kv_bc_operand_t k = e.operand;
            bool ok;
            if (op >= 0x70) {
                ok = k == KV_BC_OPERAND_FOLDED;
            } else {
                switch (op >> 4) {
                    case 1:
                        ok = k == KV_BC_OPERAND_QSTR;
                        break;
                    case 2:
                    case 3:
                        ok = k == (op == 0x22   ? KV_BC_OPERAND_SINT
                                   : op <= 0x21 ? KV_BC_OPERAND_UINT_BYTE
                                                : KV_BC_OPERAND_UINT);
                        break;
                    case 4:
                        ok = k == (op == 0x40                 ? KV_BC_OPERAND_SJUMP_BYTE
                                   : op >= 0x42 && op <= 0x44 ? KV_BC_OPERAND_SJUMP
                                                              : KV_BC_OPERAND_UJUMP);
                        break;
                    case 5:
                    case 6:
                        ok = k == KV_BC_OPERAND_NONE;
                        break;
                    default:
                        ok = false;
                        break;
                }
            }
            if (!ok || (e.count > 1) != (k == KV_BC_OPERAND_FOLDED)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(kv_bc_operands_follow_nibbles());

// The runs of folded opcodes.
constexpr int KV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 0x80;
constexpr int KV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN = KV_BC_LOAD_CONST_SMALL_INT_MULTI - 0x80;
constexpr int KV_BC_LOAD_CONST_SMALL_INT_MULTI_MAX =
    KV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN + kv_bc_opcode_info[KV_BC_ROW_LOAD_CONST_SMALL_INT_MULTI].count - 1;
constexpr int KV_BC_LOAD_FAST_MULTI_NUM = kv_bc_opcode_info[KV_BC_ROW_LOAD_FAST_MULTI].count;
constexpr int KV_BC_STORE_FAST_MULTI_NUM = kv_bc_opcode_info[KV_BC_ROW_STORE_FAST_MULTI].count;
constexpr int KV_BC_UNARY_OP_MULTI_NUM = kv_bc_opcode_info[KV_BC_ROW_UNARY_OP_MULTI].count;    // + - ~ not
constexpr int KV_BC_BINARY_OP_MULTI_NUM = kv_bc_opcode_info[KV_BC_ROW_BINARY_OP_MULTI].count;  // < ... **
static_assert(KV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN == -16 && KV_BC_LOAD_CONST_SMALL_INT_MULTI_MAX == 47);

// Second byte of KV_BC_UNWIND_JUMP: bit 7 says the jump leaves a for loop
// whose four iterator slots must be popped too.
constexpr uint8_t KV_BC_UNWIND_JUMP_FROM_FOR = 0x80;

// Kinds of KV_BC_STORE_COMP (low two bits of its operand).
enum : uint8_t {
    KV_BC_STORE_COMP_LIST = 0,
    KV_BC_STORE_COMP_DICT = 1,
    KV_BC_STORE_COMP_SET = 2,
};

// Operand formats, for decoders that walk the bytecode.
enum kv_bc_format_t : uint8_t {
    KV_BC_FORMAT_BYTE,      // no operand
    KV_BC_FORMAT_QSTR,      // qstr index
    KV_BC_FORMAT_VAR_UINT,  // variable-length unsigned (or signed for 0x22)
    KV_BC_FORMAT_OFFSET,    // jump offset
    KV_BC_FORMAT_INVALID,
};

KV_BC_INLINE kv_bc_operand_t kv_bc_operand(uint8_t op) {
    kv_bc_row_t r = kv_bc_row(op);
    return r == KV_BC_ROW_INVALID ? KV_BC_OPERAND_NONE : kv_bc_opcode_info[r].operand;
}

// The operand format of an opcode byte.
KV_BC_INLINE kv_bc_format_t kv_bc_format(uint8_t op) {
    if (kv_bc_row(op) == KV_BC_ROW_INVALID) {
        return KV_BC_FORMAT_INVALID;
    }
    switch (kv_bc_operand(op)) {
        case KV_BC_OPERAND_QSTR:
            return KV_BC_FORMAT_QSTR;
        case KV_BC_OPERAND_UINT:
        case KV_BC_OPERAND_SINT:
        case KV_BC_OPERAND_UINT_BYTE:
            return KV_BC_FORMAT_VAR_UINT;
        case KV_BC_OPERAND_SJUMP:
        case KV_BC_OPERAND_UJUMP:
        case KV_BC_OPERAND_SJUMP_BYTE:
            return KV_BC_FORMAT_OFFSET;
        default:
            return KV_BC_FORMAT_BYTE;
    }
}

// True for the jumps whose offset is signed (one byte: offset + 0x40).
KV_BC_INLINE bool kv_bc_jump_is_signed(uint8_t op) {
    kv_bc_operand_t k = kv_bc_operand(op);
    return k == KV_BC_OPERAND_SJUMP || k == KV_BC_OPERAND_SJUMP_BYTE;
}

// True for the opcodes followed by one byte after their operand.
KV_BC_INLINE bool kv_bc_has_extra_byte(uint8_t op) {
    kv_bc_operand_t k = kv_bc_operand(op);
    return k == KV_BC_OPERAND_UINT_BYTE || k == KV_BC_OPERAND_SJUMP_BYTE;
}

// The change in stack depth the emitter counts for opcode op, n as the
// table's meaning of the opcode says (0 where the effect is fixed).
KV_BC_INLINE int kv_bc_stack_effect(uint8_t op, int n = 0) {
    const kv_bc_opcode_info_t &e = kv_bc_opcode_info[kv_bc_row(op)];
    return e.stack + e.stack_per_n * n;
}

// The values the format promises; a change here is a change of the file format.
static_assert(KV_BC_LOAD_CONST_STRING == 0x10 && KV_BC_IMPORT_FROM == 0x1c && KV_BC_MAKE_CLOSURE == 0x20 &&
              KV_BC_CALL_METHOD_VAR_KW == 0x37 && KV_BC_UNWIND_JUMP == 0x40 && KV_BC_FOR_ITER == 0x4b &&
              KV_BC_LOAD_CONST_FALSE == 0x50 && KV_BC_GET_ITER_STACK == 0x5f && KV_BC_STORE_MAP == 0x62 &&
              KV_BC_IMPORT_STAR == 0x69 && KV_BC_LOAD_FAST_MULTI == 0xb0 && KV_BC_STORE_FAST_MULTI == 0xc0 &&
              KV_BC_UNARY_OP_MULTI == 0xd0 && KV_BC_BINARY_OP_MULTI == 0xd7);
static_assert(kv_bc_format(0x41) == KV_BC_FORMAT_INVALID && kv_bc_format(0x6a) == KV_BC_FORMAT_INVALID &&
              kv_bc_format(0xd4) == KV_BC_FORMAT_INVALID && kv_bc_format(0xfa) == KV_BC_FORMAT_INVALID &&
              kv_bc_format(0x0f) == KV_BC_FORMAT_INVALID && kv_bc_format(0x1d) == KV_BC_FORMAT_INVALID);
