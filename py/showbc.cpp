// The disassembler.
#include "py/showbc.h"

#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

// Turns compiled bytecode into readable text. The two entry points at the end compile source
// within a new module context and pass the raw code to a printer, which decodes the prelude and
// line table, walks the opcodes and then recurses into the children with the same constants. The
// opcode printer returns the address just past what it consumed, so the walk stays in step only
// while operands are consumed to their last byte. Names and objects are looked up through the
// constants tables; without tables, bare indexes are printed.
constexpr const char *unary_op_symbols[KV_BC_UNARY_OP_MULTI_NUM] = {"+", "-", "~", "not"};
// Indexed by an opcode's distance from the start of its range, so the order must follow the
// operator numbering: entry 0 is "<" and entry 27 is "+".
constexpr const char *binary_op_symbols[KV_BC_BINARY_OP_MULTI_NUM] = {
    "<",   ">",   "==", "<=", ">=", "!=", "in",  "is", "exc_match", "|=",  "^=", "&=",
    "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=",        "**=", "|",  "^",
    "&",   "<<",  ">>", "+",  "-",  "*",  "@",   "//", "/",         "%",   "**"};

// A null constants pointer yields the null qstr, which callers take as "no name known". The index
// is not range-checked.
qstr table_qstr(const kv_module_constants_t *constants, size_t idx) {
    return constants != nullptr ? constants->qstr_table[idx] : (qstr)KV_QSTR_NULL;
}

// Falls back to the index itself, such as "#5", when there is no table or the entry is null.
void print_qstr_index(const kv_print_t *print, const kv_module_constants_t *constants, size_t idx) {
    qstr q = table_qstr(constants, idx);
    if (q == KV_QSTR_NULL) {
        kv_printf(print, "#%u", (unsigned)idx);
    } else {
        kv_printf(print, "%q", q);
    }
}

// Decodes a jump offset at *ip (advancing it) and returns the target as a
// byte offset from base.
size_t decode_jump(const byte *base, const byte **ip, bool is_signed) {
    const byte *p = *ip;
    long off;
    // A set high bit selects the two-byte form, with the low seven bits first. Signed offsets are
    // stored with a bias, 0x40 or 0x4000: the single byte 0x3e means -2, and the bytes 0x85 0x80
    // give 16389 - 16384 = 5.
    if (*p & 0x80) {
        long v = (p[0] & 0x7f) | ((long)p[1] << 7);
        off = is_signed ? v - 0x4000 : v;
        p += 2;
    } else {
        off = is_signed ? (long)p[0] - 0x40 : p[0];
        p += 1;
    }
    *ip = p;
    // The offset counts from the byte after the encoded offset, so p must be advanced first. With
    // the operand at 11, p is at 12 and an offset of -2 targets 10.
    return (size_t)((p - base) + off);
}

}  // namespace

