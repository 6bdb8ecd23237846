// Opcode numbers of the bytecode. These values are stored in compiled
// modules on the drive, so they are a file format: never renumber.
//
// The high nibble tells the operand format:
//   0x1_        a qstr index (variable-length unsigned)
//   0x2_, 0x3_  a variable-length unsigned integer (0x22: signed)
//   0x4_        a jump offset (0x40, 0x42-0x44 signed, 0x45-0x4b unsigned)
//   0x5_, 0x6_  no operand
//   0x70-0xff   one byte, the operand folded into the opcode
// 0x20, 0x21 and 0x40 carry one more byte after their operand.
#pragma once

#include <cstdint>

enum : uint8_t {
    KV_BC_LOAD_CONST_STRING = 0x10,  // qstr
    KV_BC_LOAD_NAME = 0x11,          // qstr
    KV_BC_LOAD_GLOBAL = 0x12,        // qstr
    KV_BC_LOAD_ATTR = 0x13,          // qstr
    KV_BC_LOAD_METHOD = 0x14,        // qstr
    KV_BC_LOAD_SUPER_METHOD = 0x15,  // qstr
    KV_BC_STORE_NAME = 0x16,         // qstr
    KV_BC_STORE_GLOBAL = 0x17,       // qstr
    KV_BC_STORE_ATTR = 0x18,         // qstr
    KV_BC_DELETE_NAME = 0x19,        // qstr
    KV_BC_DELETE_GLOBAL = 0x1a,      // qstr
    KV_BC_IMPORT_NAME = 0x1b,        // qstr
    KV_BC_IMPORT_FROM = 0x1c,        // qstr

    KV_BC_MAKE_CLOSURE = 0x20,          // child index, then byte n_closed
    KV_BC_MAKE_CLOSURE_DEFARGS = 0x21,  // child index, then byte n_closed
    KV_BC_LOAD_CONST_SMALL_INT = 0x22,  // signed variable-length integer
    KV_BC_LOAD_CONST_OBJ = 0x23,        // object index
    KV_BC_LOAD_FAST_N = 0x24,           // local number
    KV_BC_LOAD_DEREF = 0x25,            // local number
    KV_BC_STORE_FAST_N = 0x26,          // local number
    KV_BC_STORE_DEREF = 0x27,           // local number
    KV_BC_DELETE_FAST = 0x28,           // local number
    KV_BC_DELETE_DEREF = 0x29,          // local number
    KV_BC_BUILD_TUPLE = 0x2a,           // n items
    KV_BC_BUILD_LIST = 0x2b,            // n items
    KV_BC_BUILD_MAP = 0x2c,             // size hint
    KV_BC_BUILD_SET = 0x2d,             // n items
    KV_BC_BUILD_SLICE = 0x2e,           // 2 or 3
    KV_BC_STORE_COMP = 0x2f,            // (stack index << 2) | kind
    KV_BC_UNPACK_SEQUENCE = 0x30,       // n
    KV_BC_UNPACK_EX = 0x31,             // n_left | n_right << 8
    KV_BC_MAKE_FUNCTION = 0x32,         // child index
    KV_BC_MAKE_FUNCTION_DEFARGS = 0x33, // child index
    KV_BC_CALL_FUNCTION = 0x34,         // n_pos | n_kw << 8
    KV_BC_CALL_FUNCTION_VAR_KW = 0x35,  // n_pos | n_kw << 8
    KV_BC_CALL_METHOD = 0x36,           // n_pos | n_kw << 8
    KV_BC_CALL_METHOD_VAR_KW = 0x37,    // n_pos | n_kw << 8

    KV_BC_UNWIND_JUMP = 0x40,         // signed jump, then byte (n_blocks | 0x80 if from for)
    KV_BC_JUMP = 0x42,                // signed jump
    KV_BC_POP_JUMP_IF_TRUE = 0x43,    // signed jump
    KV_BC_POP_JUMP_IF_FALSE = 0x44,   // signed jump
    KV_BC_JUMP_IF_TRUE_OR_POP = 0x45, // unsigned jump
    KV_BC_JUMP_IF_FALSE_OR_POP = 0x46,// unsigned jump
    KV_BC_SETUP_WITH = 0x47,          // unsigned jump
    KV_BC_SETUP_EXCEPT = 0x48,        // unsigned jump
    KV_BC_SETUP_FINALLY = 0x49,       // unsigned jump
    KV_BC_POP_EXCEPT_JUMP = 0x4a,     // unsigned jump
    KV_BC_FOR_ITER = 0x4b,            // unsigned jump

    KV_BC_LOAD_CONST_FALSE = 0x50,
    KV_BC_LOAD_CONST_NONE = 0x51,
    KV_BC_LOAD_CONST_TRUE = 0x52,
    KV_BC_LOAD_NULL = 0x53,
    KV_BC_LOAD_BUILD_CLASS = 0x54,
    KV_BC_LOAD_SUBSCR = 0x55,
    KV_BC_STORE_SUBSCR = 0x56,
    KV_BC_DUP_TOP = 0x57,
    KV_BC_DUP_TOP_TWO = 0x58,
    KV_BC_POP_TOP = 0x59,
    KV_BC_ROT_TWO = 0x5a,
    KV_BC_ROT_THREE = 0x5b,
    KV_BC_WITH_CLEANUP = 0x5c,
    KV_BC_END_FINALLY = 0x5d,
    KV_BC_GET_ITER = 0x5e,
    KV_BC_GET_ITER_STACK = 0x5f,

    KV_BC_STORE_MAP = 0x62,
    KV_BC_RETURN_VALUE = 0x63,
    KV_BC_RAISE_LAST = 0x64,
    KV_BC_RAISE_OBJ = 0x65,
    KV_BC_RAISE_FROM = 0x66,
    KV_BC_YIELD_VALUE = 0x67,
    KV_BC_YIELD_FROM = 0x68,
    KV_BC_IMPORT_STAR = 0x69,

    KV_BC_LOAD_CONST_SMALL_INT_MULTI = 0x70,  // 0x70..0xaf: value = opcode - 0x80
    KV_BC_LOAD_FAST_MULTI = 0xb0,             // 0xb0..0xbf: local = opcode - 0xb0
    KV_BC_STORE_FAST_MULTI = 0xc0,            // 0xc0..0xcf: local = opcode - 0xc0
    KV_BC_UNARY_OP_MULTI = 0xd0,              // 0xd0..0xd3: unary op = opcode - 0xd0
    KV_BC_BINARY_OP_MULTI = 0xd7,             // 0xd7..0xf9: binary op = opcode - 0xd7
};

constexpr int KV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 0x80;
constexpr int KV_BC_LOAD_CONST_SMALL_INT_MULTI_MIN = -16;
constexpr int KV_BC_LOAD_CONST_SMALL_INT_MULTI_MAX = 47;
constexpr int KV_BC_LOAD_FAST_MULTI_NUM = 16;
constexpr int KV_BC_STORE_FAST_MULTI_NUM = 16;
constexpr int KV_BC_UNARY_OP_MULTI_NUM = 4;   // positive, negative, invert, not
constexpr int KV_BC_BINARY_OP_MULTI_NUM = 35; // < ... ** (plain forms end at 34)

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

// The operand format of an opcode byte.
static inline constexpr kv_bc_format_t kv_bc_format(uint8_t op) {
    if (op >= 0x70) {
        return (op >= 0xd4 && op <= 0xd6) || op >= 0xfa ? KV_BC_FORMAT_INVALID : KV_BC_FORMAT_BYTE;
    }
    switch (op >> 4) {
        case 1:
            return op <= 0x1c ? KV_BC_FORMAT_QSTR : KV_BC_FORMAT_INVALID;
        case 2:
            return KV_BC_FORMAT_VAR_UINT;
        case 3:
            return op <= 0x37 ? KV_BC_FORMAT_VAR_UINT : KV_BC_FORMAT_INVALID;
        case 4:
            return op == 0x41 || op >= 0x4c ? KV_BC_FORMAT_INVALID : KV_BC_FORMAT_OFFSET;
        case 5:
            return KV_BC_FORMAT_BYTE;
        case 6:
            return op == 0x60 || op == 0x61 || op >= 0x6a ? KV_BC_FORMAT_INVALID : KV_BC_FORMAT_BYTE;
        default:
            return KV_BC_FORMAT_INVALID;
    }
}

// True for the jumps whose offset is signed (one byte: offset + 0x40).
static inline constexpr bool kv_bc_jump_is_signed(uint8_t op) { return op == KV_BC_UNWIND_JUMP || (op >= 0x42 && op <= 0x44); }

// True for the opcodes followed by one byte after their operand.
static inline constexpr bool kv_bc_has_extra_byte(uint8_t op) {
    return op == KV_BC_MAKE_CLOSURE || op == KV_BC_MAKE_CLOSURE_DEFARGS || op == KV_BC_UNWIND_JUMP;
}