const byte *kv_bytecode_print_opcode(const kv_print_t *print, const byte *base, const byte *ip,
                                     const kv_module_constants_t *constants) {
    byte op = *ip;
    kv_printf(print, "  %04u ", (unsigned)(ip - base));
    const byte *p = ip + 1;
    kv_bc_row_t row = kv_bc_row(op);
    // An unknown byte is consumed alone, so the dump resumes at the very next byte.
    if (row == KV_BC_ROW_INVALID) {
        kv_printf(print, "INVALID 0x%02x\n", op);
        return p;
    }
    const kv_bc_opcode_info_t &info = kv_bc_opcode_info[row];
    kv_printf(print, "%.*s", (int)info.name_len, info.name);
    // A folded operand lives in the opcode byte itself as its distance from the row's first value.
    // Nothing follows it, so p is returned as it stands.
    if (info.operand == KV_BC_OPERAND_FOLDED) {
        unsigned k = op - info.value;
        if (row == KV_BC_ROW_LOAD_CONST_SMALL_INT_MULTI) {
            // Small integers are measured from their own excess instead of the row's start, so k
            // is not used here.
            kv_printf(print, " %d\n", (int)op - KV_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS);
        } else if (row == KV_BC_ROW_UNARY_OP_MULTI) {
            kv_printf(print, " %u %s\n", k, unary_op_symbols[k]);
        } else if (row == KV_BC_ROW_BINARY_OP_MULTI) {
            kv_printf(print, " %u %s\n", k, binary_op_symbols[k]);
        } else {
            kv_printf(print, " %u\n", k);
        }
        return p;
    }
    switch (kv_bc_format(op)) {
        case KV_BC_FORMAT_QSTR:
            kv_print_str(print, " ");
            if (op == KV_BC_LOAD_CONST_STRING) {
                // This only peeks: p is passed by value and stays on the operand, so either the
                // skip below or the fallback after the if can still consume it.
                qstr q = table_qstr(constants, kv_decode_uint_value(p));
                if (q != KV_QSTR_NULL) {
                    kv_obj_print_helper(print, KV_OBJ_NEW_QSTR(q), PRINT_REPR);
                    p = kv_decode_uint_skip(p);
                    break;
                }
            }
            print_qstr_index(print, constants, kv_decode_uint(&p));
            break;
        case KV_BC_FORMAT_VAR_UINT:
            if (op == KV_BC_LOAD_CONST_SMALL_INT) {
                kv_printf(print, " %d", (int)kv_decode_int(&p));
            } else if (op == KV_BC_LOAD_CONST_OBJ) {
                size_t idx = kv_decode_uint(&p);
                kv_printf(print, " %u", (unsigned)idx);
                if (constants != nullptr) {
                    kv_print_str(print, " ");
                    kv_obj_print_helper(print, constants->obj_table[idx], PRINT_REPR);
                }
            } else if (op >= KV_BC_CALL_FUNCTION && op <= KV_BC_CALL_METHOD_VAR_KW) {
                kv_uint_t v = kv_decode_uint(&p);
                // Both counts share one integer, the low byte holding n and the next byte nkw:
                // 0x0102 prints n=2 nkw=1.
                kv_printf(print, " n=%u nkw=%u", (unsigned)(v & 0xff), (unsigned)((v >> 8) & 0xff));
            } else if (op == KV_BC_UNPACK_EX) {
                kv_uint_t v = kv_decode_uint(&p);
                kv_printf(print, " %u %u", (unsigned)(v & 0xff), (unsigned)((v >> 8) & 0xff));
            } else if (op == KV_BC_STORE_COMP) {
                kv_uint_t v = kv_decode_uint(&p);
                static const char *const kinds[] = {"list", "dict", "set", "?"};
                // The low two bits pick the kind and the rest is the number, so 9 prints "dict 2".
                // The mask keeps the index inside the four-entry table.
                kv_printf(print, " %s %u", kinds[v & 3], (unsigned)(v >> 2));
            } else {
                kv_printf(print, " %u", (unsigned)kv_decode_uint(&p));
                // Some opcodes carry one more raw byte after the integer. Leaving it unread would
                // make the walk take it for an opcode.
                if (kv_bc_has_extra_byte(op)) {
                    kv_printf(print, " %u", (unsigned)*p++);
                }
            }
            break;
        case KV_BC_FORMAT_OFFSET: {
            size_t target = decode_jump(base, &p, kv_bc_jump_is_signed(op));
            kv_printf(print, " %04u", (unsigned)target);
            if (op == KV_BC_UNWIND_JUMP) {
                // This byte comes after the jump offset and does not count towards the target,
                // which was computed before it was read.
                byte u = *p++;
                kv_printf(print, " %u%s", (unsigned)(u & 0x7f), (u & KV_BC_UNWIND_JUMP_FROM_FOR) ? " for" : "");
            }
            break;
        }
        default:
            break;
    }
    kv_print_str(print, "\n");
    return p;
}

void kv_bytecode_print(const kv_print_t *print, const kv_raw_code_t *rc, const kv_module_constants_t *constants) {
    if (rc == nullptr || rc->fun_data == nullptr) {
        kv_print_str(print, "code <none>\n");
        return;
    }
    kv_bc_prelude_t prelude;
    kv_bc_decode_prelude(rc->fun_data, &prelude);
    kv_print_str(print, "code ");
    print_qstr_index(print, constants, prelude.qstr_block_name_idx);
    kv_print_str(print, " (file ");
    // Entry 0 of the qstr table is taken to be the source file's name.
    print_qstr_index(print, constants, 0);
    kv_print_str(print, ")\n");

    size_t n_args = prelude.sig.n_pos_args + prelude.sig.n_kwonly_args;
    if (n_args > 0) {
        kv_print_str(print, "  args:");
        const byte *p = prelude.arg_names;
        for (size_t i = 0; i < n_args; ++i) {
            kv_print_str(print, " ");
            print_qstr_index(print, constants, kv_decode_uint(&p));
        }
        kv_print_str(print, "\n");
    }
    kv_printf(print, "  n_state %u, n_exc_stack %u, flags 0x%02x, pos %u, kwonly %u, defaults %u\n",
              (unsigned)prelude.sig.n_state, (unsigned)prelude.sig.n_exc_stack, (unsigned)prelude.sig.scope_flags,
              (unsigned)prelude.sig.n_pos_args, (unsigned)prelude.sig.n_kwonly_args,
              (unsigned)prelude.sig.n_def_pos_args);
    if (prelude.n_cell > 0) {
        kv_print_str(print, "  cells:");
        for (size_t i = 0; i < prelude.n_cell; ++i) {
            kv_printf(print, " %u", (unsigned)prelude.cells[i]);
        }
        kv_print_str(print, "\n");
    }
    // Line table as bytecode offset:line pairs; entries that only carry
    // more lines for the same offset are merged.
    kv_print_str(print, "  lines:");
    {
        const byte *li = prelude.line_info;
        size_t bc = 0, line = 1;
        bool have = false;
        while (li < prelude.line_info_top) {
            size_t b, l;
            // The long form has 4 bits of offset advance and 11 bits of line advance, whose top
            // three sit in bits 4 to 6: 0x93 0x05 means 3 bytes and 256 + 5 = 261 lines. The short
            // form has 5 and 2 bits, so 0x26 means 6 bytes and 1 line.
            if (*li & 0x80) {
                b = *li & 0xf;
                l = ((size_t)(*li & 0x70) << 4) | li[1];
                li += 2;
            } else {
                b = *li & 0x1f;
                l = *li >> 5;
                li += 1;
            }
            // A pair is held back until the offset moves on. Entries 0x20 and 0x26 print "0:2"
            // when the second arrives, then "6:3" after the loop.
            if (b != 0 && have) {
                kv_printf(print, " %u:%u", (unsigned)bc, (unsigned)line);
                have = false;
            }
            bc += b;
            line += l;
            have = have || l != 0;
        }
        if (have) {
            kv_printf(print, " %u:%u", (unsigned)bc, (unsigned)line);
        }
    }
    kv_print_str(print, "\n");

    const byte *code_end = rc->fun_data + rc->fun_data_len;
    const byte *ip = prelude.opcodes;
    while (ip < code_end) {
        // Passing the first opcode as base makes offsets start at 0000 for each code block.
        ip = kv_bytecode_print_opcode(print, prelude.opcodes, ip, constants);
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        kv_bytecode_print(print, rc->children[i], constants);
    }
}

void kv_disassemble_str(const kv_print_t *print, qstr source_name, const char *src, size_t len) {
    kv_lexer_t *lex = kv_lexer_new_from_str_len(source_name, src, len, 0);
    kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
    kv_module_context_t *context = m_new0<kv_module_context_t>(1);
    context->module.base.type = &kv_type_module;
    // Compilation gets the caller's current globals, and the printer later reads the constants
    // from this same context. The resulting code is printed, not run.
    context->module.globals = kv_globals_get();
    kv_raw_code_t *rc = kv_compile_to_raw_code(&tree, source_name, false, context);
    kv_bytecode_print(print, rc, &context->constants);
}

int kv_disassemble_file(const char *path) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass and nonzero when an exception jumps back here, so
    // errors from opening, parsing, compiling or printing all reach the handler below.
    if (nlr_push(&nlr) == 0) {
        qstr source_name = qstr_from_str(path);
        kv_lexer_t *lex = kv_lexer_new_from_file(source_name);
        kv_parse_tree_t tree = kv_parse(lex, KV_PARSE_FILE_INPUT);
        kv_module_context_t *context = m_new0<kv_module_context_t>(1);
        context->module.base.type = &kv_type_module;
        context->module.globals = kv_globals_get();
        kv_raw_code_t *rc = kv_compile_to_raw_code(&tree, source_name, false, context);
        kv_bytecode_print(&kv_plat_print, rc, &context->constants);
        // The jump buffer lives in this stack frame and must be unlinked before returning. After
        // an exception the jump has already unlinked it.
        nlr_pop();
        return 0;
    }
    kv_obj_print_exception(&kv_plat_print, (kv_obj_t)(uintptr_t)nlr.ret_val);
    return 1;
}
